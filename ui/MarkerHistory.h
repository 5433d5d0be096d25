// The undo history of the markers: a ring of 1000 marker pairs. Entry nCur
// equals the current markers; entries nFirst ... nLast can be returned to,
// so at most 999 changes can be undone. Main thread only.
#pragma once

#include <array>

// Seconds from the start of the current sound.
struct MarkerPair {
    double dLeft = 0.0;
    double dRight = 0.0;
};

bool operator==(const MarkerPair& a, const MarkerPair& b);

class CMarkerHistory {
public:
    static constexpr unsigned kEntries = 1000;

    // Empties the history: nothing to undo or redo.
    void Reset();
    // Records the change from current to next, which becomes current. The
    // first change also keeps current, so that it can be returned to; a
    // change to the same pair records nothing (redo stays possible); any
    // other drops what redo could have restored.
    void Push(const MarkerPair& current, const MarkerPair& next);

    bool CanUndo() const { return m_nCur != m_nFirst; }
    bool CanRedo() const { return m_nCur != m_nLast; }
    // The pair to return to; only when CanUndo (CanRedo).
    MarkerPair Undo();
    MarkerPair Redo();

private:
    std::array<MarkerPair, kEntries> m_entries{};
    unsigned m_nFirst = 0;
    unsigned m_nLast = 0;
    unsigned m_nCur = 0;
};
