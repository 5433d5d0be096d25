/*
 * Tests for the DynMBlocks pool and its intrusive lists. Records are carved in 8-byte units from
 * blocks of 65536 units. Reset keeps the block chain and hands the same addresses out again,
 * zeroed. Each record starts with a DMB_Rec, which links it into a circular primary list with a
 * bare head. A DMB_Link pair placed later in the record links it into a secondary list. Secondary
 * links point at record starts, and the pair's offset within the record is checked against a
 * limit.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shell/MyException.h"
#include "storage/DynMBlocks.h"

namespace {

// The DMB_Rec comes first because the lists below treat its address as the record's. The late pair
// sits at offset 104, where secondary pairs are refused.
struct Rec {
    DMB_Rec head;
    DWORD dwValue;
    DMB_Link second;   // offset 32
    char pad[56];
    DMB_Link late;     // offset 104: outside the allowed range
};
static_assert(offsetof(Rec, late) == 104);

// Byte view of a pointer, for comparing addresses against block ranges and for stepping to
// offsets.
char* Addr(void* p) { return static_cast<char*>(p); }

}  // namespace

// The 65536 one-unit allocations fill the first block exactly. Each block reserves 65537 units of
// 8 bytes, so 524296 bytes. The 65537th allocation opens a second block that lies outside the
// first block's 524288 bytes.
TEST(DynMBlocks, OneBlockHoldsExactly65536UnitsThenMovesOn) {
    DynMBlocks pool;
    char* pFirst = Addr(pool.Alloc(1, "R"));
    for (int i = 1; i < 65536; ++i) pool.Alloc(1, "R");
    EXPECT_EQ(pool.GetReservedBytes(), (65536u + 1) * 8);
    char* pNext = Addr(pool.Alloc(1, "R"));
    EXPECT_EQ(pool.GetReservedBytes(), 2 * (65536u + 1) * 8);
    EXPECT_FALSE(pNext >= pFirst && pNext < pFirst + 65536 * 8);
}

// 65530 + 13 = 65543 units do not fit in one block, so the record starts a new block. The unused
// 6-unit tail still counts as used: (65536 + 13) * 8 = 524392 bytes.
TEST(DynMBlocks, RecordThatDoesNotFitLeavesTheTailEmpty) {
    DynMBlocks pool;
    char* pFirst = Addr(pool.Alloc(65530, "Big"));
    char* pRec = Addr(pool.Alloc(13, "R"));
    EXPECT_FALSE(pRec >= pFirst && pRec < pFirst + 65536 * 8);
    EXPECT_EQ(pool.GetUsedBytes(), (65536u + 13) * 8);
}

TEST(DynMBlocks, ResetReusesTheFirstAddressZeroed) {
    DynMBlocks pool;
    auto* p1 = static_cast<Rec*>(pool.Alloc(14, "R"));
    p1->dwValue = 0xDEADBEEF;
    // 70000 two-unit allocations are 140000 units, enough to fill more than one block after the
    // first record.
    for (int i = 0; i < 70000; ++i) pool.Alloc(2, "R");
    const std::size_t nReserved = pool.GetReservedBytes();
    pool.Reset();
    auto* p2 = pool.New<Rec>("Again");
    EXPECT_EQ(p2, p1);
    EXPECT_EQ(p2->dwValue, 0u);
    EXPECT_STREQ(p2->head.pszTag, "Again");
    // Walking past the first block again reuses the chain instead of growing it.
    for (int i = 0; i < 70000; ++i) pool.Alloc(2, "R");
    EXPECT_EQ(pool.GetReservedBytes(), nReserved);
}

// A bare DMB_Rec head forms a circular list with itself, so IsHead ends a walk in either
// direction.
TEST(DynMBlocks, PrimaryListInsertAppendPrependAndUnlink) {
    DynMBlocks pool;
    DMB_Rec head;
    DynMBlocks::InitHead(&head);
    EXPECT_TRUE(DynMBlocks::IsHead(&head));
    EXPECT_TRUE(DynMBlocks::IsEmpty(&head));
    auto* a = pool.New<Rec>("A");
    DynMBlocks::InsertAfter(&head, &a->head);
    EXPECT_EQ(head.pNext, &a->head);
    EXPECT_EQ(head.pPrev, &a->head);
    EXPECT_EQ(a->head.pNext, &head);
    EXPECT_EQ(a->head.pPrev, &head);
    auto* b = pool.New<Rec>("B");
    auto* c = pool.New<Rec>("C");
    DynMBlocks::InsertAfter(head.pPrev, &b->head);  // append
    DynMBlocks::InsertAfter(&head, &c->head);       // prepend
    std::string order;
    for (DMB_Rec* p = head.pNext; !DynMBlocks::IsHead(p); p = p->pNext) order += p->pszTag;
    EXPECT_EQ(order, "CAB");
    DynMBlocks::Unlink(&a->head);
    order.clear();
    for (DMB_Rec* p = head.pPrev; !DynMBlocks::IsHead(p); p = p->pPrev) order += p->pszTag;
    EXPECT_EQ(order, "BC");
}

// Secondary pairs point at whole records (Rec*), not at the pairs. The head is the second pair of
// a record-shaped local, so moving r2 and r0 there leaves the primary links untouched.
TEST(DynMBlocks, SecondaryPairsLinkRecordStartsIndependently) {
    DynMBlocks pool;
    Rec queue{};  // a record-shaped head for the secondary list
    queue.second.pNext = queue.second.pPrev = &queue;
    DMB_Rec primary;
    DynMBlocks::InitHead(&primary);
    Rec* r[3];
    for (auto*& p : r) {
        p = pool.New<Rec>("R");
        DynMBlocks::InsertAfter(primary.pPrev, &p->head);
    }
    // Secondary order r2, r0 while the primary order stays r0, r1, r2.
    DynMBlocks::InsertAfter(queue.second.pPrev, r[2], &r[2]->second);
    DynMBlocks::InsertAfter(queue.second.pPrev, r[0], &r[0]->second);
    EXPECT_EQ(queue.second.pNext, r[2]);
    EXPECT_EQ(r[2]->second.pNext, r[0]);
    EXPECT_EQ(r[0]->second.pNext, &queue);
    EXPECT_EQ(queue.second.pPrev, r[0]);
    DynMBlocks::RemoveFromList(r[2], &r[2]->second);
    EXPECT_EQ(queue.second.pNext, r[0]);
    EXPECT_EQ(r[0]->second.pPrev, &queue);
    EXPECT_EQ(primary.pNext, &r[0]->head);
    EXPECT_EQ(r[0]->head.pNext, &r[1]->head);
}

// Only a's pair at offset 96 changes, so InsertAfter uses the pair's offset within b for the
// previous record too. A refusal throws CMyException whose text names the call.
TEST(DynMBlocks, SecondaryPairMustLieInTheFirst104Bytes) {
    DynMBlocks pool;
    auto* a = pool.New<Rec>("A");
    auto* b = pool.New<Rec>("B");
    // The last aligned pair inside the limit (offset 96) is accepted.
    auto* pAt96 = reinterpret_cast<DMB_Link*>(Addr(b) + 96);
    auto* pHeadPair = reinterpret_cast<DMB_Link*>(Addr(a) + 96);
    pHeadPair->pNext = pHeadPair->pPrev = a;
    EXPECT_NO_THROW(DynMBlocks::InsertAfter(a, b, pAt96));
    EXPECT_EQ(pHeadPair->pNext, b);
    try {
        DynMBlocks::InsertAfter(a, b, &b->late);
        FAIL() << "offset 104 accepted";
    } catch (const CMyException& e) {
        EXPECT_EQ(e.Text(), "Internal error: DynMBlocks::InsertAfter-1");
    }
    try {
        DynMBlocks::RemoveFromList(b, &b->late);
        FAIL() << "offset 104 accepted";
    } catch (const CMyException& e) {
        EXPECT_EQ(e.Text(), "Internal error: DynMBlocks::RemoveFromList-1");
    }
}
