/*
 * Checks and edits the driver-written block list in the shared record by offset. CheckPlace bounds
 * a block, CheckLinks then checks the first block against its neighbour and the list head, and
 * only after both does Unlink take it out. CheckEvent checks a copied block record before the work
 * file takes it.
 */
#include "audio/SharedRecordView.h"

#include <cstddef>

namespace {

constexpr DWORD kN = offsetof(CBH, N);
constexpr DWORD kP = offsetof(CBH, P);
constexpr DWORD kBlocksField = offsetof(SharedRecord, nBlocks);
constexpr DWORD kHeadNext = kListHead + kN;
constexpr DWORD kHeadPrev = kListHead + kP;
constexpr DWORD kKnownFlags = CBH_LIMITED | CBH_UNPACED | CBH_PAUSED | CBH_SERVER_GONE | CBH_STEADY | CBH_STALLED;

}  // namespace

const char* CSharedRecordView::CheckPlace(DWORD o, DWORD dwDataLength) const {
    // Written as o > size - 64 rather than o + 64 > size, so a huge o cannot wrap. With a
    // 4096-byte mapping, the last record may start at 4032.
    if (o < kBlockAreaStart || o > m_cbSize - sizeof(CBH)) return "a block offset outside the block area";
    // The first test guarantees that this subtraction cannot underflow. At o = 4000, at most 32
    // sound bytes fit.
    if (dwDataLength > m_cbSize - sizeof(CBH) - o) return "a block whose sound runs past the block area";
    return nullptr;
}

const char* CSharedRecordView::CheckLinks(DWORD o) const {
    if (Field(o + kP) != kListHead) return "a block whose back link does not lead to the list head";
    const DWORD n = Field(o + kN);
    if (n == kListHead) return Field(kHeadPrev) == o ? nullptr : "a list head whose back link misses the last block";
    if (n == o) return "a block linked to itself";
    // Only n's record is bounded here, which is enough to read its back link further down.
    if (CheckPlace(n, 0) != nullptr) return "a link that leads outside the block area";
    // Widened to 64 bits so that o + 64 + DL cannot wrap around.
    const ULONGLONG ullEnd = ULONGLONG{o} + sizeof(CBH) + Field(o + offsetof(CBH, DL));
    if (n + sizeof(CBH) > o && n < ullEnd) return "two blocks that overlap";
    if (Field(n + kP) != o) return "links that do not agree";
    return nullptr;
}

void CSharedRecordView::Unlink(DWORD o) {
    const DWORD n = Field(o + kN);
    const DWORD p = Field(o + kP);
    SetField(p + kN, n);
    SetField(n + kP, p);
    const DWORD nBlocks = Field(kBlocksField);
    // The count is written by the driver, so it is never taken below zero.
    if (nBlocks > 0) SetField(kBlocksField, nBlocks - 1);
}

void CSharedRecordView::ClearList() {
    SetField(kHeadNext, kListHead);
    SetField(kHeadPrev, kListHead);
    SetField(kBlocksField, 0);
}

const char* CheckEvent(const CBH& cbh) {
    const DWORD dwType = cbh.E & CBH_TYPE_MASK;
    if (dwType < CBH_STREAM_OPEN || dwType > CBH_RESUME) return "an unknown event type";
    // Any bit outside the type, kind and known flags refuses the event.
    if ((cbh.E & ~(CBH_TYPE_MASK | CBH_KIND_MASK | kKnownFlags)) != 0) return "unknown event flags";
    if ((cbh.E & CBH_KIND_MASK) == 0) return nullptr;
    const WAVEFORMATEX& wf = cbh.F;
    if (wf.wFormatTag != WAVE_FORMAT_PCM) return "a sound format that is not PCM";
    if (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16) return "a sound format of other than 8 or 16 bits";
    if (wf.nChannels < 1 || wf.nChannels > 32) return "a sound format with no channels or more than 32";
    if (wf.nSamplesPerSec < 1000 || wf.nSamplesPerSec > 384000) return "a sound format with an impossible rate";
    // Rebuilding the format from its three fields catches any other block align or byte rate. For
    // 44100 Hz, 16 bits and 2 channels, that means 4 bytes a frame and 176400 bytes a second.
    if (!SameFormat(wf, MakePcmFormat(wf.nSamplesPerSec, wf.wBitsPerSample, wf.nChannels))) {
        return "a sound format whose block size or byte rate does not match";
    }
    // Checked only when the block carries sound. In 16-bit stereo, a DL of 6 is refused.
    if (cbh.B != 0 && cbh.DL % wf.nBlockAlign != 0) return "a block of sound that is not whole frames";
    return nullptr;
}
