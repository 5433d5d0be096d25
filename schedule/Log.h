// The log: one registry value per entry under Software\Zarvelle\Vocaryx\Log_,
// named "Log_" + 10-digit entry number + the local time of writing + the job
// number + the type letter, holding the message text. Entry numbers are
// unique across instances: the registry semaphore is held from reading
// "LastNumb" to writing the entry. Display-free. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/WinTypes.h"
#include "shell/Reporter.h"

class CRegCache;
struct RegValue;

inline constexpr const char* kLogKey = "Software\\Zarvelle\\Vocaryx\\Log_";
inline constexpr const char* kLogPrefix = "Log_";
inline constexpr DWORD kDefaultDeleteAfterDays = 7;

// The type letters of entries, which are also a job's status.
inline constexpr char kLogStarted = 'R';
inline constexpr char kLogDone = 'D';
inline constexpr char kLogInterrupted = 'I';
inline constexpr char kLogError = 'E';
// "Running", "Done", "Interrupted", "Error"; empty for any other letter.
const char* LogTypeName(char chType);

// The runner's own entries.
inline constexpr const char* kJobStartedText = "Job started";
inline constexpr const char* kJobCompleteText = "Job complete";
inline constexpr const char* kJobInterruptedText = "Job interrupted by user";

struct LogEntry {
    SYSTEMTIME stTime{};  // year to second; weekday and milliseconds 0
    DWORD nJobNumber = 0;
    char chType = 0;
    DWORD nEntryNumber = 0;
    const std::string* pText = nullptr;  // the cached message text
};

// "Log_0000000003_2000_2_3_23_57_24_12_R".
std::string LogEntryName(DWORD nEntryNumber, const SYSTEMTIME& st, DWORD nJob, char chType);

// Writes one entry: the counter and the entry in one locked step. False when
// a write failed (the failure was shown in a box).
bool AppendLogEntry(const std::string& text, char chType, DWORD nJob);

// The entry a value stands for; nothing for a value that is no entry. A value
// named "Log_..." that is malformed is reported through pReport when given.
std::optional<LogEntry> ParseLogEntry(const RegValue& value, CRegCache* pReport);

// A cheap sign of the log's state for a window that shows it: the number of
// values of the key, "LastNumb" and the two ageing settings, read without
// reading the entries. Every append, deletion or settings change alters it.
struct LogStamp {
    DWORD nValues = 0;
    DWORD nLastNumb = 0;
    DWORD nDeleteWhenDone = 0;
    DWORD nDeleteAfterDays = 0;
    bool operator==(const LogStamp&) const = default;
};
// All zero when the key does not exist or cannot be read.
LogStamp ReadLogStamp();

// Deletes the completed once-jobs of the schedule, then the entries older
// than "DeleteAfterDays" when "DeleteWhenDone" is on (both written back so
// that they exist).
void AgeLog();

// The reporter's log: installed by the application.
class CLogWriter final : public ILogWriter {
public:
    bool AppendLogEntry(const std::string& text, char chKind, DWORD nJob) override;
};
