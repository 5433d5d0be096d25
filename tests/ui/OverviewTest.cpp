// The waveform overview's rules: columns from the level summary, where the
// position and the markers stand, which columns a change repaints, and what
// clicks and drags ask of the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/Overview.h"

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// A 10 s sound over 100 columns: 0.1 s per column, ten levels per column.
COverview::State TenSeconds() {
    COverview::State s;
    s.dLength = 10;
    s.bCanSeek = true;
    s.bCanMark = true;
    s.bMarkersShown = true;
    return s;
}

COverview Made(const CLevelSummary* pSummary, const COverview::State& state, int nWidth = 100) {
    COverview o;
    o.SetWidth(nWidth, 1);
    o.SetState(state);
    o.TakeLevels(pSummary);
    o.TakeDirty();
    return o;
}

}  // namespace

TEST(Overview, ColumnsTakeThePeakOfTheirTimeAndNothingPastTheSound) {
    CLevelSummary summary;
    summary.Extend(2.0, 100);
    summary.Extend(2.01, 9000);  // one loud stretch in column 20
    summary.Extend(5.0, 300);
    COverview::State state = TenSeconds();
    state.dLength = 5.0;
    COverview o = Made(&summary, state, 50);  // 0.1 s per column
    struct Row {
        int nColumn;
        std::uint16_t want;
    };
    for (const Row& r : {Row{0, 100}, Row{19, 100}, Row{20, 9000}, Row{21, 300}, Row{49, 300}}) {
        EXPECT_EQ(o.Columns()[r.nColumn], r.want) << r.nColumn;
    }
    // Fewer columns than stretches and more columns than stretches.
    o.SetWidth(5, 1);
    EXPECT_EQ(o.Columns(), (std::vector<std::uint16_t>{100, 100, 9000, 300, 300}));
    o.SetWidth(1000, 1);  // 5 ms per column, two columns per stretch
    EXPECT_EQ(o.Columns()[401], 9000);
    EXPECT_EQ(o.Columns()[402], 300);
    EXPECT_EQ(o.SoundColumns(), 1000);
}

TEST(Overview, PositionsAndColumnsMapBothWays) {
    COverview o = Made(nullptr, TenSeconds());
    struct Row {
        double dSeconds;
        int nColumn;
    };
    for (const Row& r : {Row{0, 0}, Row{0.05, 0}, Row{0.1, 1}, Row{5.0, 50}, Row{9.99, 99}, Row{10, 99}, Row{-1, 0},
                         Row{1e9, 99}}) {
        EXPECT_EQ(o.ColumnOf(r.dSeconds), r.nColumn) << r.dSeconds;
    }
    EXPECT_DOUBLE_EQ(o.SecondsAt(50), 5.05);
    EXPECT_DOUBLE_EQ(o.SecondsAt(-5), 0.05);
    EXPECT_DOUBLE_EQ(o.SecondsAt(500), 9.95);

    COverview empty = Made(nullptr, COverview::State{});
    EXPECT_EQ(empty.ColumnOf(1), -1);
    EXPECT_EQ(empty.PositionColumn(), -1);
    EXPECT_EQ(empty.SoundColumns(), 0);
}

TEST(Overview, WhileRecordingTheSpanDoublesAndThePositionIsTheEnd) {
    struct Row {
        double dLength;
        double dSpan;
    };
    for (const Row& r : {Row{0, 30}, Row{29, 30}, Row{30, 30}, Row{31, 60}, Row{100, 120}, Row{3600, 3840}}) {
        COverview::State s;
        s.bRecording = true;
        s.dLength = r.dLength;
        s.dPosition = 0;
        COverview o = Made(nullptr, s);
        EXPECT_DOUBLE_EQ(o.Span(), r.dSpan) << r.dLength;
        if (r.dLength > 0) {
            EXPECT_EQ(o.PositionColumn(), o.ColumnOf(r.dLength)) << r.dLength;
        }
    }
}

TEST(Overview, OnlyTheColumnsThatChangedAreRepainted) {
    CLevelSummary summary;
    COverview::State state;
    state.bRecording = true;
    state.dLength = 1.0;  // span 30 s over 300 columns: 0.1 s each
    summary.Extend(1.0, 500);
    COverview o = Made(&summary, state, 300);
    EXPECT_EQ(o.TakeDirty(), Ranges{});

    // New blocks: the column of the new sound (10), and the position moving
    // from column 10 to 11, one column either side.
    summary.Extend(1.1, 700);
    state.dLength = 1.1;
    o.TakeLevels(&summary);
    o.SetState(state);
    EXPECT_EQ(o.TakeDirty(), (Ranges{{9, 13}}));
    EXPECT_EQ(o.Columns()[10], 700);

    // Nothing new: nothing to repaint.
    o.TakeLevels(&summary);
    o.SetState(state);
    EXPECT_EQ(o.TakeDirty(), Ranges{});

    // Past the first span: everything once.
    state.dLength = 31;
    o.SetState(state);
    EXPECT_EQ(o.TakeDirty(), (Ranges{{0, 300}}));

    // A marker that moves repaints the columns it passed (the selection's
    // shade changes there); one that shows or hides, everything.
    COverview::State shown = TenSeconds();
    COverview m = Made(nullptr, shown);
    shown.dLeft = 2.0;
    m.SetState(shown);
    EXPECT_EQ(m.TakeDirty(), (Ranges{{0, 22}}));
    shown.bMarkersShown = false;
    m.SetState(shown);
    EXPECT_EQ(m.TakeDirty(), (Ranges{{0, 100}}));
}

TEST(Overview, ClicksAndDragsBecomeTheViewsCommands) {
    using B = COverview::Button;
    using C = COverview::Command;
    struct Step {
        enum { Press, Move, Release } what;
        int nColumn;
        B button;
    };
    struct Case {
        const char* pszName;
        bool bCanSeek, bCanMark;
        std::vector<Step> steps;
        C want;
    };
    const Case cases[] = {
        {"ClickSeeks", true, true, {{Step::Press, 50, B::Left}, {Step::Release, 51, B::Left}}, {C::Seek, CMarkers::LEFT, 5.15}},
        {"ClickWithoutSeekDoesNothing", false, true, {{Step::Press, 50, B::Left}, {Step::Release, 50, B::Left}}, {}},
        {"LeftDragSetsTheLeftMarker",
         true,
         true,
         {{Step::Press, 20, B::Left}, {Step::Move, 30, B::Left}, {Step::Release, 40, B::Left}},
         {C::SetMark, CMarkers::LEFT, 4.05}},
        {"RightDragSetsTheRightMarker",
         true,
         true,
         {{Step::Press, 80, B::Right}, {Step::Move, 60, B::Right}, {Step::Release, 70, B::Right}},
         {C::SetMark, CMarkers::RIGHT, 7.05}},
        {"RightClickPutsTheRightMarker", true, true, {{Step::Press, 30, B::Right}, {Step::Release, 30, B::Right}},
         {C::SetMark, CMarkers::RIGHT, 3.05}},
        {"DragWithoutMarkIsAClickWhereLetGo",
         true,
         false,
         {{Step::Press, 20, B::Left}, {Step::Move, 60, B::Left}, {Step::Release, 60, B::Left}},
         {C::Seek, CMarkers::LEFT, 6.05}},
        {"DragPastTheEdgeStopsAtTheEnd",
         true,
         true,
         {{Step::Press, 90, B::Left}, {Step::Release, 400, B::Left}},
         {C::SetMark, CMarkers::LEFT, 9.95}},
        {"ReleaseWithoutPressDoesNothing", true, true, {{Step::Release, 10, B::Left}}, {}},
    };
    for (const Case& c : cases) {
        COverview::State state = TenSeconds();
        state.bCanSeek = c.bCanSeek;
        state.bCanMark = c.bCanMark;
        COverview o = Made(nullptr, state);
        C got;
        for (const Step& s : c.steps) {
            if (s.what == Step::Press) o.OnPress(s.button, s.nColumn);
            if (s.what == Step::Move) o.OnMove(s.nColumn);
            if (s.what == Step::Release) got = o.OnRelease(s.nColumn);
        }
        EXPECT_EQ(got.kind, c.want.kind) << c.pszName;
        EXPECT_EQ(got.mark, c.want.mark) << c.pszName;
        EXPECT_NEAR(got.dSeconds, c.want.dSeconds, 1e-9) << c.pszName;
    }
}

TEST(Overview, DraggedMarkerFollowsTheMouseUntilLetGoOrCancelled) {
    COverview::State state = TenSeconds();
    state.dRight = 8.0;
    COverview o = Made(nullptr, state);
    o.OnPress(COverview::Button::Right, 80);
    o.OnMove(50);
    EXPECT_EQ(o.MarkerColumn(CMarkers::RIGHT), 50);
    EXPECT_EQ(o.MarkerColumn(CMarkers::LEFT), 0);
    EXPECT_EQ(o.TakeDirty(), (Ranges{{49, 82}}));
    o.OnCancel();
    EXPECT_EQ(o.MarkerColumn(CMarkers::RIGHT), 80);
    EXPECT_EQ(o.OnRelease(50), COverview::Command{});

    // Hidden markers are not drawn; a right marker not set stands at the end.
    state.bMarkersShown = false;
    o.SetState(state);
    EXPECT_EQ(o.MarkerColumn(CMarkers::LEFT), -1);
    state.bMarkersShown = true;
    state.dRight = kMarkNotSet;
    o.SetState(state);
    EXPECT_EQ(o.MarkerColumn(CMarkers::RIGHT), 99);
}
