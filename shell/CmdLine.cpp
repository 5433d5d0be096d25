/*
 * Turns the process arguments into a CmdLineParams. RebuildCommandLine joins the arguments into
 * one text with quotes, and ParseCommandText splits that text at spaces with SplitTokens. Each
 * item that starts with "/" is applied as a switch, and a leading item that is not a switch
 * becomes the file name. DecideMode then checks the combination and picks the mode. Parsing fills
 * a fresh record that is copied out only when the text is accepted, and ParseCommandLine reports a
 * rejected text.
 */
#include "shell/CmdLine.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "shell/Reporter.h"
#include "shell/TextFormat.h"

namespace {

// A longer text is rejected outright. The same figure limits how much of it the error message
// shows.
constexpr int kMaxCommandChars = 254;
constexpr int kMaxItems = 255;

// A negative nMaxLength, which is kNoLengthLimit, leaves only the NUL to end the text.
bool IsEnd(const char* pText, int i, int nMaxLength) {
    return (nMaxLength >= 0 && i >= nMaxLength) || pText[i] == '\0';
}

std::string_view TokenText(const TokenItem& item) {
    return {item.pStart, static_cast<std::size_t>(item.nLength)};
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Splits a switch at ':' without quoting; returns the part count (which is
// above nMaxParts when there were too many).
int SplitSwitch(const TokenItem& item, int nMaxParts, TokenItem* pParts) {
    // A token is not NUL-terminated, so its length is what keeps the split inside it.
    return SplitTokens(item.pStart, ':', 0, item.nLength, nMaxParts, pParts);
}

bool ParseDuration(const TokenItem& item, DWORD& dwTimeMs) {
    TokenItem parts[4];
    const int nParts = SplitSwitch(item, 4, parts);
    // Part 0 is the switch name. "/T:5" is 5 s, "/T:1:30" is 90 s and "/T:1:2:3" is 3723 s.
    if (nParts < 2 || nParts > 4) return false;
    for (int i = 1; i < nParts; ++i) {
        if (!parts[i].bNumber) return false;
    }
    double dHours = 0;
    double dMinutes = 0;
    const double dSeconds = parts[nParts - 1].nValue;
    if (nParts >= 3) dMinutes = parts[nParts - 2].nValue;
    if (nParts == 4) dHours = parts[1].nValue;
    // The seconds and minutes limits apply only when a larger unit is given, so "/T:90" is
    // accepted as 90 s.
    if (nParts >= 3 && dSeconds >= 60) return false;
    if (nParts == 4 && dMinutes >= 60) return false;
    // The sum is computed in double because each part may be as large as 4294967295. For example
    // "/T:1193:2:48" comes to 4294968000 ms, which is over the limit and is rejected.
    const double dTotal = ((dHours * 60 + dMinutes) * 60 + dSeconds) * 1000;
    if (dTotal > 4294967295.0) return false;
    dwTimeMs = static_cast<DWORD>(dTotal);
    return true;
}

bool ParseJob(const TokenItem& item, DWORD& nJob) {
    TokenItem parts[2];
    if (SplitSwitch(item, 2, parts) != 2 || !parts[1].bNumber) return false;
    nJob = parts[1].nValue;
    return true;
}

// "/Norm:" with nothing after the colon gives an empty second part that is not a number, so it is
// rejected; the accepted range is 1 to 999.
bool ParseNormalize(const TokenItem& item, int& nNormalize) {
    TokenItem parts[2];
    const int nParts = SplitSwitch(item, 2, parts);
    if (nParts == 1) {
        nNormalize = 100;
        return true;
    }
    if (nParts != 2 || !parts[1].bNumber || parts[1].nValue < 1 || parts[1].nValue > 999) return false;
    nNormalize = static_cast<int>(parts[1].nValue);
    return true;
}

enum class SwitchResult { Applied, Malformed, Unknown };

SwitchResult Result(bool bOk) { return bOk ? SwitchResult::Applied : SwitchResult::Malformed; }

// Applies one switch to the record.
SwitchResult ApplySwitch(const TokenItem& item, CmdLineParams& params, bool& bOtherThanJob) {
    const std::string_view text = TokenText(item);
    const auto is = [&](std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) {
            if (EqualsNoCase(text, name)) return true;
        }
        return false;
    };
    const auto startsWith = [&](std::initializer_list<std::string_view> prefixes) {
        for (std::string_view prefix : prefixes) {
            if (StartsWithNoCase(text, prefix)) return true;
        }
        return false;
    };

    // The job switch returns before bOtherThanJob is set, so DecideMode can tell a job switch
    // given alone from one mixed with other switches.
    if (startsWith({"/S:"})) return Result(ParseJob(item, params.nJob));
    if (is({"/P", "/Play"})) {
        params.bPlay = 1;
    } else if (is({"/R", "/Record"})) {
        params.bRecord = 1;
    } else if (is({"/N", "/NC", "/NoClose"})) {
        params.bNoClose = 1;
    } else if (startsWith({"/T:", "/Time:"})) {
        if (!ParseDuration(item, params.dwTimeMs)) return SwitchResult::Malformed;
    } else if (is({"/Norm", "/Normalize"})) {
        params.nNormalize = 100;
    } else if (startsWith({"/Norm:", "/Normalize:"})) {
        if (!ParseNormalize(item, params.nNormalize)) return SwitchResult::Malformed;
    } else {
        return SwitchResult::Unknown;
    }
    bOtherThanJob = true;
    return SwitchResult::Applied;
}

// A job (mode 1) allows no other switch and no file. With neither play nor record the mode is
// interactive, and a time or a normalize is rejected. Play needs a file and allows neither record
// nor normalize. Record alone needs a time: "/R /T:10" is accepted, while "/P" with no file is
// rejected.
bool DecideMode(CmdLineParams& params, bool bOtherThanJob) {
    const bool bFile = params.szFileName[0] != '\0';
    if (params.nJob != 0) {
        params.nMode = 1;
        return !bOtherThanJob && !bFile;
    }
    if (!params.bPlay && !params.bRecord) {
        params.nMode = 0;
        // Interactive use always keeps running.
        params.bNoClose = 1;
        return params.dwTimeMs == 0 && params.nNormalize == 0;
    }
    params.nMode = 2;
    if (params.bPlay) return !params.bRecord && bFile && params.nNormalize == 0;
    return params.dwTimeMs != 0;
}

}  // namespace

int SplitTokens(const char* pText, char chSep, char chQuote, int nMaxLength, int nMaxCount, TokenItem* pItems) {
    // A null or empty text gives zero items rather than one empty item.
    if (pText == nullptr || pText[0] == '\0' || nMaxLength == 0) return 0;

    int nItems = 0;
    bool bInQuotes = false;
    TokenItem* pItem = nullptr;
    const auto startItem = [&](const char* pStart) {
        if (nItems == nMaxCount) return false;
        pItem = &pItems[nItems++];
        *pItem = TokenItem{pStart, 0, 0, 0, 0};
        return true;
    };

    // The first item also counts against nMaxCount, so a count of 0 returns 1 at once.
    if (!startItem(pText)) return nMaxCount + 1;
    for (int i = 0; !IsEnd(pText, i, nMaxLength); ++i) {
        const char ch = pText[i];
        if (ch == chSep && !bInQuotes) {
            // Every separator outside quotes starts an item, so two spaces in a row or a trailing
            // space produce an empty item.
            if (!startItem(pText + i + 1)) return nMaxCount + 1;
            continue;
        }
        if (chQuote != 0 && ch == chQuote) {
            bInQuotes = !bInQuotes;
            // A quote at an item's very start is stripped and marks the item as quoted.
            if (pItem->pStart == pText + i && pItem->nQuote == 0) {
                ++pItem->pStart;
                pItem->nQuote = 1;
                continue;
            }
            // A closing quote directly before a separator or the end is stripped as well, so "\"a
            // b\"" gives the three characters a b, still marked as quoted.
            if (!bInQuotes && pItem->nQuote != 3) {
                const bool bNextEnds = IsEnd(pText, i + 1, nMaxLength) || pText[i + 1] == chSep;
                if (bNextEnds) continue;
            }
            // Any other quote is kept as a character. It makes a quoted item state 2 and a plain
            // item malformed.
            ++pItem->nLength;
            pItem->bNumber = 0;
            if (pItem->nQuote == 1) {
                pItem->nQuote = 2;
            } else if (pItem->nQuote == 0) {
                pItem->nQuote = 3;
            }
            continue;
        }
        // A character that follows the closing quote of a quoted item, as in "\"a\"b", makes the
        // item malformed.
        if (pItem->nQuote >= 1 && !bInQuotes) pItem->nQuote = 3;
        // The first character counted makes the item a number candidate; any non-digit or kept
        // quote clears that.
        if (pItem->nLength++ == 0) pItem->bNumber = 1;
        if (ch >= '0' && ch <= '9') {
            if (pItem->bNumber) {
                const DWORD nOld = pItem->nValue;
                const DWORD nNew = nOld * 10 + static_cast<DWORD>(ch - '0');
                // The first test catches a multiplication that would overflow, and the second
                // catches a final digit that wraps. Example: 4294967295 still fits, while
                // 4294967296 wraps to 0, which is below the old value, so the item is not a
                // number.
                if (nOld > 429496729 || nNew < nOld) {
                    pItem->bNumber = 0;
                } else {
                    pItem->nValue = nNew;
                }
            }
        } else {
            pItem->bNumber = 0;
        }
    }
    // A quote left open to the end makes the last item malformed.
    if (bInQuotes) pItem->nQuote = 3;
    return nItems;
}

bool ParseCommandText(CmdLineParams& params, const char* pszText) {
    // A null text reads as empty. An empty text gives no items, so DecideMode sees the defaults
    // and accepts interactive use.
    if (pszText == nullptr) pszText = "";
    if (std::strlen(pszText) > static_cast<std::size_t>(kMaxCommandChars)) return false;

    TokenItem items[kMaxItems];
    const int nItems = SplitTokens(pszText, ' ', '"', kNoLengthLimit, kMaxItems, items);
    if (nItems > kMaxItems) return false;

    CmdLineParams parsed;
    bool bOtherThanJob = false;
    for (int i = 0; i < nItems; ++i) {
        const TokenItem& item = items[i];
        // An item with quotes inside it, or a malformed one, is rejected. A quoted item is allowed
        // only first, where it can be the file name.
        if (item.nQuote >= 2 || (item.nQuote == 1 && i > 0)) return false;
        if (item.nLength == 0) return false;
        const SwitchResult result =
            item.pStart[0] == '/' ? ApplySwitch(item, parsed, bOtherThanJob) : SwitchResult::Unknown;
        if (result == SwitchResult::Malformed) return false;
        if (result == SwitchResult::Unknown) {
            // Only the first item may be the file name; on Linux an absolute
            // path starts with "/" like a switch, so it is a file name there
            // unless it is a switch.
            if (i != 0) return false;
            // The 254-character limit on the text keeps this copy within the 260-byte buffer.
            std::memcpy(parsed.szFileName, item.pStart, static_cast<std::size_t>(item.nLength));
            parsed.szFileName[item.nLength] = '\0';
        }
    }
    if (!DecideMode(parsed, bOtherThanJob)) return false;
    // The caller's record is replaced only here, after the whole text has been accepted.
    params = parsed;
    return true;
}

std::string RebuildCommandLine(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        const std::string_view arg = argv[i];
        // An argument with no space or quote is joined as it is.
        if (arg.find_first_of(" \"") == std::string_view::npos) {
            text += arg;
            continue;
        }
        text += '"';
        // Only the argument's first 255 characters are kept. Inner quotes are doubled, so my "x"
        // becomes "my ""x""", which SplitTokens later marks as state 2.
        for (char ch : arg.substr(0, 255)) {
            if (ch == '"') text += '"';
            text += ch;
        }
        text += '"';
    }
    return text;
}

bool ParseCommandLine(CmdLineParams& params, int argc, const char* const* argv) {
    const std::string text = RebuildCommandLine(argc, argv);
    if (ParseCommandText(params, text.c_str())) return true;

    std::string shown = text;
    // Only the first 254 characters of the rejected text are shown, followed by "...".
    if (shown.size() > static_cast<std::size_t>(kMaxCommandChars)) {
        shown = shown.substr(0, kMaxCommandChars) + "...";
    }
    ReportError("Invalid parameters: " + shown, TRUE, 'E');
    return false;
}
