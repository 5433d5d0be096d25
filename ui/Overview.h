// The waveform overview of the main view without any display: the level
// summary of the current sound turned into one peak per column, where the
// position and the two markers stand among the columns, and what a click or
// a drag means (go there, or put a marker there). A renderer asks which
// columns changed, draws those and forwards the mouse; the commands go back
// to the view, which applies them as its slider and marker buttons would.
// Columns are device pixels. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "storage/LevelSummary.h"
#include "ui/Markers.h"

class COverview {
public:
    // While recording the overview's span grows in steps from this one,
    // doubling, so that new blocks change only the newest columns.
    static constexpr double kRecordingSpan = 30.0;
    // A press that moves no farther than this many columns is a click.
    static constexpr int kClickSlack = 3;

    // What the view knows, set after each of its refreshes.
    struct State {
        double dLength = 0;     // seconds of sound
        double dPosition = 0;   // seconds; the end while recording
        bool bRecording = false;
        bool bMarkersShown = false;
        double dLeft = 0;
        double dRight = kMarkNotSet;
        bool bCanSeek = false;  // as the slider
        bool bCanMark = false;  // as "Mark"
    };
    void SetState(const State& state);
    // nColumns wide; marks stand out nMarkRadius columns either side.
    void SetWidth(int nColumns, int nMarkRadius);
    // Takes what is new in the summary (none: the sound has no levels).
    void TakeLevels(const CLevelSummary* pSummary);

    // Seconds across the whole width: the length, or while recording the
    // first doubling of kRecordingSpan that holds it.
    double Span() const { return m_dSpan; }
    int Width() const { return m_nColumns; }
    // Each column's peak on BlockLevel's scale (0 ... 65535); 0 past the sound.
    const std::vector<std::uint16_t>& Columns() const { return m_columns; }
    // Columns that hold sound: 0 ... SoundColumns() - 1.
    int SoundColumns() const;
    // The column of a time, -1 when there is no sound to place it in.
    int ColumnOf(double dSeconds) const;
    // The time a column stands for (its middle), within the sound.
    double SecondsAt(int nColumn) const;
    // Where to draw: the position's column and the markers' (-1: not drawn);
    // a marker being dragged stands where the mouse is.
    int PositionColumn() const;
    int MarkerColumn(CMarkers::Mark mark) const;

    // The column ranges [first, end) that changed since the last call,
    // merged and in order; the renderer repaints only these.
    std::vector<std::pair<int, int>> TakeDirty();

    // The mouse. A press and release in about one place is a click: the left
    // button goes there, the right one puts the right marker there. A drag
    // moves the left marker (left button) or the right one (right button)
    // with the mouse, and sets it where the button is let go.
    enum class Button { Left, Right };
    struct Command {
        enum Kind { None, Seek, SetMark } kind = None;
        CMarkers::Mark mark = CMarkers::LEFT;
        double dSeconds = 0;
        bool operator==(const Command&) const = default;
    };
    void OnPress(Button button, int nColumn);
    void OnMove(int nColumn);
    Command OnRelease(int nColumn);
    // The mouse left the window or lost its capture: the drag is dropped.
    void OnCancel();

private:
    // The columns of the position and the markers, to repaint what moved.
    struct Marks {
        int nPosition, nLeft, nRight;
    };
    Marks Snapshot() const;
    void DirtyMoved(const Marks& before);
    void Relayout();
    void ComputeColumns(int nFirst, int nEnd);
    void MarkDirty(int nFirst, int nEnd);
    void MarkAround(int nColumn, int nRadius);

    State m_state;
    int m_nColumns = 0;
    int m_nMarkRadius = 3;
    double m_dSpan = 0;
    // The summary's levels as this overview last read them.
    const CLevelSummary* m_pSummary = nullptr;
    unsigned m_nRevision = 0;
    unsigned m_nGeneration = ~0u;
    double m_dSecondsPerLevel = CLevelSummary::kFinestSeconds;
    std::vector<std::uint16_t> m_levels;
    std::vector<std::uint16_t> m_columns;
    std::vector<std::pair<int, int>> m_dirty;
    // The drag: the button held, where it went down and where it is.
    bool m_bPressed = false;
    bool m_bDragging = false;
    Button m_button = Button::Left;
    int m_nPressColumn = 0;
    int m_nDragColumn = 0;
};
