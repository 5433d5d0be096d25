// The program's internal errors: a broken assumption becomes a CMyException
// whose text names the class, the operation and a number.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/Exception.h"

class CMyException : public CException {
public:
    explicit CMyException(std::string text) : m_text(std::move(text)) {}

    bool GetErrorMessage(char* pszBuf, UINT nMaxChars, UINT* pnHelpContext = nullptr) const override;
    const char* what() const noexcept override { return m_text.c_str(); }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Throws "Internal error: <tag>".
[[noreturn]] void ThrowInternalError(std::string_view tag);
// Throws "Internal error: <class>::<tag>", as in "WrkFile::ReadUniSnF-2".
[[noreturn]] void ThrowInternalError(std::string_view className, std::string_view tag);

// The message text of an exception, at most 520 characters, empty when it
// gives none.
std::string ExceptionText(const CException& e);
