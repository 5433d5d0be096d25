// The schedule list's texts: the seven columns of a job's row, its icon,
// and the weekday names both schedule dialogs show. Pure functions of the
// job and the moment of the refresh. Any thread.
#pragma once

#include <array>
#include <string>

#include "schedule/ScheduleJob.h"

inline constexpr int kScheduleColumns = 7;
inline constexpr const char* kScheduleColumnTitles[kScheduleColumns] = {"Job", "Status", "Date", "Start time",
                                                                        "Stop time", "Parameters", "File"};

// The row's icon: a pending enabled job, a pending disabled job, a job whose
// time has passed.
enum ScheduleIcon : int { kIconEnabled = 0, kIconDisabled = 1, kIconPast = 2 };

struct ScheduleRowTexts {
    ScheduleIcon nIcon = kIconEnabled;
    std::array<std::string, kScheduleColumns> strColumn;
};

ScheduleRowTexts RowTextsOf(const ScheduleJob& job, double dNow);

// "Sunday" for 0 to "Saturday" for 6, as the user's language names them;
// "?" outside.
std::string WeekdayName(int nWeekday);
