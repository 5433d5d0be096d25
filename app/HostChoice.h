// Which host the program runs under: the headless one (message loop only,
// boxes on standard error with their default answers) or a display host.
#pragma once

enum class HostKind {
    Headless,
    Display,
};

// The one place that decides. Headless when VOCARYX_HEADLESS is "1", or when
// neither DISPLAY nor WAYLAND_DISPLAY is set (an empty value counts as
// unset); otherwise a display host. Any thread.
HostKind ChooseHostKind();
