#include "app/ProgramMain.h"

#include "app/AppSystem.h"
#include "app/CardMixerLines.h"
#include "app/EventSounds.h"
#include "app/HeadlessHost.h"
#include "app/HostChoice.h"
#include "app/ParseOnly.h"
#include "app/PreferredDevices.h"
#include "app/TransportAndRunner.h"
#include "app/TerminalProgress.h"
#include "app/SoundDevices.h"
#include "app/VocaryxApp.h"
#include "app/WaveOutDevices.h"
#include "contract/DriverIdentity.h"
#include "platform/audio/AlsaAudio.h"
#include "platform/base/Terminal.h"
#include "platform/base/TerminationSignals.h"
#include "platform/loop/Window.h"
#include "platform/pulse/PulseDeviceDiscovery.h"
#include "schedule/Log.h"
#include "shell/ProgramInfo.h"

namespace {

constexpr const char* kSignalClassName = "Vocaryx termination signals";
// Posted to the signal window by the watcher thread.
constexpr UINT kTerminationMessage = WM_APP + 1;

constexpr const char* kUsage =
    "Usage: vocaryx [FILE] [/Play | /P] [/Record | /R] [/Time:[[H:]M:]S | /T:...]\n"
    "               [/Normalize[:PERCENT] | /Norm[:PERCENT]] [/NoClose | /NC | /N]\n"
    "       vocaryx /S:JOB\n"
    "       vocaryx --help | --version\n"
    "Records through the virtual driver vocaryx-driver or a sound card, plays and saves WAVE files.\n"
    "FILE /Record /T:30 records 30 seconds into FILE; FILE /Play plays FILE; /S:JOB runs schedule job JOB.\n"
    "Exit status: 0 the job ran to its end, 1 it could not start or failed, 2 invalid parameters.\n";

}  // namespace

int RunVocaryx(int argc, const char* const* argv, DisplayFactory makeDisplay) {
    // Before the command line's own grammar, which would take either for a
    // file name, and before anything starts.
    if (const int nExit = AnswerInfoOption(argc, argv, "vocaryx", kUsage); nExit >= 0) return nExit;
    if (IsParseOnly()) {
        CHeadlessHost host;
        CScopedHostServices installed(host);
        return RunParseOnly(argc, argv);
    }
    std::unique_ptr<IDisplayHost> display;
    if (makeDisplay != nullptr && ChooseHostKind() == HostKind::Display) display = makeDisplay(argc, argv);
    CHeadlessHost headless;
    CHostServices& host = display ? display->Host() : headless;
    CLogWriter logWriter;
    host.SetLogWriter(&logWriter);
    CScopedHostServices installed(host);

    // SIGTERM and SIGINT reach the main loop as a message, before any other
    // thread exists, so that every thread inherits them blocked.
    CTransportAndRunner parts;
    // A job's progress on a terminal that a person watches; nothing where
    // standard error goes to a file or a pipe.
    std::unique_ptr<CTerminalProgress> pProgress;
    if (!display && platform::StandardErrorIsTerminal()) {
        pProgress = std::make_unique<CTerminalProgress>(&logWriter, parts, stderr);
        host.SetLogWriter(pProgress.get());
        parts.SetTerminalProgress(pProgress.get());
    }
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
        CVocaryxApp app(AppEnvironment{system, waveOut, mixerLines, preferred, eventSounds, host, !display, display.get()});
        app.SetViewAttachment(&parts);
        nExit = app.Run(argc, argv);
    }
    host.SetLogWriter(nullptr);
    parts.SetTerminalProgress(nullptr);
    pProgress.reset();
    DestroyWindow(hSignalWnd);
    return nExit;
}
