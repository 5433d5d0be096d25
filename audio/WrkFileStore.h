// The engine's store of recorded blocks: the work file.
#pragma once

#include "audio/EngineHost.h"
#include "storage/WrkFile.h"

class CWrkFileStore final : public IRecordingStore {
public:
    explicit CWrkFileStore(WrkFile& file) : m_file(file) {}
    // Main thread, like the work file.
    void GetRecordFormat(WAVEFORMATEX* pwf, bool bNewRecording) override { m_file.GetRecordFormat(pwf, bNewRecording); }
    void ResetRecording() override { m_file.ResetRecording(); }
    bool WriteEvent(const CBH* pCbh) override { return m_file.WriteEvent(pCbh); }
    void FinishRecording() override { m_file.FinishRecording(); }

private:
    WrkFile& m_file;
};
