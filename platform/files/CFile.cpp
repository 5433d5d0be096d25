/*
 * Implements CFile on top of the Windows-shaped file calls. Open turns the mode and share bits
 * into CreateFile arguments, records the full path and keeps the handle, and the other methods
 * pass that handle to SetFilePointerEx, ReadFile, WriteFile and the rest. Every failure after Open
 * goes through ThrowLastError, which reads GetLastError, so the code it raises must be the one
 * left by the call that just failed. Abort and the destructor close quietly, while Close raises
 * when closing fails. All three close the handle only when m_bCloseOnDelete marks it as owned.
 */
#include "platform/files/CFile.h"

#include "platform/base/ErrorCodes.h"
#include "platform/files/Path.h"

// The low two bits pick the access, bits 4 to 6 the sharing, and modeCreate with modeNoTruncate
// the creation. Example: 0x3022 (modeReadWrite, shareDenyWrite, modeCreate, modeNoTruncate) gives
// read and write access, FILE_SHARE_READ and OPEN_ALWAYS.
void OpenFlagsToCreateArgs(UINT nOpenFlags, DWORD* pdwAccess, DWORD* pdwShare, DWORD* pdwCreation) {
    switch (nOpenFlags & 3) {
        case CFile::modeWrite:
            *pdwAccess = GENERIC_WRITE;
            break;
        case CFile::modeReadWrite:
            *pdwAccess = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            *pdwAccess = GENERIC_READ;
            break;
    }
    switch (nOpenFlags & 0x70) {
        case CFile::shareDenyWrite:
            *pdwShare = FILE_SHARE_READ;
            break;
        case CFile::shareDenyRead:
            *pdwShare = FILE_SHARE_WRITE;
            break;
        case CFile::shareDenyNone:
            *pdwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        default:  // exclusive and compatibility mode share nothing
            *pdwShare = 0;
            break;
    }
    if ((nOpenFlags & CFile::modeCreate) != 0) {
        *pdwCreation = (nOpenFlags & CFile::modeNoTruncate) != 0 ? OPEN_ALWAYS : CREATE_ALWAYS;
    } else {
        *pdwCreation = OPEN_EXISTING;
    }
}

CFile::~CFile() {
    if (m_hFile != HFILE_INVALID && m_bCloseOnDelete) CloseFile(m_hFile);
    m_hFile = HFILE_INVALID;
}

// A zero move from the current position changes nothing and returns where the handle stands, cut
// to its low 32 bits.
DWORD CFile::GetPosition() { return static_cast<DWORD>(Seek(0, current)); }

std::string CFile::GetFileName() const {
    const std::size_t nSlash = m_strFileName.rfind('/');
    return nSlash == std::string::npos ? m_strFileName : m_strFileName.substr(nSlash + 1);
}

// A dot at the very start is kept, so ".wav" stays ".wav", while "take.1.wav" becomes "take.1".
std::string CFile::GetFileTitle() const {
    std::string name = GetFileName();
    const std::size_t nDot = name.rfind('.');
    if (nDot != std::string::npos && nDot > 0) name.erase(nDot);
    return name;
}

BOOL CFile::Open(const std::string& name, UINT nOpenFlags, CFileException* pError) {
    // Any earlier handle is dropped without raising before the new open, so one object never holds
    // two handles.
    if (m_hFile != HFILE_INVALID) Abort();
    DWORD dwAccess = 0;
    DWORD dwShare = 0;
    DWORD dwCreation = 0;
    OpenFlagsToCreateArgs(nOpenFlags, &dwAccess, &dwShare, &dwCreation);
    std::string full = GetFullPathName(name);
    // When GetFullPathName yields nothing, the name as passed is used.
    m_strFileName = full.empty() ? name : full;
    const HFILE hFile = CreateFile(m_strFileName, dwAccess, dwShare, dwCreation, FILE_ATTRIBUTE_NORMAL);
    if (hFile == HFILE_INVALID) {
        const DWORD dwCode = GetLastError();
        if (pError != nullptr) {
            pError->m_lOsError = static_cast<LONG>(dwCode);
            pError->m_cause = CFileException::OsErrorToException(static_cast<LONG>(dwCode));
            pError->m_strFileName = name;
        }
        // On failure the object holds neither name nor handle, and pError gets the name as passed
        // rather than the full path.
        m_strFileName.clear();
        return FALSE;
    }
    m_hFile = hFile;
    // A handle this object opened is its own, so Close, Abort and the destructor will close it.
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

LONG CFile::Seek(LONG lOff, UINT nFrom) {
    ULONGLONG nPos = 0;
    if (!SetFilePointerEx(m_hFile, lOff, &nPos, nFrom)) ThrowLastError();
    return static_cast<LONG>(static_cast<DWORD>(nPos));
}

void CFile::SetLength(DWORD dwNewLen) {
    // The position is left at the new end, and a longer length extends the file there.
    Seek(static_cast<LONG>(dwNewLen), begin);
    if (!SetEndOfFile(m_hFile)) ThrowLastError();
}

DWORD CFile::GetLength() {
    ULONGLONG nSize = 0;
    if (!GetFileSizeEx(m_hFile, &nSize)) ThrowLastError();
    return static_cast<DWORD>(nSize);
}

UINT CFile::Read(void* pBuf, UINT nCount) {
    // A zero count returns before any system call; otherwise a result below nCount means the end
    // of the file was reached.
    if (nCount == 0) return 0;
    DWORD nRead = 0;
    if (!::ReadFile(m_hFile, pBuf, nCount, &nRead)) ThrowLastError();
    return nRead;
}

void CFile::Write(const void* pBuf, UINT nCount) {
    // Writing nothing returns at once, even with no file open.
    if (nCount == 0) return;
    DWORD nWritten = 0;
    if (!::WriteFile(m_hFile, pBuf, nCount, &nWritten)) ThrowLastError();
    if (nWritten < nCount) CFileException::ThrowOsError(static_cast<LONG>(ERROR_DISK_FULL), m_strFileName);
}

void CFile::Abort() {
    if (m_hFile != HFILE_INVALID) {
        if (m_bCloseOnDelete) CloseFile(m_hFile);
        m_hFile = HFILE_INVALID;
    }
    m_strFileName.clear();
}

void CFile::Flush() {
    // Flushing with no open handle is a no-op rather than an error.
    if (m_hFile == HFILE_INVALID) return;
    if (!FlushFileBuffers(m_hFile)) ThrowLastError();
}

void CFile::Close() {
    BOOL bError = FALSE;
    DWORD dwCode = 0;
    if (m_hFile != HFILE_INVALID) {
        if (m_bCloseOnDelete && !CloseFile(m_hFile)) {
            bError = TRUE;
            dwCode = GetLastError();
        }
        m_hFile = HFILE_INVALID;
    }
    // The object is reset even when closing fails, so a second Close does nothing.
    m_bCloseOnDelete = FALSE;
    // The name is copied before clearing so that the raised error still names the file.
    const std::string name = m_strFileName;
    m_strFileName.clear();
    if (bError) CFileException::ThrowOsError(static_cast<LONG>(dwCode), name);
}

void CFile::ThrowLastError() const { CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName); }
