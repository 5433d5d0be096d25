// The left and right markers of the main view, without any display: their
// values, the changes that the buttons, up-down controls and commands make,
// their undo history, the selection between them that "Save selection as"
// writes, and where playback stops when it stops at the right marker. The
// view passes in what it knows (length, position, format, settings) and
// refreshes after each change. Main thread only.
#pragma once

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"
#include "ui/MarkerHistory.h"

class CSettings;

// The right marker's value while it is not set: the selection runs to the end.
inline constexpr double kMarkNotSet = 4294967295.0;

// Seconds to a byte count of wf: whole sample frames, truncated.
LONGLONG SecondsToBytes(double dSeconds, const WAVEFORMATEX& wf);

class CMarkers {
public:
    enum Mark { LEFT, RIGHT };

    // Left 0, right not set, the history emptied (on "New", on opening a
    // file and when the view is created).
    void ResetMarkers();

    // Delta 0 puts the marker at dHere (the position, or the recorded
    // length while recording); another delta moves it earlier by delta *
    // 0.1 s (a marker beyond the length starts from the length). The result
    // stays within 0 ... dLength, and the markers are swapped when left
    // would exceed right. Recorded in the history.
    void SetMark(Mark mark, int nDelta, double dLength, double dHere);
    // The position that "Go to" a marker moves to.
    double GoToMark(Mark mark, double dLength) const;

    bool CanUndo() const { return m_history.CanUndo(); }
    bool CanRedo() const { return m_history.CanRedo(); }
    void UndoMarks();
    void RedoMarks();

    double GetLeft() const { return m_marks.dLeft; }
    double GetRight() const { return m_marks.dRight; }
    bool IsRightSet() const { return m_marks.dRight != kMarkNotSet; }

    // "ViewMarkers" is "1"; "AutoStop" is "1".
    static bool IsShown(const CSettings& settings);
    static bool IsAutoStop(const CSettings& settings);
    // "Show selection" and "Stop playing at the right marker".
    static void ToggleShown(CSettings& settings);
    static void ToggleAutoStop(CSettings& settings);

    // Whether "Save selection as" can run: markers shown, data, and the
    // left marker below the right one and below the length.
    bool HasSelection(const CSettings& settings, ULONGLONG nDataBytes, double dLength) const;
    // The selection in bytes of wf, each marker limited to the length.
    void GetSelection(const WAVEFORMATEX& wf, double dLength, LONGLONG* pllStart, LONGLONG* pllLength) const;
    // Where playback ends: the right marker's byte when it stops there
    // ("AutoStop", markers shown, right marker set), never beyond the data;
    // else the end of the data.
    ULONGLONG GetPlayEnd(const CSettings& settings, const WAVEFORMATEX& wf, ULONGLONG nDataBytes) const;

    // The enabled states of the marker commands; bMark: markers shown, no
    // job and data ("mark" of the view).
    bool CanShiftEarlier(Mark mark, bool bMark) const;
    bool CanShiftLater(Mark mark, bool bMark, double dLength) const;

private:
    void PushMarks(const MarkerPair& next);

    MarkerPair m_marks{0.0, kMarkNotSet};
    CMarkerHistory m_history;
};
