/*
 * Tests how the Reporter functions route messages. ReportError shows a box when interactive,
 * during a job (nMode 1) writes a log entry through the installed ILogWriter, and falls back to a
 * box when that entry fails. The fixture installs its FakeLog and JobContext in the constructor
 * and clears both in the destructor, so no global points at a destroyed member after a test.
 * Further tests cover the texts built for system, multimedia and internal errors and how
 * CReportHold holds, puts and finally writes log entries.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FakeClock.h"
#include "platform/base/ErrorCodes.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "shell/JobContext.h"
#include "shell/MyException.h"
#include "shell/Reporter.h"

namespace {

// Records every entry, and while bFail is set refuses every entry without recording it.
class FakeLog final : public ILogWriter {
public:
    struct Entry {
        std::string text;
        char chKind;
        DWORD nJob;
    };
    bool AppendLogEntry(const std::string& text, char chKind, DWORD nJob) override {
        if (bFail) return false;
        entries.push_back(Entry{text, chKind, nJob});
        return true;
    }
    std::vector<Entry> entries;
    bool bFail = false;
};

class ReporterTest : public testing::Test {
protected:
    ReporterTest() {
        // Members are fully built before the constructor body runs, so the installed pointers are
        // valid at once.
        InstallLogWriter(&m_log);
        InstallJobContext(&m_app);
    }
    ~ReporterTest() override {
        InstallLogWriter(nullptr);
        InstallJobContext(nullptr);
    }
    void RunJob(DWORD nJob) {
        m_app.nMode = 1;
        m_app.nJob = nJob;
    }

    ScopedFakeMessageBoxes m_boxes;
    FakeLog m_log;
    JobContext m_app;
};

}  // namespace

TEST_F(ReporterTest, InteractiveErrorShowsExclamationBox) {
    EXPECT_EQ(ReportError("Unable to create file", FALSE), IDOK);
    ASSERT_EQ(m_boxes.Host().Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Host().Boxes()[0].nType, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_TRUE(m_log.entries.empty());
}

TEST_F(ReporterTest, DuringAJobErrorGoesToTheLogWithJobNumberAndNoBox) {
    RunJob(7);
    // In a job ReportError returns 1 instead of a box answer.
    EXPECT_EQ(ReportError("Unable to create file", FALSE), 1);
    EXPECT_TRUE(m_boxes.Host().Boxes().empty());
    ASSERT_EQ(m_log.entries.size(), 1u);
    EXPECT_EQ(m_log.entries[0].text, "Unable to create file");
    EXPECT_EQ(m_log.entries[0].chKind, 'E');
    EXPECT_EQ(m_log.entries[0].nJob, 7u);
}

TEST_F(ReporterTest, FailedLogEntryFallsBackToABox) {
    RunJob(7);
    m_log.bFail = true;
    // The result stays 1 when the entry fails and the box is shown instead.
    EXPECT_EQ(ReportError("disk full", FALSE), 1);
    ASSERT_EQ(m_boxes.Host().Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Host().Boxes()[0].text, "disk full");
}

TEST_F(ReporterTest, ForcedBoxIgnoresTheJob) {
    RunJob(7);
    ReportError("shown", TRUE);
    EXPECT_EQ(m_boxes.Host().Boxes().size(), 1u);
    EXPECT_TRUE(m_log.entries.empty());
}

TEST_F(ReporterTest, ExplicitJobRecordDecidesInsteadOfTheApplication) {
    JobContext job;
    job.nMode = 1;
    job.nJob = 12;
    // The application record m_app is still in mode 0 here, so only the passed record can send
    // this to the log with kind 'R' and job 12.
    ReportError("from job", FALSE, 'R', &job);
    ASSERT_EQ(m_log.entries.size(), 1u);
    EXPECT_EQ(m_log.entries[0].chKind, 'R');
    EXPECT_EQ(m_log.entries[0].nJob, 12u);
}

TEST_F(ReporterTest, QuestionBoxIsNeverLogged) {
    RunJob(7);
    m_boxes.Host().QueueAnswer(IDNO);
    // The answer comes from the queue, and a question box is shown even during a job.
    EXPECT_EQ(DoMessageBox("Overwrite?", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_TRUE(m_log.entries.empty());
    DoMessageBox("plain", MB_OK);
    EXPECT_EQ(m_log.entries.size(), 1u);
    DoMessageBox("always", MB_OK | MB_ALWAYS_SHOW);
    EXPECT_EQ(m_log.entries.size(), 1u);
    // The two boxes are the question and the MB_ALWAYS_SHOW one; the plain MB_OK went to the log.
    EXPECT_EQ(m_boxes.Host().Boxes().size(), 2u);
}

TEST_F(ReporterTest, SystemErrorText) {
    ReportSystemError(ERROR_FILE_NOT_FOUND, "CreateFile");
    ASSERT_EQ(m_boxes.Host().Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Host().Boxes()[0].text,
              "Unexpected error 2 in the \"CreateFile\" function (The system cannot find the file specified.)");
}

TEST_F(ReporterTest, MultimediaErrorTextAndCodeZero) {
    FakeClock clock;
    clock.SetTickCount(65000);
    // The fake clock is removed before the ASSERT below, so a failed check cannot leave it
    // installed.
    SetClockForTesting(&clock);
    // MMSYSERR_NOERROR returns 0 and reports nothing. Code 999 has no text, so it shows "?" and
    // the 65000 ticks formatted as 1:05.000.
    EXPECT_EQ(ReportMultimediaError(MMSYSERR_NOERROR, "waveOutOpen"), 0);
    EXPECT_TRUE(m_boxes.Host().Boxes().empty());
    ReportMultimediaError(999, "waveOutOpen");
    SetClockForTesting(nullptr);
    ASSERT_EQ(m_boxes.Host().Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Host().Boxes()[0].text,
              "Unexpected multimedia error 999 in the \"waveOutOpen\" function (?), 1:05.000 after system load");
}

TEST_F(ReporterTest, InternalErrorTexts) {
    try {
        ThrowInternalError("WrkFile", "ReadUniSnF-2");
        FAIL();
    } catch (const CMyException& e) {
        // The two-argument form joins its parts with "::"; the one-argument form below has no
        // prefix part.
        EXPECT_EQ(ExceptionText(e), "Internal error: WrkFile::ReadUniSnF-2");
        ReportException(e);
    }
    ASSERT_EQ(m_boxes.Host().Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Host().Boxes()[0].text, "Internal error: WrkFile::ReadUniSnF-2");
    try {
        ThrowInternalError("Seek64-3");
    } catch (const CMyException& e) {
        EXPECT_STREQ(e.what(), "Internal error: Seek64-3");
    }
}

TEST_F(ReporterTest, ExceptionTextIsCutAndEmptyBecomesUnknownError) {
    const CMyException longOne(std::string(600, 'x'));
    // ExceptionText keeps 520 characters of the 600, and the box for the same exception shows 516.
    EXPECT_EQ(ExceptionText(longOne).size(), 520u);
    ReportException(longOne);
    const CMyException empty("");
    ReportException(empty);
    ASSERT_EQ(m_boxes.Host().Boxes().size(), 2u);
    EXPECT_EQ(m_boxes.Host().Boxes()[0].text.size(), 516u);
    EXPECT_EQ(m_boxes.Host().Boxes()[1].text, "Unknown error");
}

// A hold keeps a job's entries from the log until they are put, writes what
// it still holds when it ends, and puts the earlier log back.
TEST_F(ReporterTest, AHoldWritesOnlyWhatItIsGivenAndTheRestAtItsEnd) {
    RunJob(7);
    {
        CReportHold hold;
        ReportError("disk full", FALSE);
        ReportError("disk full", FALSE);
        // Take hands over both held entries with their kind and job, and nothing has reached the
        // log yet.
        const std::vector<CReportHold::Entry> held = hold.Take();
        ASSERT_EQ(held.size(), 2u);
        EXPECT_EQ(held[0], (CReportHold::Entry{"disk full", 'E', 7}));
        EXPECT_TRUE(m_log.entries.empty());
        // Only the entry put is written, so the second "disk full" is dropped.
        hold.Put({held[0]});
        ASSERT_EQ(m_log.entries.size(), 1u);
        ReportError("later", FALSE, 'W');
    }
    // "later" was held and is written when the hold ends.
    ASSERT_EQ(m_log.entries.size(), 2u);
    EXPECT_EQ(m_log.entries[1].text, "later");
    EXPECT_EQ(m_log.entries[1].chKind, 'W');
    ReportError("after", FALSE);
    // After the hold, entries go straight to the log again, one per call.
    EXPECT_EQ(m_log.entries.size(), 3u);
    EXPECT_TRUE(m_boxes.Host().Boxes().empty());
}
