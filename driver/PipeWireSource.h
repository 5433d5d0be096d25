// The played sound on a PipeWire server: the driver's own sink node, which
// drives the graph of the players linked to it. The source keeps time
// itself: it runs one graph cycle per quantum of real time, a factor of it,
// or as fast as the players give sound (SetPace).
//
// Thread rules: one source thread; Interrupt and ServerGone from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "driver/SoundSource.h"
#include "platform/pipewire/PipeWireSink.h"

class CPipeWireSource final : public ISoundSource {
public:
    // Frames a cycle (46 ms), the largest quantum a PipeWire server allows
    // by default: fewer cycles cost less CPU in real time; a larger one
    // made players fall behind in real time.
    static constexpr DWORD kQuantum = 2048;

    // Makes the node "description" named nodeName; false with a sentence.
    bool Open(const std::string& nodeName, const std::string& description, std::string& errorText);
    void Close() { m_sink.Close(); }
    bool ServerGone() const { return m_sink.ServerGone(); }

    const WAVEFORMATEX& Format() const override { return m_wf; }
    bool IsLive() const override { return true; }
    bool PacesItself() const override { return true; }
    void SetPace(double dFactor) override;
    void SetDropSilence(bool bDrop) override;
    long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) override;
    void Interrupt() override { m_bInterrupted = true; }

private:
    using Clock = std::chrono::steady_clock;

    WAVEFORMATEX m_wf = StandardDriverFormat();
    platform::CPipeWireSink m_sink;
    std::atomic<bool> m_bInterrupted{false};
    double m_dFactor = 1.0;
    Clock::time_point m_nextCycle{};
    bool m_bDropSilence = false;
    CSilenceGate m_gate;
    std::vector<BYTE> m_cycle;  // held zeros, then one cycle's sound
    std::vector<BYTE> m_rest;   // what a cycle gave beyond the block asked for
    std::size_t m_nRest = 0;
};
