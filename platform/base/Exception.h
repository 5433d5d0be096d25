// The base of every exception the program throws on purpose: file errors and
// internal errors. Its message query is what the reporter shows.
#pragma once

#include <exception>

#include "platform/base/WinTypes.h"

class CException : public std::exception {
public:
    // Copies the message into pszBuf (at most nMaxChars including the NUL,
    // always NUL-terminated) and returns false when there is no message.
    virtual bool GetErrorMessage(char* pszBuf, UINT nMaxChars, UINT* pnHelpContext = nullptr) const = 0;
};
