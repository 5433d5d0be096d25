#include "app/ProgramMain.h"

#include "app/AppSystem.h"
#include "app/CardMixerLines.h"
#include "app/EventSounds.h"
#include "app/HeadlessHost.h"
#include "app/HostChoice.h"
#include "app/ParseOnly.h"
#include "app/PreferredDevices.h"
#include "app/ProgramParts.h"
#include "app/SoundDevices.h"
#include "app/VocaryxApp.h"
#include "app/WaveOutDevices.h"
#include "contract/DriverIdentity.h"
#include "platform/audio/AlsaAudio.h"
#include "platform/base/TerminationSignals.h"
#include "platform/loop/Window.h"
#include "platform/pulse/PulseDeviceDiscovery.h"
#include "schedule/Log.h"

namespace {

constexpr const char* kSignalClassName = "Vocaryx termination signals";
// Posted to the signal window by the watcher thread.
constexpr UINT kTerminationMessage = WM_APP + 1;

}  // namespace

int RunVocaryx(int argc, const char* const* argv) {
    // Only the headless host exists so far, so a display changes nothing yet;
    // the display host will take HostKind::Display.
    const bool bHeadless = ChooseHostKind() == HostKind::Headless || true;
    CHeadlessHost host;
    CLogWriter logWriter;
    host.SetLogWriter(&logWriter);
    CScopedHostServices installed(host);
    if (IsParseOnly()) return RunParseOnly(argc, argv);

    // SIGTERM and SIGINT reach the main loop as a message, before any other
    // thread exists, so that every thread inherits them blocked.
    CProgramParts parts;
    const HWND hSignalWnd = CreateWindow(kSignalClassName, [&parts](HWND, UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        if (uMsg == kTerminationMessage) parts.OnTerminationSignal();
        return 0;
    });
    platform::CTerminationSignals signals([hSignalWnd](int) { PostMessage(hSignalWnd, kTerminationMessage, 0, 0); });

    // The sound devices are ALSA's: the sound server's sinks and sources
    // where one runs, else the cards; the driver's two while it runs. They
    // live as long as the process, as the installed backend does.
    static const std::unique_ptr<platform::IWaveDeviceDiscovery> alsa = platform::CreateAlsaDeviceDiscovery();
    static platform::CPulseDeviceDiscovery server(alsa.get());
    platform::InstallAlsaAudio(&server);
    platform::SetDriverIdentity(VocaryxDriverIdentity());
    LoadPreferredWaveDevices();

    CPlatformAppSystem system;
    CCardMixerLines mixerLines;
    parts.SetRecordingLines(&mixerLines);
    CWaveOutDevices waveOut;
    CPreferredDevices preferred;
    CEventSounds eventSounds;
    int nExit = 0;
    {
        CVocaryxApp app(AppEnvironment{system, waveOut, mixerLines, preferred, eventSounds, host, bHeadless});
        app.SetViewParts(&parts);
        nExit = app.Run(argc, argv);
    }
    host.SetLogWriter(nullptr);
    DestroyWindow(hSignalWnd);
    return nExit;
}
