/*
 * Turns a level summary into one peak per column and tracks which column ranges need repainting.
 * SetState, SetWidth and TakeLevels feed in the length, position, width and levels; a new span,
 * width, summary or summary generation rebuilds every column through Relayout, while smaller
 * changes recompute only the affected columns. Changes add ranges to m_dirty through MarkDirty,
 * and TakeDirty hands them out merged. The mouse handlers share m_bPressed, m_bDragging and
 * m_nDragColumn, which MarkerColumn reads, so a Snapshot before and DirtyMoved after each change
 * repaint a dragged marker.
 */
#include "ui/Overview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void COverview::SetState(const State& state) {
    const Marks before = Snapshot();
    const int nSoundBefore = SoundColumns();
    m_state = state;
    double dSpan = std::max(state.dLength, 0.0);
    // A length of 70 s doubles 30 to 60 to a 120 s span; at 130 s it becomes 240.
    if (state.bRecording) {
        // Doubling steps: the scale changes seldom, so new blocks change only
        // the newest columns.
        dSpan = kRecordingSpan;
        while (dSpan < state.dLength) dSpan *= 2;
    }
    // A new span moves every column's time, so all columns are rebuilt and repainted, and the
    // return skips the partial update below.
    if (dSpan != m_dSpan) {
        m_dSpan = dSpan;
        Relayout();
        return;
    }
    const int nSoundAfter = SoundColumns();
    if (nSoundAfter != nSoundBefore) {
        // Columns that hold sound now, or no longer: their background changes.
        const int nFirst = std::max(0, std::min(nSoundBefore, nSoundAfter) - 1);
        const int nEnd = std::max(nSoundBefore, nSoundAfter);
        ComputeColumns(nFirst, nEnd);
        MarkDirty(nFirst, nEnd);
    }
    DirtyMoved(before);
}

void COverview::SetWidth(int nColumns, int nMarkRadius) {
    nColumns = std::max(nColumns, 0);
    if (nColumns == m_nColumns && nMarkRadius == m_nMarkRadius) return;
    m_nColumns = nColumns;
    m_nMarkRadius = std::max(nMarkRadius, 0);
    Relayout();
}

void COverview::TakeLevels(const CLevelSummary* pSummary) {
    // Generation ~0u marks the held levels as unread, so the check below cannot skip reading the
    // new summary.
    if (pSummary != m_pSummary) {
        m_pSummary = pSummary;
        m_nGeneration = ~0u;
        m_levels.clear();
        if (pSummary == nullptr) {
            Relayout();
            return;
        }
    }
    // Nothing new when the revision is the one already read and a generation is known.
    if (pSummary == nullptr || (pSummary->Revision() == m_nRevision && m_nGeneration != ~0u)) return;
    m_nRevision = pSummary->Revision();
    // The last level held may have grown since: it is read again.
    CLevelSummary::Copy copy = pSummary->Read(m_nGeneration, m_levels.empty() ? 0 : m_levels.size() - 1);
    // A new generation replaces all levels and their seconds per level, so every column is
    // recomputed.
    if (copy.nGeneration != m_nGeneration) {
        m_nGeneration = copy.nGeneration;
        m_dSecondsPerLevel = copy.dSecondsPerLevel;
        m_levels = std::move(copy.levels);
        Relayout();
        return;
    }
    m_levels.resize(copy.nFrom);
    m_levels.insert(m_levels.end(), copy.levels.begin(), copy.levels.end());
    if (m_nColumns == 0 || m_dSpan <= 0) return;
    // Recomputes only the columns from the first changed level to the last level held; ColumnOf
    // gives -1 when there is no sound, and then nothing is computed.
    const int nFirst = ColumnOf(static_cast<double>(copy.nFrom) * m_dSecondsPerLevel);
    const int nEnd = ColumnOf(static_cast<double>(m_levels.size()) * m_dSecondsPerLevel) + 1;
    if (nFirst >= 0) ComputeColumns(nFirst, nEnd);
}

void COverview::Relayout() {
    m_columns.assign(static_cast<std::size_t>(m_nColumns), 0);
    ComputeColumns(0, m_nColumns);
    m_dirty.clear();
    MarkDirty(0, m_nColumns);
}

void COverview::ComputeColumns(int nFirst, int nEnd) {
    nFirst = std::max(nFirst, 0);
    nEnd = std::min(nEnd, m_nColumns);
    if (nFirst >= nEnd) return;
    // Column c covers c * dPerColumn up to the next column's start, cut at the length. With a 20 s
    // span, 40 columns and 0.25 s per level, column 3 covers 1.5 to 2.0 s and takes the highest of
    // levels 6 and 7.
    const double dPerColumn = m_dSpan / m_nColumns;
    const double dLength = std::max(m_state.dLength, 0.0);
    int nChangedFirst = nEnd;
    int nChangedEnd = nFirst;
    for (int c = nFirst; c < nEnd; ++c) {
        const double t0 = c * dPerColumn;
        const double t1 = std::min((c + 1) * dPerColumn, dLength);
        std::uint16_t peak = 0;
        if (t0 < dLength && !m_levels.empty()) {
            const auto i0 = static_cast<std::size_t>(t0 / m_dSecondsPerLevel);
            const auto i1 = std::max(i0 + 1, static_cast<std::size_t>(std::ceil(t1 / m_dSecondsPerLevel)));
            for (std::size_t i = i0; i < std::min(i1, m_levels.size()); ++i) peak = std::max(peak, m_levels[i]);
        }
        // Only columns whose peak changed are marked, as one range from the first to the last
        // change.
        if (m_columns[static_cast<std::size_t>(c)] != peak) {
            m_columns[static_cast<std::size_t>(c)] = peak;
            nChangedFirst = std::min(nChangedFirst, c);
            nChangedEnd = c + 1;
        }
    }
    if (nChangedFirst < nChangedEnd) MarkDirty(nChangedFirst, nChangedEnd);
}

int COverview::SoundColumns() const {
    if (m_nColumns == 0 || m_dSpan <= 0 || m_state.dLength <= 0) return 0;
    // Rounds up so a partly filled column counts: 45 s of a 60 s span over 100 columns gives 75.
    return std::min(m_nColumns, static_cast<int>(std::ceil(m_state.dLength / m_dSpan * m_nColumns)));
}

int COverview::ColumnOf(double dSeconds) const {
    if (SoundColumns() == 0) return -1;
    const double dColumn = std::floor(dSeconds / m_dSpan * m_nColumns);
    return static_cast<int>(std::clamp(dColumn, 0.0, static_cast<double>(m_nColumns - 1)));
}

double COverview::SecondsAt(int nColumn) const {
    if (SoundColumns() == 0) return 0;
    const int c = std::clamp(nColumn, 0, m_nColumns - 1);
    // Column 3 of 40 over a 20 s span stands for 1.75 s; the result never exceeds the length.
    return std::clamp((c + 0.5) * m_dSpan / m_nColumns, 0.0, m_state.dLength);
}

int COverview::PositionColumn() const {
    return ColumnOf(m_state.bRecording ? m_state.dLength : m_state.dPosition);
}

int COverview::MarkerColumn(CMarkers::Mark mark) const {
    // The dragged marker follows the mouse even while markers are hidden; the left button drags
    // the left marker, the right button the right one.
    if (m_bDragging && (mark == CMarkers::LEFT) == (m_button == Button::Left)) {
        return std::clamp(m_nDragColumn, 0, std::max(m_nColumns - 1, 0));
    }
    if (!m_state.bMarkersShown) return -1;
    const double dMark = mark == CMarkers::LEFT ? m_state.dLeft : m_state.dRight;
    return ColumnOf(std::min(dMark, m_state.dLength));
}

COverview::Marks COverview::Snapshot() const {
    return Marks{PositionColumn(), MarkerColumn(CMarkers::LEFT), MarkerColumn(CMarkers::RIGHT)};
}

void COverview::DirtyMoved(const Marks& before) {
    const Marks after = Snapshot();
    if (before.nPosition != after.nPosition) {
        MarkAround(before.nPosition, m_nMarkRadius);
        MarkAround(after.nPosition, m_nMarkRadius);
    }
    // The selection between the markers is shaded: a marker that moves
    // changes the columns it passed over; one that shows or hides, all.
    const std::pair<int, int> markers[] = {{before.nLeft, after.nLeft}, {before.nRight, after.nRight}};
    for (const auto& [nOld, nNew] : markers) {
        if (nOld == nNew) continue;
        // A column of -1 means hidden, and showing or hiding a marker changes the shading of every
        // column.
        if (nOld < 0 || nNew < 0) {
            MarkDirty(0, m_nColumns);
        } else {
            MarkDirty(std::min(nOld, nNew) - m_nMarkRadius, std::max(nOld, nNew) + m_nMarkRadius + 1);
        }
    }
}

void COverview::MarkAround(int nColumn, int nRadius) {
    if (nColumn >= 0) MarkDirty(nColumn - nRadius, nColumn + nRadius + 1);
}

void COverview::MarkDirty(int nFirst, int nEnd) {
    nFirst = std::max(nFirst, 0);
    nEnd = std::min(nEnd, m_nColumns);
    if (nFirst < nEnd) m_dirty.emplace_back(nFirst, nEnd);
}

std::vector<std::pair<int, int>> COverview::TakeDirty() {
    std::vector<std::pair<int, int>> ranges;
    // Sorting by start lets one pass merge ranges that overlap or touch: (5,8), (0,3), (3,4)
    // become (0,4) and (5,8).
    std::sort(m_dirty.begin(), m_dirty.end());
    for (const auto& range : m_dirty) {
        if (!ranges.empty() && range.first <= ranges.back().second) {
            ranges.back().second = std::max(ranges.back().second, range.second);
        } else {
            ranges.push_back(range);
        }
    }
    m_dirty.clear();
    return ranges;
}

void COverview::OnPress(Button button, int nColumn) {
    OnCancel();
    m_bPressed = true;
    m_button = button;
    m_nPressColumn = nColumn;
    m_nDragColumn = nColumn;
}

void COverview::OnMove(int nColumn) {
    if (!m_bPressed) return;
    const Marks before = Snapshot();
    m_nDragColumn = nColumn;
    // A drag starts only after the mouse moves more than kClickSlack columns from the press, e.g.
    // from 10 to 14, and only while marking is allowed and there is sound; once started it stays a
    // drag even if the mouse comes back.
    if (!m_bDragging && std::abs(nColumn - m_nPressColumn) > kClickSlack && m_state.bCanMark && SoundColumns() > 0) {
        m_bDragging = true;
    }
    DirtyMoved(before);
}

COverview::Command COverview::OnRelease(int nColumn) {
    if (!m_bPressed) return {};
    // Applies the release column first so a last move can still turn the press into a drag; button
    // and drag state are saved before OnCancel clears them.
    OnMove(nColumn);
    const bool bDragged = m_bDragging;
    const Button button = m_button;
    OnCancel();
    if (SoundColumns() == 0) return {};
    const double dAt = SecondsAt(nColumn);
    // A drag, or any right-button release, sets the marker of the button held; a left click seeks.
    if (bDragged || button == Button::Right) {
        if (!m_state.bCanMark) return {};
        return Command{Command::SetMark, button == Button::Left ? CMarkers::LEFT : CMarkers::RIGHT, dAt};
    }
    if (!m_state.bCanSeek) return {};
    return Command{Command::Seek, CMarkers::LEFT, dAt};
}

void COverview::OnCancel() {
    const Marks before = Snapshot();
    m_bPressed = false;
    m_bDragging = false;
    DirtyMoved(before);
}
