/*
 * Snapshots the work file's formats, length and append point at construction, then reads at its
 * own position through its own cursor.
 */
#include "storage/WrkSoundReader.h"

#include "storage/WaveHeader.h"
#include "storage/WrkFile.h"

CWrkSoundReader::CWrkSoundReader(WrkFile& work) : m_work(work) {
    CopySoundSettings(work);
    work.GetSrcFormat(&m_wfSource);
    work.GetFormat(&m_wfOut);
    m_ullLength = work.GetDataLength();
    m_cursor.ullAppendEnd = work.GetAppendPos();
    // The readers are the threads: a read of theirs is never split again.
    m_cursor.bSecondThread = false;
}

ULONGLONG CWrkSoundReader::Seek64(LONGLONG llOffset, UINT nFrom) {
    m_ullPos = ResolveSeek(llOffset, nFrom, m_ullPos, m_ullLength);
    return m_ullPos;
}

UINT CWrkSoundReader::ReadWithoutNormalization(void* pBuf, UINT nCount) {
    const UINT n = m_work.ReadAt(m_cursor, m_ullPos, pBuf, nCount);
    // Advances by the bytes ReadAt delivered, not by nCount, so a short read keeps the position
    // exact.
    m_ullPos += n;
    return n;
}

ULONGLONG CWrkSoundReader::GetFileSize() { return m_ullLength + kWaveHeaderSize; }
