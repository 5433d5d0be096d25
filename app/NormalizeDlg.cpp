/*
 * Keeps the normalization dialog's state in step with its controls. The constructor derives the
 * note and the OK state from its inputs, and each edit change reads the percent again and sets
 * OK's state from it.
 */
#include "app/NormalizeDlg.h"

#include <cctype>

namespace {

constexpr std::size_t kMaxEditChars = 3;

}  // namespace

// The note shows only when normalizing is on, the factors are not ready and the sound can be
// changed; for example (TRUE, 90, FALSE, FALSE) shows it.
CNormalizeDlg::CNormalizeDlg(BOOL bNormalize, int nPercent, BOOL bReadOnly, BOOL bFactorsReady)
    : m_bNormalize(bNormalize),
      m_nPercent(nPercent),
      m_bReadOnly(bReadOnly),
      m_bNote(bNormalize && !bFactorsReady && !bReadOnly),
      m_bOkEnabled(!bReadOnly) {}

void CNormalizeDlg::OnCheck(BOOL bChecked) {
    if (m_bReadOnly) return;
    m_bNormalize = bChecked;
}

void CNormalizeDlg::OnEditChange(const std::string& text) {
    // The edit takes digits only, at most three.
    int nValue = 0;
    // Digits are read up to the first non-digit or the third character: "12a" gives 12, "1234"
    // gives 123, and "x5" gives 0, which disables OK.
    for (std::size_t i = 0; i < text.size() && i < kMaxEditChars; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) break;
        nValue = nValue * 10 + (text[i] - '0');
    }
    m_nPercent = nValue;
    m_bOkEnabled = !m_bReadOnly && nValue > 0;
}
