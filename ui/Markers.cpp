/*
 * Keeps the two marker times in seconds, changes them through SetMark, UndoMarks and RedoMarks,
 * and turns them into byte offsets of a wave format for saving a selection and for stopping
 * playback. Each SetMark goes through PushMarks, which hands both the old and the new pair to the
 * history before storing the new one.
 */
#include "ui/Markers.h"

#include <algorithm>
#include <utility>

#include "settings/Settings.h"

// Truncates to whole frames before multiplying by the block size, so the result lands on a frame
// boundary: 1.5 s at 44100 Hz with nBlockAlign 4 is 66150 frames, 264600 bytes.
LONGLONG SecondsToBytes(double dSeconds, const WAVEFORMATEX& wf) {
    return static_cast<LONGLONG>(dSeconds * wf.nSamplesPerSec) * wf.nBlockAlign;
}

void CMarkers::ResetMarkers() {
    m_marks = MarkerPair{0.0, kMarkNotSet};
    m_history.Reset();
}

void CMarkers::SetMark(Mark mark, int nDelta, double dLength, double dHere) {
    MarkerPair next = m_marks;
    double& dMark = mark == LEFT ? next.dLeft : next.dRight;
    if (nDelta == 0) {
        dMark = dHere;
    } else {
        // An unset right marker (kMarkNotSet) starts from the length here, so with length 12.0 a
        // delta of 1 gives 11.9 rather than being clamped back to 12.0.
        if (dMark > dLength) dMark = dLength;
        dMark -= nDelta * 0.1;
        dMark = std::min(dMark, dLength);
        if (dMark < 0.0) dMark = 0.0;
    }
    // Keeps left at or below right, so a marker moved past the other one swaps roles with it.
    if (next.dLeft > next.dRight) std::swap(next.dLeft, next.dRight);
    PushMarks(next);
}

double CMarkers::GoToMark(Mark mark, double dLength) const {
    return std::min(mark == LEFT ? m_marks.dLeft : m_marks.dRight, dLength);
}

void CMarkers::UndoMarks() {
    if (CanUndo()) m_marks = m_history.Undo();
}

void CMarkers::RedoMarks() {
    if (CanRedo()) m_marks = m_history.Redo();
}

void CMarkers::PushMarks(const MarkerPair& next) {
    m_history.Push(m_marks, next);
    m_marks = next;
}

bool CMarkers::IsShown(const CSettings& settings) { return settings.strViewMarkers == "1"; }

bool CMarkers::IsAutoStop(const CSettings& settings) { return settings.strAutoStop == "1"; }

void CMarkers::ToggleShown(CSettings& settings) { settings.strViewMarkers = IsShown(settings) ? "0" : "1"; }

void CMarkers::ToggleAutoStop(CSettings& settings) { settings.strAutoStop = IsAutoStop(settings) ? "0" : "1"; }

bool CMarkers::HasSelection(const CSettings& settings, ULONGLONG nDataBytes, double dLength) const {
    return IsShown(settings) && nDataBytes > 0 && m_marks.dLeft < m_marks.dRight && m_marks.dLeft < dLength;
}

void CMarkers::GetSelection(const WAVEFORMATEX& wf, double dLength, LONGLONG* pllStart, LONGLONG* pllLength) const {
    const double dLeft = std::min(m_marks.dLeft, dLength);
    const double dRight = std::min(m_marks.dRight, dLength);
    *pllStart = SecondsToBytes(dLeft, wf);
    *pllLength = SecondsToBytes(dRight - dLeft, wf);
}

ULONGLONG CMarkers::GetPlayEnd(const CSettings& settings, const WAVEFORMATEX& wf, ULONGLONG nDataBytes) const {
    if (!IsAutoStop(settings) || !IsShown(settings) || !IsRightSet()) return nDataBytes;
    return std::min(static_cast<ULONGLONG>(SecondsToBytes(m_marks.dRight, wf)), nDataBytes);
}

bool CMarkers::CanShiftEarlier(Mark mark, bool bMark) const {
    return bMark && (mark == LEFT ? m_marks.dLeft : m_marks.dRight) > 0.0;
}

bool CMarkers::CanShiftLater(Mark mark, bool bMark, double dLength) const {
    return bMark && (mark == LEFT ? m_marks.dLeft : m_marks.dRight) < dLength;
}
