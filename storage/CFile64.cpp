/*
 * Extends CFile with 64-bit seeking and length, positioned reads and writes, numbered temporary
 * files, handle hand-over and a write counter that triggers periodic flushes. Failures of the
 * handle calls are thrown through ThrowLastError, while Open and CreateTempFile report failure by
 * their return value. Both of those first close any previous handle and ignore a CFileException
 * from that close.
 */
#include "storage/CFile64.h"

#include "platform/base/ErrorCodes.h"
#include "platform/files/FileException.h"

BOOL CFile64::Open(const std::string& name, UINT nOpenFlags, CFileException* pError) {
    try {
        Close();
    } catch (const CFileException&) {
        // The old handle is gone either way; opening the new file matters.
    }
    return CFile::Open(name, nOpenFlags, pError);
}

void CFile64::Close() {
    if (IsOpen()) {
        CFile::Close();
    } else {
        // Without an open handle only the remembered name is cleared, such as the one left by a
        // failed CreateTempFile.
        m_strFileName.clear();
    }
}

ULONGLONG CFile64::Seek64(LONGLONG lOffset, UINT nOrigin) {
    ULONGLONG nPos = 0;
    // SetFilePointerEx returns the new absolute position in nPos, which every seek helper here
    // passes back.
    if (!SetFilePointerEx(m_hFile, lOffset, &nPos, nOrigin)) ThrowLastError();
    return nPos;
}

ULONGLONG CFile64::SeekToEnd64() { return CFile64::Seek64(0, end); }

ULONGLONG CFile64::GetPosition64() { return CFile64::Seek64(0, current); }

ULONGLONG CFile64::GetLength64() {
    // The current position is restored afterwards, so asking for the length does not move the file
    // pointer.
    const ULONGLONG nPos = CFile64::Seek64(0, current);
    const ULONGLONG nEnd = CFile64::Seek64(0, end);
    CFile64::Seek64(static_cast<LONGLONG>(nPos), begin);
    return nEnd;
}

void CFile64::SetLength64(ULONGLONG nLength) {
    // Truncates or extends the file to nLength and leaves the file pointer there.
    CFile64::Seek64(static_cast<LONGLONG>(nLength), begin);
    if (!SetEndOfFile(m_hFile)) ThrowLastError();
}

DWORD CFile64::CreateTempFile(const std::string& folder, const std::string& prefix, const std::string& extension,
                              BOOL bDeleteOnClose) {
    try {
        Close();
    } catch (const CFileException&) {
    }
    // No extra slash is added after an empty folder or one that already ends in '/': "tmp" with
    // prefix "r" gives "tmp/r1.wav" when the extension is ".wav".
    const char* pszSep = (folder.empty() || folder.back() == '/') ? "" : "/";
    const DWORD dwFlags = FILE_ATTRIBUTE_TEMPORARY | (bDeleteOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0);
    DWORD dwCode = ERROR_SUCCESS;
    // Names are tried from 1 to 999 in order; only ERROR_FILE_EXISTS moves on to the next, any
    // other error is returned at once, and after 999 taken names ERROR_FILE_EXISTS is returned.
    for (int n = 1; n <= 999; ++n) {
        SetFilePath(folder + pszSep + prefix + std::to_string(n) + extension);
        const HFILE hFile = CreateFile(m_strFileName, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, dwFlags);
        if (hFile != HFILE_INVALID) {
            m_hFile = hFile;
            m_bCloseOnDelete = TRUE;
            m_dwBytesSinceFlush = 0;
            return ERROR_SUCCESS;
        }
        dwCode = GetLastError();
        if (dwCode != ERROR_FILE_EXISTS) break;
    }
    return dwCode;
}

void CFile64::TakeOver(CFile64& other) {
    Close();
    // Both objects now hold the same handle; m_bCloseOnDelete is set here and cleared on other.
    m_hFile = other.m_hFile;
    m_strFileName = other.m_strFileName;
    m_bCloseOnDelete = TRUE;
    other.m_bCloseOnDelete = FALSE;
}

UINT CFile64::ReadAt(void* pBuf, UINT nCount, ULONGLONG nPos) const {
    DWORD nRead = 0;
    if (!ReadFileAt(m_hFile, pBuf, nCount, nPos, &nRead)) ThrowLastError();
    return nRead;
}

void CFile64::WriteAt(const void* pBuf, UINT nCount, ULONGLONG nPos) const {
    DWORD nWritten = 0;
    if (!WriteFileAt(m_hFile, pBuf, nCount, nPos, &nWritten)) ThrowLastError();
}

void CFile64::StartWriteBack(ULONGLONG nPos, ULONGLONG nCount) const {
    if (!StartFileWriteBack(m_hFile, nPos, nCount)) ThrowLastError();
}

void CFile64::WriteAndFlush(const void* pBuf, UINT nCount) {
    if (WriteCountingFlush(pBuf, nCount)) Flush();
}

bool CFile64::WriteCountingFlush(const void* pBuf, UINT nCount) {
    Write(pBuf, nCount);
    // Summed in 64 bits so that a huge single write cannot wrap the counter
    // back below the threshold and skip its flush.
    const ULONGLONG nSum = static_cast<ULONGLONG>(m_dwBytesSinceFlush) + nCount;
    // A flush is due only once the running total passes kFlushEvery; the counter then restarts at
    // 0 and drops any excess.
    if (nSum > kFlushEvery) {
        m_dwBytesSinceFlush = 0;
        return true;
    }
    m_dwBytesSinceFlush = static_cast<DWORD>(nSum);
    return false;
}

std::string CFile64::OpenWithErrorText(const std::string& name, UINT nOpenFlags) {
    CFileException error;
    if (Open(name, nOpenFlags, &error)) return {};
    std::string text = error.MessageText();
    // The message is capped at 519 characters.
    if (text.size() > 519) text.resize(519);
    return text;
}
