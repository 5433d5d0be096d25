/*
 * Internal-error exceptions carry their text. GetErrorMessage copies that text into the caller's
 * buffer, cut to fit and ended with a NUL. ThrowInternalError fills the string table's format with
 * a tag. ExceptionText reads the message of any CException through its GetErrorMessage.
 */
#include "shell/MyException.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "shell/StringTable.h"
#include "shell/TextFormat.h"

bool CMyException::GetErrorMessage(char* pszBuf, UINT nMaxChars, UINT* pnHelpContext) const {
    if (pnHelpContext != nullptr) *pnHelpContext = 0;
    if (pszBuf == nullptr || nMaxChars == 0) return false;
    // One character is kept for the NUL, so a 600-character text in a buffer of 521 comes out as
    // 520 characters.
    const std::size_t nCopy = std::min<std::size_t>(m_text.size(), nMaxChars - 1);
    std::memcpy(pszBuf, m_text.data(), nCopy);
    pszBuf[nCopy] = '\0';
    return true;
}

void ThrowInternalError(std::string_view tag) {
    throw CMyException(StrPrintf(LoadString(IDS_INTERNAL_ERROR).c_str(), std::string(tag).c_str()));
}

void ThrowInternalError(std::string_view className, std::string_view tag) {
    ThrowInternalError(std::string(className) + "::" + std::string(tag));
}

std::string ExceptionText(const CException& e) {
    constexpr UINT kMaxChars = 520;
    // The extra character holds the NUL, which allows a full 520-character text.
    std::vector<char> buf(kMaxChars + 1, '\0');
    if (!e.GetErrorMessage(buf.data(), kMaxChars + 1)) return {};
    return buf.data();
}
