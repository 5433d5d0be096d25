#include "driver/DriverDaemon.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "contract/CBH.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "driver/DriverSettings.h"
#include "shell/DriverState.h"
#include "driver/Listener.h"
#include "driver/PipeWireCaptureSource.h"
#include "driver/PipeWireSource.h"
#include "driver/PulseDevices.h"
#include "driver/SharedChannel.h"
#include "driver/SoundSource.h"
#include "driver/SourcePump.h"
#include "platform/base/ErrorCodes.h"
#include "platform/process/Process.h"
#include "platform/base/TerminationSignals.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "platform/named/RuntimeDir.h"
#include "platform/named/Semaphore.h"
#include "settings/DesktopDevices.h"
#include "settings/Settings.h"

namespace {

// Posted to the work window by code 2, so that the program, which sends
// code 2, does not wait while the sound server is asked.
constexpr UINT kMsgUpdateListener = WM_APP + 1;
// Posted by a source thread whose server source ended, or that has had
// nothing from it for a while.
constexpr UINT kMsgServerLost = WM_APP + 2;
constexpr UINT kMsgCheckServer = WM_APP + 3;
// A quiet pipe is checked every 300 ms by the process on the server's
// socket (a restarted or stopped server shows at once); the server itself
// is asked whether it still lists the sink (someone may have unloaded it)
// only while a recording request stands, and at most this often.
constexpr auto kServerAskInterval = std::chrono::seconds(10);
// While the sound server is away: how often it is asked, and how long it
// may take to come back.
constexpr UINT_PTR kServerWatchTimer = 1;
constexpr UINT kServerWatchMs = 250;
constexpr auto kServerComebackLimit = std::chrono::seconds(30);
// Whether the source threads still cycle (CSourcePump::CheckCycling).
constexpr UINT_PTR kCycleWatchTimer = 2;
// Whether program instances that the shared record counts still live: a
// killed last one cannot put the desktop's devices back itself.
constexpr UINT_PTR kInstanceWatchTimer = 3;
constexpr UINT kInstanceWatchMs = 1500;

int Fail(const std::string& sentence) {
    std::fprintf(stderr, "vocaryx-driver: %s\n", sentence.c_str());
    return 1;
}

// Everything the daemon holds, in the order it is made; destroyed backwards.
class CDaemon {
public:
    int Run(const DriverOptions& options);

private:
    bool MakeSources(const DriverOptions& options, std::string& errorText);
    void StartPumps();
    // The source threads are watched (kCycleWatchTimer) only while a
    // recording request stands: an idle driver wakes no more often.
    void WatchCyclesWhileARequestStands();
    void StopPumps();
    // A source of the sound server ended: the server went away (or dropped
    // the driver's devices). The devices are made again when it answers.
    void OnServerLost();
    // Every kServerWatchMs while the server is away.
    void WatchServer();
    void WatchInstances();
    // The lines that status prints.
    std::string StateText() const {
        return "Played sound: " + m_backend + "\nCaptured sound: " + m_captureBackend + "\n";
    }
    std::unique_ptr<ISoundSource> MakeGenerated(const SourceSpec& spec, std::string& errorText);
    LRESULT WindowProc(UINT uMsg, WPARAM wParam);

    std::string m_runtimeDir;
    CSharedChannel m_channel;
    CWakeup m_wakeup;
    std::atomic<LONG> m_nextStream{0};
    std::unique_ptr<CPulseDevices> m_pPulse;
    std::unique_ptr<CListener> m_pListener;
    platform::CChildProcess m_recorder;
    std::unique_ptr<ISoundSource> m_pPlayed;
    CPipeWireSource* m_pNode = nullptr;  // the played sound's node on PipeWire, owned by its pump
    std::string m_backend;               // where the played sound comes from, for status
    std::string m_captureBackend;        // and the captured sound
    std::unique_ptr<ISoundSource> m_pCaptured;
    CDriverSettings m_settings;
    std::atomic<HWND> m_hWnd{0};
    std::atomic<bool> m_bEndAsked{false};
    DriverOptions m_options;
    bool m_bServerBased = false;  // a source comes from the sound server
    std::unique_ptr<CSourcePump> m_pPlayedPump;
    std::unique_ptr<CSourcePump> m_pCapturedPump;
    bool m_bServerLost = false;
    std::chrono::steady_clock::time_point m_serverLostAt{};
    std::chrono::steady_clock::time_point m_lastServerAsk{};
    int m_nExitCode = 0;
};

std::unique_ptr<ISoundSource> CDaemon::MakeGenerated(const SourceSpec& spec, std::string& errorText) {
    if (spec.kind == SourceSpec::Kind::Tone) return std::make_unique<CToneSource>(spec.dHz);
    auto pFile = std::make_unique<CFileLoopSource>();
    if (!pFile->Load(spec.path, errorText)) return nullptr;
    return pFile;
}

bool CDaemon::MakeSources(const DriverOptions& options, std::string& errorText) {
    SourceSpec played = options.played;
    SourceSpec captured = options.captured;
    const bool bAnyPulse = played.kind == SourceSpec::Kind::Pulse || captured.kind == SourceSpec::Kind::Pulse ||
                           played.kind == SourceSpec::Kind::Default || captured.kind == SourceSpec::Kind::Default;
    const bool bServer = bAnyPulse && CPulseDevices::ServerAnswers();
    m_bServerBased = bServer;
    if (played.kind == SourceSpec::Kind::Default) {
        played.kind = bServer ? SourceSpec::Kind::Pulse : SourceSpec::Kind::Tone;
        played.dHz = 440;
        if (!bServer) std::fprintf(stderr, "vocaryx-driver: no sound server answers; playing a 440 Hz tone.\n");
    }
    const bool bCaptureByDefault = captured.kind == SourceSpec::Kind::Default;
    if (bCaptureByDefault) captured.kind = bServer ? SourceSpec::Kind::Pulse : SourceSpec::Kind::None;
    if ((played.kind == SourceSpec::Kind::Pulse || captured.kind == SourceSpec::Kind::Pulse) && !bServer) {
        errorText = "No sound server answers (pactl info failed).";
        return false;
    }
    if (bServer) m_pPulse = std::make_unique<CPulseDevices>(m_runtimeDir);

    const std::string serverName = bServer ? CPulseDevices::ServerName() : std::string();
    const bool bPipeWire = serverName.find("PipeWire") != std::string::npos;
    if (played.kind == SourceSpec::Kind::Pulse && bPipeWire) {
        // Under PipeWire a pipe sink runs on the graph's clock and cannot
        // hold its players up: the driver's own node drives them instead.
        auto pNode = std::make_unique<CPipeWireSource>();
        if (!pNode->Open(m_pPulse->SinkName(), kDriverOutputDeviceName, errorText)) {
            errorText = "Cannot add the sink \"" + std::string(kDriverOutputDeviceName) + "\": " + errorText;
            return false;
        }
        if (options.listen.kind != ListenSpec::Kind::None)
            std::fprintf(stderr, "vocaryx-driver: what is played into \"%s\" is not heard on PipeWire.\n",
                         kDriverOutputDeviceName);
        m_pNode = pNode.get();
        m_backend = "the sound server " + serverName + ", the driver's own PipeWire node \"" + m_pPulse->SinkName() + "\"";
        m_pPlayed = std::move(pNode);
    } else if (played.kind == SourceSpec::Kind::Pulse) {
        m_backend = "the sound server " + serverName + ", a pipe sink \"" + m_pPulse->SinkName() + "\"";
        const std::string fifo = m_runtimeDir + "/playback.fifo";
        auto pPipe = std::make_unique<CPipeSource>(StandardDriverFormat(), false);
        // The pipe sink renders a pipe's atomic write (4 KB) at a time into
        // a pipe of the system's default size (64 KB).
        pPipe->SetWriterChunk(4096, 65536);
        if (!platform::CreateFifo(fifo, errorText) || !pPipe->OpenFifo(fifo, errorText)) return false;
        if (options.listen.kind != ListenSpec::Kind::None) {
            m_pListener = std::make_unique<CListener>(*m_pPulse, options.listen);
            m_pListener->NoteStartDefault();
        }
        if (!m_pPulse->AddPlaybackSink(fifo, errorText)) return false;
        m_pPlayed = std::move(pPipe);
    } else {
        m_pPlayed = MakeGenerated(played, errorText);
        if (!m_pPlayed) return false;
        m_backend = played.kind == SourceSpec::Kind::Tone ? "a generated tone" : "the file \"" + played.path + "\"";
    }

    m_captureBackend = "none";
    if (captured.kind == SourceSpec::Kind::Pulse) {
        std::string captureError;
        if (bPipeWire) {
            // The driver's own node, as for the played sound: it goes with
            // the driver's connection, and the driver reads the input itself.
            auto pNode = std::make_unique<CPipeWireCaptureSource>();
            const std::string& input = m_pPulse->CaptureMaster();
            if (!m_pPulse->ChooseRecordInput(captureError)) {
                // said below
            } else if (pNode->Open(m_pPulse->SourceName(), kDriverInputDeviceName, input, captureError)) {
                m_captureBackend =
                    "the driver's own PipeWire node \"" + m_pPulse->SourceName() + "\" carrying \"" + input + "\"";
                m_pCaptured = std::move(pNode);
            } else {
                captureError = "Cannot add the source \"" + std::string(kDriverInputDeviceName) + "\": " + captureError;
            }
        } else if (m_pPulse->AddRecordSource(captureError) && m_pPulse->StartRecorder(m_recorder, captureError)) {
            auto pPipe = std::make_unique<CPipeSource>(StandardDriverFormat(), true);
            pPipe->Attach(m_recorder.OutputFd());
            m_captureBackend = "a remapped source \"" + m_pPulse->SourceName() + "\" carrying \"" +
                               m_pPulse->CaptureMaster() + "\", read by parec";
            m_pCaptured = std::move(pPipe);
        }
        if (!m_pCaptured && bCaptureByDefault) {
            std::fprintf(stderr, "vocaryx-driver: %s Captured sound is not delivered.\n", captureError.c_str());
        } else if (!m_pCaptured) {
            errorText = captureError;
            return false;
        }
    } else if (captured.kind != SourceSpec::Kind::None) {
        m_pCaptured = MakeGenerated(captured, errorText);
        if (!m_pCaptured) return false;
        m_captureBackend =
            captured.kind == SourceSpec::Kind::Tone ? "a generated tone" : "the file \"" + captured.path + "\"";
    }
    return true;
}

// Main thread: the work window's messages.
LRESULT CDaemon::WindowProc(UINT uMsg, WPARAM wParam) {
    if (uMsg == m_channel.RegisteredMessage()) {
        switch (wParam) {
            case kCodeIdentify:
                return kDriverIdFirst;
            case kCodeSettingsChanged:
                m_settings.Reload();
                if (m_pListener) PostMessage(m_hWnd.load(), kMsgUpdateListener, 0, 0);
                return 0;
            case kCodeRequestChanged:
                m_channel.RefreshRequest();
                m_wakeup.Notify();
                WatchCyclesWhileARequestStands();
                m_settings.TraceRequest(m_channel.LastRequest());
                return 0;
            case kCodeBlocksTaken:
                m_wakeup.NotifyRoom();
                return 0;
            default:
                return 0;
        }
    }
    if (uMsg == kMsgUpdateListener && m_pListener) {
        m_pListener->Update(m_settings.RealDevice(), m_settings.SavedSink());
        return 0;
    }
    if (uMsg == kMsgServerLost) {
        OnServerLost();
        return 0;
    }
    if (uMsg == kMsgCheckServer) {
        if (m_bServerLost || !m_pPulse) return 0;
        const auto now = std::chrono::steady_clock::now();
        const bool bAsk = !m_channel.LastRequest().IsFree() && now - m_lastServerAsk >= kServerAskInterval;
        if (bAsk) m_lastServerAsk = now;
        if (!m_pPulse->ServerStillThere(bAsk)) OnServerLost();
        return 0;
    }
    if (uMsg == WM_TIMER && wParam == kServerWatchTimer) {
        WatchServer();
        return 0;
    }
    if (uMsg == WM_TIMER && wParam == kInstanceWatchTimer) {
        WatchInstances();
        return 0;
    }
    if (uMsg == WM_TIMER && wParam == kCycleWatchTimer) {
        if (m_pPlayedPump) m_pPlayedPump->CheckCycling();
        if (m_pCapturedPump) m_pCapturedPump->CheckCycling();
        return 0;
    }
    if (uMsg == WM_CLOSE) {
        PostQuitMessage(m_nExitCode);
        return 0;
    }
    return 0;
}

void CDaemon::StartPumps() {
    const auto onEnded = [this] {
        if (const HWND h = m_hWnd.load()) PostMessage(h, kMsgServerLost, 0, 0);
    };
    const bool bPipe = m_bServerBased && m_pNode == nullptr && m_pPlayed->IsLive();
    m_pPlayedPump = std::make_unique<CSourcePump>(m_channel, m_wakeup, std::move(m_pPlayed), CBH_OUTPUT, m_nextStream);
    if (m_bServerBased) m_pPlayedPump->OnSourceEnded(onEnded);
    // The pipe of the server's sink never ends (the driver holds it open
    // both ways); a pipe that stays quiet makes the daemon ask the server.
    if (bPipe)
        m_pPlayedPump->OnSourceQuiet([this] {
            if (const HWND h = m_hWnd.load()) PostMessage(h, kMsgCheckServer, 0, 0);
        });
    m_pPlayedPump->Start();
    if (m_pCaptured) {
        m_pCapturedPump =
            std::make_unique<CSourcePump>(m_channel, m_wakeup, std::move(m_pCaptured), CBH_INPUT, m_nextStream);
        if (m_bServerBased) m_pCapturedPump->OnSourceEnded(onEnded);
        m_pCapturedPump->Start();
    }
}

void CDaemon::WatchCyclesWhileARequestStands() {
    const HWND hWnd = m_hWnd.load();
    if (hWnd == 0) return;
    if (m_channel.LastRequest().IsFree()) {
        KillTimer(hWnd, kCycleWatchTimer);
    } else {
        SetTimer(hWnd, kCycleWatchTimer, CSourcePump::kCycleCheckMs, nullptr);
    }
}

void CDaemon::StopPumps() {
    if (m_pCapturedPump) m_pCapturedPump->Stop();
    if (m_pPlayedPump) m_pPlayedPump->Stop();
    m_pCapturedPump.reset();
    m_pPlayedPump.reset();
    m_pNode = nullptr;
}

void CDaemon::OnServerLost() {
    if (m_bServerLost || !m_bServerBased) return;
    m_bServerLost = true;
    m_serverLostAt = std::chrono::steady_clock::now();
    std::fprintf(stderr,
                 "vocaryx-driver: the sound server has gone or dropped the driver's devices; they are made again "
                 "when it answers (waiting %d seconds at most).\n",
                 static_cast<int>(kServerComebackLimit.count()));
    std::fflush(stderr);
    // A recording in progress is told why its streams end.
    if (m_pCapturedPump) m_pCapturedPump->StopServerGone();
    if (m_pPlayedPump) m_pPlayedPump->StopServerGone();
    StopPumps();
    m_recorder.Stop();
    m_pListener.reset();
    // The modules went with the server; unloading their numbers in a new
    // one could hit someone else's. Stale ones are found by their tag.
    if (m_pPulse) m_pPulse->Forget();
    m_pPulse.reset();
    RemoveDriverState(m_runtimeDir);
    SetTimer(m_hWnd.load(), kServerWatchTimer, kServerWatchMs, nullptr);
}

void CDaemon::WatchServer() {
    if (!m_bServerLost) return;
    std::string errorText;
    if (CPulseDevices::ServerAnswers()) {
        if (MakeSources(m_options, errorText)) {
            KillTimer(m_hWnd.load(), kServerWatchTimer);
            m_bServerLost = false;
            if (m_pListener) m_pListener->Update(m_settings.RealDevice(), m_settings.SavedSink());
            StartPumps();
            WriteDriverState(m_runtimeDir, StateText());
            std::fprintf(stderr, "vocaryx-driver: the sound server answers again; the devices are made again.\n");
            std::fflush(stderr);
            return;
        }
        m_recorder.Stop();
        m_pListener.reset();
        m_pPulse.reset();
    }
    if (std::chrono::steady_clock::now() - m_serverLostAt < kServerComebackLimit) return;
    KillTimer(m_hWnd.load(), kServerWatchTimer);
    std::fprintf(stderr, "vocaryx-driver: the sound server did not come back within %d seconds%s%s\n",
                 static_cast<int>(kServerComebackLimit.count()), errorText.empty() ? "." : ": ", errorText.c_str());
    std::fflush(stderr);
    m_nExitCode = 1;
    PostQuitMessage(1);
}

void CDaemon::WatchInstances() {
    // The lock files are tried only while instances are counted.
    if (m_channel.CountedInstances() == 0) return;
    bool bRestored = false;
    const bool bForgot = m_channel.ForgetDeadInstances([&bRestored] {
        CRegCache machineKey, userKey;
        machineKey.Open(HKEY_LOCAL_MACHINE, kProductKey, FALSE, FALSE);
        userKey.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
        std::string playback, recording;
        bool bPreferredOnly = false;
        if (!DevicesToRestore(machineKey, userKey, &playback, &recording, &bPreferredOnly)) return;
        CClientServerDefaults server;
        WritePreferredDevices(server, playback, recording, bPreferredOnly);
        bRestored = true;
    });
    if (!bForgot) return;
    std::fprintf(stderr,
                 "vocaryx-driver: no program instance lives any more (the last was killed); its count is 0 "
                 "again%s\n",
                 bRestored ? " and the user's preferred devices are put back." : ".");
    std::fflush(stderr);
}

int CDaemon::Run(const DriverOptions& options) {
    // Before any thread starts, so that every thread leaves the signals to
    // the watcher.
    platform::CTerminationSignals signals([this](int) {
        m_bEndAsked = true;
        if (const HWND h = m_hWnd.load()) PostMessage(h, WM_CLOSE, 0, 0);
    });
    std::string dirError;
    if (!platform::GetRuntimeDir(m_runtimeDir, &dirError)) return Fail(dirError);

    const std::string instanceName = MakeObjectName(kDriverInstanceLabel);
    HANDLE hInstance = CreateSemaphore(1, 1, instanceName.c_str());
    if (!hInstance) return Fail("Cannot open the driver's instance lock: " + FormatMessage(GetLastError()));
    struct CloseLater {
        HANDLE h;
        ~CloseLater() { CloseHandle(h); }
    } closeInstance{hInstance};
    if (WaitForSingleObject(hInstance, 0) != WAIT_OBJECT_0) return Fail("A driver is already running for this user.");

    std::string errorText;
    if (!m_channel.Open(errorText)) return Fail(errorText);
    m_options = options;
    if (!MakeSources(options, errorText)) return Fail(errorText);
    if (m_settings.PreferDriverDevicesIfNoneChosen()) {
        std::fprintf(stderr,
                     "vocaryx-driver: no preferred devices were chosen; \"%s\" and \"%s\" are now the preferred "
                     "playback and recording devices.\n",
                     kDriverOutputDeviceName, kDriverInputDeviceName);
    }
    m_settings.Reload();
    if (m_pListener) m_pListener->Update(m_settings.RealDevice(), m_settings.SavedSink());

    const std::string className = MakeObjectName(kWorkWindowClassLabel);
    const HWND hWnd =
        CreateWindow(className.c_str(), [this](HWND, UINT uMsg, WPARAM wParam, LPARAM) { return WindowProc(uMsg, wParam); });
    if (!hWnd) return Fail("Cannot create the work window: " + FormatMessage(GetLastError()));
    m_hWnd = hWnd;

    StartPumps();
    WatchCyclesWhileARequestStands();
    SetTimer(hWnd, kInstanceWatchTimer, kInstanceWatchMs, nullptr);
    WriteDriverState(m_runtimeDir, StateText());
    std::fprintf(stderr, "vocaryx-driver: running.\n");
    std::fflush(stderr);

    if (!m_bEndAsked) platform::CMessageLoop::ForThisThread().Run();

    m_hWnd = 0;
    StopPumps();
    DestroyWindow(hWnd);
    m_recorder.Stop();
    if (m_pPulse) m_pPulse->RemoveAll();
    m_channel.Close();
    RemoveDriverState(m_runtimeDir);
    return m_nExitCode;
}

}  // namespace

int RunDriverDaemon(const DriverOptions& options) {
    CDaemon daemon;
    return daemon.Run(options);
}
