// TODO: stand-in until the WAVE-file class lands from its own branch; only
// the part of its interface that the work file builds on.
#pragma once

#include "platform/WaveFormat.h"
#include "storage/CFile64.h"

class CFileWave : public CFile64 {
public:
    const char* GetRuntimeClass() const override { return "CFileWave"; }

    virtual void GetSrcFormat(WAVEFORMATEX* pwf) const { *pwf = m_wfSrc; }
    virtual void SetDstFormat(const WAVEFORMATEX& wf) { m_wfDst = wf; }
    virtual void GetFormat(WAVEFORMATEX* pwf) const {
        if (m_bConvert) {
            *pwf = m_wfDst;
        } else {
            GetSrcFormat(pwf);
        }
    }
    virtual void SetConvert(BOOL bConvert) { m_bConvert = bConvert; }
    virtual ULONGLONG GetDataLength() { return 0; }
    virtual ULONGLONG GetFileSize() { return GetDataLength() + 44; }
    virtual UINT ReadWithoutNormalization(void* /*pBuf*/, UINT /*nCount*/) { return 0; }
    UINT Read(void* pBuf, UINT nCount) override { return ReadWithoutNormalization(pBuf, nCount); }

    void ResetNormalization() { m_bScanned = FALSE; }
    void SetModified(BOOL bModified) { m_bModified = bModified; }

protected:
    WAVEFORMATEX m_wfSrc{};
    WAVEFORMATEX m_wfDst{};
    BOOL m_bConvert = FALSE;
    BOOL m_bScanned = FALSE;
    BOOL m_bModified = FALSE;
};
