// The command line: what the program was asked to do at start-up, and the
// program's one token splitter.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"
#include "shell/JobContext.h"

struct CmdLineParams {
    int nMode = 0;      // 0 interactive, 1 schedule job, 2 unattended play or record
    DWORD nJob = 0;     // schedule job from "/S:", 0 none
    BOOL bPlay = 0;     // "/Play"
    BOOL bRecord = 0;   // "/Record"
    BOOL bNoClose = 0;  // keep running when the job ends
    DWORD dwTimeMs = 0; // job duration, 0 none
    char szFileName[260] = {};
    int nNormalize = 0; // percent, 0 means do not normalize

    // What the reporter needs of it.
    JobContext Job() const { return JobContext{nMode, nJob}; }
};

struct TokenItem {
    const char* pStart;  // first character, after an opening quote
    int nLength;         // characters, stripped quotes not counted
    BYTE bNumber;        // 1: all decimal digits and fits in 32 bits
    BYTE nQuote;         // 0 plain, 1 quoted, 2 quoted with quotes inside, 3 malformed
    DWORD nValue;        // value of the digits when bNumber is 1
};

// No limit on the text's length for SplitTokens: the NUL ends it.
inline constexpr int kNoLengthLimit = -1;

// Splits pText at chSep, honouring chQuote unless it is 0, reading at most
// nMaxLength characters. Fills at most nMaxCount items and returns how many
// it started; nMaxCount + 1 means there were too many.
int SplitTokens(const char* pText, char chSep, char chQuote, int nMaxLength, int nMaxCount, TokenItem* pItems);

// Parses a command-line text; the record is changed only when the text is
// accepted.
bool ParseCommandText(CmdLineParams& params, const char* pszText);

// The text rebuilt from the process arguments after the program's name.
std::string RebuildCommandLine(int argc, const char* const* argv);

// Rebuilds the text, parses it and reports a rejected command line as a box
// ("Invalid parameters: ..."). Returns false for a rejected one.
bool ParseCommandLine(CmdLineParams& params, int argc, const char* const* argv);
