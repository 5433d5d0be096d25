#include "storage/WrkConvWorker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "platform/base/ErrorCodes.h"
#include "shell/MyException.h"
#include "shell/Reporter.h"
#include "storage/BlockLevel.h"
#include "storage/IWorkFileView.h"
#include "storage/SampleConverter.h"
#include "storage/WrkFile.h"
#include "storage/WrkLockGuard.h"

void CWrkConvWorker::Start() {
    if (m_bStarted.load()) return;
    m_bStopRequest.store(false);
    m_bResetRequest.store(false);
    m_bEnded.store(false);
    m_nWanted.store(THREAD_PRIORITY_BELOW_NORMAL);
    m_bAtCallerPriority = false;
    try {
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        ReportSystemError(1, "AfxBeginThread in WrkFile::StartConvThread");
        return;
    }
    m_bStarted.store(true);
}

void CWrkConvWorker::Stop() {
    if (!m_bStarted.load()) return;
    m_bStopRequest.store(true);
    SetPriority(THREAD_PRIORITY_HIGHEST);
    Wake();
    if (m_thread.joinable()) m_thread.join();
    m_bStarted.store(false);
}

void CWrkConvWorker::Reset() {
    if (!m_bStarted.load()) return;
    m_bResetRequest.store(true);
    SetPriority(THREAD_PRIORITY_HIGHEST);
    Wake();
    {
        // The worker moves the progress count on after it has cleared the
        // request, and when it ends after a failure.
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        m_progressCv.wait(lock,
                          [this] { return !m_bResetRequest.load() || m_wf.m_bFailed.load() || m_bEnded.load(); });
    }
    SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
}

void CWrkConvWorker::DiscardConverted() {
    m_nPending -= static_cast<int>(m_blocks.size());
    m_blocks.clear();
    m_output.clear();
}

void CWrkConvWorker::SetPriority(int nPriority) {
    // A thread can only change its own priority here: the worker takes this
    // up at its next wake-up.
    m_nWanted.store(nPriority);
    Wake();
}

void CWrkConvWorker::Boost() {
    const int nPriority = GetThreadPriority(GetCurrentThread());
    if (nPriority == THREAD_PRIORITY_ERROR_RETURN) {
        ReportSystemError(GetLastError(), "GetThreadPriority(GetCurrentThread())");
        return;
    }
    SetPriority(nPriority);
}

void CWrkConvWorker::NoteQueued(bool bUnpaced, DWORD dwLength) {
    m_bFinishNow.store(false);
    m_dwQueuedSinceWake += dwLength;
    if (m_dwQueuedSinceWake >= kWakeEvery || m_bIdle.load()) {
        m_dwQueuedSinceWake = 0;
        Wake();
    }
    // Unpaced sound comes faster than real time: the worker keeps up with
    // it at the caller's priority; paced sound lets it fall back.
    if (bUnpaced != m_bAtCallerPriority) {
        m_bAtCallerPriority = bUnpaced;
        if (bUnpaced) {
            Boost();
        } else {
            SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
        }
    }
}

void CWrkConvWorker::NoteStreamClosed() {
    if (m_bIdle.load()) Wake();
}

bool CWrkConvWorker::RequestFinishNow() {
    if (m_wf.m_queue.queue.pNext == &m_wf.m_queue || m_wf.m_bFailed.load() || !m_bStarted.load()) return false;
    m_bFinishNow.store(true);
    Boost();
    Wake();
    return true;
}

void CWrkConvWorker::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_bWake = true;
    }
    m_wakeCv.notify_one();
}

unsigned CWrkConvWorker::GetProgress() {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    return m_nProgress;
}

void CWrkConvWorker::WaitForProgress(unsigned nSeen) {
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_progressCv.wait(lock, [this, nSeen] { return m_nProgress != nSeen || m_bEnded.load(); });
}

void CWrkConvWorker::NoteProgress() {
    // The count moves under the mutex, so that a waiter between its check
    // and its wait cannot miss it.
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        ++m_nProgress;
    }
    m_progressCv.notify_all();
}

void CWrkConvWorker::WaitForWakeUp() {
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wakeCv.wait_for(lock, std::chrono::milliseconds(m_bIdle.load() ? kIdleWaitMs : 50), [this] { return m_bWake; });
    m_bWake = false;
}

void CWrkConvWorker::WaitForIntermRoom(DWORD dwLength) {
    // Bounded by what writing the block out would cost: if the worker is
    // busy elsewhere or starved, the block goes to the file as before.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    for (;;) {
        {
            CWrkLockGuard guard(m_wf);
            if (!m_wf.m_interm.WouldWriteOut(dwLength) || m_wf.m_bFailed.load() || !m_bStarted.load()) return;
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
        Wake();
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        m_roomCv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2)));
    }
}

void CWrkConvWorker::ApplyPriority(int* pnCurrent) {
    const int nWanted = m_nWanted.load();
    if (nWanted == *pnCurrent) return;
    *pnCurrent = nWanted;
    // Never below what the thread could come back from: lowered for good,
    // it would convert behind every other program while a reader waits.
    const int nTaken = nWanted < m_nHome && !CanRaiseThreadPriority(m_nHome) ? m_nHome : nWanted;
    // A raise the system refuses leaves the order of work to the scheduler;
    // it is not worth a message.
    SetThreadPriority(GetCurrentThread(), nTaken);
    m_nApplied.store(GetThreadPriority(GetCurrentThread()));
}

void CWrkConvWorker::ThreadMain() {
    std::string error;
    try {
        Loop();
        m_bEnded.store(true);
        NoteProgress();  // nobody waits for a thread that has ended
        return;
    } catch (const CException& e) {
        error = ExceptionText(e);
    } catch (const std::exception& e) {
        error = e.what();
    }
    m_wf.SetFailed(error);
    m_roomCv.notify_all();
    m_bEnded.store(true);
    NoteProgress();
    if (IWorkFileView* pView = m_wf.m_pView.load()) pView->PostRefresh();
}

bool CWrkConvWorker::IsReady(const DMB_Buf* pBuf) const {
    if (m_bFinishNow.load() || pBuf->pStream->bClosed || (pBuf->dwFlags & BUF_SUCC_ARRIVED) != 0) return true;
    const DMB_Rec* pPrev = pBuf->rec.pPrev;
    if (!DynMBlocks::IsHead(pPrev)) return reinterpret_cast<const DMB_Buf*>(pPrev)->IsLoopGroup();
    // The first member of a loop group: its list head is the group's.
    return pBuf->pLoopGroup != nullptr && pPrev == &pBuf->pLoopGroup->members;
}

void CWrkConvWorker::Loop() {
    CSampleConverter conv;
    // The thread starts with its creator's priority, which it can always
    // take again if it can take any.
    m_nHome = GetThreadPriority(GetCurrentThread());
    if (m_nHome == THREAD_PRIORITY_ERROR_RETURN) m_nHome = THREAD_PRIORITY_NORMAL;
    m_nApplied.store(m_nHome);
    int nPriority = m_nHome;
    ApplyPriority(&nPriority);
    CWrkLockGuard guard(m_wf);
    while (!m_bStopRequest.load() && !m_wf.m_bFailed.load()) {
        guard.Unlock();
        WaitForWakeUp();
        ApplyPriority(&nPriority);
        guard.Lock();
        m_bIdle.store(false);
        m_dwQueuedSinceWake = 0;
        if (m_bResetRequest.load()) {
            DiscardConverted();
            m_wf.m_interm.ResetBlocks();
            m_wf.m_queue.queue.pNext = m_wf.m_queue.queue.pPrev = &m_wf.m_queue;
            m_bResetRequest.store(false);
            m_roomCv.notify_all();
            NoteProgress();
            continue;
        }
        // Taken before the pass: a request made during the pass is answered
        // by the next one.
        const bool bFinishNow = m_bFinishNow.load();
        while (!m_wf.m_bFailed.load()) {
            if (!ConvertOne(conv, guard)) break;
            if (m_bResetRequest.load()) break;
            if (m_output.size() >= kAppendBatch) AppendConverted(guard);
        }
        // Nothing is held back once the queue has nothing ready: a recording
        // at real-time speed appends each block as it is converted.
        if (m_bResetRequest.load()) {
            DiscardConverted();
        } else {
            AppendConverted(guard);
        }
        if (bFinishNow && m_bFinishNow.load()) {
            if (IWorkFileView* pView = m_wf.m_pView.load()) pView->PostRefresh();
            m_bFinishNow.store(false);
        }
        // Nothing more is ready: what makes a paced block ready (its
        // successor queued, its stream closed, a request to finish) wakes
        // the worker. Unpaced sound keeps the 50 ms and the batched
        // wake-ups, so that the worker converts it in runs, not a block at a
        // time behind the main thread.
        m_bIdle.store(!m_bAtCallerPriority);
        NoteProgress();
    }
}

void CWrkConvWorker::NoteHeld(std::size_t nBytes) {
    std::size_t nPeak = m_nPeakHeld.load();
    while (nBytes > nPeak && !m_nPeakHeld.compare_exchange_weak(nPeak, nBytes)) {
    }
}

bool CWrkConvWorker::ConvertOne(CSampleConverter& conv, CWrkLockGuard& guard) {
    DMB_Buf* pBuf = nullptr;
    for (void* p = m_wf.m_queue.queue.pNext; p != &m_wf.m_queue; p = static_cast<DMB_Buf*>(p)->queue.pNext) {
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
    const ULONGLONG d0 = Conv(static_cast<ULONGLONG>(s0), src, dst);
    const LONGLONG a = conv.SrcFirst(d0);
    const LONGLONG e = conv.SrcEnd(Conv(static_cast<ULONGLONG>(s1), src, dst));
    const LONGLONG llLead = s0 - a;
    const LONGLONG llTail = e - s1;
    DMB_Buf* pPrev = m_wf.QueuedNeighbour(pBuf, false);
    DMB_Buf* pNext = m_wf.QueuedNeighbour(pBuf, true);

    // Only the part of a neighbour that the filter reaches is read; the rest
    // of the lead-in and tail is silence, as before the sound's start.
    const auto dwLead = static_cast<DWORD>(std::max<LONGLONG>(llLead, 0));
    const auto dwTail = static_cast<DWORD>(std::max<LONGLONG>(llTail, 0));
    m_source.assign(static_cast<std::size_t>(dwLead) + pBuf->dwSrcLen + dwTail, SilenceByte(src));
    const DWORD dwConvLen = pBuf->dwConvLen;
    const bool bInPieces = dwConvLen > kAppendBatch;
    if (bInPieces) AppendConverted(guard);  // the file keeps the order of conversion
    CIntermReusFile& interm = m_wf.m_interm;
    BYTE* pOwn = m_source.data() + dwLead;
    interm.ReadBlk(CIntermReusFile::MakePlace(pBuf->dwPlaceOffset, pBuf->dwPlaceBlock), pOwn, pBuf->dwSrcLen);
    pBuf->dwFlags |= BUF_CONVERTED;
    if (pPrev != nullptr) {
        const DWORD n = std::min(dwLead, pPrev->dwSrcLen);
        interm.ReadBlk(CIntermReusFile::MakePlace(pPrev->dwPlaceOffset + (pPrev->dwSrcLen - n), pPrev->dwPlaceBlock),
                       pOwn - n, n);
        pPrev->dwFlags |= BUF_LEAD_READ;
    }
    if (pNext != nullptr) {
        const DWORD n = std::min(dwTail, pNext->dwSrcLen);
        interm.ReadBlk(CIntermReusFile::MakePlace(pNext->dwPlaceOffset, pNext->dwPlaceBlock), pOwn + pBuf->dwSrcLen, n);
        pNext->dwFlags |= BUF_TAIL_READ;
    }
    // Raw bytes no longer needed by anyone free their intermediate block.
    bool bBlockFreed = false;
    for (DMB_Buf* p : {pPrev, pBuf, pNext}) {
        if (p == nullptr || (p->dwFlags & BUF_CONVERTED) == 0) continue;
        if ((p->dwFlags & BUF_TAIL_READ) == 0 && m_wf.QueuedNeighbour(p, false) != nullptr) continue;
        if ((p->dwFlags & BUF_LEAD_READ) == 0 && m_wf.QueuedNeighbour(p, true) != nullptr) continue;
        bBlockFreed = interm.FreeBlk(p->dwPlaceBlock) || bBlockFreed;
        m_wf.Dequeue(p);
    }
    if (bBlockFreed) m_roomCv.notify_all();

    if (bInPieces) {
        ConvertInPieces(conv, guard, pBuf, m_source.data(), a, d0, dwConvLen);
        return true;
    }
    const std::size_t nOutAt = m_output.size();
    m_output.resize(nOutAt + dwConvLen);
    NoteHeld(m_output.size());
    m_blocks.emplace_back(pBuf, dwConvLen);
    ++m_nPending;
    guard.Unlock();
    conv.Convert(pOwn - dwLead, m_output.data() + nOutAt);
    guard.Lock();
    return true;
}

void CWrkConvWorker::ConvertInPieces(CSampleConverter& conv, CWrkLockGuard& guard, DMB_Buf* pBuf,
                                     const BYTE* pSource, LONGLONG llSourceFirst, ULONGLONG ullTarget,
                                     DWORD dwLength) {
    // The block's place is reserved at the append point, so that intake
    // may append behind it while the pieces are written; its position is
    // given only once all of it is in the file.
    const WAVEFORMATEX dst = pBuf->pStream->pConvFormat->wf;
    const ULONGLONG ullAt = m_wf.m_ullAppendPos;
    m_wf.m_ullAppendPos += dwLength;
    ++m_nPending;
    const DWORD dwAlign = std::max<DWORD>(dst.nBlockAlign, 1);
    const DWORD dwPiece = std::max(kAppendBatch / dwAlign, 1u) * dwAlign;
    m_output.resize(dwPiece);
    NoteHeld(m_output.size());
    guard.Unlock();
    try {
        for (DWORD dwDone = 0; dwDone < dwLength;) {
            const DWORD n = std::min(dwPiece, dwLength - dwDone);
            const LONGLONG llFirst = conv.SrcFirst(ullTarget + dwDone);
            conv.SrcEnd(ullTarget + dwDone + n);
            conv.Convert(pSource + (llFirst - llSourceFirst), m_output.data());
            m_wf.WriteAt(m_output.data(), n, ullAt + dwDone);
            dwDone += n;
        }
        m_wf.Flush();
    } catch (...) {
        guard.Lock();
        --m_nPending;
        m_output.clear();
        throw;
    }
    guard.Lock();
    pBuf->llMainPos = static_cast<LONGLONG>(ullAt);
    --m_nPending;
    m_output.clear();
}

void CWrkConvWorker::AppendConverted(CWrkLockGuard& guard) {
    if (m_blocks.empty()) return;
    // The positions are taken only once the bytes are really in the file: a
    // block whose append failed reads as silence instead of as garbage.
    bool bFlushDue = false;
    LONGLONG llPos = m_wf.AppendMain(m_output.data(), static_cast<DWORD>(m_output.size()), true, &bFlushDue);
    for (const auto& [pBuf, dwLength] : m_blocks) {
        pBuf->llMainPos = llPos;
        llPos += dwLength;
    }
    m_nPending -= static_cast<int>(m_blocks.size());
    m_blocks.clear();
    m_output.clear();
    if (bFlushDue) {
        // The flush only waits for the disk: the intake need not wait too.
        guard.Unlock();
        m_wf.Flush();
        guard.Lock();
    }
}
