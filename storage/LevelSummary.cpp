/*
 * Keeps one 16-bit peak level per stretch of m_dSecondsPerLevel seconds, under one mutex shared by
 * one writer and any readers. Extend raises the stretches up to the new end, first halving the
 * resolution through Coarsen while more than kMaxLevels would be needed. The generation changes
 * when indexes change meaning and the revision when content changes, so Read can hand a reader
 * only its new levels.
 */
#include "storage/LevelSummary.h"

#include <algorithm>
#include <cmath>

void CLevelSummary::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_levels.clear();
    m_levels.shrink_to_fit();
    m_dSecondsPerLevel = kFinestSeconds;
    m_dEndSeconds = 0;
    ++m_nGeneration;
    ++m_nRevision;
}

void CLevelSummary::Extend(double dEndSeconds, std::uint32_t dwLevel) {
    if (!std::isfinite(dEndSeconds)) return;
    const auto level = static_cast<std::uint16_t>(std::min<std::uint32_t>(dwLevel, 0xFFFF));
    std::lock_guard<std::mutex> lock(m_lock);
    if (dEndSeconds <= m_dEndSeconds) {
        if (!m_levels.empty() && m_levels.back() < level) {
            m_levels.back() = level;
            ++m_nRevision;
        }
        return;
    }
    const auto stretches = [this](double dSeconds) {
        // The number of stretches that cover dSeconds; the small tolerance keeps a quotient such
        // as 3.0000000000000004 at 3 rather than 4.
        return static_cast<std::size_t>(std::ceil(dSeconds / m_dSecondsPerLevel - 1e-9));
    };
    while (stretches(dEndSeconds) > kMaxLevels) Coarsen();
    // The stretch that holds the old end takes the new level too: the
    // sound since then began inside it.
    const std::size_t nFirst =
        std::min(m_levels.size(), static_cast<std::size_t>(m_dEndSeconds / m_dSecondsPerLevel + 1e-9));
    const std::size_t nEnd = std::max<std::size_t>(stretches(dEndSeconds), 1);
    if (m_levels.size() < nEnd) m_levels.resize(nEnd, 0);
    // Example at 0.01 s: old end 0.025 s, new end 0.05 s gives nFirst 2 and nEnd 5, so stretches 2
    // to 4 keep the higher of their level and this one.
    for (std::size_t i = nFirst; i < nEnd; ++i) m_levels[i] = std::max(m_levels[i], level);
    m_dEndSeconds = dEndSeconds;
    ++m_nRevision;
}

void CLevelSummary::Coarsen() {
    // Pairs fold in place: 5 levels become 3 (0 with 1, 2 with 3, 4 with 0), and index i is
    // written only after 2i and 2i+1 are read.
    const std::size_t nHalf = (m_levels.size() + 1) / 2;
    for (std::size_t i = 0; i < nHalf; ++i) {
        const std::uint16_t second = 2 * i + 1 < m_levels.size() ? m_levels[2 * i + 1] : 0;
        m_levels[i] = std::max(m_levels[2 * i], second);
    }
    m_levels.resize(nHalf);
    m_dSecondsPerLevel *= 2;
    ++m_nGeneration;
}

CLevelSummary::Copy CLevelSummary::Read(unsigned nGeneration, std::size_t nFrom) const {
    std::lock_guard<std::mutex> lock(m_lock);
    Copy copy;
    copy.nGeneration = m_nGeneration;
    copy.dSecondsPerLevel = m_dSecondsPerLevel;
    copy.dEndSeconds = m_dEndSeconds;
    copy.nFrom = nGeneration == m_nGeneration ? std::min(nFrom, m_levels.size()) : 0;
    copy.levels.assign(m_levels.begin() + static_cast<std::ptrdiff_t>(copy.nFrom), m_levels.end());
    return copy;
}

unsigned CLevelSummary::Revision() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nRevision;
}
