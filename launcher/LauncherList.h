// vocaryx-launcher: starts the stored schedule jobs at their times
// (LauncherLoop.h), and lists the coming starts, so that the schedule's
// arithmetic can be checked from outside:
//
//   vocaryx-launcher
//   vocaryx-launcher --list [--from "YYYY-MM-DD HH:MM:SS"] [--days N]
//
// One line per start, in time order (then job number):
// "YYYY-MM-DD HH:MM:SS  JOB  Play|Record  FILE", FILE being "(automatic
// name)" when the job names none. --from defaults to now (local time),
// --days to 7. Exit status: 0 done, 1 the schedule could not be read, 2 bad
// usage. Main thread only.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "schedule/ScheduleJob.h"

inline constexpr int kLauncherExitOk = 0;
inline constexpr int kLauncherExitFailed = 1;
inline constexpr int kLauncherExitUsage = 2;

// The usage text that --help prints.
extern const char* const kLauncherUsage;

struct LauncherStart {
    double dMoment;  // local moment of the start
    const ScheduleJob* pJob;
};

// The starts of the enabled jobs from dFrom (inclusive) to dTo (exclusive),
// in time order, then job number.
std::vector<LauncherStart> ComingStarts(const std::vector<ScheduleJob>& jobs, double dFrom, double dTo);

// One line of the list, without its line end.
std::string StartLine(const LauncherStart& start);

// Runs the command line after the program's name.
int RunLauncher(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
