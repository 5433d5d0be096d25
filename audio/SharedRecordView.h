// The shared record seen as outside input. The driver (another process)
// writes it, so every offset it holds is checked before it is followed, and
// every field is read and written through a copy, never through a pointer
// into the mapping that could be misaligned or change under a check.
//
// Not thread-safe: callers hold the shared-memory semaphore around every
// call, except CopyData on a block that is still linked (the driver never
// reuses a linked block).
#pragma once

#include <cstring>

#include "contract/CBH.h"
#include "contract/SharedRecord.h"
#include "platform/base/WinTypes.h"

class CSharedRecordView {
public:
    CSharedRecordView() = default;
    CSharedRecordView(BYTE* pBase, DWORD cbSize) : m_pBase(pBase), m_cbSize(cbSize) {}

    bool IsMapped() const { return m_pBase != nullptr && m_cbSize >= kBlockAreaStart; }
    DWORD Size() const { return m_cbSize; }

    // A 32-bit field at an offset that the caller knows to lie inside the
    // mapping (a field of the record, or of a block that passed CheckPlace).
    DWORD Field(DWORD off) const {
        DWORD v = 0;
        std::memcpy(&v, m_pBase + off, sizeof v);
        return v;
    }
    void SetField(DWORD off, DWORD v) { std::memcpy(m_pBase + off, &v, sizeof v); }
    WORD Field16(DWORD off) const {
        WORD v = 0;
        std::memcpy(&v, m_pBase + off, sizeof v);
        return v;
    }
    void SetField16(DWORD off, WORD v) { std::memcpy(m_pBase + off, &v, sizeof v); }

    // The oldest block, or kListHead when the list is empty (the head holds
    // 0 when it was never used).
    DWORD First() const {
        const DWORD o = Field(kListHead);
        return o == 0 ? kListHead : o;
    }

    // The most blocks that can be linked at once: every block is at least
    // its 64-byte record. A walk that takes more has met a loop.
    DWORD MaxBlocks() const { return (m_cbSize - kBlockAreaStart) / sizeof(CBH); }

    // nullptr when the block at o, with its record and dwDataLength bytes,
    // lies inside the block area; otherwise what is wrong.
    const char* CheckPlace(DWORD o, DWORD dwDataLength) const;
    // nullptr when o is the first block and its links agree with its
    // neighbours': its P is the head, its N is the head (then the head's P
    // is o) or another block whose P is o and that does not overlap it.
    const char* CheckLinks(DWORD o) const;

    // Copies the record of a placed block.
    void CopyRecord(DWORD o, CBH* pCbh) const { std::memcpy(pCbh, m_pBase + o, sizeof(CBH)); }
    // Copies dwLength sound bytes of a placed block to pDst.
    void CopyData(DWORD o, void* pDst, DWORD dwLength) const {
        std::memcpy(pDst, m_pBase + o + sizeof(CBH), dwLength);
    }
    // Takes the first block (checked with CheckLinks) out of the list.
    void Unlink(DWORD o);
    // Forgets every block: the list is empty and the driver may reuse the
    // whole area. For a list that can no longer be walked.
    void ClearList();

private:
    BYTE* m_pBase = nullptr;
    DWORD m_cbSize = 0;
};

// nullptr when the work file can take the event: a known type with known
// flags, a plain PCM format (8 or 16 bits, 1 to 32 channels, 1,000 to
// 384,000 frames a second, block align and byte rate that follow from them,
// nothing in the extra bytes) and whole frames of sound; otherwise what is
// wrong. Only events of a stream kind (input or output) carry a format.
const char* CheckEvent(const CBH& cbh);
