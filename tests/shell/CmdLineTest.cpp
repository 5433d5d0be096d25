/*
 * Checks the command-line grammar of ParseCommandText against a table, the item splitting of
 * SplitTokens, and how RebuildCommandLine quotes argv back into one text. It also checks that
 * ParseCommandLine reports a rejected line in a box through ScopedFakeMessageBoxes. A rejected
 * text must leave CmdLineParams untouched, so GrammarTable seeds nMode with -7 and checks it after
 * each rejection.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "shell/CmdLine.h"

namespace {

// Field for field, the values GrammarTable compares against CmdLineParams after an accepted text.
struct Expected {
    int nMode;
    DWORD nJob;
    BOOL bPlay;
    BOOL bRecord;
    BOOL bNoClose;
    DWORD dwTimeMs;
    int nNormalize;
    const char* pszFile;
};

struct GrammarCase {
    const char* pszText;
    bool bAccepted;
    Expected expected;
};

// All zero; rejected cases never compare these fields.
constexpr Expected kRejected{};

// From the table: a file name is taken only as the first item, and "/Plays" or "/X" there count as
// names. /R and /T:n give nMode 2, /R needs a time above zero, and bNoClose is set in mode 0 or by
// /N. /S:n with n above zero gives mode 1 and combines with nothing; /S:0 acts like an empty line.
// Times take up to three parts, and any part after the first must be below 60. The total may reach
// 4294967 seconds (1193:02:47), since 4294967000 ms still fits a DWORD. /Norm defaults to 100 and
// allows 1 to 999. Switches ignore case.
const GrammarCase kGrammar[] = {
    {"", true, {0, 0, 0, 0, 1, 0, 0, ""}},
    {"x.wav", true, {0, 0, 0, 0, 1, 0, 0, "x.wav"}},
    {"/home/me/take.wav /Record /T:30", true, {2, 0, 0, 1, 0, 30000, 0, "/home/me/take.wav"}},
    {"x.wav /Record /T:30", true, {2, 0, 0, 1, 0, 30000, 0, "x.wav"}},
    {"/Record /T:30 x.wav", false, kRejected},
    {"\"my file.wav\" /P", true, {2, 0, 1, 0, 0, 0, 0, "my file.wav"}},
    {"x.wav /P \"/T:5\"", false, kRejected},
    {"/Record", false, kRejected},
    {"/Record /T:0", false, kRejected},
    {"/P", false, kRejected},
    {"x.wav /P /Norm", false, kRejected},
    {"x.wav /P /T:10", true, {2, 0, 1, 0, 0, 10000, 0, "x.wav"}},
    {"x.wav /P /R /T:10", false, kRejected},
    {"/R /T:1:60", false, kRejected},
    {"/R /T:1:60:00", false, kRejected},
    {"/R /T:1000:00", true, {2, 0, 0, 1, 0, 60000000, 0, ""}},
    {"/R /T:1193:02:48", false, kRejected},
    {"/R /T:1193:02:47", true, {2, 0, 0, 1, 0, 4294967000u, 0, ""}},
    {"/R /T:4294967", true, {2, 0, 0, 1, 0, 4294967000u, 0, ""}},
    {"/R /T:4294968", false, kRejected},
    {"/R /T:1:2:3:4", false, kRejected},
    {"/R /T:", false, kRejected},
    {"/R /T:1:", false, kRejected},
    {"/R /T:x", false, kRejected},
    {"/R /Time:1:30", true, {2, 0, 0, 1, 0, 90000, 0, ""}},
    {"/R /T:2:00:00", true, {2, 0, 0, 1, 0, 7200000, 0, ""}},
    {"/R /T:99999999999", false, kRejected},
    {"/S:1:2", false, kRejected},
    {"/S:0", true, {0, 0, 0, 0, 1, 0, 0, ""}},
    {"/S:3 /NC", false, kRejected},
    {"/S:3", true, {1, 3, 0, 0, 0, 0, 0, ""}},
    {"x.wav /S:3", false, kRejected},
    {"/S:", false, kRejected},
    {"/R /T:5 /Norm:0", false, kRejected},
    {"/R /T:5 /Norm:1000", false, kRejected},
    {"/R /T:5 /Norm:999", true, {2, 0, 0, 1, 0, 5000, 999, ""}},
    {"/R /T:5 /Normalize", true, {2, 0, 0, 1, 0, 5000, 100, ""}},
    {"/R /T:5 /Normalize:50", true, {2, 0, 0, 1, 0, 5000, 50, ""}},
    {"/R /T:5 /Norm:", false, kRejected},
    {"/R /T:5 /Norm:5:6", false, kRejected},
    {"/record /t:5", true, {2, 0, 0, 1, 0, 5000, 0, ""}},
    {"/R /T:5 /N", true, {2, 0, 0, 1, 1, 5000, 0, ""}},
    {"/R /T:5 /NoClose", true, {2, 0, 0, 1, 1, 5000, 0, ""}},
    {"/NC", true, {0, 0, 0, 0, 1, 0, 0, ""}},
    {"/T:5", false, kRejected},
    {"/Norm", false, kRejected},
    {"/Plays", true, {0, 0, 0, 0, 1, 0, 0, "/Plays"}},  // no switch at index 0: a file name
    {"/X /P", true, {2, 0, 1, 0, 0, 0, 0, "/X"}},
    {"x.wav /X", false, kRejected},
    {"/T:x /R", false, kRejected},  // a malformed switch is not a file name
    {"/tmp/a.wav /tmp/b.wav", false, kRejected},
    {"x.wav  /P", false, kRejected},  // two blanks make an empty item
    {"x.wav /P ", false, kRejected},  // a trailing blank too
    {"\"\" /P", false, kRejected},
    {"\"a\"\"b.wav\" /P", false, kRejected},
    {"a\"b.wav /P", false, kRejected},
    {"\"unclosed /P", false, kRejected},
    {"\"x.wav\"y /P", false, kRejected},
};

}  // namespace

TEST(CmdLine, GrammarTable) {
    for (const GrammarCase& c : kGrammar) {
        SCOPED_TRACE(c.pszText);
        CmdLineParams params;
        params.nMode = -7;  // a rejected text must leave the record untouched
        // ASSERT stops the whole table at the first case whose acceptance differs.
        ASSERT_EQ(ParseCommandText(params, c.pszText), c.bAccepted);
        if (!c.bAccepted) {
            EXPECT_EQ(params.nMode, -7);
            continue;
        }
        EXPECT_EQ(params.nMode, c.expected.nMode);
        EXPECT_EQ(params.nJob, c.expected.nJob);
        EXPECT_EQ(params.bPlay, c.expected.bPlay);
        EXPECT_EQ(params.bRecord, c.expected.bRecord);
        EXPECT_EQ(params.bNoClose, c.expected.bNoClose);
        EXPECT_EQ(params.dwTimeMs, c.expected.dwTimeMs);
        EXPECT_EQ(params.nNormalize, c.expected.nNormalize);
        EXPECT_STREQ(params.szFileName, c.expected.pszFile);
    }
}

// The limit is on the whole text: 254 characters pass and 255 fail, whatever the items are.
TEST(CmdLine, TextOf255CharactersIsRejectedAnd254Accepted) {
    CmdLineParams params;
    const std::string name254(254, 'a');
    EXPECT_TRUE(ParseCommandText(params, name254.c_str()));
    EXPECT_FALSE(ParseCommandText(params, (name254 + "b").c_str()));
}

struct SplitCase {
    const char* pszText;
    char chSep;
    char chQuote;
    int nMaxLength;
    int nMaxCount;
    // The total count of items, which may exceed nMaxCount; only nMaxCount items are filled.
    int nResult;
    // The first items: text, quote state, number flag, value.
    struct Item {
        const char* pszText;
        // 0 unquoted, 1 wholly quoted with the quotes removed, 2 quoted with doubled quotes kept
        // as they stand, 3 any other use of the quote character.
        int nQuote;
        // Set only for all-digit items that fit 32 bits: "4294967296" is not a number, while a
        // quoted "42" is.
        int bNumber;
        DWORD nValue;
    } items[3];
};

TEST(SplitTokens, Table) {
    // A nMaxLength of -1 scans to the NUL; otherwise only that many characters are scanned, so
    // "1:2:3" with 3 yields "1" and "2". A chQuote of 0 turns quoting off.
    const SplitCase cases[] = {
        {"", ' ', '"', -1, 5, 0, {}},
        {"abc", ' ', '"', 0, 5, 0, {}},
        {"a b", ' ', '"', -1, 5, 2, {{"a", 0, 0, 0}, {"b", 0, 0, 0}}},
        {"a  b", ' ', '"', -1, 5, 3, {{"a", 0, 0, 0}, {"", 0, 0, 0}, {"b", 0, 0, 0}}},
        {"a ", ' ', '"', -1, 5, 2, {{"a", 0, 0, 0}, {"", 0, 0, 0}}},
        {"a b c", ' ', '"', -1, 2, 3, {{"a", 0, 0, 0}, {"b", 0, 0, 0}}},
        {"12 4294967295 4294967296", ' ', 0, -1, 5, 3,
         {{"12", 0, 1, 12}, {"4294967295", 0, 1, 4294967295u}, {"4294967296", 0, 0, 0}}},
        {"\"a b\" c", ' ', '"', -1, 5, 2, {{"a b", 1, 0, 0}, {"c", 0, 0, 0}}},
        {"\"a\"\"b\"", ' ', '"', -1, 5, 1, {{"a\"\"b", 2, 0, 0}}},
        {"a\"b", ' ', '"', -1, 5, 1, {{"a\"b", 3, 0, 0}}},
        {"\"ab", ' ', '"', -1, 5, 1, {{"ab", 3, 0, 0}}},
        {"\"a\"b", ' ', '"', -1, 5, 1, {{"a\"b", 3, 0, 0}}},
        {"\"42\"", ' ', '"', -1, 5, 1, {{"42", 1, 1, 42}}},
        {"1:2:3", ':', 0, 3, 5, 2, {{"1", 0, 1, 1}, {"2", 0, 1, 2}}},
        {"a\"b c", ' ', 0, -1, 5, 2, {{"a\"b", 0, 0, 0}, {"c", 0, 0, 0}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.pszText);
        TokenItem items[8];
        const int n = SplitTokens(c.pszText, c.chSep, c.chQuote, c.nMaxLength, c.nMaxCount, items);
        ASSERT_EQ(n, c.nResult);
        // Only filled items are checked, and at most the three each case spells out.
        for (int i = 0; i < std::min(n, std::min(c.nMaxCount, 3)); ++i) {
            const auto& want = c.items[i];
            EXPECT_EQ(std::string(items[i].pStart, static_cast<std::size_t>(items[i].nLength)), want.pszText) << i;
            EXPECT_EQ(items[i].nQuote, want.nQuote) << i;
            EXPECT_EQ(items[i].bNumber, want.bNumber) << i;
            if (want.bNumber) {
                EXPECT_EQ(items[i].nValue, want.nValue) << i;
            }
        }
    }
}

TEST(CmdLine, RebuildQuotesArgumentsWithBlanksAndDoublesQuotes) {
    const char* argv[] = {"vocaryx", "my file.wav", "/P", "a\"b"};
    // argv[0] is dropped, items are joined by single blanks, and items with a blank or a quote are
    // quoted with inner quotes doubled.
    EXPECT_EQ(RebuildCommandLine(4, argv), "\"my file.wav\" /P \"a\"\"b\"");
}

TEST(CmdLine, ArgumentWithAQuoteIsRejectedAfterRebuilding) {
    ScopedFakeMessageBoxes boxes;
    CmdLineParams params;
    const char* argv[] = {"vocaryx", "a\"b.wav", "/P"};
    // The rebuilt item "a""b.wav" has doubled quotes, which the grammar rejects, and the box shows
    // the rebuilt text.
    EXPECT_FALSE(ParseCommandLine(params, 3, argv));
    ASSERT_EQ(boxes.Host().Boxes().size(), 1u);
    EXPECT_EQ(boxes.Host().Boxes()[0].text, "Invalid parameters: \"a\"\"b.wav\" /P");
}

TEST(CmdLine, RejectionIsAlwaysABoxEvenInAJobMode) {
    ScopedFakeMessageBoxes boxes;
    CmdLineParams params;
    const char* argv[] = {"vocaryx", "/S:3", "/NC"};
    // /S:3 alone would select a job mode, yet a rejected line still goes to an exclamation box.
    EXPECT_FALSE(ParseCommandLine(params, 3, argv));
    ASSERT_EQ(boxes.Host().Boxes().size(), 1u);
    EXPECT_EQ(boxes.Host().Boxes()[0].text, "Invalid parameters: /S:3 /NC");
    EXPECT_EQ(boxes.Host().Boxes()[0].nType, MB_OK | MB_ICONEXCLAMATION);
}

TEST(CmdLine, LongRejectedLineIsCutTo254CharactersAndDots) {
    ScopedFakeMessageBoxes boxes;
    CmdLineParams params;
    const std::string longName(300, 'n');
    const char* argv[] = {"vocaryx", longName.c_str()};
    EXPECT_FALSE(ParseCommandLine(params, 2, argv));
    ASSERT_EQ(boxes.Host().Boxes().size(), 1u);
    // The rebuilt line keeps its first 254 characters and gets "..." appended.
    EXPECT_EQ(boxes.Host().Boxes()[0].text, "Invalid parameters: " + std::string(254, 'n') + "...");
}
