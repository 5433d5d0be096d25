// Whether standard error is a terminal that a person watches, so that a
// job's progress may be shown on it (and never in a log file or a pipe).
#pragma once

namespace platform {

bool StandardErrorIsTerminal();

}  // namespace platform
