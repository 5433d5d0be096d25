// The pool and list kit under the work file's bookkeeping. A recording makes
// very many small records (streams, buffers, pieces, fragments) that all die
// together when the next recording starts, so they are bump-allocated from
// 512 KiB blocks, never freed one by one, and the blocks are rewound and
// reused by Reset. The records sit in intrusive circular lists whose sentinel
// head carries the tag "Head"; a record may also sit in further lists through
// secondary link pairs. Not thread-safe: the work file calls it under its
// lock or from the thread that owns the recording.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

// The start of every record and every list head: the primary link pair and
// the tag naming the record's kind.
struct DMB_Rec {
    DMB_Rec* pNext;
    DMB_Rec* pPrev;
    const char* pszTag;
};

// A secondary link pair. Unlike the primary pair it holds the addresses of
// the records themselves, not of their link pairs.
struct DMB_Link {
    void* pNext;
    void* pPrev;
};

// The tag of every list head. Heads are told apart by the tag's address,
// so there is exactly one such text in the program.
extern const char kDmbHeadTag[];

class DynMBlocks {
public:
    static constexpr DWORD kUnitSize = 8;
    static constexpr DWORD kUnitsPerBlock = 65536;
    // Secondary link pairs must lie within this many bytes of a record's start.
    static constexpr std::size_t kMaxLinkOffset = 104;

    DynMBlocks();
    ~DynMBlocks();
    DynMBlocks(const DynMBlocks&) = delete;
    DynMBlocks& operator=(const DynMBlocks&) = delete;

    // A zeroed record of nUnits 8-byte units (1 ... 65,535) with its tag set
    // (when it has room for a DMB_Rec).
    void* Alloc(WORD nUnits, const char* pszTag);
    // A zeroed record of type T: T must begin with DMB_Rec.
    template <class T>
    T* New(const char* pszTag) {
        static_assert(sizeof(T) <= (kUnitsPerBlock - 1) * kUnitSize);
        return static_cast<T*>(Alloc(static_cast<WORD>((sizeof(T) + kUnitSize - 1) / kUnitSize), pszTag));
    }

    // Every record handed out so far is dead; the blocks are kept for reuse.
    void Reset();

    // Bytes of system memory that the pool holds.
    std::size_t GetReservedBytes() const;
    // Bytes handed out since the last Reset, including block tails left empty.
    std::size_t GetUsedBytes() const;

    static void InitHead(DMB_Rec* pHead);
    static bool IsHead(const DMB_Rec* pRec) { return pRec->pszTag == kDmbHeadTag; }
    static bool IsEmpty(const DMB_Rec* pHead) { return pHead->pNext == pHead; }
    // Inserts pRec into the primary list right after pPrev (which may be the
    // head: InsertAfter(head->pPrev, r) appends, InsertAfter(head, r) prepends).
    static void InsertAfter(DMB_Rec* pPrev, DMB_Rec* pRec);
    // Removes pRec from its primary list; its own links are left as they were.
    static void Unlink(DMB_Rec* pRec);

    // The same for the list of the link pair at pLink inside pRec; pPrev's
    // pair sits at the same offset. Raises "DynMBlocks::InsertAfter-1" or
    // "DynMBlocks::RemoveFromList-1" when the pair lies outside the record's
    // first 104 bytes.
    static void InsertAfter(void* pPrev, void* pRec, DMB_Link* pLink);
    static void RemoveFromList(void* pRec, DMB_Link* pLink);
    // The pair at the same offset as pLink has in pRec, inside pOther.
    static DMB_Link* PairOf(void* pOther, const void* pRec, const DMB_Link* pLink);

private:
    struct Block {
        Block* pNext;
        // followed by kUnitsPerBlock units
    };
    static Block* NewBlock();
    char* UnitsOf(Block* pBlock) { return reinterpret_cast<char*>(pBlock) + kUnitSize; }

    Block* m_pFirst = nullptr;
    Block* m_pCurrent = nullptr;
    DWORD m_dwUsed = 0;
    std::size_t m_nBlocksPassed = 0;  // full blocks before the current one
};
