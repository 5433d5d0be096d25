/*
 * Tests CIntermReusFile, a temporary file that stores records in blocks of kBlockSize. Each write
 * returns a place that packs a block number and an offset. A record that does not fit in the
 * current block starts the next one, and freed blocks are used again before new ones are made.
 * Blocks stay in memory until a third block needs room, and only then is one written to the file.
 * The fixture opens a fresh delete-on-close file per test, and Pattern and ReadBack compare
 * records byte for byte.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/FaultInjection.h"
#include "platform/files/FileException.h"
#include "shell/MyException.h"
#include "storage/CIntermReusFile.h"
#include "tests/support/TempDir.h"

namespace {

class CIntermReusFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_file.CreateTempFile(m_dir.Path(), "~VXi", ".tmp", TRUE), 0u); }

    static std::vector<BYTE> Pattern(DWORD dwLength, BYTE seed) {
        std::vector<BYTE> v(dwLength);
        // Byte i is seed + 7i, wrapping at 256, so records made with different seeds differ.
        for (DWORD i = 0; i < dwLength; ++i) v[i] = static_cast<BYTE>(seed + i * 7);
        return v;
    }
    std::vector<BYTE> ReadBack(ULONGLONG place, DWORD dwLength) {
        std::vector<BYTE> v(dwLength);
        m_file.ReadBlk(place, v.data(), dwLength);
        return v;
    }

    vxtest::TempDir m_dir;
    CIntermReusFile m_file;
};

using Place = std::pair<DWORD, DWORD>;  // offset, block
// Splits a place into its offset and block, so expectations read as pairs.
Place Split(ULONGLONG place) { return {CIntermReusFile::PlaceOffset(place), CIntermReusFile::PlaceBlock(place)}; }

}  // namespace

// The two records together exceed kBlockSize, so the second one is not split and starts block 1 at
// offset 0.
TEST_F(CIntermReusFileTest, RecordThatDoesNotFitGoesToTheNextBlock) {
    const auto a = Pattern(1500000, 1);
    const auto b = Pattern(600000, 2);
    EXPECT_EQ(Split(m_file.WriteBlk(a.data(), 1500000)), Place(0, 0));
    const ULONGLONG pb = m_file.WriteBlk(b.data(), 600000);
    EXPECT_EQ(Split(pb), Place(0, 1));
    EXPECT_EQ(ReadBack(pb, 600000), b);
    EXPECT_EQ(ReadBack(CIntermReusFile::MakePlace(0, 0), 1500000), a);
}

TEST_F(CIntermReusFileTest, FreedBlockIsReusedAndTheFileDoesNotGrow) {
    const auto big = Pattern(1200000, 3);
    m_file.WriteBlk(big.data(), 1200000);  // block 0
    m_file.WriteBlk(big.data(), 1200000);  // block 1
    m_file.FreeBlk(0);
    // The record reuses the freed block 0, and the count of blocks in use stays at 2.
    EXPECT_EQ(Split(m_file.WriteBlk(big.data(), 1200000)), Place(0, 0));
    EXPECT_EQ(m_file.GetBlocksInUse(), 2);
    EXPECT_EQ(m_file.GetLength64(), 0u);  // both blocks still only in the cache
}

TEST_F(CIntermReusFileTest, ThirdBlockEvictsAndReadsBackFromTheFile) {
    std::vector<std::vector<BYTE>> data;
    std::vector<ULONGLONG> places;
    for (BYTE i = 0; i < 3; ++i) {
        data.push_back(Pattern(1999999, static_cast<BYTE>(10 + i)));
        places.push_back(m_file.WriteBlk(data.back().data(), 1999999));
    }
    EXPECT_EQ(CIntermReusFile::PlaceBlock(places[2]), 2u);
    EXPECT_EQ(m_file.GetBlocksOnDisk(), 1);  // block 0 was the victim
    // Only the evicted block has reached the disk, so the file is exactly one block long.
    EXPECT_EQ(m_file.GetLength64(), static_cast<ULONGLONG>(CIntermReusFile::kBlockSize));
    // Reading in the order 0, 2, 1, 0 forces evicted blocks back from the file and checks each one
    // survives the round trip.
    for (int i : {0, 2, 1, 0}) EXPECT_EQ(ReadBack(places[i], 1999999), data[i]) << i;
}

// A record of exactly kBlockSize fits, but one byte more is refused with WriteBlk-1.
TEST_F(CIntermReusFileTest, BlockSizeLimit) {
    std::vector<BYTE> v(CIntermReusFile::kBlockSize + 1, 0x11);
    EXPECT_EQ(Split(m_file.WriteBlk(v.data(), CIntermReusFile::kBlockSize)), Place(0, 0));
    try {
        m_file.WriteBlk(v.data(), CIntermReusFile::kBlockSize + 1);
        FAIL();
    } catch (const CMyException& e) {
        EXPECT_EQ(e.Text(), "Internal error: WriteBlk-1");
    }
}

TEST_F(CIntermReusFileTest, ResetFreesEveryBlock) {
    const auto big = Pattern(1200000, 4);
    for (int i = 0; i < 3; ++i) m_file.WriteBlk(big.data(), 1200000);
    EXPECT_EQ(m_file.GetBlocksInUse(), 3);
    // Every reference is dropped, so numbering starts again at block 0, then block 1.
    m_file.ResetBlocks();
    EXPECT_EQ(m_file.GetRefCount(0), 0u);
    EXPECT_EQ(Split(m_file.WriteBlk(big.data(), 1200000)), Place(0, 0));
    EXPECT_EQ(Split(m_file.WriteBlk(big.data(), 1200000)), Place(0, 1));
}

TEST_F(CIntermReusFileTest, DiskFullOnEvictionRaisesAFileErrorAndKeepsTheData) {
    std::vector<std::vector<BYTE>> data;
    for (BYTE i = 0; i < 2; ++i) {
        data.push_back(Pattern(1500000, static_cast<BYTE>(20 + i)));
        m_file.WriteBlk(data.back().data(), 1500000);
    }
    platform::ScopedFaults faults;
    // Both slots hold unwritten blocks, so the third record needs one written out, and the
    // injected ENOSPC makes that write fail.
    platform::InjectFault("write", ENOSPC);
    const auto c = Pattern(1500000, 30);
    EXPECT_THROW(m_file.WriteBlk(c.data(), 1500000), CFileException);
    // The dirty block stays in its slot: nothing stored before is lost.
    EXPECT_EQ(ReadBack(CIntermReusFile::MakePlace(0, 0), 1500000), data[0]);
    EXPECT_EQ(ReadBack(CIntermReusFile::MakePlace(0, 1), 1500000), data[1]);
}

TEST_F(CIntermReusFileTest, ReleasedBlockIsNeitherWrittenOutNorReadBack) {
    std::vector<std::vector<BYTE>> data;
    std::vector<ULONGLONG> places;
    for (BYTE i = 0; i < 3; ++i) {
        data.push_back(Pattern(1500000, static_cast<BYTE>(40 + i)));
        places.push_back(m_file.WriteBlk(data.back().data(), 1500000));  // blocks 0, 1, 2
    }
    ASSERT_EQ(m_file.GetBlocksOnDisk(), 1);  // block 0 went out for block 2
    m_file.FreeBlk(0);
    m_file.FreeBlk(1);
    // Block 0 is reused; the slot of released block 1 gives way, not that of
    // block 2, whose record is still needed, and block 0's old contents are
    // not read: the file stays at one block.
    const auto d = Pattern(1500000, 50);
    EXPECT_EQ(Split(m_file.WriteBlk(d.data(), 1500000)), Place(0, 0));
    EXPECT_EQ(m_file.GetBlocksOnDisk(), 1);
    EXPECT_EQ(m_file.GetLength64(), static_cast<ULONGLONG>(CIntermReusFile::kBlockSize));
    EXPECT_EQ(ReadBack(places[2], 1500000), data[2]);
    EXPECT_EQ(ReadBack(CIntermReusFile::MakePlace(0, 0), 1500000), d);
}

// WouldWriteOut reports whether a record of the given length would force a block that is still
// needed out to the file.
TEST_F(CIntermReusFileTest, WouldWriteOutOnlyWhenANeededBlockMustLeaveMemory) {
    const auto big = Pattern(1500000, 60);
    m_file.WriteBlk(big.data(), 1500000);  // block 0
    EXPECT_FALSE(m_file.WouldWriteOut(500000));  // fits in block 0
    EXPECT_FALSE(m_file.WouldWriteOut(600000));  // block 1 is in a clean slot
    m_file.WriteBlk(big.data(), 1500000);  // block 1
    EXPECT_TRUE(m_file.WouldWriteOut(600000));
    m_file.FreeBlk(0);
    EXPECT_FALSE(m_file.WouldWriteOut(600000));  // block 0 is reused in place
    m_file.WriteBlk(big.data(), 1500000);
    // Every prediction was false at the time of its write, and the file is still empty.
    EXPECT_EQ(m_file.GetLength64(), 0u);
}
