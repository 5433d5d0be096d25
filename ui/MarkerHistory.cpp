/*
 * Moves three indices over a fixed ring. Push advances nCur and nLast together, dragging nFirst
 * along when the ring wraps onto it; Undo and Redo only step nCur between those bounds.
 */
#include "ui/MarkerHistory.h"

#include <cstring>

bool operator==(const MarkerPair& a, const MarkerPair& b) {
    // All 16 bytes: -0.0 and 0.0 differ, as a stored pair would.
    return std::memcmp(&a, &b, sizeof(MarkerPair)) == 0;
}

void CMarkerHistory::Reset() {
    m_nFirst = 0;
    m_nLast = 0;
    m_nCur = 0;
}

void CMarkerHistory::Push(const MarkerPair& current, const MarkerPair& next) {
    if (m_nFirst == m_nLast) m_entries[0] = current;
    if (next == current) return;
    m_nCur = (m_nCur + 1) % kEntries;
    m_nLast = m_nCur;
    // A full ring overwrites the oldest pair.
    if (m_nCur == m_nFirst) m_nFirst = (m_nFirst + 1) % kEntries;
    m_entries[m_nCur] = next;
}

MarkerPair CMarkerHistory::Undo() {
    // Adding kEntries avoids unsigned underflow: nCur 0 steps back to 999.
    if (CanUndo()) m_nCur = (m_nCur + kEntries - 1) % kEntries;
    return m_entries[m_nCur];
}

MarkerPair CMarkerHistory::Redo() {
    if (CanRedo()) m_nCur = (m_nCur + 1) % kEntries;
    return m_entries[m_nCur];
}
