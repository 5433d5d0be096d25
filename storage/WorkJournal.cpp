/*
 * Reads and writes a line-based text journal in which each line is a finish entry, an event entry
 * with eleven fields, or blank once '#' comments are stripped. ParseJournalLine turns one line
 * into a JournalEntry through the number and format parsers, and FormatJournalLine writes an entry
 * back in the same field order. ReadJournal feeds the file's lines to the parser and stops at the
 * first bad line, naming its path and line number.
 */
#include "storage/WorkJournal.h"

#include <charconv>
#include <limits>
#include <sstream>
#include <vector>

#include "platform/files/FileException.h"
#include "shell/MyException.h"
#include "shell/TextFormat.h"
#include "storage/CFile64.h"

namespace {

// A decimal number (with a sign when allowed) or 0x hexadecimal, within
// [nMin, nMax].
bool ParseNumber(const std::string& text, long long nMin, long long nMax, long long* pValue) {
    // A sign is taken before the optional 0x prefix, so "-0x10" gives -16; the magnitude is parsed
    // unsigned and negated afterwards.
    std::string_view s = text;
    bool bNegative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        bNegative = s[0] == '-';
        s.remove_prefix(1);
    }
    int nBase = 10;
    // The size check leaves a bare "0x" in base 10, where from_chars stops at the x and the end
    // check rejects it.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        nBase = 16;
        s.remove_prefix(2);
    }
    // A second sign, after the first or after 0x, is refused here.
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    unsigned long long u = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), u, nBase);
    if (ec != std::errc() || ptr != s.data() + s.size()) return false;
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
    const long long v = bNegative ? -static_cast<long long>(u) : static_cast<long long>(u);
    if (v < nMin || v > nMax) return false;
    *pValue = v;
    return true;
}

bool ParseDword(const std::string& text, DWORD* pValue) {
    long long v = 0;
    // The range starts at 0, so "-1" is an error rather than 0xFFFFFFFF.
    if (!ParseNumber(text, 0, 0xFFFFFFFFll, &v)) return false;
    *pValue = static_cast<DWORD>(v);
    return true;
}

// getline drops a trailing empty field, so one is added back: "a/b/" gives a, b and an empty part,
// while empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char chSep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, chSep)) parts.push_back(part);
    if (!text.empty() && text.back() == chSep) parts.emplace_back();
    return parts;
}

// TAG/CHANNELS/RATE/BITS; block align and byte rate are derived. 0/0/0/0
// is the empty format; anything else must be a PCM format we can store.
bool ParseFormat(const std::string& text, WAVEFORMATEX* pwf, std::string* pError) {
    const auto parts = Split(text, '/');
    DWORD v[4];
    if (parts.size() != 4) {
        *pError = "format \"" + text + "\" is not TAG/CHANNELS/RATE/BITS";
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!ParseDword(parts[i], &v[i])) {
            *pError = "format \"" + text + "\" has a bad number";
            return false;
        }
    }
    *pwf = WAVEFORMATEX{};
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) return true;
    if (v[0] != WAVE_FORMAT_PCM || v[1] < 1 || v[1] > 32 || v[2] < 1 || v[2] > 1000000 || (v[3] != 8 && v[3] != 16)) {
        *pError = "format \"" + text + "\" is not PCM with 1 to 32 channels, 1 to 1000000 Hz and 8 or 16 bits";
        return false;
    }
    *pwf = MakePcmFormat(v[2], static_cast<WORD>(v[3]), static_cast<WORD>(v[1]));
    return true;
}

}  // namespace

bool ParseJournalLine(const std::string& line, JournalEntry* pEntry, std::string* pError) {
    *pEntry = JournalEntry{};
    // The entry was reset first, so a failed parse leaves nothing of an earlier line; everything
    // from the first '#' on is ignored, and a line without words returns true with the default
    // kind.
    std::string text = line.substr(0, line.find('#'));
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return true;
    if (words[0] == "finish") {
        if (words.size() != 2 || !ParseDword(words[1], &pEntry->T)) {
            *pError = "expected \"finish T\"";
            return false;
        }
        pEntry->nKind = JournalEntry::Finish;
        return true;
    }
    if (words[0] != "event") {
        *pError = "unknown entry \"" + words[0] + "\"";
        return false;
    }
    // The keyword is followed by E, T, the format, S, B, LB, Ls, DL, BE, BS and OFFSET, parsed in
    // that order; S alone is signed.
    if (words.size() != 12) {
        *pError = "expected \"event E T TAG/CHANNELS/RATE/BITS S B LB Ls DL BE BS OFFSET\"";
        return false;
    }
    CBH& cbh = pEntry->cbh;
    static const char* const kNames[] = {"E", "T"};
    DWORD* pFirst[] = {&cbh.E, &cbh.T};
    for (int i = 0; i < 2; ++i) {
        if (!ParseDword(words[1 + i], pFirst[i])) {
            *pError = std::string("bad ") + kNames[i] + " \"" + words[1 + i] + "\"";
            return false;
        }
    }
    if (!ParseFormat(words[3], &cbh.F, pError)) return false;
    long long s = 0;
    if (!ParseNumber(words[4], std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), &s)) {
        *pError = "bad S \"" + words[4] + "\"";
        return false;
    }
    cbh.S = static_cast<LONG>(s);
    static const char* const kRest[] = {"B", "LB", "Ls", "DL", "BE", "BS"};
    DWORD* pRest[] = {&cbh.B, &cbh.LB, &cbh.Ls, &cbh.DL, &cbh.BE, &cbh.BS};
    for (int i = 0; i < 6; ++i) {
        if (!ParseDword(words[5 + i], pRest[i])) {
            *pError = std::string("bad ") + kRest[i] + " \"" + words[5 + i] + "\"";
            return false;
        }
    }
    const std::string& offset = words[11];
    // "-" is required exactly when DL is 0, as FormatJournalLine writes it, and ullOffset then
    // keeps its reset value.
    if (cbh.DL == 0) {
        if (offset != "-") {
            *pError = "OFFSET must be \"-\" when DL is 0";
            return false;
        }
    } else {
        long long v = 0;
        if (!ParseNumber(offset, 0, std::numeric_limits<long long>::max(), &v)) {
            *pError = "bad OFFSET \"" + offset + "\"";
            return false;
        }
        pEntry->ullOffset = static_cast<ULONGLONG>(v);
    }
    pEntry->nKind = JournalEntry::Event;
    return true;
}

std::string FormatJournalLine(const JournalEntry& entry) {
    // Fields go out in the parser's order; E is written as 0x hex, which ParseNumber reads back,
    // and block align and byte rate are left out because ParseFormat derives them.
    if (entry.nKind == JournalEntry::Finish) return StrPrintf("finish %u", entry.T);
    // Any other kind, such as that of a blank line, formats to an empty string.
    if (entry.nKind != JournalEntry::Event) return {};
    const CBH& c = entry.cbh;
    const std::string offset = c.DL == 0 ? "-" : std::to_string(entry.ullOffset);
    return StrPrintf("event 0x%X %u %u/%u/%u/%u %d %u %u %u %u %u %u %s", c.E, c.T, c.F.wFormatTag, c.F.nChannels,
                     c.F.nSamplesPerSec, c.F.wBitsPerSample, c.S, c.B, c.LB, c.Ls, c.DL, c.BE, c.BS, offset.c_str());
}

bool ReadJournal(const std::string& path, std::vector<JournalEntry>* pEntries, std::string* pError) {
    // Entries are appended as lines parse, so on failure *pEntries holds those before the bad
    // line.
    pEntries->clear();
    CFile64 file;
    *pError = file.OpenWithErrorText(path, CFile::modeRead | CFile::shareDenyWrite);
    if (!pError->empty()) return false;
    int nLine = 1;
    std::string line;
    // A bad line, with where it is; lines are parsed as they end.
    auto takeLine = [&]() {
        // nLine advances only after a line parses, so errors name the right line; a '\r' left by
        // CRLF endings is whitespace to >> and does no harm.
        JournalEntry entry;
        std::string error;
        if (!ParseJournalLine(line, &entry, &error)) {
            *pError = path + ":" + std::to_string(nLine) + ": " + error;
            return false;
        }
        if (entry.nKind != JournalEntry::None) pEntries->push_back(entry);
        line.clear();
        ++nLine;
        return true;
    };
    std::vector<char> buf(64u << 10);
    try {
        for (;;) {
            // A read that fails is an error, never the end of the journal.
            const UINT nGot = file.Read(buf.data(), static_cast<UINT>(buf.size()));
            if (nGot == 0) break;
            // Bytes are taken one by one, so an over-long line fails as soon as it passes
            // kMaxJournalLine.
            for (UINT i = 0; i < nGot; ++i) {
                if (buf[i] == '\n') {
                    if (!takeLine()) return false;
                } else if (line.size() < kMaxJournalLine) {
                    line.push_back(buf[i]);
                } else {
                    *pError = path + ":" + std::to_string(nLine) + ": the line is longer than " +
                              std::to_string(kMaxJournalLine) + " characters";
                    return false;
                }
            }
        }
    } catch (const CFileException& e) {
        *pError = ExceptionText(e);
        return false;
    }
    // A last line without a newline is still parsed; an empty remainder counts as no line.
    return line.empty() || takeLine();
}
