/*
 * Connects the driver to the program through a named shared-memory area guarded by a named
 * semaphore. Events are copied into blocks that m_ring carves from the area and linked into a
 * doubly linked list. The list's head, tail and count live in the area's record, and a registered
 * window message tells the program of new blocks. Before each change, the program's request is
 * reread from the record and checked for the event's kind. Lost seconds and failed notices that
 * cannot be written at once wait in pending counters until the next reread.
 */
#include "driver/SharedChannel.h"

#include <cstdio>
#include <cstring>

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/base/ErrorCodes.h"
#include "platform/loop/Window.h"
#include "platform/named/FileMapping.h"
#include "platform/named/InstanceLock.h"
#include "platform/named/Semaphore.h"

bool DriverRequest::Wants(DWORD dwKind) const {
    // The low 16 bits of dwMode are the mode type. Output is wanted in real-time or accelerated
    // mode with wRecOutput 1; input only in real-time mode with wRecInput 1. Any other kind is
    // never wanted.
    const DWORD dwType = dwMode & 0xFFFF;
    if (dwType != kModeRealTime && dwType != kModeAccelerated) return false;
    if (dwKind == CBH_OUTPUT) return wRecOutput == 1;
    if (dwKind == CBH_INPUT) return wRecInput == 1 && dwType == kModeRealTime;
    return false;
}

namespace {

// Either value marks an empty list.
bool IsEmptyHead(DWORD dwFirst) { return dwFirst == 0 || dwFirst == kListHead; }

}  // namespace

// The ring manages only the block area, from kBlockAreaStart to the end of the shared memory.
CSharedChannel::CSharedChannel() : m_ring(kBlockAreaStart, kSharedMemorySize) {}

CSharedChannel::~CSharedChannel() { Close(); }

bool CSharedChannel::Open(std::string& errorText) {
    const std::string semName = MakeObjectName(kSharedMemorySemaphoreLabel);
    // An initial and maximum count of 1 makes the semaphore work as a lock between processes.
    m_hSemaphore = CreateSemaphore(1, 1, semName.c_str());
    if (!m_hSemaphore) {
        errorText = "Cannot open the shared-memory semaphore: " + FormatMessage(GetLastError());
        return false;
    }
    const std::string mapName = MakeObjectName(kMemoryAreaLabel);
    m_hMapping = CreateFileMapping(PAGE_READWRITE, 0, kSharedMemorySize, mapName.c_str());
    // The whole area is mapped. A failure of either the mapping or the view gives the same
    // message.
    if (m_hMapping) m_pView = MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!m_pView) {
        errorText = "Cannot open the shared memory: " + FormatMessage(GetLastError());
        Close();
        return false;
    }
    m_uMessage = RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str());
    if (m_uMessage == 0) {
        errorText = "Cannot register the driver's window message: " + FormatMessage(GetLastError());
        Close();
        return false;
    }
    // At open the wait is unbounded; later calls wait at most kLockWaitMs.
    CSemaphoreHold hold(m_hSemaphore, INFINITE);
    if (!hold.IsHeld()) {
        errorText = "Cannot take the shared-memory semaphore: " + FormatMessage(GetLastError());
        Close();
        return false;
    }
    std::lock_guard lock(m_mutex);
    // The ring starts empty and AdoptOrRepairLocked marks every still-linked block in it as used.
    m_ring.Reset();
    AdoptOrRepairLocked();
    ReadRequestLocked();
    return true;
}

void CSharedChannel::Close() {
    if (m_pView) UnmapViewOfFile(m_pView);
    m_pView = nullptr;
    if (m_hMapping) CloseHandle(m_hMapping);
    m_hMapping = nullptr;
    if (m_hSemaphore) CloseHandle(m_hSemaphore);
    m_hSemaphore = nullptr;
}

// There is no bounds check here; callers pass offsets checked by IsBlockOffset or returned by
// m_ring.
CBH* CSharedChannel::BlockAt(DWORD dwOffset) const {
    return reinterpret_cast<CBH*>(static_cast<BYTE*>(m_pView) + dwOffset);
}

bool CSharedChannel::IsBlockOffset(DWORD dwOffset) const {
    // A valid offset is 4-aligned, inside the block area, and leaves room for a whole header
    // before the end.
    return dwOffset >= kBlockAreaStart && dwOffset % 4 == 0 && dwOffset <= kSharedMemorySize - sizeof(CBH);
}

void CSharedChannel::EmptyListLocked() {
    SharedRecord* pRec = Record();
    pRec->oFirst = kListHead;
    pRec->oLast = kListHead;
    pRec->nBlocks = 0;
    m_ring.Reset();
}

// Blocks that a previous driver left linked stay where they are until the
// program takes them; a list that does not hold together cannot be taken
// safely by anyone and is emptied.
void CSharedChannel::AdoptOrRepairLocked() {
    SharedRecord* pRec = Record();
    if (IsEmptyHead(pRec->oFirst)) {
        // An empty head with a nonzero count or a non-empty tail means the record disagrees with
        // itself, so it is reset.
        if (pRec->nBlocks != 0 || !IsEmptyHead(pRec->oLast)) EmptyListLocked();
        return;
    }
    // No list can hold more headers than fit in the area, so nMax stops a walk that loops back on
    // itself.
    const DWORD nMax = (kSharedMemorySize - kBlockAreaStart) / sizeof(CBH);
    DWORD dwPrev = kListHead;
    DWORD n = 0;
    for (DWORD dw = pRec->oFirst; dw != kListHead; ++n) {
        const CBH* pBlock = IsBlockOffset(dw) ? BlockAt(dw) : nullptr;
        // Each block must be at a valid offset, point back to its predecessor, have data that ends
        // inside the area, and be accepted by the ring as used space.
        if (!pBlock || n >= nMax || pBlock->P != dwPrev || pBlock->DL > kSharedMemorySize - dw - sizeof(CBH) ||
            !m_ring.Adopt(dw, sizeof(CBH) + pBlock->DL)) {
            std::fprintf(stderr, "vocaryx-driver: the block list in the shared memory was broken; it is emptied.\n");
            EmptyListLocked();
            return;
        }
        dwPrev = dw;
        dw = pBlock->N;
    }
    // The walk's last block and count must match the record's tail and nBlocks.
    if (pRec->oLast != dwPrev || pRec->nBlocks != n) {
        std::fprintf(stderr, "vocaryx-driver: the block list in the shared memory was broken; it is emptied.\n");
        EmptyListLocked();
    }
}

void CSharedChannel::ReadRequestLocked() {
    const SharedRecord* pRec = Record();
    DriverRequest request;
    request.wRecOutput = pRec->wRecOutput;
    request.wRecInput = pRec->wRecInput;
    request.hNotifyWnd = pRec->hNotifyWnd;
    request.dwMode = pRec->dwMode;
    // m_requestSince moves only when the request changes, so it gives how long the current request
    // has held.
    if (!(request == m_request)) m_requestSince = std::chrono::steady_clock::now();
    m_request = request;
    // Callers hold the semaphore, so the pending counters can be added to the record here.
    if (m_fPendingLost > 0) {
        Record()->fLostSeconds += m_fPendingLost;
        m_fPendingLost = 0;
    }
    if (m_nPendingLostMessages > 0) {
        Record()->nLostMessages += m_nPendingLostMessages;
        m_nPendingLostMessages = 0;
    }
}

void CSharedChannel::ReclaimLocked() {
    const DWORD dwFirst = Record()->oFirst;
    // An empty list releases the whole ring (0); otherwise the space before the first still-linked
    // block is released.
    m_ring.ReleaseBefore(IsEmptyHead(dwFirst) ? 0 : dwFirst);
}

bool CSharedChannel::RefreshRequest() {
    if (!m_pView) return false;
    std::lock_guard lock(m_mutex);
    CSemaphoreHold hold(m_hSemaphore, kLockWaitMs);
    // A bounded wait: when the program holds the semaphore too long, the request is not refreshed
    // and false is returned.
    if (!hold.IsHeld()) return false;
    ReadRequestLocked();
    return true;
}

DWORD CSharedChannel::CountedInstances() const {
    if (!m_pView) return 0;
    // Read without the semaphore, through an atomic reference, as a snapshot that may already be
    // stale.
    return std::atomic_ref<DWORD>(Record()->nInstances).load(std::memory_order_relaxed);
}

bool CSharedChannel::ForgetDeadInstances(const std::function<void()>& whenNone) {
    if (!m_pView) return false;
    std::lock_guard lock(m_mutex);
    CSemaphoreHold hold(m_hSemaphore, kLockWaitMs);
    if (!hold.IsHeld() || Record()->nInstances == 0) return false;
    // The program counts itself in under this semaphore with its lock held.
    if (platform::CInstanceLock::CountLiving(MakeObjectName(kProgramInstanceLabel)) != 0) return false;
    Record()->nInstances = 0;
    // whenNone runs while both locks are held.
    whenNone();
    return true;
}

DriverRequest CSharedChannel::LastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_request;
}

DriverRequest CSharedChannel::LastRequest(std::chrono::steady_clock::time_point* pSince) const {
    std::lock_guard lock(m_mutex);
    *pSince = m_requestSince;
    return m_request;
}

std::size_t CSharedChannel::BlocksInUse() const {
    std::lock_guard lock(m_mutex);
    return m_ring.InUse();
}

void CSharedChannel::CountLost(float fSeconds) {
    std::lock_guard lock(m_mutex);
    // Only the pending counter changes here; the record gets the time at the next reread under the
    // semaphore.
    m_fPendingLost += fSeconds;
}

void CSharedChannel::FlushLost() {
    if (!m_pView) return;
    std::lock_guard lock(m_mutex);
    if (m_fPendingLost <= 0 && m_nPendingLostMessages <= 0) return;
    // A zero wait: if the semaphore is busy, the counts stay pending instead of blocking.
    CSemaphoreHold hold(m_hSemaphore, 0);
    if (hold.IsHeld()) ReadRequestLocked();
}

CSharedChannel::Result CSharedChannel::EndStream(const CBH& close) {
    if (!m_pView) return Result::NotWanted;
    HWND hNotify = 0;
    {
        std::lock_guard lock(m_mutex);
        // Slot 0 is input, 1 is output. The stream's S is kept even if the close is not delivered,
        // so Append drops that stream's later events.
        m_nEnded[(close.E & CBH_KIND_MASK) == CBH_INPUT ? 0 : 1] = close.S;
        CSemaphoreHold hold(m_hSemaphore, kLockWaitMs);
        if (!hold.IsHeld()) return Result::Busy;
        ReadRequestLocked();
        if (!m_request.Wants(close.E & CBH_KIND_MASK)) return Result::NotWanted;
        const Result result = LinkLocked(close, nullptr, 0, 0, false);
        if (result != Result::Delivered) return result;
        hNotify = m_request.hNotifyWnd;
    }
    Notify(hNotify);
    return Result::Delivered;
}

CSharedChannel::Result CSharedChannel::Append(const CBH& event, const BYTE* pData, DWORD nData,
                                              float fLostSecondsIfFull, bool bBatched) {
    if (!m_pView) return Result::NotWanted;
    HWND hNotify = 0;
    {
        std::lock_guard lock(m_mutex);
        // Events of a stream that has ended are dropped; an S of 0 never matches.
        if (event.S != 0 && event.S == m_nEnded[(event.E & CBH_KIND_MASK) == CBH_INPUT ? 0 : 1])
            return Result::NotWanted;
        CSemaphoreHold hold(m_hSemaphore, kLockWaitMs);
        if (!hold.IsHeld()) return Result::Busy;
        ReadRequestLocked();
        if (!m_request.Wants(event.E & CBH_KIND_MASK)) return Result::NotWanted;
        const Result result = LinkLocked(event, pData, nData, fLostSecondsIfFull, bBatched);
        if (result != Result::Delivered) return result;
        hNotify = m_request.hNotifyWnd;
    }
    // Outside the lock: a post never waits, but nobody needs to wait for it.
    Notify(hNotify);
    return Result::Delivered;
}

CSharedChannel::Result CSharedChannel::AppendFinal(const CBH& event, const BYTE* pData, DWORD nData, HWND hNotify,
                                                   bool bCountIfFull) {
    if (!m_pView) return Result::NotWanted;
    {
        std::lock_guard lock(m_mutex);
        CSemaphoreHold hold(m_hSemaphore, kLockWaitMs);
        if (!hold.IsHeld()) return Result::Busy;
        ReadRequestLocked();
        if (!m_request.IsFree()) return Result::NotWanted;
        const DWORD nRate = event.F.nAvgBytesPerSec;
        // Lost time is bytes over the average byte rate. For example, 17640 bytes at 176400 bytes
        // per second is 0.1 s; it is 0 without a rate or when not counted.
        const float fSeconds = nRate && bCountIfFull ? static_cast<float>(nData) / static_cast<float>(nRate) : 0;
        const Result result = LinkLocked(event, pData, nData, fSeconds, false);
        if (result != Result::Delivered) return result;
    }
    Notify(hNotify);
    return Result::Delivered;
}

CSharedChannel::Result CSharedChannel::LinkLocked(const CBH& event, const BYTE* pData, DWORD nData,
                                                  float fLostSecondsIfFull, bool bBatched) {
    // Space the program has taken is reclaimed first, so it can be reused by this block.
    ReclaimLocked();
    SharedRecord* pRec = Record();
    // An empty list means the program has taken everything, so a new batch starts.
    if (IsEmptyHead(pRec->oFirst)) m_nBatchBytes = 0;
    // Batched appends stop at kBatchBytes until the program empties the list.
    if (bBatched && m_nBatchBytes >= kBatchBytes) return Result::Full;
    const DWORD dwOffset = m_ring.Allocate(static_cast<DWORD>(sizeof(CBH)) + nData);
    if (dwOffset == 0) {
        // The semaphore is held, so lost time goes straight into the record.
        pRec->fLostSeconds += fLostSecondsIfFull;
        return Result::Full;
    }
    CBH* pBlock = BlockAt(dwOffset);
    std::memcpy(pBlock, &event, sizeof(CBH));
    // The data follows the header directly.
    if (nData > 0) std::memcpy(pBlock + 1, pData, nData);
    pBlock->DL = nData;
    pBlock->N = kListHead;
    const DWORD dwLast = pRec->oLast;
    if (IsEmptyHead(pRec->oFirst) || !IsBlockOffset(dwLast)) {
        // An empty list (or a tail that points nowhere, which only a
        // broken writer leaves): the block is the whole list.
        pBlock->P = kListHead;
        pRec->oFirst = dwOffset;
        // The count is zeroed and then raised to 1 below, so the record matches the one-block
        // list.
        pRec->nBlocks = 0;
    } else {
        pBlock->P = dwLast;
        BlockAt(dwLast)->N = dwOffset;
    }
    pRec->oLast = dwOffset;
    pRec->nBlocks += 1;
    m_nBatchBytes += static_cast<DWORD>(sizeof(CBH)) + nData;
    const DWORD dwEnd = dwOffset + static_cast<DWORD>(sizeof(CBH)) + nData;
    // oHighWater keeps the furthest end any block has reached in the area.
    if (pRec->oHighWater < dwEnd) pRec->oHighWater = dwEnd;
    return Result::Delivered;
}

void CSharedChannel::Notify(HWND hNotify) {
    // Callers call this after releasing m_mutex, so taking it again below cannot block on the same
    // thread. A failed post is counted in the record if the semaphore comes within kLockWaitMs,
    // and otherwise left pending for the next reread.
    if (PostMessage(hNotify, m_uMessage, kCodeNewBlocks, 0)) return;
    std::lock_guard lock(m_mutex);
    CSemaphoreHold hold(m_hSemaphore, kLockWaitMs);
    if (hold.IsHeld()) {
        Record()->nLostMessages += 1;
    } else {
        ++m_nPendingLostMessages;
    }
}
