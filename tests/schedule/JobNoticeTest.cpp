/*
 * These tests decide which job-end notice is sent and what it says. Each case gives an outcome,
 * the notify-off setting text and whether a session bus exists. MakeJobNotice returns nothing when
 * the setting is "1" or there is no bus. Otherwise the summary holds the action, the file's base
 * name and a rounded duration, and the body links to the file's folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "schedule/JobNotice.h"

namespace {

// pszName also names the instantiated test, so each case needs a distinct name made of identifier
// characters.
struct NoticeCase {
    const char* pszName;
    JobOutcome outcome;
    const char* pszNotifyOff;
    bool bSessionBus;
    const char* pszSummary;  // null: nothing is sent
    const char* pszBody;
};

class JobNoticeTest : public testing::TestWithParam<NoticeCase> {};

// The fields are passed in JobOutcome's own order: record, failed, interrupted, file, seconds,
// reason. The reason defaults to empty.
JobOutcome Outcome(bool bRecord, bool bFailed, bool bInterrupted, const char* pszFile, double dSeconds,
                   const char* pszReason = "") {
    return JobOutcome{bRecord, bFailed, bInterrupted, pszFile, dSeconds, pszReason};
}

}  // namespace

// A case with a null summary checks only that no notice is made, and its body is never compared.
TEST_P(JobNoticeTest, TextsAndDecision) {
    const NoticeCase& c = GetParam();
    const std::optional<JobNotice> notice = MakeJobNotice(c.outcome, c.pszNotifyOff, c.bSessionBus);
    if (c.pszSummary == nullptr) {
        EXPECT_FALSE(notice.has_value());
        return;
    }
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->strSummary, c.pszSummary);
    EXPECT_EQ(notice->strBody, c.pszBody);
}

// The durations traced are 300 s → 5:00, 3725.4 s → 1:02:05 with hours added, 59.6 s → 1:00 after
// rounding, and 1 s → 0:01. Only the body's folder is markup-escaped, while the "&" in a summary
// stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobNoticeTest,
    testing::Values(
        NoticeCase{"RecordingSaved", Outcome(true, false, false, "/home/u/take.wav", 300), "0", true,
                   "Recording saved: take.wav, 5:00", "<a href=\"file:///home/u\">/home/u</a>"},
        NoticeCase{"RecordingFailed", Outcome(true, true, false, "", 0, "The disk is full."), "0", true,
                   "Recording failed: The disk is full.", ""},
        NoticeCase{"FailedWithoutReason", Outcome(false, true, false, "", 0), "0", true, "Playback failed: see the log", ""},
        // Interrupted: what was recorded is saved.
        NoticeCase{"RecordingInterrupted", Outcome(true, true, true, "/r/a&b.wav", 3725.4), "0", true,
                   "Recording interrupted: a&b.wav, 1:02:05", "<a href=\"file:///r\">/r</a>"},
        NoticeCase{"PlaybackFinished", Outcome(false, false, false, "/s/x.wav", 59.6), "0", true,
                   "Playback finished: x.wav, 1:00", "<a href=\"file:///s\">/s</a>"},
        NoticeCase{"FolderMarkupEscaped", Outcome(true, false, false, "/a<b>/t.wav", 1), "0", true,
                   "Recording saved: t.wav, 0:01", "<a href=\"file:///a&lt;b&gt;\">/a&lt;b&gt;</a>"},
        NoticeCase{"TurnedOff", Outcome(true, false, false, "/t.wav", 1), "1", true, nullptr, ""},
        NoticeCase{"NoSessionBus", Outcome(true, false, false, "/t.wav", 1), "0", false, nullptr, ""}),
    [](const testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.pszName); });
