// A private PulseAudio server with one null sink for the audio benchmarks,
// and the wave devices on ALSA installed on the server's list for as long
// as it lives. One at a time; main thread.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/audio/AlsaAudio.h"
#include "platform/audio/WaveAudio.h"
#include "platform/audio/WaveBackend.h"
#include "platform/pulse/PulseDeviceDiscovery.h"
#include "tests/support/PulseServer.h"

namespace vxbench {

inline constexpr const char* kSink = "vxbench";
inline constexpr const char* kSinkDescription = "Vocaryx Bench Sink";
inline constexpr const char* kMonitorDescription = "Monitor of Vocaryx Bench Sink";

// This process's CPU time so far (every thread), in seconds.
inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class CBenchSink {
public:
    CBenchSink() {
        platform::SetWaveBackend(&m_backend);
        char szDir[] = "/tmp/vxbench-XXXXXX";
        m_dir = mkdtemp(szDir) ? szDir : "/tmp";
        m_pServer = std::make_unique<vxtest::CPulseServer>(m_dir + "/pulse");
        if (!m_pServer->Running()) {
            m_why = m_pServer->Reason();
            return;
        }
        if (m_pServer->LoadNullSink(kSink, kSinkDescription) != 0) {
            m_why = "the null sink did not load";
            return;
        }
        for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
            WAVEOUTCAPS caps;
            if (waveOutGetDevCaps(i, &caps, sizeof(caps)) == 0 && std::string(caps.szPname) == kSinkDescription) {
                m_nDevice = static_cast<int>(i);
            }
        }
        if (m_nDevice < 0) m_why = "the bench sink is not listed";
        platform::SetPreferredWaveDevice(false, kSinkDescription);
        platform::SetPreferredWaveDevice(true, kMonitorDescription);
    }
    ~CBenchSink() {
        platform::SetPreferredWaveDevice(false, "");
        platform::SetPreferredWaveDevice(true, "");
        m_pServer.reset();
        platform::SetWaveBackend(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    CBenchSink(const CBenchSink&) = delete;
    CBenchSink& operator=(const CBenchSink&) = delete;

    // Why the sink cannot be used; empty when it can.
    const std::string& Why() const { return m_why; }
    // The sink's output device number.
    int Device() const { return m_nDevice; }
    vxtest::CPulseServer& Server() { return *m_pServer; }
    std::string File(const std::string& name) const { return m_dir + "/" + name; }

private:
    std::string m_dir;
    std::string m_why;
    std::unique_ptr<vxtest::CPulseServer> m_pServer;
    platform::CPulseDeviceDiscovery m_discovery{nullptr};
    platform::CAlsaWaveBackend m_backend{&m_discovery};
    int m_nDevice = -1;
};

// False, with the reason handed to the benchmark, when the sink cannot be
// used.
inline bool Usable(const CBenchSink& sink, benchmark::State& state) {
    if (sink.Why().empty()) return true;
    state.SkipWithError(sink.Why().c_str());
    return false;
}

}  // namespace vxbench
