// Shared text formatting: grouped digits, durations, rounding to a block,
// absolute paths and the description of a sound format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

// Equal texts when ASCII letters are compared without regard to case
// (switches, verbs and root names of the command lines).
bool EqualsNoCase(std::string_view a, std::string_view b);

// printf into a std::string.
std::string StrPrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// "1 234 567": a blank between groups of three digits, counted from the right.
std::string FormatGrouped(std::uint64_t nValue);

// A duration with one decimal: "35.4", "2:05.3", "1:02:35.4".
std::string FormatSeconds(double dSeconds);

// The number an edit's text stands for (number settings, the log's days):
// blanks skipped, an optional sign, the digits up to the first other
// character; 0 without digits. "12abc" gives 12; a sign wraps as for a
// 32-bit unsigned number, "-1" gives 4294967295 (so a log limit typed
// negative keeps every entry instead of deleting them); more digits than 32
// bits hold give 4294967295.
DWORD LeadingNumber(std::string_view text);

// Milliseconds as "0.005", "1:05.000", "1:00:00.000" (three digits of hours).
std::string FormatMs(DWORD dwMs);

// The smallest multiple of nStep that is not below the value; steps below 2
// leave it unchanged.
void RoundUp32(DWORD& nValue, DWORD nStep);
void RoundUp64(std::int64_t& nValue, std::int64_t nStep);

// Makes the path absolute; it is replaced only by a result of 1 to 259
// characters.
void MakeFullPath(std::string& path);

// "PCM" for the PCM tag, "?" otherwise.
std::string FormatTagName(const WAVEFORMATEX& wf);
// "44.100 kHz; 16 Bits; Stereo"; "?" for anything that is not PCM.
std::string FormatDetails(const WAVEFORMATEX& wf);
// FormatTagName, a blank, FormatDetails.
std::string FormatDescription(const WAVEFORMATEX& wf);

// The folder chooser: replaces the path with the folder the user confirms and
// leaves it unchanged on cancel. Implemented by the GUI host.
void BrowseForFolder(HWND hOwner, std::string& path);
