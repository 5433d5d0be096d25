// A reader of a finished recording for another thread: the work file's
// sound, converted and normalized as the work file is set up, through a
// cursor and a position of its own. Made by WrkFile::MakeSoundReader, which
// first waits for the conversion; it must not outlive the work file, and
// the work file must not change while it reads. One thread at a time.
#pragma once

#include "storage/CFileWave.h"
#include "storage/WrkReadCursor.h"

class WrkFile;

class CWrkSoundReader final : public CFileWave {
public:
    explicit CWrkSoundReader(WrkFile& work);

    const char* GetRuntimeClass() const override { return "CWrkSoundReader"; }

    ULONGLONG Seek64(LONGLONG llOffset, UINT nFrom) override;
    UINT ReadWithoutNormalization(void* pBuf, UINT nCount) override;
    void GetSrcFormat(WAVEFORMATEX* pwf) const override { *pwf = m_wfSource; }
    void GetFormat(WAVEFORMATEX* pwf) const override { *pwf = m_wfOut; }
    ULONGLONG GetDataLength() override { return m_ullLength; }
    ULONGLONG GetFileSize() override;
    BOOL CanReadInPieces() const override { return FALSE; }

private:
    const WrkFile& m_work;
    WrkReadCursor m_cursor;
    WAVEFORMATEX m_wfSource{};
    WAVEFORMATEX m_wfOut{};
    ULONGLONG m_ullLength = 0;
    ULONGLONG m_ullPos = 0;
};
