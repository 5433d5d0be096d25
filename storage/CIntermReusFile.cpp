#include "storage/CIntermReusFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "shell/MyException.h"

CIntermReusFile::CIntermReusFile() : m_refCounts(2, 0) {
    // Zeroed by the system page by page as records reach it: a short
    // recording does not pay for clearing 4 MB at start-up.
    for (Slot& slot : m_slots) {
        slot.pBuf.reset(static_cast<BYTE*>(std::calloc(kBlockSize, 1)));
        if (!slot.pBuf) throw std::bad_alloc();
    }
    ResetBlocks();
}

CIntermReusFile::~CIntermReusFile() = default;

void CIntermReusFile::ResetBlocks() {
    m_nBlocksInUse = 2;
    m_nBlocksOnDisk = 0;
    m_nCurrent = 0;
    m_dwFill = 0;
    m_refCounts.assign(m_refCounts.size(), 0);
    for (int i = 0; i < 2; ++i) {
        m_slots[i].nBlock = i;
        m_slots[i].bDirty = false;
        m_slots[i].dwOnDisk = 0;
    }
}

ULONGLONG CIntermReusFile::WriteBlk(const void* pData, DWORD dwLength) {
    if (dwLength > kBlockSize) ThrowInternalError("WriteBlk-1");
    if (static_cast<ULONGLONG>(m_dwFill) + dwLength > kBlockSize) {
        LONG nFree = 0;
        if (m_bKeepAll) {
            nFree = m_nCurrent + 1;
        } else {
            while (nFree < m_nBlocksInUse && m_refCounts[nFree] != 0) ++nFree;
        }
        if (nFree >= m_nBlocksInUse) {
            m_nBlocksInUse = nFree + 1;
            if (m_refCounts.size() < static_cast<std::size_t>(m_nBlocksInUse)) m_refCounts.resize(m_nBlocksInUse, 0);
            m_refCounts[nFree] = 0;
        }
        m_nCurrent = nFree;
        m_dwFill = 0;
    }
    LoadBlock(m_nCurrent, m_dwFill == 0 && m_refCounts[m_nCurrent] == 0);
    std::memcpy(m_slots[0].pBuf.get() + m_dwFill, pData, dwLength);
    m_slots[0].bDirty = true;
    m_slots[0].dwOnDisk = std::min(m_slots[0].dwOnDisk, m_dwFill);
    ++m_refCounts[m_nCurrent];
    const ULONGLONG ullPlace = MakePlace(m_dwFill, static_cast<DWORD>(m_nCurrent));
    m_dwFill += dwLength;
    return ullPlace;
}

bool CIntermReusFile::WouldWriteOut(DWORD dwLength) const {
    // Kept records are written out anyway: there is no room to wait for.
    if (m_bKeepAll) return false;
    if (static_cast<ULONGLONG>(m_dwFill) + dwLength <= kBlockSize) return false;
    LONG nFree = 0;
    while (nFree < m_nBlocksInUse && m_refCounts[nFree] != 0) ++nFree;
    // The new current block in a slot, or a clean slot to put it in: no write.
    for (const Slot& slot : m_slots) {
        if (slot.nBlock == nFree || !slot.bDirty) return false;
    }
    return true;
}

void CIntermReusFile::ReadBlk(ULONGLONG ullPlace, void* pDst, DWORD dwLength) {
    LoadBlock(static_cast<LONG>(PlaceBlock(ullPlace)), false);
    std::memcpy(pDst, m_slots[0].pBuf.get() + PlaceOffset(ullPlace), dwLength);
}

bool CIntermReusFile::FreeBlk(DWORD dwBlock) {
    if (dwBlock >= m_refCounts.size() || m_refCounts[dwBlock] == 0) return false;
    if (--m_refCounts[dwBlock] != 0) return false;
    if (m_bKeepAll) return true;
    // Nobody will read the block's records again: its slot need not be
    // written out, and is the first to give up.
    for (Slot& slot : m_slots) {
        if (slot.nBlock == static_cast<LONG>(dwBlock)) slot.bDirty = false;
    }
    return true;
}

void CIntermReusFile::LoadBlock(LONG nBlock, bool bContentsDead) {
    int nChosen = -1;
    for (int i = 0; i < 2 && nChosen < 0; ++i) {
        if (m_slots[i].nBlock == nBlock) nChosen = i;
    }
    if (nChosen < 0) {
        // A victim: a clean slot not holding the current block (slot 1
        // first), else the lower block of those not holding the current one.
        for (int i : {1, 0}) {
            if (nChosen < 0 && m_slots[i].nBlock != m_nCurrent && !m_slots[i].bDirty) nChosen = i;
        }
        if (nChosen < 0) {
            for (int i : {0, 1}) {
                if (m_slots[i].nBlock == m_nCurrent) continue;
                if (nChosen < 0 || m_slots[i].nBlock < m_slots[nChosen].nBlock) nChosen = i;
            }
        }
        if (nChosen < 0) nChosen = 0;
    }
    if (nChosen == 1) std::swap(m_slots[0], m_slots[1]);
    Slot& slot = m_slots[0];
    if (slot.nBlock == nBlock) return;
    if (slot.bDirty) WriteSlot(slot, kBlockSize);
    slot.nBlock = nBlock;
    slot.dwOnDisk = 0;
    if (nBlock < m_nBlocksOnDisk && !bContentsDead) {
        CFile64::Seek64(static_cast<LONGLONG>(nBlock) * kBlockSize, CFile::begin);
        if (Read(slot.pBuf.get(), kBlockSize) != kBlockSize) ThrowInternalError("CIntermReusFile", "LoadBlock-1");
        slot.dwOnDisk = kBlockSize;
    }
}

void CIntermReusFile::WriteSlot(Slot& slot, DWORD dwEnd) {
    // Only what the file does not hold yet: a block written out in pieces
    // is written once.
    if (dwEnd > slot.dwOnDisk) {
        CFile64::Seek64(static_cast<LONGLONG>(slot.nBlock) * kBlockSize + slot.dwOnDisk, CFile::begin);
        WriteAndFlush(slot.pBuf.get() + slot.dwOnDisk, dwEnd - slot.dwOnDisk);
        slot.dwOnDisk = dwEnd;
    }
    slot.bDirty = dwEnd < kBlockSize;
    if (m_nBlocksOnDisk < slot.nBlock + 1) m_nBlocksOnDisk = slot.nBlock + 1;
}

void CIntermReusFile::WriteOutRecords() {
    for (Slot& slot : m_slots) {
        if (slot.bDirty) WriteSlot(slot, slot.nBlock == m_nCurrent ? m_dwFill : kBlockSize);
    }
}
