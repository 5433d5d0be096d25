// The file error: every failing file operation raises one, carrying the
// error kind, the system's error code and the file's path, and its message
// names the file in the platform's words.
#pragma once

#include <string>

#include "platform/base/Exception.h"

class CFileException : public CException {
public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException() = default;
    CFileException(int cause, LONG lOsError, std::string fileName)
        : m_cause(cause), m_lOsError(lOsError), m_strFileName(std::move(fileName)) {}

    // The kind for a Windows system error code.
    static int OsErrorToException(LONG lOsError);
    // Throws the file error for a system error code.
    [[noreturn]] static void ThrowOsError(LONG lOsError, const std::string& fileName);

    bool GetErrorMessage(char* pszBuf, UINT nMaxChars, UINT* pnHelpContext = nullptr) const override;
    const char* what() const noexcept override;
    // The kind's text with the file's name in place of "%1".
    std::string MessageText() const;

    int m_cause = none;
    LONG m_lOsError = 0;
    std::string m_strFileName;

private:
    mutable std::string m_what;
};
