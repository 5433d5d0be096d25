// Where the driver puts blocks in the shared record's block area: a ring of
// extents in the order they were handed out. The program unlinks blocks
// oldest first, so every extent older than the oldest block still linked is
// free again; an extent is never handed out while it may still be linked.
// The table of extents is allocated once, so allocating costs no memory.
//
// Not thread-safe: the channel calls it only while holding its own lock.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/WinTypes.h"

class CBlockRing {
public:
    // The area is [dwAreaStart, dwAreaEnd); offsets are from the mapping's start.
    CBlockRing(DWORD dwAreaStart, DWORD dwAreaEnd);

    // Forgets every extent.
    void Reset();
    // The offset of nBytes (rounded up to 8) that overlap no extent in use,
    // or 0 when the area has no such room right now.
    DWORD Allocate(DWORD nBytes);
    // Records an extent already in use (a block found linked at start-up);
    // false when it does not fit in the area or the table is full.
    bool Adopt(DWORD dwOffset, DWORD nBytes);
    // The oldest linked block is at dwOldestLinked (0 when the list is
    // empty): frees every extent handed out before it. An offset that is no
    // extent's frees nothing. Returns the number of extents freed.
    std::size_t ReleaseBefore(DWORD dwOldestLinked);

    std::size_t InUse() const { return m_nCount; }
    DWORD AreaStart() const { return m_dwAreaStart; }
    DWORD AreaEnd() const { return m_dwAreaEnd; }

private:
    struct Extent {
        DWORD dwOffset;
        DWORD nBytes;
    };
    bool IsFree(DWORD dwOffset, DWORD nBytes) const;
    void Push(DWORD dwOffset, DWORD nBytes);

    DWORD m_dwAreaStart;
    DWORD m_dwAreaEnd;
    DWORD m_dwNext;  // where the next block goes when there is room
    std::vector<Extent> m_extents;  // a ring of m_nCount extents from m_nFirst
    std::size_t m_nFirst = 0;
    std::size_t m_nCount = 0;
};
