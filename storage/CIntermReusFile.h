// The work file's intermediate temporary file: where recorded blocks wait
// for the conversion thread. The file is divided into 2,000,000-byte blocks;
// records are appended into the current block, every block counts the
// records that still need it, and a block whose count drops to 0 is reused,
// so the file stays as large as the backlog, not the recording. Two blocks
// are held in memory as a write-back cache.
//
// No lock of its own: the work file calls it only under its lock.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/base/WinTypes.h"
#include "storage/CFile64.h"

class CIntermReusFile : public CFile64 {
public:
    static constexpr DWORD kBlockSize = 2000000;

    CIntermReusFile();
    ~CIntermReusFile() override;

    const char* GetRuntimeClass() const override { return "CIntermReusFile"; }

    // Stores a record of up to one block; returns its place: the offset in
    // its block in the low half, the block index in the high half.
    ULONGLONG WriteBlk(const void* pData, DWORD dwLength);
    void ReadBlk(ULONGLONG ullPlace, void* pDst, DWORD dwLength);
    // A record of the block is no longer needed; true when that was the
    // block's last one.
    bool FreeBlk(DWORD dwBlock);
    // Forgets every record; the file is not shortened.
    void ResetBlocks();
    // Whether storing a record of dwLength bytes now would first write a
    // block whose records are still needed out to the file.
    bool WouldWriteOut(DWORD dwLength) const;

    // Keeping every record: blocks are never reused and every record
    // reaches the file (block b at b * kBlockSize), so that the file alone
    // holds all the sound stored since the last ResetBlocks.
    void SetKeepAll(bool bKeep) { m_bKeepAll = bKeep; }
    bool IsKeepingAll() const { return m_bKeepAll; }
    // Writes every record stored so far that is not yet in the file.
    void WriteOutRecords();

    static ULONGLONG MakePlace(DWORD dwOffset, DWORD dwBlock) {
        return (static_cast<ULONGLONG>(dwBlock) << 32) | dwOffset;
    }
    static DWORD PlaceOffset(ULONGLONG ullPlace) { return static_cast<DWORD>(ullPlace); }
    static DWORD PlaceBlock(ULONGLONG ullPlace) { return static_cast<DWORD>(ullPlace >> 32); }

    // For tests and benchmarks.
    LONG GetBlocksInUse() const { return m_nBlocksInUse; }
    LONG GetBlocksOnDisk() const { return m_nBlocksOnDisk; }
    DWORD GetRefCount(DWORD dwBlock) const { return dwBlock < m_refCounts.size() ? m_refCounts[dwBlock] : 0; }

private:
    struct FreeBytes {
        void operator()(BYTE* p) const { std::free(p); }
    };
    struct Slot {
        std::unique_ptr<BYTE[], FreeBytes> pBuf;
        LONG nBlock;
        bool bDirty;
        DWORD dwOnDisk;  // bytes [0, dwOnDisk) of the block equal the file's
    };
    void WriteSlot(Slot& slot, DWORD dwEnd);
    // bContentsDead: no record of the block is still needed, so its old
    // contents need not be read.
    void LoadBlock(LONG nBlock, bool bContentsDead);

    std::vector<DWORD> m_refCounts;
    LONG m_nBlocksInUse = 2;
    LONG m_nBlocksOnDisk = 0;
    LONG m_nCurrent = 0;
    DWORD m_dwFill = 0;
    bool m_bKeepAll = false;
    Slot m_slots[2];
};
