/*
 * Bump allocator over a chain of malloc'd blocks, each a header unit plus 65,536 eight-byte units.
 * Alloc carves from the current block and moves to the next one, creating a block only at the end
 * of the chain. Reset rewinds to the first block, so later allocations overwrite old records, and
 * the destructor frees the whole chain. The list helpers splice circular lists through the primary
 * DMB_Rec pair, or through a DMB_Link pair kept at the same offset in every record of that list.
 */
#include "storage/DynMBlocks.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "shell/MyException.h"

static_assert(sizeof(DMB_Rec) == 24, "a record head is three pointers");

const char kDmbHeadTag[] = "Head";

// A first block exists from construction on, so m_pCurrent is never null.
DynMBlocks::DynMBlocks() {
    m_pFirst = NewBlock();
    m_pCurrent = m_pFirst;
}

DynMBlocks::~DynMBlocks() {
    Block* pBlock = m_pFirst;
    while (pBlock != nullptr) {
        Block* pNext = pBlock->pNext;
        std::free(pBlock);
        pBlock = pNext;
    }
}

DynMBlocks::Block* DynMBlocks::NewBlock() {
    // One system allocation: the header unit and the units behind it.
    void* p = std::malloc(static_cast<std::size_t>(kUnitsPerBlock + 1) * kUnitSize);
    // Failure throws, so Alloc never hands out a null pointer.
    if (p == nullptr) throw std::bad_alloc();
    Block* pBlock = static_cast<Block*>(p);
    pBlock->pNext = nullptr;
    return pBlock;
}

void* DynMBlocks::Alloc(WORD nUnits, const char* pszTag) {
    // A request that does not fit the rest of the block starts the next block and leaves the tail
    // unused: with 65,530 units used, a 10-unit request goes to the start of the next block and 6
    // units are lost.
    if (m_dwUsed + nUnits > kUnitsPerBlock) {
        if (m_pCurrent->pNext == nullptr) m_pCurrent->pNext = NewBlock();
        m_pCurrent = m_pCurrent->pNext;
        m_dwUsed = 0;
        ++m_nBlocksPassed;
    }
    char* p = UnitsOf(m_pCurrent) + static_cast<std::size_t>(m_dwUsed) * kUnitSize;
    m_dwUsed += nUnits;
    // Zeroing matters after Reset, when the units still hold old records.
    std::memset(p, 0, static_cast<std::size_t>(nUnits) * kUnitSize);
    // Only a record big enough for its head has a tag; smaller raw
    // allocations are the caller's bytes.
    if (nUnits * kUnitSize >= sizeof(DMB_Rec)) reinterpret_cast<DMB_Rec*>(p)->pszTag = pszTag;
    return p;
}

void DynMBlocks::Reset() {
    m_pCurrent = m_pFirst;
    m_dwUsed = 0;
    m_nBlocksPassed = 0;
}

std::size_t DynMBlocks::GetReservedBytes() const {
    std::size_t nBlocks = 0;
    for (const Block* p = m_pFirst; p != nullptr; p = p->pNext) ++nBlocks;
    return nBlocks * (kUnitsPerBlock + 1) * kUnitSize;
}

std::size_t DynMBlocks::GetUsedBytes() const {
    // Passed blocks count as full, their unused tails included.
    return (m_nBlocksPassed * kUnitsPerBlock + m_dwUsed) * kUnitSize;
}

void DynMBlocks::InitHead(DMB_Rec* pHead) {
    // An empty list is a head that points to itself in both directions.
    pHead->pNext = pHead;
    pHead->pPrev = pHead;
    pHead->pszTag = kDmbHeadTag;
}

void DynMBlocks::InsertAfter(DMB_Rec* pPrev, DMB_Rec* pRec) {
    DMB_Rec* pNext = pPrev->pNext;
    pRec->pNext = pNext;
    pRec->pPrev = pPrev;
    pNext->pPrev = pRec;
    pPrev->pNext = pRec;
}

void DynMBlocks::Unlink(DMB_Rec* pRec) {
    pRec->pPrev->pNext = pRec->pNext;
    pRec->pNext->pPrev = pRec->pPrev;
}

DMB_Link* DynMBlocks::PairOf(void* pOther, const void* pRec, const DMB_Link* pLink) {
    // Every record of a secondary list keeps the pair at the same offset, so the pair's offset
    // within pRec locates it in pOther.
    const std::ptrdiff_t k = reinterpret_cast<const char*>(pLink) - static_cast<const char*>(pRec);
    return reinterpret_cast<DMB_Link*>(static_cast<char*>(pOther) + k);
}

// The offset of a secondary pair, or -1 when it is not a valid one.
static std::ptrdiff_t LinkOffset(const void* pRec, const DMB_Link* pLink) {
    const std::ptrdiff_t k = reinterpret_cast<const char*>(pLink) - static_cast<const char*>(pRec);
    if (k < 0 || static_cast<std::size_t>(k) >= DynMBlocks::kMaxLinkOffset) return -1;
    return k;
}

void DynMBlocks::InsertAfter(void* pPrev, void* pRec, DMB_Link* pLink) {
    if (LinkOffset(pRec, pLink) < 0) ThrowInternalError("DynMBlocks", "InsertAfter-1");
    DMB_Link* pPrevPair = PairOf(pPrev, pRec, pLink);
    void* pNext = pPrevPair->pNext;
    pLink->pNext = pNext;
    pLink->pPrev = pPrev;
    // The neighbours' pairs are reached through the same offset; pNext was read before
    // pPrevPair->pNext is overwritten.
    PairOf(pNext, pRec, pLink)->pPrev = pRec;
    pPrevPair->pNext = pRec;
}

void DynMBlocks::RemoveFromList(void* pRec, DMB_Link* pLink) {
    if (LinkOffset(pRec, pLink) < 0) ThrowInternalError("DynMBlocks", "RemoveFromList-1");
    PairOf(pLink->pPrev, pRec, pLink)->pNext = pLink->pNext;
    PairOf(pLink->pNext, pRec, pLink)->pPrev = pLink->pPrev;
}
