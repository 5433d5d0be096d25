// The text journal of work-file events, so that a recording can be
// reproduced and examined from outside (docs/journal.md). One line each:
//
//   event E T TAG/CHANNELS/RATE/BITS S B LB Ls DL BE BS OFFSET
//   finish T
//
// Numbers are decimal (S may be negative) or 0x hexadecimal; '#' starts a
// comment; OFFSET is where the event's DL sound bytes start in the
// companion data file, "-" when DL is 0.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "contract/CBH.h"

struct JournalEntry {
    enum Kind { None, Event, Finish };
    Kind nKind = None;
    CBH cbh{};               // Event: the record, DL included
    ULONGLONG ullOffset = 0; // Event: where its sound starts in the data file
    DWORD T = 0;             // Finish: the clock
};

// Parses one line; a blank or comment line gives kind None. False with a
// description of the fault (without the line number) when the line is bad.
bool ParseJournalLine(const std::string& line, JournalEntry* pEntry, std::string* pError);

// The line for an entry, as ParseJournalLine reads it back.
std::string FormatJournalLine(const JournalEntry& entry);

// Reads and parses a whole journal file. False with the fault when the file
// cannot be opened or read (the system's text and the file's name; a
// folder, a device or a pipe is refused without waiting for a writer) or a
// line is bad ("PATH:LINE: what").
bool ReadJournal(const std::string& path, std::vector<JournalEntry>* pEntries, std::string* pError);

// The longest journal line read; a longer one is a bad line.
inline constexpr std::size_t kMaxJournalLine = 4096;
