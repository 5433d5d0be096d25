// The terminal's progress and end lines as texts (the terminal itself is
// tested from outside by tests/install/terminal_progress_test.py).
#include <gtest/gtest.h>

#include "app/TerminalProgress.h"

namespace {

// A recording line: 83 900 ms elapsed shows as 00:01:23, the 300 000 ms limit as 00:05:00, 83.44 s
// of sound as 1:23.4 and 14 640 000 bytes as 14.6 MB, and with no lost time it ends in "nothing
// lost".
TEST(TerminalProgressTest, ProgressLine_SaysWhatTheJobHasDone) {
    JobProgress recording;
    recording.bRecord = true;
    recording.dSoundSeconds = 83.44;
    recording.nBytes = 14'640'000;
    EXPECT_EQ(JobProgressLine(recording, 83'900, 300'000),
              "Recording 00:01:23 of 00:05:00 · 1:23.4 recorded · 14.6 MB · nothing lost");
    recording.dLostSeconds = 0.42;
    // A zero limit drops the "of" part, so 3 723 000 ms reads as 1 h 2 min 3 s, and lost time
    // shows with one decimal.
    EXPECT_EQ(JobProgressLine(recording, 3'723'000, 0), "Recording 01:02:03 · 1:23.4 recorded · 14.6 MB · 0.4 s lost");
    JobProgress playing;
    EXPECT_EQ(JobProgressLine(playing, 10'000, 180'000), "Playing 00:00:10 of 00:03:00");
}

TEST(TerminalProgressTest, EndLine_SaysWhatWasSavedWhereOrWhyNot) {
    struct Case {
        JobEnding outcome;
        const char* pszReason;
        const char* pszWant;
    };
    // The wanted texts show that the three flags choose recording or playing, failure and
    // interruption; a failure puts the reason after "Failed: ", and a path still gets its "saved"
    // part.
    const Case cases[] = {
        {{true, false, false, "/home/me/take.wav", 300.0}, "", "Saved 5:00.0 to /home/me/take.wav"},
        {{true, false, true, "/home/me/take.wav", 61.26}, "", "Interrupted; saved 1:01.3 to /home/me/take.wav"},
        {{true, true, false, "", 0}, "Driver for this program isn't installed", "Failed: Driver for this program isn't installed"},
        {{true, true, false, "/t/VX20261213_101500.WAV", 5}, "The file ... already exists", "Failed: The file ... already exists; saved 0:05.0 to /t/VX20261213_101500.WAV"},
        {{true, false, false, "", 0}, "Nothing was recorded", "Nothing was recorded"},
        {{false, false, false, "", 0}, "", "Played to the end"},
        {{false, true, false, "", 0}, "", "Failed"},
    };
    for (const Case& c : cases) EXPECT_EQ(JobEndLine(c.outcome, c.pszReason), c.pszWant);
}

}  // namespace
