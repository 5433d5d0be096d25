// The work file's event intake: streams, blocks, loops, fragments.
#include <algorithm>
#include <cstring>
#include <exception>

#include "shell/MyException.h"
#include "shell/Reporter.h"
#include "storage/BlockLevel.h"
#include "storage/RecoveryJournal.h"
#include "storage/SampleConverter.h"
#include "storage/WrkFile.h"
#include "storage/WrkLockGuard.h"

namespace {

// Streams are appended at the list's tail, so the newest is the head's predecessor; an empty list
// gives null.
DMB_Stream* NewestStream(DMB_Rec* pHead) {
    return DynMBlocks::IsEmpty(pHead) ? nullptr : reinterpret_cast<DMB_Stream*>(pHead->pPrev);
}

DMB_Buf* AsBuf(DMB_Rec* p) { return reinterpret_cast<DMB_Buf*>(p); }

}  // namespace

// Returns false at once, storing nothing, when either thread has already failed the work file. An
// exception from the steps marks it failed and is reported here, so the recovery journal and the
// level summary never see that event. The final test also catches a failure the conversion thread
// set while the event was being stored.
bool WrkFile::WriteEvent(const CBH* pCbh) {
    if (m_bFailed.load()) return false;
    try {
        WriteEventSteps(pCbh);
    } catch (const CException& e) {
        m_bFailed.store(true);
        ReportException(e);
        return false;
    } catch (const std::exception& e) {
        m_bFailed.store(true);
        ReportError(e.what(), FALSE);
        return false;
    }
    // The journal gets the place StoreBlock left in m_ullStoredAt, which is a main-file offset or
    // an intermediate address. When Event answers true, the sound and the journal lines are
    // written out at once.
    if (m_pRecovery != nullptr) {
        // Sound the work file did not store (an event without a block
        // number) is not in its files either.
        const bool bStored = (pCbh->E & CBH_TYPE_MASK) == CBH_BLOCK && pCbh->B != 0;
        if (m_pRecovery->Event(pCbh, bStored ? m_ullStoredAt : CRecoveryJournal::kNotStored)) WriteOutRecovery();
    }
    ExtendLevels();
    return !m_bFailed.load();
}

void WrkFile::ExtendLevels() {
    WAVEFORMATEX wf;
    GetFormat(&wf);
    // The length as of this event, left uncached: a later reader still
    // gets the length as of its own time.
    const bool bLengthValid = m_bApproxLengthValid;
    const bool bDurationsValid = m_bApproxDurationsValid;
    // GetDataLength may mark the approximate length and durations valid; restoring the saved flags
    // keeps later readers recomputing.
    const ULONGLONG ullLength = GetDataLength();
    m_bApproxLengthValid = bLengthValid;
    m_bApproxDurationsValid = bDurationsValid;
    // Without a byte rate no time can be placed, so the pending level waits for a later event.
    // Example: 441000 bytes at 176400 bytes per second extend the summary to 2.5 seconds.
    if (wf.nAvgBytesPerSec == 0) return;
    m_levels.Extend(static_cast<double>(ullLength) / wf.nAvgBytesPerSec, m_dwPendingLevel);
    m_dwPendingLevel = 0;
}

void WrkFile::WriteEventSteps(const CBH* pCbh) {
    if (!IsUsable()) ThrowInternalError(GetRuntimeClass(), "WriteEvent-1");
    m_bApproxLengthValid = false;
    m_bApproxDurationsValid = false;
    ClearScanned();
    const DWORD dwKind = pCbh->E & CBH_KIND_MASK;
    // An event of no kind goes to the newest stream of each kind unless that stream is closed; it
    // makes no stream and skips Recalculate.
    if (dwKind == 0) {
        for (int k = 0; k < 2; ++k) {
            DMB_Stream* pStream = NewestStream(&m_streams[k]);
            if (pStream != nullptr && !pStream->bClosed) ProcessEvent(pCbh, pStream);
        }
        return;
    }
    const int k = dwKind == CBH_INPUT ? KIND_INPUT : KIND_OUTPUT;
    DMB_Stream* pStream = NewestStream(&m_streams[k]);
    // A new stream begins when the kind has none or the event names another stream number; older
    // streams stay listed. It is built under the lock because the conversion thread walks these
    // records.
    if (pStream == nullptr || pStream->nStream != pCbh->S) {
        CWrkLockGuard guard(*this);
        pStream = m_pool.New<DMB_Stream>("DMB_Stream");
        pStream->nStream = pCbh->S;
        pStream->nKind = static_cast<DWORD>(k);
        pStream->pSrcFormat = FindOrAddFormat(pCbh->F);
        // With no target (tag 0) or a target equal to the source, both pointers name one record,
        // which is how later steps tell that blocks go straight to the main file.
        pStream->pConvFormat = (m_wfTarget.wFormatTag == 0 || SameFormat(m_wfTarget, pCbh->F))
                                   ? pStream->pSrcFormat
                                   : FindOrAddFormat(m_wfTarget);
        pStream->bUnpaced = (pCbh->E & CBH_UNPACED) != 0;
        DynMBlocks::InitHead(&pStream->bufList);
        DynMBlocks::InsertAfter(m_streams[k].pPrev, &pStream->rec);
    }
    ProcessEvent(pCbh, pStream);
    Recalculate();
}

// Searches linearly with SameFormat, so equal formats share one record and pointer comparison is
// enough elsewhere.
DMB_Format* WrkFile::FindOrAddFormat(const WAVEFORMATEX& wf) {
    for (DMB_Rec* p = m_formats.pNext; p != &m_formats; p = p->pNext) {
        auto* pFormat = reinterpret_cast<DMB_Format*>(p);
        if (SameFormat(pFormat->wf, wf)) return pFormat;
    }
    auto* pFormat = m_pool.New<DMB_Format>("DMB_Format");
    pFormat->wf = wf;
    DynMBlocks::InsertAfter(m_formats.pPrev, &pFormat->rec);
    return pFormat;
}

// Only the adjacent record of the same list counts, whether that list is a stream's blocks or a
// loop group's members. A list head, a loop group or an unqueued record gives null, so lead-in and
// tail never cross a group boundary.
DMB_Buf* WrkFile::QueuedNeighbour(DMB_Buf* pBuf, bool bAfter) const {
    DMB_Rec* p = bAfter ? pBuf->rec.pNext : pBuf->rec.pPrev;
    if (DynMBlocks::IsHead(p)) return nullptr;
    DMB_Buf* pOther = AsBuf(p);
    if (pOther->IsLoopGroup() || !pOther->IsQueued()) return nullptr;
    return pOther;
}

void WrkFile::Enqueue(DMB_Buf* pBuf) {
    DynMBlocks::InsertAfter(m_queue.queue.pPrev, pBuf, &pBuf->queue);
}

void WrkFile::Dequeue(DMB_Buf* pBuf) {
    DynMBlocks::RemoveFromList(pBuf, &pBuf->queue);
    pBuf->queue.pNext = pBuf->queue.pPrev = nullptr;
}

void WrkFile::ProcessEvent(const CBH* pCbh, DMB_Stream* pStream) {
    // The whole event is handled under the lock: the conversion thread
    // changes the flags and queue links of the same records.
    CWrkLockGuard guard(*this);
    // Only a block needing conversion goes to the intermediate file. When that write would spill,
    // the lock is released during a bounded wait for room, because the conversion thread needs the
    // lock to free blocks.
    if ((pCbh->E & CBH_TYPE_MASK) == CBH_BLOCK && pCbh->B != 0 && pStream->pConvFormat != pStream->pSrcFormat &&
        m_interm.WouldWriteOut(pCbh->DL)) {
        guard.Unlock();
        m_worker.WaitForIntermRoom(pCbh->DL);
        guard.Lock();
    }
    switch (pCbh->E & CBH_TYPE_MASK) {
        case CBH_BLOCK:
            ProcessBlock(pCbh, pStream);
            break;
        case CBH_CUT:
            WriteEvent_CloseMinSnF(pStream, pCbh, true, true);
            break;
        case CBH_RESUME:
            OpenMinSnF(pStream, pCbh, true);
            break;
        case CBH_STREAM_CLOSE:
            // An unpaced stream keeps its fragment open across blocks, so closing the stream ends
            // it with no time limit. Once bClosed is set, the stream's queued blocks count as
            // ready without a successor.
            if (pStream->bUnpaced) WriteEvent_CloseMinSnF(pStream, pCbh, false, true);
            pStream->bClosed = true;
            m_worker.NoteStreamClosed();
            break;
        default:
            break;
    }
}

void WrkFile::ProcessBlock(const CBH* pCbh, DMB_Stream* pStream) {
    if (pCbh->B != 0) {
        const DWORD dwLevel = BlockLevel(pCbh->F, pCbh->Data(), pCbh->DL);
        m_nCurrentPeak = std::max<LONG>(m_nCurrentPeak, static_cast<LONG>(dwLevel));
        m_dwPendingLevel = std::max(m_dwPendingLevel, dwLevel);
        // The insertion point: the newest record numbered below B, or one
        // numbered B, which a block sent again replaces. A loop group is
        // never replaced by a block: the new record goes after it.
        DMB_Rec* pAt = pStream->bufList.pPrev;
        DMB_Buf* pReuse = nullptr;
        // Example: with blocks 3, 5 and 7, B = 6 stops at 5 and goes after it. B = 5 reuses record
        // 5 in place, unless 5 is a loop group, which then becomes the insertion point.
        while (!DynMBlocks::IsHead(pAt)) {
            DMB_Buf* pBuf = AsBuf(pAt);
            if (pBuf->dwBlock < pCbh->B) break;
            if (pBuf->dwBlock == pCbh->B) {
                if (!pBuf->IsLoopGroup()) pReuse = pBuf;
                break;
            }
            pAt = pAt->pPrev;
        }
        DMB_Buf* pBuf = StoreBlock(pCbh, pStream, pAt, pReuse, dwLevel);
        // An unpaced block is a piece of its own: the piece opens at the block's start and closes
        // over its whole converted length, leaving the fragment open.
        if ((pCbh->E & CBH_UNPACED) != 0) {
            pStream->pStartBuf = pBuf;
            pStream->dwStartOffset = 0;
            OpenMinSnF(pStream, pCbh, false);
            WriteEvent_CloseMinSnF(pStream, pCbh, false, false);
            pStream->pStartBuf = nullptr;
            return;
        }
    }
    // The piece is limited by elapsed time under CBH_LIMITED, and the fragment is finished only
    // when no start follows in the same event, so an end and a start together give one fragment
    // with a new piece.
    if (pCbh->BE != 0) {
        WriteEvent_CloseMinSnF(pStream, pCbh, (pCbh->E & CBH_LIMITED) != 0, pCbh->BS == 0);
        pStream->pStartBuf = nullptr;
    }
    if (pCbh->BS != 0) {
        if (pCbh->BE == 0 && pStream->pCurFrag != nullptr) ThrowInternalError(GetRuntimeClass(), "WriteEvent-2");
        if (pStream->nKind == KIND_INPUT) {
            // Input sound arrives after its start: the block of this number
            // takes the placeholder's place when it comes.
            auto* pHolder = m_pool.New<DMB_Buf>("DMB_Buf");
            pHolder->dwBlock = pCbh->BS;
            pHolder->dwFlags = BUF_PLACEHOLDER;
            pHolder->llMainPos = -1;
            pHolder->pStream = pStream;
            DynMBlocks::InsertAfter(pStream->bufList.pPrev, &pHolder->rec);
            pStream->pStartBuf = pHolder;
        } else {
            // Output sound is already stored, so the start is the newest block of that number. If
            // none exists the start stays null and OpenMinSnF opens nothing.
            pStream->pStartBuf = nullptr;
            for (DMB_Rec* p = pStream->bufList.pPrev; !DynMBlocks::IsHead(p); p = p->pPrev) {
                if (AsBuf(p)->dwBlock == pCbh->BS) {
                    pStream->pStartBuf = AsBuf(p);
                    break;
                }
            }
        }
        pStream->dwStartOffset = 0;
        OpenMinSnF(pStream, pCbh, pCbh->BE == 0);
    }
}

DMB_Buf* WrkFile::StoreBlock(const CBH* pCbh, DMB_Stream* pStream, DMB_Rec* pAt, DMB_Buf* pReuse, DWORD dwLevel) {
    const bool bSameFormat = pStream->pConvFormat == pStream->pSrcFormat;
    LONGLONG llMainPos = -1;
    ULONGLONG ullPlace = 0;
    // An adopted main file already holds same-format bytes at m_llPreStored. Other same-format
    // blocks are appended to the main file, with bFlushing only for paced streams. A converting
    // block always goes to the intermediate file.
    if (bSameFormat && m_llPreStored >= 0) {
        llMainPos = m_llPreStored;  // already there: an adopted main file
        m_ullStoredAt = static_cast<ULONGLONG>(llMainPos);
    } else if (bSameFormat) {
        llMainPos = AppendMain(pCbh->Data(), pCbh->DL, !pStream->bUnpaced);
        m_ullStoredAt = static_cast<ULONGLONG>(llMainPos);
    } else {
        ullPlace = m_interm.WriteBlk(pCbh->Data(), pCbh->DL);
        m_ullStoredAt = CRecoveryJournal::IntermAddress(CIntermReusFile::PlaceBlock(ullPlace),
                                                       CIntermReusFile::PlaceOffset(ullPlace));
    }
    // A block numbered as its own loop start opens a group after the insertion point. The group's
    // source start continues from the record before it, and the block joins as first member when
    // the group is the newest record.
    if (pCbh->LB == pCbh->B) {
        auto* pGroup = m_pool.New<DMB_Buf>("DMB_Buf");
        pGroup->dwBlock = pCbh->B;
        pGroup->llMainPos = -1;
        pGroup->pStream = pStream;
        if (!DynMBlocks::IsHead(pAt)) pGroup->ullSrcStart = AsBuf(pAt)->ullSrcStart + AsBuf(pAt)->dwSrcLen;
        DynMBlocks::InitHead(&pGroup->members);
        DynMBlocks::InsertAfter(pAt, &pGroup->rec);
        pAt = &pGroup->rec;
        pStream->dwLoopCount = pCbh->Ls;
    }
    DMB_Buf* pBuf = pReuse;
    if (pBuf == nullptr) {
        pBuf = m_pool.New<DMB_Buf>("DMB_Buf");
        pBuf->llMainPos = -1;
    }
    pBuf->dwFlags &= ~BUF_PLACEHOLDER;
    pBuf->dwBlock = pCbh->B;
    pBuf->dwLevel = dwLevel;
    pBuf->dwSrcLen = pCbh->DL;
    pBuf->pStream = pStream;
    DMB_Buf* pGroup = nullptr;
    if (pReuse == nullptr) {
        // A loop member joins its group only when the group is the newest
        // record; any other block is stored as a plain block, so that it is
        // never counted into an unrelated record.
        DMB_Rec* pNewest = pStream->bufList.pPrev;
        if (pCbh->LB != 0 && !DynMBlocks::IsHead(pNewest) && AsBuf(pNewest)->IsLoopGroup() &&
            AsBuf(pNewest)->dwBlock == pCbh->LB) {
            pGroup = AsBuf(pNewest);
            DynMBlocks::InsertAfter(pGroup->members.pPrev, &pBuf->rec);
            pBuf->pLoopGroup = pGroup;
        } else {
            DynMBlocks::InsertAfter(pAt, &pBuf->rec);
        }
    }
    // Converted lengths are differences of converted running positions, so a run's block lengths
    // add up to the run's converted length without rounding drift. ullSrcStart restarts at 0 at a
    // list's first record.
    if (bSameFormat) {
        pBuf->dwConvLen = pCbh->DL;
        pBuf->llMainPos = llMainPos;
    } else {
        DMB_Rec* pPrev = pBuf->rec.pPrev;
        pBuf->ullSrcStart = DynMBlocks::IsHead(pPrev) ? 0 : AsBuf(pPrev)->ullSrcStart + AsBuf(pPrev)->dwSrcLen;
        const WAVEFORMATEX& src = pStream->pSrcFormat->wf;
        const WAVEFORMATEX& dst = pStream->pConvFormat->wf;
        pBuf->dwConvLen = static_cast<DWORD>(Conv(pBuf->ullSrcStart + pCbh->DL, src, dst) -
                                             Conv(pBuf->ullSrcStart, src, dst));
        // A resent block already queued gives up its old intermediate block and keeps its queue
        // place. Its flags are cleared so it is converted again.
        if (pBuf->IsQueued()) {
            m_interm.FreeBlk(pBuf->dwPlaceBlock);
        } else {
            Enqueue(pBuf);
        }
        pBuf->dwFlags &= ~(BUF_CONVERTED | BUF_LEAD_READ | BUF_TAIL_READ | BUF_SUCC_ARRIVED);
        pBuf->dwPlaceOffset = CIntermReusFile::PlaceOffset(ullPlace);
        pBuf->dwPlaceBlock = CIntermReusFile::PlaceBlock(ullPlace);
        m_worker.NoteQueued(pStream->bUnpaced, pCbh->DL);
        // The next block is reconverted with this block as its lead-in and must be read again as
        // this block's tail. The previous block is reconverted with this block as its tail, its
        // bytes are needed again as lead-in, and SUCC_ARRIVED makes it ready.
        if (DMB_Buf* pNext = QueuedNeighbour(pBuf, true)) pNext->dwFlags &= ~(BUF_CONVERTED | BUF_TAIL_READ);
        if (DMB_Buf* pPrevQ = QueuedNeighbour(pBuf, false)) {
            pPrevQ->dwFlags &= ~(BUF_CONVERTED | BUF_LEAD_READ);
            pPrevQ->dwFlags |= BUF_SUCC_ARRIVED;
        }
    }
    if (pGroup != nullptr) {
        pGroup->dwSrcLen += pCbh->DL;
        pGroup->dwOnePassLen += pBuf->dwConvLen;
        const double dLoop = static_cast<double>(pStream->dwLoopCount) * pGroup->dwOnePassLen;
        // Example: one pass of 100000 bytes looped 50000 times is 5e9, so 0xFFFFFFFF is kept.
        pGroup->dwConvLen = dLoop >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(dLoop);
        pGroup->dwLevel = std::max(pGroup->dwLevel, dwLevel);
    }
    return pBuf;
}

void WrkFile::OpenMinSnF(DMB_Stream* pStream, const CBH* pCbh, bool bResume) {
    if (pStream->pStartBuf == nullptr) return;
    // The start time is kept even for a paused event, since a limited close measures elapsed time
    // from it; a paused event adds no piece.
    pStream->dwStartTime = pCbh->T;
    if ((pCbh->E & CBH_PAUSED) != 0) return;
    auto* pPiece = m_pool.New<DMB_MinSnF>("DMB_MinSnF");
    pPiece->pStartBuf = pStream->pStartBuf;
    pPiece->dwOffset = pStream->dwStartOffset;
    DMB_UniSnF* pFrag = pStream->pCurFrag;
    if (pFrag == nullptr) {
        SetModified(TRUE);
        pFrag = m_pool.New<DMB_UniSnF>("DMB_UniSnF");
        pFrag->pStream = pStream;
        pFrag->dwStartTime = pCbh->T;
        pFrag->dwFlags = bResume ? FRAG_RESUMED : 0;
        DynMBlocks::InitHead(&pFrag->pieces);
        pStream->pCurFrag = pFrag;
        // The signed difference survives the 32-bit tick wrap. Example: earliest 0xFFFFFF00 and T
        // 0x10 differ by 0x110, which is positive, so T counts as later and the earliest stays.
        if (!m_bEarliestValid || static_cast<LONG>(pCbh->T - m_dwEarliestStart) < 0) {
            m_dwEarliestStart = pCbh->T;
            m_bEarliestValid = true;
        }
        DynMBlocks::InsertAfter(m_frags[pStream->nKind].pPrev, &pFrag->rec);
        m_bFinished = false;
    }
    DynMBlocks::InsertAfter(pFrag->pieces.pPrev, &pPiece->rec);
}

void WrkFile::WriteEvent_CloseMinSnF(DMB_Stream* pStream, const CBH* pCbh, bool bLimit, bool bFinish) {
    DMB_UniSnF* pFrag = pStream->pCurFrag;
    DMB_MinSnF* pPiece = (pFrag != nullptr && !DynMBlocks::IsEmpty(&pFrag->pieces))
                             ? reinterpret_cast<DMB_MinSnF*>(pFrag->pieces.pPrev)
                             : nullptr;
    DMB_Buf* pBuf = pStream->pStartBuf;
    const bool bPaced = !pStream->bUnpaced;
    if (bPaced) {
        // A paced stream's open fragment needs a start block, and that block must be its last
        // piece's; with neither there is nothing to close.
        if (pBuf == nullptr && pFrag != nullptr) ThrowInternalError(GetRuntimeClass(), "WriteEvent_CloseMinSnF-1");
        if (pPiece != nullptr && pPiece->pStartBuf != pBuf)
            ThrowInternalError(GetRuntimeClass(), "WriteEvent_CloseMinSnF-2");
        if (pBuf == nullptr && pFrag == nullptr) return;
    }
    ULONGLONG n = 0;
    if (pBuf != nullptr) {
        // A placeholder's block has not arrived, so its length is unknown; the DWORD maximum is
        // taken and then cut by a time limit when one applies.
        if ((pBuf->dwFlags & BUF_PLACEHOLDER) != 0) {
            n = 0xFFFFFFFFu;
        } else if (pBuf->dwConvLen > pStream->dwStartOffset) {
            n = pBuf->dwConvLen - pStream->dwStartOffset;
        }
    }
    const WAVEFORMATEX& wf = pStream->pConvFormat->wf;
    // Example: 250 ms elapsed at 48000 frames per second is 12000 frames; with 4-byte frames the
    // piece is at most 48000 bytes.
    if (bLimit && bPaced) {
        const DWORD dwElapsed = pCbh->T - pStream->dwStartTime;
        const auto ullFrames = static_cast<ULONGLONG>(static_cast<double>(dwElapsed) * wf.nSamplesPerSec * 0.001);
        n = std::min<ULONGLONG>(n, ullFrames * wf.nBlockAlign);
    }
    // The offset advances even without a piece, so the next piece in the same block starts after
    // this one.
    pStream->dwStartOffset += static_cast<DWORD>(n);
    if (pPiece == nullptr) return;
    if (pBuf != nullptr) {
        pPiece->dwLength = static_cast<DWORD>(n);
        pFrag->ullTotal += n;
        if (n == 0) {
            DynMBlocks::Unlink(&pPiece->rec);
        } else {
            pFrag->dwLevel = std::max(pFrag->dwLevel, pBuf->dwLevel);
        }
    }
    if (!bFinish) return;
    if (pFrag->dwLevel == 0 || pFrag->ullTotal == 0) {
        // Digital silence or nothing at all: the fragment leaves no trace.
        DynMBlocks::Unlink(&pFrag->rec);
    } else {
        pFrag->dwEndTime = pCbh->T;
        pFrag->dwFlags |= FRAG_CLOSED;
        // The duration goes to the format the stream converts to. Example: 441000 bytes at 176400
        // bytes per second add 2500 ms.
        if (wf.nAvgBytesPerSec != 0) {
            pStream->pConvFormat->dMilliseconds += static_cast<double>(pFrag->ullTotal) / wf.nAvgBytesPerSec * 1000.0;
        }
    }
    pStream->pCurFrag = nullptr;
}
