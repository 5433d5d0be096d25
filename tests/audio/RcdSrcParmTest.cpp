/*
 * Tests how CRcdSrcParmHolder turns recording-source parameters to and from comma-separated text,
 * and the wave format that ConversionTarget derives from them. The full text spells out every
 * field and must parse back to the identical record. The short text carries only the mode and the
 * fields that mode uses. A rejected text must leave the holder exactly as it was. The round-trip
 * test sets each record through SetParams, then parses both texts into fresh holders and compares
 * the results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/RcdSrcParmHolder.h"

namespace {

// The full text of the default record; the grammar table expects it back from every text that
// leaves all fields at their defaults, such as the empty text and the all-lowercase one.
constexpr const char* kDefaultFull = "B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O";

// Joins nCount copies of token with commas, e.g. Repeat("I", 3) gives "I,I,I" and nCount 0 gives
// an empty string; the table uses it to show that 48 tokens parse and 49 are rejected.
std::string Repeat(const std::string& token, int nCount) {
    std::string text;
    for (int i = 0; i < nCount; ++i) text += (i == 0 ? "" : ",") + token;
    return text;
}

}  // namespace

// Even with defaults, the full text lists every field while the short text keeps only the Software
// mode's own tokens.
TEST(RcdSrcParmTest, FreshHolderHasTheDefaultsAndTheirTexts) {
    CRcdSrcParmHolder holder;
    EXPECT_EQ(holder.FullText(), kDefaultFull);
    EXPECT_EQ(holder.ShortText(), "S,I,O");
    const RcdSrcParams& p = holder.Params();
    EXPECT_EQ(ModeOf(p), RcdMode::Software);
    EXPECT_TRUE(p.bInput && p.bOutput && p.bCurrentMixer);
    EXPECT_FALSE(p.bThisSpeed || p.bConvert);
    EXPECT_STREQ(p.szSpeed, "4");
    EXPECT_EQ(p.nSamplesPerSec, 22050u);
    EXPECT_EQ(p.wBitsPerSample, 8);
    EXPECT_EQ(p.nChannels, 1);
}

// Each valid row gives the full and short forms of the record it parses to;
// together they pin down every field.
TEST(RcdSrcParmTest, GrammarTable) {
    // Rejected rows carry null texts because the loop compares them against the holder's state
    // from before the parse, not against fixed strings.
    struct Case {
        std::string text;
        bool bValid;
        const char* pszFull;
        const char* pszShort;
    };
    // Input is case-insensitive but output case is normalised ("16B" prints "16b"). Spaces, empty
    // tokens, a trailing comma and quotes are rejected. Speed texts outside the accepted set fail
    // as well: SA0.3, SA1.5, SA2 and SA4 pass, while SA2.5, SA10 and SA1.50 do not.
    const std::vector<Case> cases = {
        {"", true, kDefaultFull, "S,I,O"},
        {"s,i,o", true, kDefaultFull, "S,I,O"},
        {"S,I,O", true, kDefaultFull, "S,I,O"},
        {"b,22k,8b,mo,l,x,sa4,sam,s,i,o", true, kDefaultFull, "S,I,O"},
        {"S,I", true, "B,22K,8b,Mo,L,X,Sa4,SaM,S,I", "S,I"},
        {"S", true, "B,22K,8b,Mo,L,X,Sa4,SaM,S", "S"},
        {"SA2", true, "B,22K,8b,Mo,L,X,S,I,O,Sa2", "Sa2"},
        {"SA0.3", true, "B,22K,8b,Mo,L,X,S,I,O,Sa0.3", "Sa0.3"},
        {"SAM", true, "B,22K,8b,Mo,L,X,S,I,O,Sa4,SaM", "SaM"},
        {"SA1.5,SAM", true, "B,22K,8b,Mo,L,X,S,I,O,Sa1.5,SaM", "SaM"},
        {"SA2,S", true, "B,22K,8b,Mo,L,X,Sa2,S", "S"},
        {"B,L,X", true, "S,I,O,Sa4,SaM,B,22K,8b,Mo,L,X", "B,22K,8b,Mo,X"},
        {"B,X,L", true, "S,I,O,Sa4,SaM,B,22K,8b,Mo,L", "B,22K,8b,Mo,L"},
        {"B,LJA,LCA", true, "S,I,O,Sa4,SaM,B,22K,8b,Mo,LAC", "B,22K,8b,Mo,LAC"},
        {"B,LABCDEFGHIJ", true, "S,I,O,Sa4,SaM,B,22K,8b,Mo,LABCDEFGHIJ", "B,22K,8b,Mo,LABCDEFGHIJ"},
        {"B,44K,16B,ST,LAC", true, "S,I,O,Sa4,SaM,B,44K,16b,St,LAC", "B,44K,16b,St,LAC"},
        {"B,8K,C", true, "S,I,O,Sa4,SaM,B,8K,8b,Mo,L,X,C", "B,8K,8b,Mo,X"},
        {"C", true, "B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O,C", "S,I,O,C,22K,8b,Mo"},
        {"SA1.5,C,11K,8B,MO", true, "B,11K,8b,Mo,L,X,S,I,O,Sa1.5,C", "Sa1.5,C,11K,8b,Mo"},
        {Repeat("I", 48), true, kDefaultFull, "S,I,O"},
        {Repeat("I", 49), false, nullptr, nullptr},
        {" S", false, nullptr, nullptr},
        {"S ,I", false, nullptr, nullptr},
        {"S,,I", false, nullptr, nullptr},
        {"S,I,", false, nullptr, nullptr},
        {",", false, nullptr, nullptr},
        {"SA", false, nullptr, nullptr},
        {"SA2.5", false, nullptr, nullptr},
        {"SA10", false, nullptr, nullptr},
        {"SA1.50", false, nullptr, nullptr},
        {"SAX", false, nullptr, nullptr},
        {"B,LK", false, nullptr, nullptr},
        {"L1", false, nullptr, nullptr},
        {"48K", false, nullptr, nullptr},
        {"24B", false, nullptr, nullptr},
        {"STEREO", false, nullptr, nullptr},
        {"\"S\"", false, nullptr, nullptr},
    };
    // Each case gets its own holder so one row's result cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        CRcdSrcParmHolder holder;
        // Starting from a non-default record means a parse that silently fell back to defaults, or
        // left a field unset, shows up in the expected texts.
        ASSERT_TRUE(holder.ParseText("B,44K,16b,St,LB"));  // something else than the defaults
        const RcdSrcParams before = holder.Params();
        const std::string fullBefore = holder.FullText();
        const std::string shortBefore = holder.ShortText();
        EXPECT_EQ(holder.ParseText(c.text), c.bValid);
        if (c.bValid) {
            EXPECT_EQ(holder.FullText(), c.pszFull);
            EXPECT_EQ(holder.ShortText(), c.pszShort);
        } else {
            // Parsing is all-or-nothing: a rejected text must leave the record and both texts
            // untouched.
            EXPECT_TRUE(holder.Params() == before);
            EXPECT_EQ(holder.FullText(), fullBefore);
            EXPECT_EQ(holder.ShortText(), shortBefore);
        }
    }
}

// Every combination of every field: the full form parses back to the same
// record, the short form to the same mode, the fields of that mode and the
// same conversion target, and neither form exceeds 44 characters.
TEST(RcdSrcParmTest, BuildThenParseRoundTripsEveryMode) {
    // The line sets run from no mixer line to all ten (indexes 0 to 9), so bLine is exercised
    // empty, sparse and full.
    const DWORD rates[] = {8000, 11025, 22050, 44100};
    const std::vector<std::vector<int>> lineSets = {{}, {0}, {1, 2}, {0, 2, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    int nRecords = 0;
    // nMode 0, 1 and 2 select software, accelerated and sound-board recording through bSoftware
    // and bAccelerated below; each of the five bits of nFlags drives one boolean.
    for (int nMode = 0; nMode < 3; ++nMode)
    for (int nFlags = 0; nFlags < 32; ++nFlags)
    for (const char* pszSpeed : kSpeedTexts)
    for (const DWORD nRate : rates)
    for (const WORD wBits : {WORD{8}, WORD{16}})
    for (const WORD nChannels : {WORD{1}, WORD{2}})
    for (const std::vector<int>& lines : lineSets) {
        RcdSrcParams p;
        // Starting from defaults fills any field the loops do not set, so the record is complete
        // before the loops overwrite the rest.
        CRcdSrcParmHolder::SetDefaults(p);
        p.bSoftware = nMode != 2;
        p.bAccelerated = nMode == 1;
        p.bInput = (nFlags & 1) != 0;
        p.bOutput = (nFlags & 2) != 0;
        p.bThisSpeed = (nFlags & 4) != 0;
        p.bConvert = (nFlags & 8) != 0;
        p.bCurrentMixer = (nFlags & 16) != 0;
        // Zeroing the whole buffer leaves the bytes after the terminator at zero whatever the
        // default speed text was.
        std::memset(p.szSpeed, 0, sizeof(p.szSpeed));
        std::strcpy(p.szSpeed, pszSpeed);
        p.nSamplesPerSec = nRate;
        p.wBitsPerSample = wBits;
        p.nChannels = nChannels;
        for (const int i : lines) p.bLine[i] = 1;
        ++nRecords;

        CRcdSrcParmHolder built;
        built.SetParams(p);
        SCOPED_TRACE(built.FullText() + " / " + built.ShortText());
        // Neither text form may exceed 44 characters for any combination.
        ASSERT_LE(built.FullText().size(), 44u);
        ASSERT_LE(built.ShortText().size(), 44u);

        CRcdSrcParmHolder fromFull;
        ASSERT_TRUE(fromFull.ParseText(built.FullText()));
        // The full form must reproduce the record exactly, and printing it again must give the
        // same text.
        ASSERT_TRUE(fromFull.Params() == p);
        EXPECT_EQ(fromFull.FullText(), built.FullText());

        CRcdSrcParmHolder fromShort;
        // The short form only has to preserve the mode, that mode's own fields and the conversion
        // target, which the switch below checks field by field.
        ASSERT_TRUE(fromShort.ParseText(built.ShortText()));
        const RcdSrcParams& s = fromShort.Params();
        ASSERT_EQ(ModeOf(s), ModeOf(p));
        const WAVEFORMATEX want = ConversionTarget(p);
        const WAVEFORMATEX got = ConversionTarget(s);
        ASSERT_TRUE(SameFormat(got, want));
        switch (ModeOf(p)) {
            case RcdMode::Software:
                ASSERT_EQ(s.bInput, p.bInput);
                ASSERT_EQ(s.bOutput, p.bOutput);
                break;
            case RcdMode::Accelerated:
                ASSERT_EQ(s.bThisSpeed, p.bThisSpeed);
                // The speed text matters only when bThisSpeed is set, and the mixer lines matter
                // only when the current mixer is not used.
                if (p.bThisSpeed) {
                    ASSERT_STREQ(s.szSpeed, p.szSpeed);
                }
                break;
            case RcdMode::SoundBoard:
                ASSERT_EQ(s.bCurrentMixer, p.bCurrentMixer);
                if (!p.bCurrentMixer) {
                    ASSERT_TRUE(std::equal(s.bLine, s.bLine + kMixerLineCount, p.bLine));
                }
                break;
        }
    }
    // 3 modes × 32 flag sets × 8 speeds × 4 rates × 2 widths × 2 channel counts × 5 line sets =
    // 61440 records, which also requires kSpeedTexts to hold 8 entries.
    EXPECT_EQ(nRecords, 3 * 32 * 8 * 4 * 2 * 2 * 5);
}

// Software mode without C and accelerated mode give an all-zero format; with C or from the board
// the target is PCM. Here nAvgBytesPerSec = rate × channels × bits / 8, e.g. 44100 × 2 × 16 / 8 =
// 176400 with block align 4, and 22050 × 1 × 16 / 8 = 44100 with block align 2.
TEST(RcdSrcParmTest, ConversionTargetIsTheFormatOnlyWhenConvertingOrFromTheBoard) {
    struct Case {
        const char* pszText;
        WORD wTag;
        DWORD nAvgBytesPerSec;
        WORD nBlockAlign;
    } cases[] = {
        {"S,I,O", 0, 0, 0},
        {"SAM,44K,16B,ST", 0, 0, 0},
        {"S,I,C,44K,16B,ST", WAVE_FORMAT_PCM, 176400, 4},
        {"B,11K,8B,MO", WAVE_FORMAT_PCM, 11025, 1},
        {"B,22K,16B,MO", WAVE_FORMAT_PCM, 44100, 2},
    };
    for (const Case& c : cases) {
        CRcdSrcParmHolder holder;
        ASSERT_TRUE(holder.ParseText(c.pszText)) << c.pszText;
        const WAVEFORMATEX wf = ConversionTarget(holder.Params());
        EXPECT_EQ(wf.wFormatTag, c.wTag) << c.pszText;
        EXPECT_EQ(wf.nAvgBytesPerSec, c.nAvgBytesPerSec) << c.pszText;
        EXPECT_EQ(wf.nBlockAlign, c.nBlockAlign) << c.pszText;
        EXPECT_EQ(wf.cbSize, 0) << c.pszText;
    }
}
