/*
 * Turns lists of keys and values into REGEDIT4 text and reads such text back. WriteRegFile writes
 * the header and each key's block through ValueLine, which picks the quoted, dword or hex form
 * from the type and the bytes. ParseRegFile reads line by line: it strips line ends, skips
 * comments and blank lines, opens a RegFileKey for each key line, and hands each value's data text
 * to ParseData. ParseData uses ReadQuoted and ParseHexBytes and stores a quoted string with a NUL
 * added and a dword as the DWORD's own four bytes.
 */
#include "tools/reg/RegFile.h"

#include <cstdio>
#include <sstream>

#include "platform/registry/Registry.h"

namespace {

constexpr const char* kHeader = "REGEDIT4";
constexpr const char* kHeader5 = "Windows Registry Editor Version 5.00";

// Backslash and double quote get a backslash before them, so a\b"c becomes "a\\b\"c"; ReadQuoted
// undoes this.
std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    for (const char ch : text) {
        if (ch == '\\' || ch == '"') quoted += '\\';
        quoted += ch;
    }
    return quoted + "\"";
}

// A text that a quoted string can carry: one NUL at the end and no line
// breaks; anything else is written as hex(1).
bool IsPlainText(const std::string& data) {
    // An empty value, or one without the closing NUL, also goes to the hex form.
    if (data.empty() || data.back() != '\0') return false;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == '\0' || data[i] == '\n' || data[i] == '\r') return false;
    }
    return true;
}

// Two lower-case digits per byte with commas between; empty data gives an empty string.
std::string Hex(const std::string& data) {
    std::string hex;
    char sz[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(sz, sizeof(sz), "%02x", static_cast<unsigned char>(data[i]));
        if (i != 0) hex += ',';
        hex += sz;
    }
    return hex;
}

std::string ValueLine(const RegFileValue& value) {
    // The unnamed value is written as @.
    std::string line = value.name.empty() ? "@" : Quote(value.name);
    line += '=';
    if (value.bDelete) return line + "-";
    // The closing NUL is dropped here, and ParseData adds it back.
    if (value.dwType == REG_SZ && IsPlainText(value.data)) return line + Quote(value.data.substr(0, value.data.size() - 1));
    if (value.dwType == REG_DWORD && value.data.size() == 4) {
        DWORD dw = 0;
        // Bytes are read as little-endian: 2a 00 00 00 gives dword:0000002a.
        for (int i = 3; i >= 0; --i) dw = (dw << 8) | static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
        char sz[16];
        std::snprintf(sz, sizeof(sz), "dword:%08x", dw);
        return line + sz;
    }
    if (value.dwType == REG_BINARY) return line + "hex:" + Hex(value.data);
    // REG_SZ data that is not plain text and a DWORD value that is not four bytes long reach here
    // and are written as hex(N): with their own type.
    char sz[24];
    // The type number is written in hex, so type 2 gives hex(2): and type 16 gives hex(10):.
    std::snprintf(sz, sizeof(sz), "hex(%x):", value.dwType);
    return line + sz + Hex(value.data);
}

// Reads a quoted string at text[*pPos] (on the opening quote).
bool ReadQuoted(const std::string& text, std::size_t* pPos, std::string* pOut) {
    // On success *pPos ends just past the closing quote; without a closing quote it returns false
    // and leaves *pPos unchanged.
    std::size_t i = *pPos + 1;
    pOut->clear();
    for (; i < text.size(); ++i) {
        // A backslash takes the next character as it is; a backslash that is the text's last
        // character stays in the output.
        if (text[i] == '\\' && i + 1 < text.size()) {
            *pOut += text[++i];
        } else if (text[i] == '"') {
            *pPos = i + 1;
            return true;
        } else {
            *pOut += text[i];
        }
    }
    return false;
}

// Returns -1 for anything that is not a hex digit of either case.
int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Bytes are comma-separated, with exactly two hex digits each and blanks allowed around the
// commas. " 01 , ff" gives two bytes, while "1,2", "01,,02" or a trailing comma fail.
bool ParseHexBytes(const std::string& text, std::string* pOut) {
    pOut->clear();
    std::size_t i = 0;
    auto SkipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    SkipBlanks();
    // Blank or empty text is a valid value with no bytes.
    if (i == text.size()) return true;
    for (;;) {
        SkipBlanks();
        if (i + 2 > text.size()) return false;
        const int nHigh = HexDigit(text[i]);
        const int nLow = HexDigit(text[i + 1]);
        if (nHigh < 0 || nLow < 0) return false;
        *pOut += static_cast<char>(nHigh * 16 + nLow);
        i += 2;
        SkipBlanks();
        if (i == text.size()) return true;
        if (text[i] != ',') return false;
        ++i;
    }
}

// The forms are tried in order: "-", quoted, dword:, hex:, hex(N):. Anything else fails.
bool ParseData(const std::string& text, RegFileValue* pValue) {
    if (text == "-") {
        pValue->bDelete = true;
        return true;
    }
    if (!text.empty() && text[0] == '"') {
        std::size_t nPos = 0;
        std::string str;
        // Nothing may follow the closing quote; the caller has already cut trailing blanks.
        if (!ReadQuoted(text, &nPos, &str) || nPos != text.size()) return false;
        pValue->dwType = REG_SZ;
        pValue->data = str + '\0';
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        const std::string digits = text.substr(6);
        // One to eight hex digits, so the value always fits in 32 bits.
        if (digits.empty() || digits.size() > 8) return false;
        DWORD dw = 0;
        for (const char ch : digits) {
            const int n = HexDigit(ch);
            if (n < 0) return false;
            dw = dw * 16 + static_cast<DWORD>(n);
        }
        pValue->dwType = REG_DWORD;
        // Stored as the DWORD's bytes in memory order.
        pValue->data.assign(reinterpret_cast<const char*>(&dw), sizeof(dw));
        return true;
    }
    std::size_t nColon = 0;
    if (text.rfind("hex:", 0) == 0) {
        pValue->dwType = REG_BINARY;
        // nColon is the index of the ':' before the bytes: 3 for "hex:" and nClose + 1 for
        // "hex(N):".
        nColon = 3;
    } else if (text.rfind("hex(", 0) == 0) {
        const std::size_t nClose = text.find("):");
        // nClose 4 means no digits between the parentheses; beyond 12 means more than eight
        // digits.
        if (nClose == std::string::npos || nClose == 4 || nClose > 12) return false;
        DWORD dwType = 0;
        for (std::size_t i = 4; i < nClose; ++i) {
            const int n = HexDigit(text[i]);
            if (n < 0) return false;
            dwType = dwType * 16 + static_cast<DWORD>(n);
        }
        pValue->dwType = dwType;
        nColon = nClose + 1;
    } else {
        return false;
    }
    return ParseHexBytes(text.substr(nColon + 1), &pValue->data);
}

}  // namespace

std::string WriteRegFile(const std::vector<RegFileKey>& keys) {
    // A blank line follows the header, and each key block also ends with one.
    std::string text = std::string(kHeader) + "\n\n";
    for (const RegFileKey& key : keys) {
        text += "[" + key.path + "]\n";
        for (const RegFileValue& value : key.values) text += ValueLine(value) + "\n";
        text += "\n";
    }
    return text;
}

bool ParseRegFile(const std::string& text, std::vector<RegFileKey>* pKeys, std::string* pError) {
    pKeys->clear();
    std::istringstream in(text);
    std::string line;
    // Lines are counted from 1 and include continuation lines, so every message names a real line
    // of the file.
    int nLine = 0;
    bool bHeader = false;
    auto Fail = [&](const std::string& why) {
        *pError = "line " + std::to_string(nLine) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++nLine;
        // A CR from a Windows line end is removed before any other check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A byte order mark on the first line is dropped before the header test.
        if (nLine == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!bHeader) {
            // Blank lines may come before the header; after them only the exact text of one of the
            // two header forms is accepted.
            if (line.empty()) continue;
            if (line != kHeader && line != kHeader5) return Fail("the file does not start with \"REGEDIT4\"");
            bHeader = true;
            continue;
        }
        const std::size_t nFirst = line.find_first_not_of(" \t");
        // After the header, blank lines and lines whose first non-blank character is ';' are
        // skipped.
        if (nFirst == std::string::npos || line[nFirst] == ';') continue;
        line.erase(0, nFirst);
        if (line[0] == '[') {
            const std::size_t nClose = line.rfind(']');
            // The last ']' closes the key, so brackets may appear inside the path; only blanks may
            // follow it.
            if (nClose == std::string::npos || line.find_first_not_of(" \t", nClose + 1) != std::string::npos) {
                return Fail("a key line must end with \"]\"");
            }
            const std::string path = line.substr(1, nClose - 1);
            if (path.empty()) return Fail("empty key name");
            // A leading '-' is the delete-key form, which this reader refuses.
            if (path[0] == '-') return Fail("deleting keys is not supported");
            if (path.find('\0') != std::string::npos) return Fail("the key name contains a NUL character");
            // The following value lines are added to this key until the next key line.
            pKeys->push_back(RegFileKey{path, {}, nLine});
            continue;
        }
        if (pKeys->empty()) return Fail("a value before the first key");
        RegFileValue value;
        value.nLine = nLine;
        std::size_t nPos = 0;
        if (line[0] == '@') {
            nPos = 1;
        } else if (line[0] == '"') {
            if (!ReadQuoted(line, &nPos, &value.name)) return Fail("unterminated value name");
            if (value.name.find('\0') != std::string::npos) {
                return Fail("the value name contains a NUL character after \"" + value.name.substr(0, value.name.find('\0')) + "\"");
            }
        } else {
            return Fail("expected a key, a value or a comment");
        }
        // '=' must follow the name directly, so "name" = "x" with a blank before '=' fails here.
        if (nPos >= line.size() || line[nPos] != '=') return Fail("expected \"=\" after the value name");
        std::string data = line.substr(nPos + 1);
        // Hex data may go on over lines that end with a backslash.
        while (!data.empty() && data.back() == '\\' && data.rfind("hex", 0) == 0) {
            data.pop_back();
            std::string next;
            if (!std::getline(in, next)) return Fail("the file ends inside a value");
            ++nLine;
            if (!next.empty() && next.back() == '\r') next.pop_back();
            data += next;
        }
        while (!data.empty() && (data.back() == ' ' || data.back() == '\t')) data.pop_back();
        // For the unnamed value the quoted name in the message is empty.
        if (!ParseData(data, &value)) return Fail("cannot read the data of \"" + value.name + "\"");
        pKeys->back().values.push_back(std::move(value));
    }
    // An empty file, or one with only blank lines, fails here.
    if (!bHeader) return Fail("the file does not start with \"REGEDIT4\"");
    return true;
}
