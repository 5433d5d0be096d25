/*
 * Tests the journal's parsing and reading. ParseJournalLine turns one text line into a
 * JournalEntry that is empty, an event or a finish, or gives a reason for refusing it.
 * FormatJournalLine writes an entry back in a form the parser reads again. ReadJournal reads a
 * whole file of such lines and prefixes an error with the path and line number. Reads run under a
 * watchdog so that a blocking open fails the test rather than hanging it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/base/FaultInjection.h"
#include "storage/WorkJournal.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

TEST(WorkJournal, EventLineWithHexNegativeStreamAndComment) {
    JournalEntry e;
    std::string error;
    // Decimal and 0x hex both parse, S may be negative, and the text after # is dropped. The last
    // field, 128, becomes ullOffset.
    ASSERT_TRUE(ParseJournalLine("event 0x103 1000 1/2/44100/16 -3 5 0x5 3 400 0 6 128  # loop start", &e, &error))
        << error;
    EXPECT_EQ(e.nKind, JournalEntry::Event);
    EXPECT_EQ(e.cbh.E, 0x103u);
    EXPECT_EQ(e.cbh.T, 1000u);
    EXPECT_TRUE(SameFormat(e.cbh.F, MakePcmFormat(44100, 16, 2)));
    // The line gives no block align. The parser derives 4 from two 16-bit channels.
    EXPECT_EQ(e.cbh.F.nBlockAlign, 4);
    EXPECT_EQ(e.cbh.S, -3);
    EXPECT_EQ(e.cbh.B, 5u);
    EXPECT_EQ(e.cbh.LB, 5u);
    EXPECT_EQ(e.cbh.Ls, 3u);
    EXPECT_EQ(e.cbh.DL, 400u);
    EXPECT_EQ(e.cbh.BS, 6u);
    EXPECT_EQ(e.ullOffset, 128u);
    // The formatted line reads back to the same entry.
    JournalEntry again;
    ASSERT_TRUE(ParseJournalLine(FormatJournalLine(e), &again, &error)) << FormatJournalLine(e);
    // Comparing the whole CBH also covers the fields the checks above leave out.
    EXPECT_EQ(std::memcmp(&again.cbh, &e.cbh, sizeof(CBH)), 0);
    EXPECT_EQ(again.ullOffset, 128u);
}

TEST(WorkJournal, BlankCommentFinishAndEmptyFormat) {
    JournalEntry e;
    std::string error;
    ASSERT_TRUE(ParseJournalLine("   # nothing", &e, &error));
    EXPECT_EQ(e.nKind, JournalEntry::None);
    ASSERT_TRUE(ParseJournalLine("finish 0x10", &e, &error));
    EXPECT_EQ(e.nKind, JournalEntry::Finish);
    // finish takes T in hex too: 0x10 is 16.
    EXPECT_EQ(e.T, 16u);
    // A format of all zeros with a final "-" parses.
    ASSERT_TRUE(ParseJournalLine("event 4 2000 0/0/0/0 0 0 0 0 0 0 0 -", &e, &error)) << error;
    EXPECT_EQ(e.cbh.F.wFormatTag, 0);
}

TEST(WorkJournal, BadLinesAreRefusedWithAReason) {
    struct Case {
        const char* line;
        const char* reason;
    };
    // Every line must be refused with an error containing its reason text. The float tag, 24 bits
    // and 0 channels are all refused as not PCM, T may not be negative, and DL must fit in 32
    // bits.
    const Case cases[] = {
        {"evnt 3 0 0/0/0/0 1 0 0 0 0 0 0 -", "unknown entry"},
        {"event 3 0 0/0/0/0 1 0 0 0 0 0 -", "expected \"event"},
        {"event 3 0 1/2/44100 1 0 0 0 0 0 0 -", "is not TAG/CHANNELS/RATE/BITS"},
        {"event 3 0 3/2/44100/16 1 0 0 0 0 0 0 -", "is not PCM"},
        {"event 3 0 1/2/44100/24 1 0 0 0 0 0 0 -", "is not PCM"},
        {"event 3 0 1/0/44100/16 1 0 0 0 0 0 0 -", "is not PCM"},
        {"event 3 -1 1/2/44100/16 1 0 0 0 0 0 0 -", "bad T"},
        {"event 3 0 1/2/44100/16 1 0 0 0 0x100000000 0 0 -", "bad DL"},
        {"event 3 0 1/2/44100/16 x 0 0 0 0 0 0 -", "bad S"},
        {"event 3 0 1/2/44100/16 1 1 0 0 4 0 0 -", "bad OFFSET"},
        {"event 3 0 1/2/44100/16 1 0 0 0 0 0 0 12", "must be \"-\""},
        {"finish", "expected \"finish T\""},
        {"finish 0xZZ", "expected \"finish T\""},
    };
    for (const Case& c : cases) {
        JournalEntry e;
        std::string error;
        EXPECT_FALSE(ParseJournalLine(c.line, &e, &error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " -> " << error;
    }
}

namespace {

// Reads a journal on a thread of its own, so that an open that blocks fails
// the test instead of hanging it.
bool ReadWithinTime(const std::string& path, std::vector<JournalEntry>* pEntries, std::string* pError) {
    // The watchdog lives only for the duration of the ReadJournal call.
    vxtest::Watchdog watchdog(std::chrono::seconds(10));
    return ReadJournal(path, pEntries, pError);
}

}  // namespace

TEST(WorkJournal, ReadsAWholeFileAndNamesTheLineOfAFault) {
    vxtest::TempDir dir;
    const std::string path = dir.File("j.txt");
    // The comment line yields no entry, so three lines give two entries.
    vxtest::WriteFileBytes(path, "# start\nevent 0x103 1000 1/1/8000/16 1 0 0 0 0 0 1 -\nfinish 1100");
    std::vector<JournalEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadWithinTime(path, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].nKind, JournalEntry::Finish);
    // Lines are counted from 1, so the bad second line is reported as ":2:".
    vxtest::WriteFileBytes(path, "finish 1\nfinish x\n");
    EXPECT_FALSE(ReadWithinTime(path, &entries, &error));
    EXPECT_EQ(error, path + ":2: expected \"finish T\"");
}

TEST(WorkJournal, WhatCannotBeReadIsAnErrorNamingTheFile) {
    vxtest::TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string longLine = dir.File("long.txt");
    vxtest::WriteFileBytes(longLine, "finish 1\n# " + std::string(kMaxJournalLine, 'x') + "\n");
    const std::string good = dir.File("good.txt");
    vxtest::WriteFileBytes(good, "finish 1\n");
    struct Case {
        const char* what;
        std::string path;
        const char* fault;  // a read that fails, or null
        std::string expected;
    };
    // Each path must fail with its name in the error: a folder, a device, a FIFO with no writer, a
    // missing file, a read that fails, and an overlong line.
    const Case cases[] = {
        {"folder", dir.Path(), nullptr, dir.Path()},
        {"device", "/dev/zero", nullptr, "/dev/zero"},
        {"pipe without a writer", fifo, nullptr, fifo},
        {"missing", dir.File("none.txt"), nullptr, dir.File("none.txt")},
        {"failing read", good, "read", good},
        {"line too long", longLine, nullptr, longLine + ":2: the line is longer than"},
    };
    for (const Case& c : cases) {
        platform::ScopedFaults faults;
        // Always mode fails every read for this case, and ScopedFaults ends the injection when
        // each pass finishes.
        if (c.fault != nullptr) platform::InjectFault(c.fault, EIO, platform::FaultMode::Always);
        std::vector<JournalEntry> entries;
        std::string error;
        EXPECT_FALSE(ReadWithinTime(c.path, &entries, &error)) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}
