// vocaryx-reg: reads and changes the program's registry from the command
// line, in the syntax of the familiar reg tool, under the registry semaphore
// so that it is safe while Vocaryx runs.
//
//   query  KEY [/v NAME | /ve]
//   add    KEY (/v NAME | /ve) [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA] [/f]
//   delete KEY (/v NAME | /ve) [/f]
//   export KEY FILE [/y]
//   import FILE
//
// KEY starts with HKCU\ or HKLM\ (or HKEY_CURRENT_USER\, HKEY_LOCAL_MACHINE\).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

inline constexpr int kRegExitOk = 0;
inline constexpr int kRegExitFailed = 1;  // a key or value does not exist, or the operation failed
inline constexpr int kRegExitUsage = 2;

// The usage text that --help prints.
extern const char* const kRegToolUsage;

// Runs one command; questions (overwrite, delete) are read from in.
int RunRegTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in);
