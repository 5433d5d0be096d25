// The level summary: how stored sound extends it, its halving when long, and
// what a reader copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "storage/LevelSummary.h"

namespace {

// The steps are applied in order through Extend. The 0.02 and 0.04 second cases yield 2 and 4
// levels, so each level starts out covering 0.01 s.
struct ExtendCase {
    const char* pszName;
    std::vector<std::pair<double, std::uint32_t>> steps;  // end seconds, level
    std::vector<std::uint16_t> want;
};

class LevelSummaryExtend : public ::testing::TestWithParam<ExtendCase> {};

}  // namespace

// The results are read whole: generation 0 and count 0 ask for every level.
TEST_P(LevelSummaryExtend, StretchesTakeTheLevelsOfTheSoundInThem) {
    CLevelSummary summary;
    for (const auto& [dEnd, dwLevel] : GetParam().steps) summary.Extend(dEnd, dwLevel);
    EXPECT_EQ(summary.Read(0, 0).levels, GetParam().want);
}

// In the shared case, 0.015 s fills the levels [0, 0.01) and [0.01, 0.02) with 500. The next block
// ends at 0.03 with 200, so the shared level keeps 500 and the new one takes 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelSummaryExtend,
    ::testing::Values(
        ExtendCase{"WholeStretches", {{0.02, 100}, {0.04, 300}}, {100, 100, 300, 300}},
        // The stretch that holds the old end is shared: it keeps the higher.
        ExtendCase{"SharedStretchKeepsTheHigher", {{0.015, 500}, {0.03, 200}}, {500, 500, 200}},
        ExtendCase{"SharedStretchRaisedByALaterLoudBlock", {{0.015, 200}, {0.03, 500}}, {200, 500, 500}},
        // A block that does not lengthen the sound (a loop pass counted later,
        // a block sent again) still shows.
        ExtendCase{"NoGrowthRaisesTheLast", {{0.02, 100}, {0.02, 900}, {0.01, 50}}, {100, 900}},
        ExtendCase{"TooLoudIsCapped", {{0.01, 70000}}, {65535}},
        ExtendCase{"NothingBeforeSound", {{0, 400}}, {}},
        ExtendCase{"NotANumberIsIgnored", {{0.01, 1}, {0.0 / 0.0, 9}}, {1}}),
    [](const ::testing::TestParamInfo<ExtendCase>& info) { return info.param.pszName; });

// The peak of 1000 is the last of kMaxLevels levels. Growing two stretches past the limit halves
// the resolution, and each new level is the higher of a pair.
TEST(LevelSummary, LongSoundHalvesItsResolutionAndKeepsEveryPeak) {
    CLevelSummary summary;
    const double dStretch = CLevelSummary::kFinestSeconds;
    const std::size_t nFull = CLevelSummary::kMaxLevels;
    summary.Extend(dStretch * (nFull - 1), 10);
    summary.Extend(dStretch * nFull, 1000);  // a peak in the very last stretch
    const CLevelSummary::Copy before = summary.Read(0, 0);
    EXPECT_EQ(before.levels.size(), nFull);
    EXPECT_DOUBLE_EQ(before.dSecondsPerLevel, dStretch);

    // Stretches nFull and nFull + 1 form one halved level, so there are nFull / 2 + 1 levels. The
    // pair holding the peak becomes index nFull / 2 - 1.
    summary.Extend(dStretch * (nFull + 2), 20);
    // The reader passes its old generation and count, as a caller that already holds those levels
    // would.
    const CLevelSummary::Copy after = summary.Read(before.nGeneration, before.levels.size());
    EXPECT_NE(after.nGeneration, before.nGeneration);
    EXPECT_EQ(after.nFrom, 0u) << "a new generation is read whole";
    EXPECT_DOUBLE_EQ(after.dSecondsPerLevel, 2 * dStretch);
    ASSERT_EQ(after.levels.size(), nFull / 2 + 1);
    EXPECT_EQ(after.levels[0], 10);
    EXPECT_EQ(after.levels[nFull / 2 - 1], 1000);
    EXPECT_EQ(after.levels[nFull / 2], 20);
}

TEST(LevelSummary, ReaderCopiesOnlyWhatIsNewAndResetStartsAGeneration) {
    CLevelSummary summary;
    summary.Extend(0.03, 7);
    // An unknown generation (12345) gets every level from index 0.
    const CLevelSummary::Copy first = summary.Read(12345, 2);
    EXPECT_EQ(first.nFrom, 0u);
    EXPECT_EQ(first.levels.size(), 3u);
    const unsigned nRevision = summary.Revision();
    summary.Extend(0.05, 9);
    EXPECT_NE(summary.Revision(), nRevision);
    // After 0.05 s there are levels {7, 7, 7, 9, 9}. A reader holding 2 gets those from index 2
    // on, with nFrom marking where they belong.
    const CLevelSummary::Copy next = summary.Read(first.nGeneration, 2);
    EXPECT_EQ(next.nFrom, 2u);
    EXPECT_EQ(next.levels, (std::vector<std::uint16_t>{7, 9, 9}));
    EXPECT_DOUBLE_EQ(next.dEndSeconds, 0.05);

    // Reset starts a new generation, so an old reader's generation no longer matches and it gets
    // the new, empty content.
    summary.Reset();
    const CLevelSummary::Copy reset = summary.Read(first.nGeneration, 2);
    EXPECT_NE(reset.nGeneration, first.nGeneration);
    EXPECT_TRUE(reset.levels.empty());
}
