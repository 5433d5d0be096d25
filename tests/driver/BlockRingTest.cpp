// The block area's allocation: nothing handed out twice while it may be
// linked, space back in list order, and nothing back for a stranger.
#include <gtest/gtest.h>

#include "driver/BlockRing.h"

namespace {

TEST(BlockRingTest, HandsOutInOrderAndWrapsOnlyOverFreedSpace) {
    CBlockRing ring(0x70, 0x70 + 1000);
    const DWORD a = ring.Allocate(300);
    const DWORD b = ring.Allocate(300);
    const DWORD c = ring.Allocate(300);
    EXPECT_EQ(a, 0x70u);
    EXPECT_EQ(b, a + 304);  // rounded to 8
    EXPECT_EQ(c, b + 304);
    EXPECT_EQ(ring.Allocate(300), 0u) << "full: the area must not be overrun";
    // The program took a; b is now the oldest linked block.
    EXPECT_EQ(ring.ReleaseBefore(b), 1u);
    EXPECT_EQ(ring.Allocate(300), a) << "wraps into a's space";
    EXPECT_EQ(ring.Allocate(8), 0u) << "no room before b, none after c";
    EXPECT_EQ(ring.ReleaseBefore(0), 3u) << "an empty list frees everything";
    EXPECT_EQ(ring.Allocate(100), 0x70u);
}

TEST(BlockRingTest, AnOffsetThatIsNoBlockOfOursFreesNothing) {
    CBlockRing ring(0x70, 0x70 + 1000);
    const DWORD a = ring.Allocate(200);
    ring.Allocate(200);
    EXPECT_EQ(ring.ReleaseBefore(a + 8), 0u);
    EXPECT_EQ(ring.InUse(), 2u);
}

TEST(BlockRingTest, AdoptedBlocksAreNeverHandedOut) {
    CBlockRing ring(0x70, 0x70 + 1000);
    ASSERT_TRUE(ring.Adopt(0x70 + 400, 200));
    EXPECT_FALSE(ring.Adopt(0x70 + 500, 8)) << "overlaps the first";
    EXPECT_FALSE(ring.Adopt(0x70 + 990, 64)) << "beyond the area";
    // After the adopted block there are 400 bytes; a 500-byte block fits
    // nowhere, a 300-byte one right after it.
    EXPECT_EQ(ring.Allocate(500), 0u);
    EXPECT_EQ(ring.Allocate(300), 0x70u + 600);
    EXPECT_EQ(ring.Allocate(300), 0x70u);
}

}  // namespace
