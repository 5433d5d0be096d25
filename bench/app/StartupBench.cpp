// Headless start-up to the start message, and shutdown, with a driver that
// answers: a work window of the driver's class on this thread and a device
// list with the driver's device beside a real one. Each run starts a fresh
// application in a scratch VOCARYX_HOME; 20 repetitions give the median.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppSystem.h"
#include "app/HeadlessHost.h"
#include "app/VocaryxApp.h"
#include "app/VocaryxView.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"

namespace {

class CDriverDevices final : public IWaveOutDevices {
public:
    UINT GetNumDevs() override { return 2; }
    MMRESULT GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) override {
        caps = nDevice == 0 ? WaveOutDeviceCaps{"Card A", 0x0100}
                            : WaveOutDeviceCaps{kDriverOutputDeviceName, kDriverVersion};
        return MMSYSERR_NOERROR;
    }
};

// Ends the run when the start message arrives.
class CQuitOnStart final : public IJobRunner {
public:
    void OnStart() override { PostQuitMessage(0); }
    void OnJobTimer() override {}
    void Interrupt() override {}
    DWORD StopTimeOfDayMs() override { return 0; }
};

class CScratch {
public:
    CScratch() {
        m_home = std::filesystem::temp_directory_path() / ("vx-app-bench-" + std::to_string(std::rand()));
        std::filesystem::create_directories(m_home);
        ::setenv("VOCARYX_HOME", m_home.c_str(), 1);
        // The work file's folder, as the settings give it.
        CRegCache machine;
        CRegCache user;
        machine.Open(HKEY_LOCAL_MACHINE, kProductKey, FALSE, FALSE);
        user.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
        CSettings settings(machine, user);
        settings.Load();
        settings.strTmpDir = m_home.string();
        settings.Save();
        m_hDriver = CreateWindow(MakeObjectName(kWorkWindowClassLabel).c_str(),
                                 [](HWND, UINT, WPARAM wParam, LPARAM) -> LRESULT {
                                     return wParam == kCodeIdentify ? kDriverIdFirst : 0;
                                 });
    }
    ~CScratch() {
        DestroyWindow(m_hDriver);
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }

private:
    std::filesystem::path m_home;
    HWND m_hDriver;
};

struct CRun {
    CRun() : app(AppEnvironment{system, devices, none, none, none, host, true}) {}
    // Start-up, then the loop until the start message has been handled.
    void StartUp() {
        const char* args[] = {"vocaryx"};
        if (!app.InitInstance(1, args)) std::abort();
        app.View()->SetJobRunner(&runner);
        MSG msg{};
        while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    }

    CPlatformAppSystem system;
    CDriverDevices devices;
    CNoSoundDevices none;
    CHeadlessHost host;
    CScopedHostServices installed{host};
    CQuitOnStart runner;
    CVocaryxApp app;
};

void BM_StartUpToStartMessage(benchmark::State& state) {
    CScratch scratch;
    for (auto _ : state) {
        auto pRun = std::make_unique<CRun>();
        pRun->StartUp();
        state.PauseTiming();
        pRun->app.ExitInstance();
        pRun.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToStartMessage)->Iterations(1)->Repetitions(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Shutdown(benchmark::State& state) {
    CScratch scratch;
    // Shutdown and the application's destruction (the work file's thread and
    // temporary files go with it).
    for (auto _ : state) {
        state.PauseTiming();
        auto pRun = std::make_unique<CRun>();
        pRun->StartUp();
        state.ResumeTiming();
        pRun->app.ExitInstance();
        pRun.reset();
    }
}
BENCHMARK(BM_Shutdown)->Iterations(1)->Repetitions(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
