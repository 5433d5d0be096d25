#include "driver/DriverDaemon.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "contract/CBH.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "driver/DriverSettings.h"
#include "driver/Listener.h"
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

namespace {

// Posted to the work window by code 2, so that the program, which sends
// code 2, does not wait while the sound server is asked.
constexpr UINT kMsgUpdateListener = WM_APP + 1;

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
    std::unique_ptr<ISoundSource> m_pCaptured;
    CDriverSettings m_settings;
    std::atomic<HWND> m_hWnd{0};
    std::atomic<bool> m_bEndAsked{false};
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

    if (played.kind == SourceSpec::Kind::Pulse) {
        const std::string fifo = m_runtimeDir + "/playback.fifo";
        auto pPipe = std::make_unique<CPipeSource>(StandardDriverFormat(), false);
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
    }

    if (captured.kind == SourceSpec::Kind::Pulse) {
        std::string captureError;
        if (m_pPulse->AddRecordSource(captureError) && m_pPulse->StartRecorder(m_recorder, captureError)) {
            auto pPipe = std::make_unique<CPipeSource>(StandardDriverFormat(), true);
            pPipe->Attach(m_recorder.OutputFd());
            m_pCaptured = std::move(pPipe);
        } else if (bCaptureByDefault) {
            std::fprintf(stderr, "vocaryx-driver: %s Captured sound is not delivered.\n", captureError.c_str());
        } else {
            errorText = captureError;
            return false;
        }
    } else if (captured.kind != SourceSpec::Kind::None) {
        m_pCaptured = MakeGenerated(captured, errorText);
        if (!m_pCaptured) return false;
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
                m_settings.TraceRequest(m_channel.LastRequest());
                return 0;
            case kCodeBlocksTaken:
                m_wakeup.Notify();
                return 0;
            default:
                return 0;
        }
    }
    if (uMsg == kMsgUpdateListener && m_pListener) {
        m_pListener->Update(m_settings.RealDevice(), m_settings.SavedSink());
        return 0;
    }
    if (uMsg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return 0;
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

    std::unique_ptr<CSourcePump> pPlayedPump =
        std::make_unique<CSourcePump>(m_channel, m_wakeup, std::move(m_pPlayed), CBH_OUTPUT, m_nextStream);
    std::unique_ptr<CSourcePump> pCapturedPump;
    if (m_pCaptured)
        pCapturedPump = std::make_unique<CSourcePump>(m_channel, m_wakeup, std::move(m_pCaptured), CBH_INPUT, m_nextStream);
    pPlayedPump->Start();
    if (pCapturedPump) pCapturedPump->Start();
    std::fprintf(stderr, "vocaryx-driver: running.\n");
    std::fflush(stderr);

    if (!m_bEndAsked) platform::CMessageLoop::ForThisThread().Run();

    m_hWnd = 0;
    if (pCapturedPump) pCapturedPump->Stop();
    pPlayedPump->Stop();
    DestroyWindow(hWnd);
    m_recorder.Stop();
    if (m_pPulse) m_pPulse->RemoveAll();
    m_channel.Close();
    return 0;
}

}  // namespace

int RunDriverDaemon(const DriverOptions& options) {
    CDaemon daemon;
    return daemon.Run(options);
}
