// The markers: steps, their history across the 1000-entry ring, the
// selection and the stop at the right marker.
#include <gtest/gtest.h>

#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "ui/Markers.h"

namespace {

// Every SetMark call passes this as the sound's length, the upper limit for a marker.
constexpr double kLength = 10.0;  // seconds of sound

// One button action. With nDelta 0 the marker goes to dHere; otherwise it steps from where it is,
// 0.1 s per unit. A positive delta steps toward the start (8.0 with 5 gives 7.5) and a negative
// one toward the end (2.0 with -1 gives 2.1).
struct StepCase {
    const char* pszName;
    double dLeft, dRight;  // set first (right: kMarkNotSet to leave it unset)
    CMarkers::Mark mark;
    int nDelta;
    double dHere;
    double dWantLeft, dWantRight;
};

class MarkerSteps : public ::testing::TestWithParam<StepCase> {};

// The right marker is set first, and only when asked; both calls enter the undo history like any
// other change.
CMarkers MarkersAt(double dLeft, double dRight) {
    CMarkers m;
    m.ResetMarkers();
    if (dRight != kMarkNotSet) m.SetMark(CMarkers::RIGHT, 0, kLength, dRight);
    m.SetMark(CMarkers::LEFT, 0, kLength, dLeft);
    return m;
}

}  // namespace

TEST_P(MarkerSteps, MoveTheMarkerAsTheButtonsDo) {
    const StepCase& c = GetParam();
    CMarkers m = MarkersAt(c.dLeft, c.dRight);
    m.SetMark(c.mark, c.nDelta, kLength, c.dHere);
    EXPECT_DOUBLE_EQ(m.GetLeft(), c.dWantLeft);
    EXPECT_DOUBLE_EQ(m.GetRight(), c.dWantRight);
}

// When a marker would pass the other one, the two swap: left moved to 7 with right at 4 gives 4
// and 7. An unset right marker stepped toward the start begins at the length, 10 - 0.1 = 9.9.
// Steps stop at 0 (0.05 - 0.1) and at the length (9.95 + 0.1).
INSTANTIATE_TEST_SUITE_P(
    Table, MarkerSteps,
    ::testing::Values(
        StepCase{"SetLeftAtPosition", 0, kMarkNotSet, CMarkers::LEFT, 0, 3.5, 3.5, kMarkNotSet},
        StepCase{"SetRightAtPosition", 1, kMarkNotSet, CMarkers::RIGHT, 0, 6.0, 1, 6.0},
        StepCase{"LeftBeyondRightSwaps", 1, 4, CMarkers::LEFT, 0, 7.0, 4, 7.0},
        StepCase{"RightBelowLeftSwaps", 5, 8, CMarkers::RIGHT, 0, 2.0, 2.0, 5},
        StepCase{"UnsetRightShiftedLeftStartsFromTheEnd", 0, kMarkNotSet, CMarkers::RIGHT, 1, 0, 0, kLength - 0.1},
        StepCase{"LeftShiftedLeftNearZeroStopsAtZero", 0.05, kMarkNotSet, CMarkers::LEFT, 1, 0, 0.0, kMarkNotSet},
        StepCase{"LeftShiftedRight", 2.0, 5.0, CMarkers::LEFT, -1, 0, 2.1, 5.0},
        StepCase{"RightShiftedRightStopsAtTheLength", 0, 9.95, CMarkers::RIGHT, -1, 0, 0, kLength},
        StepCase{"UpDownDeltaOfFive", 3.0, 8.0, CMarkers::RIGHT, 5, 0, 3.0, 7.5}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The history keeps 1000 states in a ring, so after 1200 changes the oldest reachable state is the
// one after change 1200 - 999 = 201; redo walks forward again to 1.2.
TEST(MarkerHistory, UndoReachesBackNineHundredNinetyNineChangesAcrossTheRing) {
    CMarkers m;
    m.ResetMarkers();
    EXPECT_FALSE(m.CanUndo());
    // 1000 changes, left marker at 0.001 * n after change n; plus 200 more
    // so that the ring wraps more than once.
    for (int n = 1; n <= 1200; ++n) m.SetMark(CMarkers::LEFT, 0, kLength, n * 0.001);
    int nUndone = 0;
    while (m.CanUndo()) {
        m.UndoMarks();
        ++nUndone;
    }
    EXPECT_EQ(nUndone, 999);
    EXPECT_DOUBLE_EQ(m.GetLeft(), 201 * 0.001);  // the state right after change 201
    int nRedone = 0;
    while (m.CanRedo()) {
        m.RedoMarks();
        ++nRedone;
    }
    EXPECT_EQ(nRedone, 999);
    EXPECT_DOUBLE_EQ(m.GetLeft(), 1.2);
}

// The state right after ResetMarkers, with the right marker unset, is itself in the history.
TEST(MarkerHistory, FirstChangeCanBeUndoneToTheStartingPair) {
    CMarkers m;
    m.ResetMarkers();
    m.SetMark(CMarkers::RIGHT, 0, kLength, 4.0);
    m.UndoMarks();
    EXPECT_FALSE(m.IsRightSet());
    EXPECT_FALSE(m.CanUndo());
    EXPECT_TRUE(m.CanRedo());
}

// Setting the value the marker already has records nothing, so the redo entries survive. A
// different value drops them, and undo then returns to 1.0.
TEST(MarkerHistory, SettingTheSameValueKeepsRedoAndANewValueDropsIt) {
    CMarkers m;
    m.ResetMarkers();
    for (double d : {1.0, 2.0, 3.0}) m.SetMark(CMarkers::LEFT, 0, kLength, d);
    m.UndoMarks();
    m.UndoMarks();  // at 1.0
    m.SetMark(CMarkers::LEFT, 0, kLength, 1.0);
    EXPECT_TRUE(m.CanRedo());
    m.SetMark(CMarkers::LEFT, 0, kLength, 5.0);
    EXPECT_FALSE(m.CanRedo());
    m.UndoMarks();
    EXPECT_DOUBLE_EQ(m.GetLeft(), 1.0);
}

// Reset clears both directions of the history and puts the left marker back at 0.
TEST(MarkerHistory, ResetEmptiesIt) {
    CMarkers m;
    m.ResetMarkers();
    m.SetMark(CMarkers::LEFT, 0, kLength, 1.0);
    m.ResetMarkers();
    EXPECT_FALSE(m.CanUndo());
    EXPECT_FALSE(m.CanRedo());
    EXPECT_DOUBLE_EQ(m.GetLeft(), 0.0);
}

// nWantEnd is a byte offset into the sound data.
struct PlayEndCase {
    const char* pszName;
    const char* pszAutoStop;
    const char* pszShown;
    double dRight;  // kMarkNotSet: not set
    ULONGLONG nWantEnd;
};

class PlayEnd : public ::testing::TestWithParam<PlayEndCase> {};

// 10 s of 22,050 Hz 16-bit stereo: 882,000 bytes.
TEST_P(PlayEnd, StopsAtTheRightMarkOnlyWhenAsked) {
    const PlayEndCase& c = GetParam();
    const WAVEFORMATEX wf = MakePcmFormat(22050, 16, 2);
    CRegCache machineKey;
    CRegCache userKey;
    // The caches are never opened; the fields the check needs are set directly.
    CSettings settings(machineKey, userKey);
    settings.strAutoStop = c.pszAutoStop;
    settings.strViewMarkers = c.pszShown;
    const CMarkers m = MarkersAt(0.0, c.dRight);
    EXPECT_EQ(m.GetPlayEnd(settings, wf, 882000), c.nWantEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlayEnd,
    ::testing::Values(PlayEndCase{"AtTheMark", "1", "1", 2.5, 55125 * 4},
                      // 1.00001 s is 22050.2 frames: whole frames only.
                      PlayEndCase{"WholeFrames", "1", "1", 1.00001, 22050 * 4},
                      PlayEndCase{"NotAutoStop", "0", "1", 2.5, 882000},
                      PlayEndCase{"AutoStopNotExactlyOne", "yes", "1", 2.5, 882000},
                      PlayEndCase{"MarkersHidden", "1", "0", 2.5, 882000},
                      PlayEndCase{"RightNotSet", "1", "1", kMarkNotSet, 882000}),
    [](const auto& info) { return std::string(info.param.pszName); });

// At 8-bit mono one frame is one byte, so the left marker at 2.0 s starts the selection at byte
// 44,100. With the right marker unset it runs to the end: 220,500 - 44,100 = 176,400 bytes.
TEST(MarkerSelection, BytesOfTheMarkersLimitedToTheLength) {
    const WAVEFORMATEX wf = MakePcmFormat(22050, 8, 1);
    CRegCache machineKey;
    CRegCache userKey;
    CSettings settings(machineKey, userKey);
    settings.strViewMarkers = "1";
    CMarkers m = MarkersAt(2.0, kMarkNotSet);
    ASSERT_TRUE(m.HasSelection(settings, 220500, kLength));
    LONGLONG llStart = 0;
    LONGLONG llLength = 0;
    m.GetSelection(wf, kLength, &llStart, &llLength);
    EXPECT_EQ(llStart, 44100);
    EXPECT_EQ(llLength, 176400);
    settings.strViewMarkers = "0";
    // There is no selection while markers are hidden, for an empty sound, or once the left marker
    // sits at the end.
    EXPECT_FALSE(m.HasSelection(settings, 220500, kLength));
    settings.strViewMarkers = "1";
    EXPECT_FALSE(m.HasSelection(settings, 0, 0.0));
    m.SetMark(CMarkers::LEFT, 0, kLength, kLength);  // left at the end
    EXPECT_FALSE(m.HasSelection(settings, 220500, kLength));
}
