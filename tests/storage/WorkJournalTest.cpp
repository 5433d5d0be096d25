#include <gtest/gtest.h>

#include <cstring>

#include "storage/WorkJournal.h"

TEST(WorkJournal, EventLineWithHexNegativeStreamAndComment) {
    JournalEntry e;
    std::string error;
    ASSERT_TRUE(ParseJournalLine("event 0x103 1000 1/2/44100/16 -3 5 0x5 3 400 0 6 128  # loop start", &e, &error))
        << error;
    EXPECT_EQ(e.nKind, JournalEntry::Event);
    EXPECT_EQ(e.cbh.E, 0x103u);
    EXPECT_EQ(e.cbh.T, 1000u);
    EXPECT_TRUE(SameFormat(e.cbh.F, MakePcmFormat(44100, 16, 2)));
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
    EXPECT_EQ(e.T, 16u);
    ASSERT_TRUE(ParseJournalLine("event 4 2000 0/0/0/0 0 0 0 0 0 0 0 -", &e, &error)) << error;
    EXPECT_EQ(e.cbh.F.wFormatTag, 0);
}

TEST(WorkJournal, BadLinesAreRefusedWithAReason) {
    struct Case {
        const char* line;
        const char* reason;
    };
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
