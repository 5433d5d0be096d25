/*
 * Maps Windows-numbered system codes to CFileException kinds and turns a kind into a message
 * naming the file. OsErrorToException searches a fixed table, ThrowOsError builds and throws the
 * exception with the kind it finds, and MessageText picks the text indexed by the kind and puts
 * the path in place of "%1". GetErrorMessage and what both build their text through MessageText.
 */
#include "platform/files/FileException.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ErrorCodes.h"

namespace {

// One row of the code-to-kind table; several codes may share a kind.
struct CodeRow {
    DWORD dwCode;
    int cause;
};

// Searched in order and the first match wins; any code not listed becomes genericException.
constexpr CodeRow kCodeKinds[] = {
    {ERROR_SUCCESS, CFileException::none},
    {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
    {ERROR_PATH_NOT_FOUND, CFileException::badPath},
    {ERROR_INVALID_NAME, CFileException::badPath},
    {ERROR_FILENAME_EXCED_RANGE, CFileException::badPath},
    {ERROR_DIRECTORY, CFileException::badPath},
    {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
    {ERROR_ACCESS_DENIED, CFileException::accessDenied},
    {ERROR_FILE_EXISTS, CFileException::accessDenied},
    {ERROR_ALREADY_EXISTS, CFileException::accessDenied},
    {ERROR_WRITE_PROTECT, CFileException::accessDenied},
    {ERROR_INVALID_HANDLE, CFileException::invalidFile},
    {ERROR_SEEK, CFileException::badSeek},
    {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
    {ERROR_WRITE_FAULT, CFileException::hardIO},
    {ERROR_READ_FAULT, CFileException::hardIO},
    {ERROR_GEN_FAILURE, CFileException::hardIO},
    {ERROR_IO_DEVICE, CFileException::hardIO},
    {ERROR_NOT_READY, CFileException::hardIO},
    {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
    {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
    {ERROR_DISK_FULL, CFileException::diskFull},
    {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
    {ERROR_DISK_QUOTA_EXCEEDED, CFileException::diskFull},
    {ERROR_HANDLE_EOF, CFileException::endOfFile},
};

// Indexed by Cause, so these texts must keep the enum's order from none to endOfFile, and a new
// kind needs its text at the same place.
constexpr const char* kTexts[] = {
    "No error occurred.",
    "An unknown error occurred while accessing %1.",
    "%1 was not found.",
    "%1 contains an invalid path.",
    "%1 could not be opened because there are too many open files.",
    "Access to %1 was denied.",
    "An invalid file handle was associated with %1.",
    "%1 could not be removed because it is the current directory.",
    "%1 could not be created because the directory is full.",
    "Seek failed on %1",
    "A hardware I/O error was reported while accessing %1.",
    "A sharing violation occurred while accessing %1.",
    "A locking violation occurred while accessing %1.",
    "Disk full while accessing %1.",
    "An attempt was made to access %1 past its end.",
};

}  // namespace

// Example: ERROR_ALREADY_EXISTS and ERROR_FILE_EXISTS both yield accessDenied.
int CFileException::OsErrorToException(LONG lOsError) {
    for (const CodeRow& row : kCodeKinds) {
        if (static_cast<LONG>(row.dwCode) == lOsError) return row.cause;
    }
    return genericException;
}

void CFileException::ThrowOsError(LONG lOsError, const std::string& fileName) {
    throw CFileException(OsErrorToException(lOsError), lOsError, fileName);
}

std::string CFileException::MessageText() const {
    // A cause outside the enum's range, which the public field allows, falls back to the generic
    // text instead of indexing past the table.
    const int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : genericException;
    std::string text = kTexts[cause];
    // Example: fileNotFound with "/tmp/a.wav" gives "/tmp/a.wav was not found.", and an empty path
    // gives "an unnamed file was not found." Only the first "%1" is replaced.
    const std::string name = m_strFileName.empty() ? "an unnamed file" : m_strFileName;
    const std::size_t nAt = text.find("%1");
    if (nAt != std::string::npos) text.replace(nAt, 2, name);
    return text;
}

bool CFileException::GetErrorMessage(char* pszBuf, UINT nMaxChars, UINT* pnHelpContext) const {
    // The help context is set to 0 even when the buffer is then refused.
    if (pnHelpContext != nullptr) *pnHelpContext = 0;
    if (pszBuf == nullptr || nMaxChars == 0) return false;
    const std::string text = MessageText();
    // Keeps room for the terminator: with nMaxChars 5, four characters are copied and the fifth is
    // the terminating zero.
    const std::size_t nCopy = std::min<std::size_t>(text.size(), nMaxChars - 1);
    std::memcpy(pszBuf, text.data(), nCopy);
    pszBuf[nCopy] = '\0';
    return true;
}

// The text is kept in a mutable member, so the pointer stays valid until the next call or the
// exception's end. If building it throws, a fixed text is returned so that noexcept holds.
const char* CFileException::what() const noexcept {
    try {
        m_what = MessageText();
    } catch (...) {
        return "file error";
    }
    return m_what.c_str();
}
