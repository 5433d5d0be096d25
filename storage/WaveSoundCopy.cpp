#include "storage/WaveSoundCopy.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/FileException.h"

namespace {

// The larger of a piece's source and target bytes: small enough for the
// second-level cache, large enough that calls cost little.
constexpr ULONGLONG kPieceBytes = 512u << 10;

struct CopyJob {
    CopyJob(const CFileWave& w, const CFile64& d, ULONGLONG nPos, ULONGLONG nLen, UINT nPieceBytes)
        : wave(w), dest(d), nDestPos(nPos), nLength(nLen), nPiece(nPieceBytes) {}

    const CFileWave& wave;
    const CFile64& dest;
    ULONGLONG nDestPos;
    ULONGLONG nLength;
    UINT nPiece;
    std::atomic<ULONGLONG> nNext{0};
    std::atomic<bool> bStop{false};
    std::mutex mutex;
    std::exception_ptr error;  // the first one, under mutex
};

// Target bytes per piece, whole frames of the format handed out.
UINT PieceBytes(const CFileWave& wave) {
    WAVEFORMATEX src{};
    WAVEFORMATEX dst{};
    wave.GetSrcFormat(&src);
    wave.GetFormat(&dst);
    const ULONGLONG nAlign = std::max<ULONGLONG>(dst.nBlockAlign, 1);
    ULONGLONG n = kPieceBytes;
    // A piece going down in rate or width reads more than it writes.
    if (src.nAvgBytesPerSec > dst.nAvgBytesPerSec && dst.nAvgBytesPerSec > 0)
        n = kPieceBytes * dst.nAvgBytesPerSec / src.nAvgBytesPerSec;
    n = std::max(n / nAlign, ULONGLONG{1}) * nAlign;
    return static_cast<UINT>(n);
}

void CopyPieces(CopyJob& job) {
    CFileWave reader;
    reader.ShareSound(job.wave);
    std::vector<BYTE> buf(job.nPiece);
    while (!job.bStop.load(std::memory_order_relaxed)) {
        const ULONGLONG nPos = job.nNext.fetch_add(job.nPiece, std::memory_order_relaxed);
        if (nPos >= job.nLength) break;
        const UINT nWant = static_cast<UINT>(std::min<ULONGLONG>(job.nPiece, job.nLength - nPos));
        reader.Seek64(static_cast<LONGLONG>(nPos), CFile::begin);
        UINT nDone = 0;
        while (nDone < nWant) {
            const UINT nGot = reader.Read(buf.data() + nDone, nWant - nDone);
            // The file ended before its header said it would.
            if (nGot == 0) CFileException::ThrowOsError(static_cast<LONG>(ERROR_HANDLE_EOF), job.wave.GetFilePath());
            nDone += nGot;
        }
        job.dest.WriteAt(buf.data(), nWant, job.nDestPos + nPos);
        job.dest.StartWriteBack(job.nDestPos + nPos, nWant);
    }
    reader.DetachHandle();
}

void RunWorker(CopyJob& job) {
    try {
        CopyPieces(job);
    } catch (...) {
        job.bStop.store(true, std::memory_order_relaxed);
        std::lock_guard lock(job.mutex);
        if (!job.error) job.error = std::current_exception();
    }
}

}  // namespace

void CopyWaveSound(const CFileWave& wave, const CFile64& dest, ULONGLONG nDestPos, ULONGLONG nLength, int nWorkers) {
    CopyJob job(wave, dest, nDestPos, nLength, PieceBytes(wave));
    std::vector<std::thread> threads;
    for (int i = 1; i < nWorkers; ++i) {
        try {
            threads.emplace_back(RunWorker, std::ref(job));
        } catch (const std::system_error&) {
            break;  // fewer threads only make it slower
        }
    }
    RunWorker(job);
    for (std::thread& t : threads) t.join();
    if (job.error) std::rethrow_exception(job.error);
}
