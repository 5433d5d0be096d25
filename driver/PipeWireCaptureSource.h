// The captured sound on a PipeWire server: the driver's own node "Record
// through Vocaryx", which carries the server's default input to the
// programs that record from it, and the driver's reading of that input. The
// server keeps the time: the driver takes what arrives, and it arrives
// without pause.
//
// Thread rules: one source thread; Interrupt and ServerGone from any thread.
#pragma once

#include <string>

#include "driver/SoundSource.h"
#include "platform/pipewire/PipeWireRecordSource.h"

class CPipeWireCaptureSource final : public ISoundSource {
public:
    // Makes the node "description" named nodeName, carrying input (as the
    // server's pulse clients name it); false with a sentence.
    bool Open(const std::string& nodeName, const std::string& description, const std::string& input,
              std::string& errorText) {
        return m_source.Open(nodeName, description, input, m_wf.nSamplesPerSec, m_wf.nChannels, errorText);
    }
    const WAVEFORMATEX& Format() const override { return m_wf; }
    bool IsLive() const override { return true; }
    bool PacesItself() const override { return true; }
    // The capture stream runs on the graph's clock whether or not anything
    // sounds: a stream that gave sound and then nothing for twice the block
    // time has stopped cycling (the server hangs, the input was paused).
    // A server that went away ends the reading instead.
    bool StreamsSteadily() const override { return true; }
    long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) override { return m_source.Read(pBuf, nCount, nTimeoutMs); }
    void Interrupt() override { m_source.Interrupt(); }

private:
    WAVEFORMATEX m_wf = StandardDriverFormat();
    platform::CPipeWireRecordSource m_source;
};
