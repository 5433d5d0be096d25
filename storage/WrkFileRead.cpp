// Reading a finished recording: slices, fragments, pieces and buffers down
// to the main file, mixed or split, converted on the fly where asked.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <latch>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files/File.h"
#include "shell/MyException.h"
#include "storage/BlockLevel.h"
#include "storage/SampleConverter.h"
#include "storage/WrkFile.h"
#include "storage/WrkLockGuard.h"
#include "storage/WrkSoundReader.h"

namespace {

// The most bytes of the main file read at once by joining blocks.
constexpr DWORD kMaxRun = 64u << 20;
// A converting read of this many source bytes or more is shared with a
// second thread, and so are its runs of the main file from this length.
constexpr std::size_t kTwoThreadSource = 1u << 20;
// Runs shorter than this are read at once by FlushRun even while runs are being collected, so only
// long runs are left for the two threads.
constexpr DWORD kTwoThreadRun = 256u << 10;

// Rounds x up to a multiple of nAlign, and an alignment of 0 leaves x as it is. For example,
// RoundUp(10, 4) is 12 and RoundUp(12, 4) is 12.
ULONGLONG RoundUp(ULONGLONG x, ULONGLONG nAlign) { return nAlign == 0 ? x : (x + nAlign - 1) / nAlign * nAlign; }

// Sample i of 8-bit (unsigned) or 16-bit (signed little-endian) sound.
int LoadSample(const BYTE* p, std::size_t i, bool b16) {
    // The high byte is shifted in before the int16_t cast, so the bytes FF FF give -1. An 8-bit
    // sample comes back as 0 to 255.
    return b16 ? static_cast<std::int16_t>(p[2 * i] | p[2 * i + 1] << 8) : p[i];
}

// Writes the low 16 or 8 bits of nValue without clamping; ReadSimSnF passes only copies or halved
// sums of loaded samples, which stay in range.
void StoreSample(BYTE* p, std::size_t i, bool b16, int nValue) {
    if (b16) {
        p[2 * i] = static_cast<BYTE>(nValue);
        p[2 * i + 1] = static_cast<BYTE>(nValue >> 8);
    } else {
        p[i] = static_cast<BYTE>(nValue);
    }
}

}  // namespace

// Only a finished recording can be positioned. ResolveSeek derives the new position from the old
// one and the length, and ReadWithoutNormalization reads from there.
ULONGLONG WrkFile::Seek64(LONGLONG llOffset, UINT nFrom) {
    if (!IsUsable()) ThrowInternalError(GetRuntimeClass(), "Seek64-1");
    if (!m_bFinished) ThrowInternalError(GetRuntimeClass(), "Seek64-2");
    m_ullReadPos = ResolveSeek(llOffset, nFrom, m_ullReadPos, m_ullLength);
    return m_ullReadPos;
}

void WrkFile::WaitForConversion() {
    // A read needs every queued block, ready or not: blocks that wait for a
    // neighbour that will never come (a block stored after the last finish)
    // are converted now instead of being waited for forever. Asked again
    // after each pass, since a pass already running when asked may leave
    // blocks behind.
    for (;;) {
        unsigned nSeen = 0;
        {
            CWrkLockGuard guard(*this);
            // Done when the queue list is empty and the worker holds no pending blocks, or when
            // nothing more will progress: a failure, or a worker that never started or has ended.
            if ((m_queue.queue.pNext == &m_queue && m_worker.GetPendingBlocks() == 0) || m_bFailed.load() ||
                !m_worker.IsStarted() || m_worker.HasEnded()) {
                return;
            }
            // The count is taken under the same lock as the request, and the wait after releasing
            // it is for progress beyond this count.
            nSeen = m_worker.GetProgress();
            m_worker.RequestFinishNow();
        }
        m_worker.WaitForProgress(nSeen);
    }
}

// Reads from the object's own position with its own cursor. Conversion is drained first so that
// every block has reached the main file, and the cursor's append end is refreshed before each
// read.
UINT WrkFile::ReadWithoutNormalization(void* pBuf, UINT nCount) {
    if (!IsUsable()) ThrowInternalError(GetRuntimeClass(), "ReadWithoutNormalization-1");
    if (!m_bFinished) ThrowInternalError(GetRuntimeClass(), "ReadWithoutNormalization-2");
    // At or past the end, or for an empty request, this returns 0 without waiting for conversion.
    if (m_ullReadPos >= m_ullLength || nCount == 0) return 0;
    WaitForConversion();
    m_cursor.ullAppendEnd = GetAppendPos();
    const UINT n = ReadAt(m_cursor, m_ullReadPos, pBuf, nCount);
    m_ullReadPos += n;
    return n;
}

BOOL WrkFile::CanReadInPieces() const { return IsUsable() && m_bFinished && !HasFailed(); }

// Conversion is drained before the reader is made, so it starts on a main file that holds every
// block.
std::unique_ptr<CFileWave> WrkFile::MakeSoundReader() {
    if (!CanReadInPieces()) ThrowInternalError(GetRuntimeClass(), "MakeSoundReader-1");
    WaitForConversion();
    return std::make_unique<CWrkSoundReader>(*this);
}

// Clips the read to the length and walks the slice list. The walk starts from the cursor's
// remembered slice when that slice begins at or before the read, and from the first slice
// otherwise. It leaves the cursor on the slice where the read ended, so sequential reads do not
// rescan. All moving state lives in the cursor, which is why the method can be const.
UINT WrkFile::ReadAt(WrkReadCursor& cursor, ULONGLONG ullPos, void* pBuf, UINT nCount) const {
    if (ullPos >= m_ullLength) return 0;
    const auto dwCount = static_cast<DWORD>(std::min<ULONGLONG>(nCount, m_ullLength - ullPos));
    if (dwCount == 0) return 0;

    // Slices are whole frames of the output format; a read that starts or
    // ends inside a frame reads the whole frames into a scratch buffer.
    WAVEFORMATEX out;
    GetFormat(&out);
    // For example, with nBlockAlign 4, a read of 5 bytes at 10 covers frames 8 to 16: ullFirst is
    // 8 and ullEnd is 16 when the length allows. Bytes 2 to 6 of the scratch are then copied out.
    const ULONGLONG ullFirst = ullPos - (out.nBlockAlign == 0 ? 0 : ullPos % out.nBlockAlign);
    const ULONGLONG ullEnd = std::min(RoundUp(ullPos + dwCount, out.nBlockAlign), m_ullLength);
    std::vector<BYTE> scratch;
    BYTE* pDst = static_cast<BYTE*>(pBuf);
    if (ullFirst != ullPos || ullEnd != ullPos + dwCount) {
        scratch.resize(static_cast<std::size_t>(ullEnd - ullFirst));
        pDst = scratch.data();
    }

    const DMB_SimSnF* pSlice;
    ULONGLONG ullStart;
    // A read at 0, a fresh cursor, or a cursor whose slice begins after the read all restart at
    // the first slice.
    if (ullFirst == 0 || cursor.pSlice == nullptr || cursor.ullSliceStart > ullFirst) {
        pSlice = reinterpret_cast<const DMB_SimSnF*>(m_slices.pNext);
        ullStart = 0;
    } else {
        pSlice = cursor.pSlice;
        ullStart = cursor.ullSliceStart;
    }
    for (;;) {
        // Reaching the list head would mean the position lies past every slice, which the length
        // check above rules out.
        if (DynMBlocks::IsHead(&pSlice->rec)) ThrowInternalError(GetRuntimeClass(), "ReadWithoutNormalization-3");
        if (ullFirst < ullStart + pSlice->ullSliceLength) break;
        ullStart += pSlice->ullSliceLength;
        pSlice = reinterpret_cast<const DMB_SimSnF*>(pSlice->rec.pNext);
    }
    ULONGLONG ullAt = ullFirst;
    BYTE* p = pDst;
    while (ullAt < ullEnd) {
        if (DynMBlocks::IsHead(&pSlice->rec)) ThrowInternalError(GetRuntimeClass(), "ReadWithoutNormalization-4");
        const ULONGLONG ullWithin = ullAt - ullStart;
        // This fails only for a zero-length slice, which is stepped over.
        if (ullWithin < pSlice->ullSliceLength) {
            const auto n = static_cast<DWORD>(std::min(pSlice->ullSliceLength - ullWithin, ullEnd - ullAt));
            ReadSimSnF(cursor, pSlice, p, ullWithin, n);
            p += n;
            ullAt += n;
            // Breaking here keeps pSlice and ullStart on the slice that holds the end, so the next
            // sequential read resumes from it.
            if (ullAt == ullEnd) break;
        }
        ullStart += pSlice->ullSliceLength;
        pSlice = reinterpret_cast<const DMB_SimSnF*>(pSlice->rec.pNext);
    }
    cursor.pSlice = pSlice;
    cursor.ullSliceStart = ullStart;
    if (!scratch.empty()) std::memcpy(pBuf, scratch.data() + (ullPos - ullFirst), dwCount);
    return dwCount;
}

// Each kind is read in this format before mixing: the destination format when converting, the
// source format otherwise.
void WrkFile::GetMixFormat(WAVEFORMATEX* pwf) const { *pwf = m_bConvert ? m_wfDst : m_wfSrc; }

// Fills dwCount output bytes of one slice, starting at ullOffset. A single kind, without
// splitting, is read straight in the output format. Otherwise both kinds are read in the mix
// format in steps, with silence for an absent kind, and the two are either averaged or interleaved
// as left and right.
void WrkFile::ReadSimSnF(WrkReadCursor& cursor, const DMB_SimSnF* pSlice, BYTE* pBuf, ULONGLONG ullOffset,
                         DWORD dwCount) const {
    if (pSlice->ullSliceLength == 0 || dwCount == 0) return;
    WAVEFORMATEX mix;
    GetMixFormat(&mix);
    WAVEFORMATEX out;
    GetFormat(&out);
    // In a split, each kind becomes one channel of the output, so each kind is read as mono in the
    // mix format.
    const bool bSplit = m_bMakeStereo && m_bMixed && out.nChannels == 2;
    if (bSplit) {
        mix.nChannels = 1;
        mix.nBlockAlign = static_cast<WORD>((mix.wBitsPerSample + 7) / 8);
        mix.nAvgBytesPerSec = mix.nSamplesPerSec * mix.nBlockAlign;
    }
    const bool bPresent[2] = {pSlice->ullOutLength[0] > 0, pSlice->ullOutLength[1] > 0};
    if (!bSplit && bPresent[0] != bPresent[1]) {
        const int k = bPresent[0] ? 0 : 1;
        ReadPiece(cursor, pSlice->pFrag[k], pBuf, pSlice->ullOutOffset[k] + ullOffset, dwCount, out);
        return;
    }
    const BYTE bySilence = SilenceByte(mix);
    const bool b16 = mix.wBitsPerSample == 16;
    // About 20 KB of mix bytes per step, in whole mix frames, and dwStepOut is the same span in
    // output bytes, at least 1. For example, a 16-bit mono mix has an alignment of 2 and keeps
    // 20480.
    const DWORD dwStepMix = static_cast<DWORD>(RoundUp(20480, mix.nBlockAlign));
    const auto dwStepOut = static_cast<DWORD>(std::max<ULONGLONG>(Conv(dwStepMix, mix, out), 1));
    std::vector<BYTE> part[2];
    for (DWORD dwDone = 0; dwDone < dwCount;) {
        const DWORD n = std::min(dwStepOut, dwCount - dwDone);
        const ULONGLONG ullAt = ullOffset + dwDone;
        const auto dwMix = static_cast<DWORD>(Conv(n, out, mix));
        BYTE* pPart[2];
        for (int k = 0; k < 2; ++k) {
            part[k].resize(dwMix);
            pPart[k] = part[k].data();
            if (!bPresent[k]) {
                std::memset(pPart[k], bySilence, dwMix);
                continue;
            }
            ReadPiece(cursor, pSlice->pFrag[k], pPart[k], Conv(pSlice->ullOutOffset[k] + ullAt, out, mix), dwMix, mix);
            // Past its own part of the slice a kind is silent: those bytes
            // of its fragment belong to the next slice.
            if (ullAt + n > pSlice->ullOutLength[k]) {
                // For example, if a kind's own part is 100 output bytes and this step covers 80 to
                // 120, the mix bytes for its first 20 output bytes are kept and the rest become
                // silence.
                const ULONGLONG ullOwn = ullAt >= pSlice->ullOutLength[k] ? 0 : Conv(pSlice->ullOutLength[k] - ullAt, out, mix);
                if (ullOwn < dwMix) std::memset(pPart[k] + ullOwn, bySilence, dwMix - ullOwn);
            }
        }
        // Counted from dwMix, so each step writes as many output samples as it read per kind.
        const DWORD nSamples = b16 ? dwMix / 2 : dwMix;
        BYTE* pDst = pBuf + dwDone;
        if (bSplit) {
            for (DWORD i = 0; i < nSamples; ++i) {
                StoreSample(pDst, 2 * i, b16, LoadSample(pPart[0], i, b16));
                StoreSample(pDst, 2 * i + 1, b16, LoadSample(pPart[1], i, b16));
            }
        } else {
            // 8-bit samples as unsigned bytes, 16-bit ones as signed values;
            // the shift is arithmetic.
            for (DWORD i = 0; i < nSamples; ++i) {
                // For example, 16-bit samples 1000 and -3000 give -1000, and 8-bit samples 200 and
                // 100 give 150. Halving the sum keeps the result in range.
                StoreSample(pDst, i, b16, (LoadSample(pPart[0], i, b16) + LoadSample(pPart[1], i, b16)) >> 1);
            }
        }
        dwDone += n;
    }
}

// When the fragment's stored format matches wf, its bytes are read directly. Otherwise the source
// span the converter needs is read into the cursor's source scratch and converted into wf,
// sometimes on two threads.
void WrkFile::ReadPiece(WrkReadCursor& cursor, const DMB_UniSnF* pFrag, BYTE* pBuf, ULONGLONG ullOffset, DWORD dwCount,
                        const WAVEFORMATEX& wf) const {
    const WAVEFORMATEX& conv = pFrag->pStream->pConvFormat->wf;
    if (SameFormat(conv, wf)) {
        ReadUniSnF(cursor, pFrag, pBuf, static_cast<LONGLONG>(ullOffset), dwCount);
        return;
    }
    CSampleConverter& converter = cursor.converter;
    converter.SetFormats(conv, wf);
    // a may be negative; ReadUniSnF turns the bytes before 0 into silence.
    const LONGLONG a = converter.SrcFirst(ullOffset);
    const LONGLONG e = converter.SrcEnd(ullOffset + dwCount);
    // ReadUniSnF fills every byte it is asked for: the scratch needs no
    // clearing, and grows only.
    const auto nSource = static_cast<std::size_t>(e - a);
    if (cursor.source.size() < nSource) cursor.source.resize(nSource);
    const auto nTarget = static_cast<std::size_t>(converter.TargetBytes());
    // A long read (a save) shares its reading and converting with a second
    // thread; the long runs of the main file are read by both at the end.
    const DWORD dwAlign = std::max<DWORD>(wf.nBlockAlign, 1);
    // Two threads are used only when the cursor allows a second one, the source is at least 1 MB,
    // the conversion yields exactly dwCount bytes, and there are at least two output frames to
    // halve.
    const bool bInTwo = cursor.bSecondThread && nSource >= kTwoThreadSource && nTarget == dwCount && dwCount / dwAlign >= 2;
    cursor.runs.clear();
    // While collecting, FlushRun keeps long runs in cursor.runs instead of reading them, so the
    // source scratch still has unread holes after ReadUniSnF.
    cursor.bCollectRuns = bInTwo;
    try {
        ReadUniSnF(cursor, pFrag, cursor.source.data(), a, static_cast<DWORD>(nSource));
    } catch (...) {
        // Collecting is switched off on a failure too, so later reads through this cursor read at
        // once.
        cursor.bCollectRuns = false;
        throw;
    }
    cursor.bCollectRuns = false;
    if (bInTwo && ReadRunsAndConvert(cursor, conv, wf, a, ullOffset, dwCount, pBuf)) return;
    // Reads here any runs left in the list, before the source is converted.
    for (MainRun& run : cursor.runs) FlushRun(cursor, &run);
    // A conversion of the exact size writes straight into the caller's buffer. Otherwise it goes
    // through the target scratch, and a short result is padded with silence of wf.
    if (nTarget == dwCount) {
        converter.SetFormats(conv, wf);
        converter.SrcFirst(ullOffset);
        converter.SrcEnd(ullOffset + dwCount);
        converter.Convert(cursor.source.data(), pBuf);
        return;
    }
    if (cursor.target.size() < nTarget) cursor.target.resize(nTarget);
    converter.Convert(cursor.source.data(), cursor.target.data());
    const std::size_t nCopy = std::min<std::size_t>(nTarget, dwCount);
    std::memcpy(pBuf, cursor.target.data(), nCopy);
    if (nCopy < dwCount) std::memset(pBuf + nCopy, SilenceByte(wf), dwCount - nCopy);
}

// Bytes before 0 or past ullTotal read as silence. The rest is found through the cursor's mark for
// this fragment and walked piece by piece. Each span goes to ReadBuf, across the members of a loop
// group, and the last joined run of the main file is flushed at the end.
void WrkFile::ReadUniSnF(WrkReadCursor& cursor, const DMB_UniSnF* pFrag, BYTE* pBuf, LONGLONG llOffset,
                         DWORD dwCount) const {
    const BYTE bySilence = SilenceByte(pFrag->pStream->pConvFormat->wf);
    if (llOffset < 0) {
        const auto n = static_cast<DWORD>(std::min<ULONGLONG>(static_cast<ULONGLONG>(-llOffset), dwCount));
        std::memset(pBuf, bySilence, n);
        pBuf += n;
        dwCount -= n;
        llOffset = 0;
    }
    auto ullOffset = static_cast<ULONGLONG>(llOffset);
    if (ullOffset + dwCount > pFrag->ullTotal) {
        const ULONGLONG ullInside = ullOffset >= pFrag->ullTotal ? 0 : pFrag->ullTotal - ullOffset;
        // For example, with ullTotal 100, offset 90 and count 30, buffer bytes 10 to 30 become
        // silence and 10 bytes are read.
        std::memset(pBuf + ullInside, bySilence, static_cast<std::size_t>(dwCount - ullInside));
        dwCount = static_cast<DWORD>(ullInside);
    }
    if (dwCount == 0) return;

    WrkReadCursor::PieceMark& mark = cursor.MarkOf(pFrag);
    const DMB_MinSnF* pPiece;
    ULONGLONG ullStart;
    // The same restart rule as for slices, kept per fragment in the cursor.
    if (ullOffset == 0 || mark.pPiece == nullptr || mark.ullStart > ullOffset) {
        pPiece = reinterpret_cast<const DMB_MinSnF*>(pFrag->pieces.pNext);
        ullStart = 0;
    } else {
        pPiece = mark.pPiece;
        ullStart = mark.ullStart;
    }
    for (;;) {
        if (DynMBlocks::IsHead(&pPiece->rec)) ThrowInternalError(GetRuntimeClass(), "ReadUniSnF-1");
        if (ullOffset < ullStart + pPiece->dwLength) break;
        ullStart += pPiece->dwLength;
        pPiece = reinterpret_cast<const DMB_MinSnF*>(pPiece->rec.pNext);
    }
    MainRun run;
    while (dwCount > 0) {
        if (DynMBlocks::IsHead(&pPiece->rec)) ThrowInternalError(GetRuntimeClass(), "ReadUniSnF-2");
        const ULONGLONG ullWithin = ullOffset - ullStart;
        // This fails only for a zero-length piece, which is stepped over.
        if (ullWithin < pPiece->dwLength) {
            const auto n = static_cast<DWORD>(std::min<ULONGLONG>(pPiece->dwLength - ullWithin, dwCount));
            ULONGLONG ullPos = ullWithin + pPiece->dwOffset;
            DMB_Buf* pStart = pPiece->pStartBuf;
            if (pStart->IsLoopGroup()) {
                // Loop passes: wrap from the last member back to the first.
                if (pStart->dwOnePassLen == 0 || DynMBlocks::IsEmpty(&pStart->members)) {
                    std::memset(pBuf, bySilence, n);
                } else {
                    // Passes repeat, so the position is taken within one pass. For example, with a
                    // 300-byte pass, position 750 reads from 150.
                    ullPos %= pStart->dwOnePassLen;
                    DMB_Rec* pMember = pStart->members.pNext;
                    while (ullPos >= reinterpret_cast<DMB_Buf*>(pMember)->dwConvLen) {
                        ullPos -= reinterpret_cast<DMB_Buf*>(pMember)->dwConvLen;
                        pMember = pMember->pNext;
                    }
                    for (DWORD dwDone = 0; dwDone < n;) {
                        // Stepping onto the list head wraps to the first member for the next pass.
                        if (pMember == &pStart->members) {
                            pMember = pMember->pNext;
                            continue;
                        }
                        auto* pB = reinterpret_cast<DMB_Buf*>(pMember);
                        const auto m = static_cast<DWORD>(std::min<ULONGLONG>(pB->dwConvLen - ullPos, n - dwDone));
                        ReadBuf(cursor, pB, pBuf + dwDone, ullPos, m, &run);
                        dwDone += m;
                        ullPos = 0;
                        pMember = pMember->pNext;
                    }
                }
            } else {
                ReadBuf(cursor, pStart, pBuf, ullPos, n, &run);
            }
            pBuf += n;
            dwCount -= n;
            ullOffset += n;
            if (dwCount == 0) break;
        }
        ullStart += pPiece->dwLength;
        pPiece = reinterpret_cast<const DMB_MinSnF*>(pPiece->rec.pNext);
    }
    // The run still open is read, or kept, before the mark is stored. Earlier runs were flushed by
    // ReadBuf whenever a run broke.
    FlushRun(cursor, &run);
    mark.pPiece = pPiece;
    mark.ullStart = ullStart;
}

// Only adds the main-file part of one buffer to the open run and fills the rest with silence at
// once. The main file itself is read only in FlushRun.
void WrkFile::ReadBuf(WrkReadCursor& cursor, const DMB_Buf* pBuf, BYTE* pDst, ULONGLONG ullOffset, DWORD dwCount,
                      MainRun* pRun) const {
    // Bytes that never reached the main file (a block whose sound never
    // came, or whose conversion failed) read as silence of its format.
    const BYTE bySilence = SilenceByte(pBuf->pStream->pConvFormat->wf);
    DWORD dwInside = 0;
    if (pBuf->llMainPos >= 0 && ullOffset < pBuf->dwConvLen) {
        dwInside = static_cast<DWORD>(std::min<ULONGLONG>(dwCount, pBuf->dwConvLen - ullOffset));
    }
    if (dwInside > 0) {
        // Blocks of one stream usually follow each other in the main file:
        // they are read together, straight into place, once the run ends.
        const ULONGLONG ullPos = static_cast<ULONGLONG>(pBuf->llMainPos) + ullOffset;
        // Joins only when the file position and the destination both continue the run and the sum
        // stays within kMaxRun. The sum check is written as a subtraction so it cannot overflow.
        // For example, a run at 1000 of 4096 bytes is joined by a buffer at 5096 whose destination
        // is pDst + 4096, giving 8192 bytes.
        const bool bJoins = pRun->dwCount > 0 && pRun->ullPos + pRun->dwCount == ullPos &&
                            pRun->pDst + pRun->dwCount == pDst && dwInside <= kMaxRun &&
                            pRun->dwCount <= kMaxRun - dwInside;
        if (!bJoins) {
            FlushRun(cursor, pRun);
            *pRun = MainRun{ullPos, pDst, 0};
        }
        pRun->dwCount += dwInside;
    }
    if (dwInside < dwCount) std::memset(pDst + dwInside, bySilence, dwCount - dwInside);
}

// The run's length is reset in both branches, so a caller may flush the same run twice safely.
void WrkFile::FlushRun(WrkReadCursor& cursor, MainRun* pRun) const {
    if (pRun->dwCount == 0) return;
    if (cursor.bCollectRuns && pRun->dwCount >= kTwoThreadRun) {
        cursor.runs.push_back(*pRun);
    } else {
        ReadMainAt(cursor, pRun->ullPos, pRun->pDst, pRun->dwCount);
    }
    pRun->dwCount = 0;
}

// Splits the kept runs into two halves of about equal bytes, reads one half on each thread, and
// then converts the output in two halves with two converters. The latch holds both threads until
// every run is read, because either half of the conversion may need bytes the other thread read.
// Returns false only when the second thread cannot start, leaving the runs to the caller.
bool WrkFile::ReadRunsAndConvert(WrkReadCursor& cursor, const WAVEFORMATEX& conv, const WAVEFORMATEX& wf,
                                 LONGLONG llFirst, ULONGLONG ullOffset, DWORD dwCount, BYTE* pBuf) const {
    // The runs split in two halves of equal bytes.
    std::vector<MainRun> halves[2];
    ULONGLONG ullTotal = 0;
    for (const MainRun& run : cursor.runs) ullTotal += run.dwCount;
    const ULONGLONG ullHalf = ullTotal / 2;
    ULONGLONG ullDone = 0;
    for (const MainRun& run : cursor.runs) {
        // For example, with runs of 300 and 500 bytes the half is 400, so the second run is cut
        // into 100 bytes for the first half and 400 for the second.
        if (ullDone < ullHalf && ullDone + run.dwCount > ullHalf) {
            const auto dwFirst = static_cast<DWORD>(ullHalf - ullDone);
            halves[0].push_back(MainRun{run.ullPos, run.pDst, dwFirst});
            halves[1].push_back(MainRun{run.ullPos + dwFirst, run.pDst + dwFirst, run.dwCount - dwFirst});
        } else {
            halves[ullDone < ullHalf ? 0 : 1].push_back(run);
        }
        ullDone += run.dwCount;
    }
    // Target frames split in two; each converter takes the source range its
    // half needs, so the halves join as one conversion would.
    const DWORD dwAlign = std::max<DWORD>(wf.nBlockAlign, 1);
    // For example, 1000 output bytes with an alignment of 4 make 250 frames, so the middle lies
    // 125 frames, or 500 bytes, past ullOffset.
    const ULONGLONG ullMid = ullOffset + dwCount / dwAlign / 2 * dwAlign;
    const ULONGLONG ullEnd = ullOffset + dwCount;
    std::latch allRead(2);
    std::atomic<bool> bReadFailed{false};
    std::exception_ptr errors[2];
    auto work = [&](int k) {
        try {
            for (const MainRun& run : halves[k]) ReadMainDirect(run.ullPos, run.pDst, run.dwCount);
        } catch (...) {
            errors[k] = std::current_exception();
            bReadFailed.store(true);
        }
        // Both threads arrive even after a failed read, so neither waits forever, and then both
        // skip converting.
        allRead.arrive_and_wait();
        if (bReadFailed.load()) return;
        try {
            CSampleConverter& converter = k == 0 ? cursor.converter : cursor.converter2;
            converter.SetFormats(conv, wf);
            const LONGLONG llHalfFirst = converter.SrcFirst(k == 0 ? ullOffset : ullMid);
            converter.SrcEnd(k == 0 ? ullMid : ullEnd);
            // The half's source starts llHalfFirst - llFirst bytes into the scratch, which holds
            // the whole span from llFirst.
            converter.Convert(cursor.source.data() + (llHalfFirst - llFirst), pBuf + (k == 0 ? 0 : ullMid - ullOffset));
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::thread second;
    try {
        second = std::thread(work, 1);
    } catch (const std::system_error&) {
        // Nothing has been read or converted yet, so the caller can still do all of it on one
        // thread.
        return false;  // one thread does it all
    }
    work(0);
    second.join();
    // The first half's error is rethrown first, and the other is then dropped.
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
    return true;
}
