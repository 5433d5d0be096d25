/*
 * Allocate places each block right after the newest extent, or wraps to the area's start, and
 * accepts a spot only when IsFree finds it overlaps no extent in use; Push appends the extent to
 * the fixed ring, and ReleaseBefore later drops extents from the ring's oldest end once the
 * program has unlinked them.
 */
#include "driver/BlockRing.h"

#include "contract/CBH.h"

namespace {
constexpr DWORD kAlign = 8;
}

// The start is rounded up to 8, so 0x70 stays 0x70 and 0x71 becomes 0x78.
CBlockRing::CBlockRing(DWORD dwAreaStart, DWORD dwAreaEnd)
    : m_dwAreaStart((dwAreaStart + kAlign - 1) / kAlign * kAlign),
      m_dwAreaEnd(dwAreaEnd),
      m_dwNext(m_dwAreaStart),
      // The smallest block is a bare record, so this many always suffice.
      m_extents((dwAreaEnd > m_dwAreaStart ? (dwAreaEnd - m_dwAreaStart) / sizeof(CBH) : 0) + 1) {}

void CBlockRing::Reset() {
    m_nFirst = 0;
    m_nCount = 0;
    m_dwNext = m_dwAreaStart;
}

bool CBlockRing::IsFree(DWORD dwOffset, DWORD nBytes) const {
    // Comparing nBytes with the room left avoids the overflow that dwOffset + nBytes could cause.
    if (dwOffset < m_dwAreaStart || dwOffset > m_dwAreaEnd || nBytes > m_dwAreaEnd - dwOffset) return false;
    for (std::size_t i = 0; i < m_nCount; ++i) {
        const Extent& e = m_extents[(m_nFirst + i) % m_extents.size()];
        // Extents are half-open, so a block that ends exactly where another starts does not
        // overlap it.
        if (dwOffset < e.dwOffset + e.nBytes && e.dwOffset < dwOffset + nBytes) return false;
    }
    return true;
}

void CBlockRing::Push(DWORD dwOffset, DWORD nBytes) {
    m_extents[(m_nFirst + m_nCount) % m_extents.size()] = {dwOffset, nBytes};
    ++m_nCount;
    m_dwNext = dwOffset + nBytes;
}

DWORD CBlockRing::Allocate(DWORD nBytes) {
    if (nBytes == 0 || nBytes > m_dwAreaEnd - m_dwAreaStart || m_nCount == m_extents.size()) return 0;
    nBytes = (nBytes + kAlign - 1) / kAlign * kAlign;
    // With nothing in use the ring restarts at the area's start rather than after the last freed
    // block.
    if (m_nCount == 0) m_dwNext = m_dwAreaStart;
    // First after the newest extent, then wrapped to the start, so room before the newest extent
    // is found only by wrapping.
    for (DWORD dwOffset : {m_dwNext, m_dwAreaStart}) {
        if (IsFree(dwOffset, nBytes)) {
            Push(dwOffset, nBytes);
            return dwOffset;
        }
    }
    return 0;
}

bool CBlockRing::Adopt(DWORD dwOffset, DWORD nBytes) {
    nBytes = (nBytes + kAlign - 1) / kAlign * kAlign;
    if (m_nCount == m_extents.size() || !IsFree(dwOffset, nBytes)) return false;
    Push(dwOffset, nBytes);
    return true;
}

std::size_t CBlockRing::ReleaseBefore(DWORD dwOldestLinked) {
    std::size_t nFree = m_nCount;  // an empty list frees everything
    if (dwOldestLinked != 0) {
        nFree = 0;
        while (nFree < m_nCount && m_extents[(m_nFirst + nFree) % m_extents.size()].dwOffset != dwOldestLinked) ++nFree;
        if (nFree == m_nCount) return 0;  // not ours: keep everything
    }
    m_nFirst = (m_nFirst + nFree) % m_extents.size();
    m_nCount -= nFree;
    return nFree;
}
