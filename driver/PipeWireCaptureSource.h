// The captured sound on a PipeWire server: the driver's own node "Record
// through Vocaryx", which carries the server's default input to the
// programs that record from it, and the driver's reading of that input. The
// server keeps the time: the driver takes what arrives.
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
    long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) override { return m_source.Read(pBuf, nCount, nTimeoutMs); }
    void Interrupt() override { m_source.Interrupt(); }

private:
    WAVEFORMATEX m_wf = StandardDriverFormat();
    platform::CPipeWireRecordSource m_source;
};
