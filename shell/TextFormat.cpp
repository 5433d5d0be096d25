/*
 * Stateless text helpers for the shell: comparing text, printing, grouping and parsing numbers,
 * formatting durations and sound formats, and completing paths. Nothing is shared between calls.
 * The formatters build on StrPrintf, and FormatDescription joins the tag name and the details.
 */
#include "shell/TextFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/files/Path.h"

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The four-iterator std::equal also compares lengths, so "ab" and "abc" differ; the unsigned
    // char cast keeps tolower defined for bytes above 127.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string StrPrintf(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    // vsnprintf consumes a va_list, so the size probe runs on a copy and the real write still gets
    // untouched arguments.
    va_copy(copy, args);
    const int nLength = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    std::string text;
    // A zero length, or a negative one from an encoding error, returns an empty string.
    if (nLength > 0) {
        // The extra byte holds the terminator that vsnprintf always writes; only nLength
        // characters go into the result.
        std::vector<char> buf(static_cast<std::size_t>(nLength) + 1);
        std::vsnprintf(buf.data(), buf.size(), pszFormat, args);
        text.assign(buf.data(), static_cast<std::size_t>(nLength));
    }
    va_end(args);
    return text;
}

std::string FormatGrouped(std::uint64_t nValue) {
    const std::string digits = std::to_string(nValue);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For 1234567, which has 7 digits, a blank goes before i = 1 and i = 4, where 6 and 3
        // digits remain: "1 234 567".
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    return text;
}

std::string FormatSeconds(double dSeconds) {
    // Rounded to tenths of a second: 125.34 s gives t = 1253.
    const auto t = static_cast<std::uint64_t>(dSeconds * 10 + 0.5);
    const std::uint64_t nHours = t / 36000;
    const std::uint64_t nMinutes = (t / 600) % 60;
    const std::uint64_t nTenths = t % 600;
    // Units are packed as decimal digits: for 3755.4 s, t = 37554, giving hours 1, minutes 2 and
    // tenths 354, so v = ((1000 + 2) * 10000 + 354) * 0.1 = 1002035.4.
    const double v = static_cast<double>((nHours * 1000 + nMinutes) * 10000 + nTenths) * 0.1;
    std::string text = StrPrintf("%3.1f", v);
    // The digits of v stand for hhh mm ss.s; colons go over the zeros that
    // separate the units once a larger unit is present.
    const auto n = static_cast<long>(text.size());
    // With "1002035.4" (n = 9), index 4 and then index 1 become colons: "1:02:35.4". "35.4" (n =
    // 4) is too short for either colon and stays as it is.
    if (n - 5 > 0) text[static_cast<std::size_t>(n - 5)] = ':';
    if (n - 8 > 0) text[static_cast<std::size_t>(n - 8)] = ':';
    return text;
}

std::string FormatMs(DWORD dwMs) {
    // A mixed-radix counter filled from the right, each '0' in base 10 and each '6' in base 6:
    // 65005 ms becomes "000:01:05.005", and the first nonzero digit is at index 5.
    std::string text = "000:60:60.000";
    DWORD dwValue = dwMs;
    int nFirst = static_cast<int>(text.size());
    for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i) {
        char& ch = text[static_cast<std::size_t>(i)];
        DWORD dwBase = 0;
        if (ch == '0') dwBase = 10;
        if (ch == '6') dwBase = 6;
        if (dwBase == 0) continue;
        const DWORD dwDigit = dwValue % dwBase;
        dwValue /= dwBase;
        ch = static_cast<char>('0' + dwDigit);
        if (dwDigit != 0) nFirst = i;
    }
    constexpr int kUnitsOfSeconds = 8;
    // Capped at the units digit of the seconds, so 5 ms still prints as "0.005" and not ".005".
    if (nFirst > kUnitsOfSeconds) nFirst = kUnitsOfSeconds;
    return text.substr(static_cast<std::size_t>(nFirst));
}

void RoundUp32(DWORD& nValue, DWORD nStep) {
    // Steps of 0 and 1 return early; a step of 0 would otherwise divide by zero.
    if (nStep < 2) return;
    const DWORD nRest = nValue % nStep;
    // For example, 1000 with a step of 512 has a rest of 488 and rounds up to 1024.
    if (nRest != 0) nValue += nStep - nRest;
}

void RoundUp64(std::int64_t& nValue, std::int64_t nStep) {
    if (nStep < 2) return;
    std::int64_t nRest = nValue % nStep;
    // C++ % keeps the sign of the dividend, so -5 % 4 is -1; adding the step gives 3, and -5
    // rounds up to -4.
    if (nRest < 0) nRest += nStep;
    if (nRest != 0) nValue += nStep - nRest;
}

void MakeFullPath(std::string& path) {
    const std::string full = GetFullPathName(path);
    // An empty result, which means failure, or one of 260 characters or more leaves the path as it
    // was given.
    if (!full.empty() && full.size() < 260) path = full;
}

std::string FormatTagName(const WAVEFORMATEX& wf) { return wf.wFormatTag == WAVE_FORMAT_PCM ? "PCM" : "?"; }

std::string FormatDetails(const WAVEFORMATEX& wf) {
    if (wf.wFormatTag != WAVE_FORMAT_PCM) return "?";
    std::string channels;
    switch (wf.nChannels) {
        case 1:
            channels = "Mono";
            break;
        case 2:
            channels = "Stereo";
            break;
        default:
            channels = StrPrintf("%u Channels", static_cast<unsigned>(wf.nChannels));
            break;
    }
    // The rate is split into whole kHz and a three-digit rest, so 44100 Hz prints as "44.100" and
    // 8000 Hz as "8.000".
    return StrPrintf("%u.%03u kHz; %u Bits; %s", static_cast<unsigned>(wf.nSamplesPerSec / 1000),
                     static_cast<unsigned>(wf.nSamplesPerSec % 1000), static_cast<unsigned>(wf.wBitsPerSample),
                     channels.c_str());
}

std::string FormatDescription(const WAVEFORMATEX& wf) { return FormatTagName(wf) + " " + FormatDetails(wf); }

DWORD LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool bNegative = false;
    // Only one sign is read, so "--5" stops at the second sign and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) bNegative = text[i++] == '-';
    // Digits beyond what 32 bits hold stop growing the value instead of
    // wrapping it into something unrelated.
    std::uint64_t nValue = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        nValue = nValue * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // The clamp inside the loop keeps nValue * 10 far below the 64-bit limit, however many
        // digits follow.
        if (nValue > 0xFFFFFFFFu) nValue = 0xFFFFFFFFu;
    }
    const DWORD dwValue = static_cast<DWORD>(nValue);
    // A lone sign with no digits gives 0 either way.
    return bNegative ? static_cast<DWORD>(0u - dwValue) : dwValue;
}
