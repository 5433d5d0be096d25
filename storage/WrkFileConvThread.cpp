// The work file's conversion thread: converts queued blocks from the
// intermediate file into the recording's format and appends them to the
// main file, at low priority, with neighbouring blocks as lead-in and tail
// so that separately converted blocks join without seams.
#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "platform/base/ThreadPriority.h"
#include "shell/MyException.h"
#include "storage/BlockLevel.h"
#include "storage/IWorkFileView.h"
#include "storage/SampleConverter.h"
#include "storage/WrkFile.h"
#include "storage/WrkLockGuard.h"

void WrkFile::ConvThreadMain() {
    std::string error;
    try {
        ConvLoop();
        return;
    } catch (const CException& e) {
        error = ExceptionText(e);
    } catch (const std::exception& e) {
        error = e.what();
    }
    SetFailed(error);
    if (IWorkFileView* pView = m_pView.load()) pView->PostRefresh();
}

bool WrkFile::IsReady(const DMB_Buf* pBuf) const {
    if (m_bFinishNow.load() || pBuf->pStream->bClosed || (pBuf->dwFlags & BUF_SUCC_ARRIVED) != 0) return true;
    const DMB_Rec* pPrev = pBuf->rec.pPrev;
    if (!DynMBlocks::IsHead(pPrev)) return reinterpret_cast<const DMB_Buf*>(pPrev)->IsLoopGroup();
    // The first member of a loop group: its list head is the group's.
    return pBuf->pLoopGroup != nullptr && pPrev == &pBuf->pLoopGroup->members;
}

void WrkFile::ApplyConvThreadPriority(int* pnCurrent) {
    const int nWanted = m_nWantedPriority.load();
    if (nWanted == *pnCurrent) return;
    // A raise the system refuses (no right to lower the nice value) leaves
    // the order of work to the scheduler; it is not worth a message.
    SetThreadPriority(GetCurrentThread(), nWanted);
    *pnCurrent = nWanted;
}

void WrkFile::WakeConvThread() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_bWake = true;
    }
    m_wakeCv.notify_one();
}

void WrkFile::WaitForWakeUp() {
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wakeCv.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_bWake; });
    m_bWake = false;
}

void WrkFile::WaitForIntermRoom(DWORD dwLength) {
    // Bounded by what writing the block out would cost: if the thread is
    // busy elsewhere or starved, the block goes to the file as before.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    for (;;) {
        {
            CWrkLockGuard guard(*this);
            if (!m_interm.WouldWriteOut(dwLength) || m_bFailed.load() || !m_bThreadStarted.load()) return;
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
        WakeConvThread();
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        m_roomCv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2)));
    }
}

void WrkFile::ConvLoop() {
    CSampleConverter conv;
    int nPriority = THREAD_PRIORITY_NORMAL;
    ApplyConvThreadPriority(&nPriority);
    CWrkLockGuard guard(*this);
    while (!m_bStopRequest.load() && !m_bFailed.load()) {
        guard.Unlock();
        WaitForWakeUp();
        ApplyConvThreadPriority(&nPriority);
        guard.Lock();
        m_dwQueuedSinceWake = 0;
        if (m_bResetRequest.load()) {
            DiscardConverted();
            m_interm.ResetBlocks();
            m_queue.queue.pNext = m_queue.queue.pPrev = &m_queue;
            m_bResetRequest.store(false);
            continue;
        }
        while (!m_bFailed.load()) {
            if (!ConvertOne(conv, guard)) break;
            if (m_bResetRequest.load()) break;
            if (m_convOutput.size() >= kAppendBatch) AppendConverted(guard);
        }
        // Nothing is held back once the queue has nothing ready: a recording
        // at real-time speed appends each block as it is converted.
        if (m_bResetRequest.load()) {
            DiscardConverted();
        } else {
            AppendConverted(guard);
        }
        if (m_bFinishNow.load()) {
            if (IWorkFileView* pView = m_pView.load()) pView->PostRefresh();
            m_bFinishNow.store(false);
        }
    }
}

bool WrkFile::ConvertOne(CSampleConverter& conv, CWrkLockGuard& guard) {
    DMB_Buf* pBuf = nullptr;
    for (void* p = m_queue.queue.pNext; p != &m_queue; p = static_cast<DMB_Buf*>(p)->queue.pNext) {
        auto* pCand = static_cast<DMB_Buf*>(p);
        if ((pCand->dwFlags & BUF_CONVERTED) == 0 && IsReady(pCand)) {
            pBuf = pCand;
            break;
        }
    }
    if (pBuf == nullptr) return false;

    const WAVEFORMATEX src = pBuf->pStream->pSrcFormat->wf;
    const WAVEFORMATEX dst = pBuf->pStream->pConvFormat->wf;
    conv.SetFormats(src, dst);
    const auto s0 = static_cast<LONGLONG>(pBuf->ullSrcStart);
    const LONGLONG s1 = s0 + pBuf->dwSrcLen;
    const LONGLONG a = conv.SrcFirst(Conv(static_cast<ULONGLONG>(s0), src, dst));
    const LONGLONG e = conv.SrcEnd(Conv(static_cast<ULONGLONG>(s1), src, dst));
    const LONGLONG llLead = s0 - a;
    const LONGLONG llTail = e - s1;
    DMB_Buf* pPrev = QueuedNeighbour(pBuf, false);
    DMB_Buf* pNext = QueuedNeighbour(pBuf, true);

    // Only the part of a neighbour that the filter reaches is read; the rest
    // of the lead-in and tail is silence, as before the sound's start.
    const auto dwLead = static_cast<DWORD>(std::max<LONGLONG>(llLead, 0));
    const auto dwTail = static_cast<DWORD>(std::max<LONGLONG>(llTail, 0));
    std::vector<BYTE>& source = m_convSource;
    source.assign(static_cast<std::size_t>(dwLead) + pBuf->dwSrcLen + dwTail, SilenceByte(src));
    const DWORD dwConvLen = pBuf->dwConvLen;
    const std::size_t nOutAt = m_convOutput.size();
    m_convOutput.resize(nOutAt + dwConvLen);
    m_convBlocks.emplace_back(pBuf, dwConvLen);
    ++m_nConvPending;
    BYTE* pOwn = source.data() + dwLead;
    m_interm.ReadBlk(CIntermReusFile::MakePlace(pBuf->dwPlaceOffset, pBuf->dwPlaceBlock), pOwn, pBuf->dwSrcLen);
    pBuf->dwFlags |= BUF_CONVERTED;
    if (pPrev != nullptr) {
        const DWORD n = std::min(dwLead, pPrev->dwSrcLen);
        m_interm.ReadBlk(CIntermReusFile::MakePlace(pPrev->dwPlaceOffset + (pPrev->dwSrcLen - n), pPrev->dwPlaceBlock),
                         pOwn - n, n);
        pPrev->dwFlags |= BUF_LEAD_READ;
    }
    if (pNext != nullptr) {
        const DWORD n = std::min(dwTail, pNext->dwSrcLen);
        m_interm.ReadBlk(CIntermReusFile::MakePlace(pNext->dwPlaceOffset, pNext->dwPlaceBlock), pOwn + pBuf->dwSrcLen, n);
        pNext->dwFlags |= BUF_TAIL_READ;
    }
    // Raw bytes no longer needed by anyone free their intermediate block.
    bool bBlockFreed = false;
    for (DMB_Buf* p : {pPrev, pBuf, pNext}) {
        if (p == nullptr || (p->dwFlags & BUF_CONVERTED) == 0) continue;
        if ((p->dwFlags & BUF_TAIL_READ) == 0 && QueuedNeighbour(p, false) != nullptr) continue;
        if ((p->dwFlags & BUF_LEAD_READ) == 0 && QueuedNeighbour(p, true) != nullptr) continue;
        bBlockFreed = m_interm.FreeBlk(p->dwPlaceBlock) || bBlockFreed;
        Dequeue(p);
    }
    if (bBlockFreed) m_roomCv.notify_all();

    guard.Unlock();
    conv.Convert(pOwn - dwLead, m_convOutput.data() + nOutAt);
    guard.Lock();
    return true;
}

void WrkFile::AppendConverted(CWrkLockGuard& guard) {
    if (m_convBlocks.empty()) return;
    // The positions are taken only once the bytes are really in the file: a
    // block whose append failed reads as silence instead of as garbage.
    bool bFlushDue = false;
    LONGLONG llPos = AppendMain(m_convOutput.data(), static_cast<DWORD>(m_convOutput.size()), true, &bFlushDue);
    for (const auto& [pBuf, dwLength] : m_convBlocks) {
        pBuf->llMainPos = llPos;
        llPos += dwLength;
    }
    m_nConvPending -= static_cast<int>(m_convBlocks.size());
    m_convBlocks.clear();
    m_convOutput.clear();
    if (bFlushDue) {
        // The flush only waits for the disk: the intake need not wait too.
        guard.Unlock();
        Flush();
        guard.Lock();
    }
}

void WrkFile::DiscardConverted() {
    m_nConvPending -= static_cast<int>(m_convBlocks.size());
    m_convBlocks.clear();
    m_convOutput.clear();
}
