// The work file's time line: FinishRecording lays the heard fragments of
// input and output out as slices without the silent gaps between them;
// Recalculate derives the recording's format, length and shares.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "shell/MyException.h"
#include "storage/RecoveryJournal.h"
#include "storage/SampleConverter.h"
#include "storage/WaveHeader.h"
#include "storage/WrkFile.h"
#include "storage/WrkLockGuard.h"

namespace {

// The start time of a kind with no fragment left. It compares later than any real start, so the
// other kind is taken first.
constexpr double kNone = 4294967295.0;

DMB_UniSnF* AsFrag(DMB_Rec* p) { return reinterpret_cast<DMB_UniSnF*>(p); }
const WAVEFORMATEX& ConvFormatOf(const DMB_UniSnF* pFrag) { return pFrag->pStream->pConvFormat->wf; }

}  // namespace

// On the first call this writes a cut event and records the finish in the recovery journal. It
// then drops input pieces that start in placeholders, lays out the slices, and recalculates. A
// later call only asks the worker to finish.
void WrkFile::FinishRecording() {
    if (!IsUsable()) return;
    if (m_bFinished) {
        // Blocks stored after the last finish that opened no fragment still
        // wait for their neighbours: nothing else will come for them.
        CWrkLockGuard guard(*this);
        m_worker.RequestFinishNow();
        return;
    }
    CBH cut{};
    cut.E = CBH_CUT;
    cut.T = Now();
    // The recovery record says "finish", whose replay makes this cut.
    CRecoveryJournal* const pRecovery = std::exchange(m_pRecovery, nullptr);
    const bool bCut = WriteEvent(&cut);
    m_pRecovery = pRecovery;
    if (m_pRecovery != nullptr) {
        m_pRecovery->Finish(cut.T);
        WriteOutRecovery();
    }
    if (!bCut && m_bFailed.load()) {
        // After a failure the open fragments are still closed, so that
        // everything stored before the failure stays on the time line. The
        // cut touches no file; a second fault here changes nothing.
        try {
            WriteEventSteps(&cut);
        } catch (const std::exception&) {
        }
    }
    m_ullReadPos = 0;
    {
        CWrkLockGuard guard(*this);
        // A piece of an input fragment that starts in a placeholder has no sound. It is removed
        // and the fragment's total reduced, and a fragment left with no bytes leaves the list.
        // Next pointers are saved before Unlink takes a record out.
        DMB_Rec* pHead = &m_frags[KIND_INPUT];
        for (DMB_Rec* p = pHead->pNext; p != pHead;) {
            DMB_UniSnF* pFrag = AsFrag(p);
            p = p->pNext;
            for (DMB_Rec* q = pFrag->pieces.pNext; q != &pFrag->pieces;) {
                auto* pPiece = reinterpret_cast<DMB_MinSnF*>(q);
                q = q->pNext;
                if ((pPiece->pStartBuf->dwFlags & BUF_PLACEHOLDER) != 0) {
                    pFrag->ullTotal -= pPiece->dwLength;
                    DynMBlocks::Unlink(&pPiece->rec);
                }
            }
            if (pFrag->ullTotal == 0) DynMBlocks::Unlink(&pFrag->rec);
        }
    }
    DynMBlocks::InitHead(&m_slices);
    LayOutTimeLine();
    // Set before Recalculate, which builds lengths from the slices, and seeks to 0, only for a
    // finished recording.
    m_bFinished = true;
    Recalculate();
    ExtendLevels();
    CWrkLockGuard guard(*this);
    m_worker.RequestFinishNow();
}

double WrkFile::FragStart(const DMB_UniSnF* pFrag) const {
    const WAVEFORMATEX& wf = ConvFormatOf(pFrag);
    // Seconds since the earliest start. The DWORD difference stays right across a tick wrap. For
    // example, a start 2500 ticks after the earliest gives 2.5 s.
    double d = static_cast<double>(static_cast<DWORD>(pFrag->dwStartTime - m_dwEarliestStart)) * 0.001;
    if (wf.nAvgBytesPerSec != 0) d += static_cast<double>(pFrag->llTimeShift) / wf.nAvgBytesPerSec;
    return d;
}

double WrkFile::FragDuration(const DMB_UniSnF* pFrag) {
    const WAVEFORMATEX& wf = ConvFormatOf(pFrag);
    // Without a byte rate a fragment has no duration, so it ends where it starts.
    return wf.nAvgBytesPerSec == 0 ? 0.0 : static_cast<double>(pFrag->ullTotal) / wf.nAvgBytesPerSec;
}

DMB_SimSnF* WrkFile::AppendSlice() {
    auto* pSlice = m_pool.New<DMB_SimSnF>("DMB_SimSnF");
    DynMBlocks::InsertAfter(m_slices.pPrev, &pSlice->rec);
    return pSlice;
}

// Merges the two kinds' fragment lists by start time. Each pass takes the kind that starts first.
// If the other kind is absent or overlaps it by less than 50 ms, the rest of the first kind is
// laid out alone. If the two start apart, the earlier kind is laid out alone up to the other's
// start. If they start together, one shared slice runs until the shorter one ends.
void WrkFile::LayOutTimeLine() {
    DMB_Rec* pNextFrag[2] = {m_frags[0].pNext, m_frags[1].pNext};
    DMB_UniSnF* c[2] = {nullptr, nullptr};
    ULONGLONG pos[2] = {0, 0};
    double t[2] = {kNone, kNone};
    double e[2] = {0, 0};
    bool bNeed[2] = {true, true};
    auto sliceAlone = [&](int k, ULONGLONG ullLength) {
        DMB_SimSnF* pSlice = AppendSlice();
        pSlice->pFrag[k] = c[k];
        pSlice->ullOffset[k] = pos[k];
        pSlice->ullLength[k] = ullLength;
    };
    for (;;) {
        for (int k = 0; k < 2; ++k) {
            if (!bNeed[k]) continue;
            bNeed[k] = false;
            if (pNextFrag[k] == &m_frags[k]) {
                c[k] = nullptr;
                t[k] = kNone;
                continue;
            }
            c[k] = AsFrag(pNextFrag[k]);
            pNextFrag[k] = pNextFrag[k]->pNext;
            t[k] = FragStart(c[k]);
            pos[k] = 0;
            e[k] = t[k] + FragDuration(c[k]);
        }
        if (c[0] == nullptr && c[1] == nullptr) break;
        const int s = t[0] < t[1] ? 0 : 1;
        const int o = 1 - s;
        // For example, if the first kind ends at 10.00 s and the other starts at 9.97 s, then 9.97
        // + 0.05 > 10.00, so the first kind is laid out alone in full.
        if (c[o] == nullptr || t[o] + 0.05 > e[s]) {
            sliceAlone(s, c[s]->ullTotal - pos[s]);
            bNeed[s] = true;
            continue;
        }
        if ((c[o]->dwFlags & FRAG_OVERLAP) == 0) {
            c[s]->dwFlags |= FRAG_OVERLAP;
            c[o]->dwFlags |= FRAG_OVERLAP;
        }
        const WAVEFORMATEX* wf[2] = {&ConvFormatOf(c[0]), &ConvFormatOf(c[1])};
        const DWORD r = std::min(wf[0]->nSamplesPerSec, wf[1]->nSamplesPerSec);
        const ULONGLONG ullRest = c[s]->ullTotal - pos[s];
        // Starts closer than about one sample of the lower rate count as together. At 8000 Hz the
        // bound is 1.01/8000 s, about 126 µs.
        if (r != 0 && std::fabs(t[0] - t[1]) >= 1.01 / r) {
            // The earlier kind alone until the other starts, in whole frames.
            const WAVEFORMATEX& ws = *wf[s];
            // For example, at 176400 bytes per second with an alignment of 4, another kind
            // starting 0.1 s later gives 17640 bytes, already whole frames.
            auto n = static_cast<ULONGLONG>((t[o] - t[s]) * ws.nAvgBytesPerSec);
            if (ws.nBlockAlign != 0) n = (n + ws.nBlockAlign - 1) / ws.nBlockAlign * ws.nBlockAlign;
            if (n == 0 || n >= ullRest) {
                // A format without a byte rate cannot be cut by time, and
                // rounding must not run past the fragment.
                sliceAlone(s, ullRest);
                bNeed[s] = true;
                continue;
            }
            sliceAlone(s, n);
            pos[s] += n;
            // The earlier kind's start moves to where its next slice begins, so the next pass
            // compares it again with the other kind.
            t[s] += static_cast<double>(n) / ws.nAvgBytesPerSec;
            continue;
        }
        // Both start together: both kinds in one slice until the one that
        // ends first ends.
        ULONGLONG frames[2];
        DWORD rate[2];
        for (int k = 0; k < 2; ++k) {
            frames[k] = wf[k]->nBlockAlign == 0 ? 0 : (c[k]->ullTotal - pos[k]) / wf[k]->nBlockAlign;
            rate[k] = wf[k]->nSamplesPerSec;
        }
        // Compares frames[0]/rate[0] with frames[1]/rate[1] by cross-multiplying. ke is the kind
        // that ends first, and it is used up in this slice.
        const int ke = frames[0] * rate[1] < frames[1] * rate[0] ? 0 : 1;
        const int kf = 1 - ke;
        // m is the number of kf frames that last as long as ke's rest, kept between 1 and what kf
        // has left. For example, 8000 frames at 8000 Hz against 44100 Hz give m = 44100.
        ULONGLONG m = rate[ke] == 0 ? frames[kf]
                                    : static_cast<ULONGLONG>(static_cast<double>(frames[ke]) * rate[kf] / rate[ke]);
        m = std::min<ULONGLONG>(std::max<ULONGLONG>(m, 1), frames[kf]);
        DMB_SimSnF* pSlice = AppendSlice();
        pSlice->pFrag[ke] = c[ke];
        pSlice->ullOffset[ke] = pos[ke];
        pSlice->ullLength[ke] = c[ke]->ullTotal - pos[ke];
        const ULONGLONG ullPart = m * wf[kf]->nBlockAlign;
        pSlice->pFrag[kf] = c[kf];
        pSlice->ullOffset[kf] = pos[kf];
        pSlice->ullLength[kf] = ullPart;
        bNeed[ke] = true;
        pos[kf] += ullPart;
        if (wf[kf]->nAvgBytesPerSec != 0) t[kf] += static_cast<double>(ullPart) / wf[kf]->nAvgBytesPerSec;
        // A remainder of less than one frame cannot be laid out any more.
        if (c[kf]->ullTotal - pos[kf] < std::max<WORD>(wf[kf]->nBlockAlign, 1)) bNeed[kf] = true;
    }
}

// Picks the recording's format as the one with the most sound. For a finished recording it then
// turns each slice's per-kind bytes into output bytes and sums them into input-only, output-only
// and both. Otherwise it takes approximate durations from times. It then decides whether the
// recording is mixed, which can change the output channel count, and rescales the lengths to
// match.
void WrkFile::Recalculate() {
    std::memset(&m_wfSrc, 0, sizeof(m_wfSrc));
    if (!IsUsable()) return;
    // The recording's format: the one with the most sound so far.
    double dBest = 0;
    const DMB_Format* pBest = nullptr;
    const DWORD dwNow = Now();
    for (DMB_Rec* p = m_formats.pNext; p != &m_formats; p = p->pNext) {
        const auto* pFormat = reinterpret_cast<const DMB_Format*>(p);
        // Finished milliseconds, plus each kind's latest fragment if it is still open in this
        // format. An unpaced fragment counts its bytes as time, and a paced one counts its age on
        // the clock.
        double dWeight = pFormat->dMilliseconds;
        for (int k = 0; k < 2; ++k) {
            if (DynMBlocks::IsEmpty(&m_frags[k])) continue;
            const DMB_UniSnF* pFrag = AsFrag(m_frags[k].pPrev);
            if ((pFrag->dwFlags & FRAG_CLOSED) != 0 || pFrag->pStream->pConvFormat != pFormat) continue;
            if (pFrag->pStream->bUnpaced) {
                const DWORD dwAvg = pFormat->wf.nAvgBytesPerSec;
                if (dwAvg != 0) dWeight += static_cast<double>(pFrag->ullTotal) / dwAvg * 1000.0;
            } else {
                dWeight += static_cast<DWORD>(dwNow - pFrag->dwStartTime);
            }
        }
        if (dWeight > dBest) {
            dBest = dWeight;
            pBest = pFormat;
        }
    }
    if (pBest != nullptr) m_wfSrc = pBest->wf;

    for (auto& ull : m_ullTotals) ull = 0;
    m_cursor.Forget();
    // The cached approximations and the cursor's remembered positions are dropped, since the
    // lengths change.
    m_bApproxLengthValid = false;
    m_bApproxDurationsValid = false;
    // Cleared before this GetFormat, and the second GetFormat below, taken after it is set, is
    // compared with this one.
    m_bMixed = false;
    WAVEFORMATEX out;
    GetFormat(&out);
    if (m_bFinished) {
        for (DMB_Rec* p = m_slices.pNext; p != &m_slices; p = p->pNext) {
            auto* pSlice = reinterpret_cast<DMB_SimSnF*>(p);
            pSlice->ullSliceLength = 0;
            for (int k = 0; k < 2; ++k) {
                pSlice->ullOutLength[k] = pSlice->ullOutOffset[k] = 0;
                if (pSlice->pFrag[k] == nullptr) continue;
                const WAVEFORMATEX& wf = ConvFormatOf(pSlice->pFrag[k]);
                pSlice->ullOutLength[k] = Conv(pSlice->ullLength[k], wf, out);
                pSlice->ullOutOffset[k] = Conv(pSlice->ullOffset[k], wf, out);
                pSlice->ullSliceLength = std::max(pSlice->ullSliceLength, pSlice->ullOutLength[k]);
            }
            const bool bIn = pSlice->ullOutLength[0] > 0;
            const bool bOut = pSlice->ullOutLength[1] > 0;
            // Index 2 takes both kinds, 0 input only and 1 output only. A slice with neither adds
            // nothing.
            if (bIn || bOut) m_ullTotals[bIn && bOut ? 2 : bIn ? 0 : 1] += pSlice->ullSliceLength;
        }
        for (int i = 0; i < 3; ++i) {
            m_dDurations[i] = out.nAvgBytesPerSec == 0 ? 0.0 : static_cast<double>(m_ullTotals[i]) / out.nAvgBytesPerSec;
        }
    } else {
        GetApproxDuration();
    }
    // Mixed when at least two of the three shares are non-zero, or when the shared share alone is.
    // Input-only and output-only time with no overlap is mixed, but input alone is not.
    m_bMixed = (m_dDurations[0] != 0) + (m_dDurations[1] != 0) + 2 * (m_dDurations[2] != 0) > 1;
    WAVEFORMATEX out2;
    GetFormat(&out2);
    // Byte counts computed with out are scaled to the new channel count. For example, mono to
    // stereo turns 1000 bytes into 2000.
    if (out2.nChannels != out.nChannels && out.nChannels != 0) {
        auto rescale = [&](ULONGLONG& x) { x = x / out.nChannels * out2.nChannels; };
        for (DMB_Rec* p = m_slices.pNext; p != &m_slices; p = p->pNext) {
            auto* pSlice = reinterpret_cast<DMB_SimSnF*>(p);
            rescale(pSlice->ullSliceLength);
            for (int k = 0; k < 2; ++k) {
                rescale(pSlice->ullOutLength[k]);
                rescale(pSlice->ullOutOffset[k]);
            }
        }
        for (auto& ull : m_ullTotals) rescale(ull);
    }
    m_ullLength = m_ullTotals[0] + m_ullTotals[1] + m_ullTotals[2];
    if (m_bFinished) Seek64(0, CFile::begin);
}

// Walks the starts and ends of both kinds' fragments in time order through a four-state machine.
// The end of an open fragment is now, and the first event without a time ends the walk. For
// example, input from 1000 to 3000 gives acc[3] += 1000 and acc[0] -= 1000, then acc[0] += 3000
// and acc[3] -= 3000, leaving acc[0] at 2000. Unsigned wrapping keeps this right across a tick
// wrap.
void WrkFile::GetApproxDuration() {
    if (m_bApproxDurationsValid) return;
    // acc[state]: input only, output only, both, none. On an event at time x
    // from state a to b, acc[a] += x and acc[b] -= x (wrapping 32-bit ticks).
    DWORD acc[4] = {0, 0, 0, 0};
    int nState = 3;
    DMB_Rec* pFrag[2] = {m_frags[0].pNext, m_frags[1].pNext};
    bool bInside[2] = {false, false};  // the next event of kind k is its fragment's end
    const DWORD dwNow = Now();
    for (;;) {
        DWORD dwTime[2];
        bool bTimed[2];
        for (int k = 0; k < 2; ++k) {
            bTimed[k] = false;
            dwTime[k] = dwNow;
            if (pFrag[k] == &m_frags[k]) continue;
            const DMB_UniSnF* p = AsFrag(pFrag[k]);
            if (!bInside[k]) {
                bTimed[k] = true;
                dwTime[k] = p->dwStartTime;
            } else if ((p->dwFlags & FRAG_CLOSED) != 0) {
                bTimed[k] = true;
                dwTime[k] = p->dwEndTime;
            }
        }
        // The signed difference orders ticks across a wrap, and on a tie output goes first.
        const int k = static_cast<LONG>(dwTime[0] - dwTime[1]) < 0 ? 0 : 1;
        const bool bStart = !bInside[k];
        // The state-machine table: inputs move between 3/0 and 1/2, outputs
        // between 3/1 and 0/2.
        static const int kNext[4][4] = {
            // in starts, in ends, out starts, out ends
            {-1, 3, 2, -1},  // 0 input only
            {2, -1, -1, 3},  // 1 output only
            {-1, 1, -1, 0},  // 2 both
            {0, -1, 1, -1},  // 3 none
        };
        const int nEvent = k * 2 + (bStart ? 0 : 1);
        int nNext = kNext[nState][nEvent];
        if (nNext < 0) ThrowInternalError(GetRuntimeClass(), "GetApproxDuration-1");
        // An untimed event, an open fragment or no fragment at all, closes the running state at
        // now and ends the walk.
        if (!bTimed[k]) nNext = 3;
        const DWORD x = dwTime[k];
        const DMB_UniSnF* p = pFrag[k] == &m_frags[k] ? nullptr : AsFrag(pFrag[k]);
        const bool bUnpacedOut = k == 1 && p != nullptr && p->pStream->bUnpaced;
        // An unpaced output fragment alone adds its byte-based duration to acc[1] instead of clock
        // time. The none state's span is paused from its start to its end.
        if (bUnpacedOut && nState == 1 && nNext == 3) {
            const DWORD dwAvg = ConvFormatOf(p).nAvgBytesPerSec;
            if (dwAvg != 0) acc[1] += static_cast<DWORD>(static_cast<double>(p->ullTotal) / dwAvg * 1000.0);
            acc[3] -= x;
        } else if (bUnpacedOut && nState == 3 && nNext == 1) {
            acc[3] += x;
        } else {
            acc[nState] += x;
            acc[nNext] -= x;
        }
        nState = nNext;
        if (!bTimed[k]) break;
        if (bStart) {
            bInside[k] = true;
        } else {
            bInside[k] = false;
            pFrag[k] = pFrag[k]->pNext;
        }
    }
    // Ticks are milliseconds, so this gives seconds.
    for (int i = 0; i < 3; ++i) m_dDurations[i] = acc[i] * 0.001;
    m_bApproxDurationsValid = true;
}

// With make-stereo on a mixed recording, the format becomes two channels of the same sample size,
// one per kind. For example, 16-bit at 44100 Hz gives an alignment of 4 and 176400 bytes per
// second.
void WrkFile::GetSrcFormat(WAVEFORMATEX* pwf) const {
    *pwf = m_wfSrc;
    if (m_bMakeStereo && m_bMixed) {
        pwf->nChannels = 2;
        pwf->cbSize = 0;
        pwf->nBlockAlign = static_cast<WORD>(2 * ((pwf->wBitsPerSample + 7) / 8));
        pwf->nAvgBytesPerSec = pwf->nSamplesPerSec * pwf->nBlockAlign;
    }
}

void WrkFile::SetDstFormat(const WAVEFORMATEX& wf) {
    CFileWave::SetDstFormat(wf);
    // Output lengths depend on this format, so everything derived is rebuilt.
    Recalculate();
}

void WrkFile::SetConvert(BOOL bConvert) {
    CFileWave::SetConvert(bConvert);
    Recalculate();
}

// Before finishing, the length is the approximate duration in whole frames at the output rate
// times the alignment. For example, 2.5 s at 44100 Hz with an alignment of 4 gives 441000 bytes.
ULONGLONG WrkFile::GetDataLength() {
    if (!IsUsable()) return 0;
    if (m_bFinished) return m_ullLength;
    if (!m_bApproxLengthValid) {
        GetApproxDuration();
        WAVEFORMATEX wf;
        GetFormat(&wf);
        const double dSeconds = m_dDurations[0] + m_dDurations[1] + m_dDurations[2];
        const auto ullFrames = static_cast<ULONGLONG>(wf.nSamplesPerSec * dSeconds);
        m_ullApproxLength = ullFrames * wf.nBlockAlign;
        m_bApproxLengthValid = true;
    }
    return m_ullApproxLength;
}

// The size also counts the wave header.
ULONGLONG WrkFile::GetFileSize() { return GetDataLength() + kWaveHeaderSize; }
