#include "storage/ParallelWave.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/files/FileException.h"
#include "storage/Normalization.h"

namespace {

// The larger of a piece's source and target bytes: small enough for the
// second-level cache, large enough that calls cost little.
constexpr ULONGLONG kPieceBytes = 512u << 10;

// Sound bytes per piece, whole frames of the format handed out.
UINT PieceBytes(const CFileWave& wave) {
    WAVEFORMATEX src{};
    WAVEFORMATEX dst{};
    wave.GetSrcFormat(&src);
    wave.GetFormat(&dst);
    const ULONGLONG nAlign = std::max<ULONGLONG>(dst.nBlockAlign, 1);
    ULONGLONG n = kPieceBytes;
    // A piece going down in rate or width reads more than it hands out.
    if (src.nAvgBytesPerSec > dst.nAvgBytesPerSec && dst.nAvgBytesPerSec > 0)
        n = kPieceBytes * dst.nAvgBytesPerSec / src.nAvgBytesPerSec;
    n = std::max(n / nAlign, ULONGLONG{1}) * nAlign;
    return static_cast<UINT>(n);
}

// Hands consecutive pieces of [0, nLength) to the workers until all are
// done or one has failed, and keeps the first failure.
class CPieceRun {
public:
    CPieceRun(ULONGLONG nLength, UINT nPiece) : m_nLength(nLength), m_nPiece(nPiece) {}

    // work(nPos, nCount) for each piece this worker takes, until all are
    // taken or a worker has failed.
    template <typename PieceWork>
    void Work(PieceWork&& work) {
        while (!m_bStop.load(std::memory_order_relaxed)) {
            const ULONGLONG nPos = m_nNext.fetch_add(m_nPiece, std::memory_order_relaxed);
            if (nPos >= m_nLength) break;
            work(nPos, static_cast<UINT>(std::min<ULONGLONG>(m_nPiece, m_nLength - nPos)));
        }
    }

    // Runs worker(k) on nWorkers threads, k = 0 on the caller's, and raises
    // the first failure after all have stopped.
    template <typename Worker>
    void Run(int nWorkers, Worker worker) {
        // Whatever a worker raises, also while setting up, stops the others
        // and is kept for the caller; nothing leaves a thread.
        auto guarded = [this, &worker](int k) {
            try {
                worker(k);
            } catch (...) {
                m_bStop.store(true, std::memory_order_relaxed);
                std::lock_guard lock(m_mutex);
                if (!m_error) m_error = std::current_exception();
            }
        };
        std::vector<std::thread> threads;
        for (int i = 1; i < nWorkers; ++i) {
            try {
                threads.emplace_back(guarded, i);
            } catch (const std::system_error&) {
                break;  // fewer threads only make it slower
            }
        }
        guarded(0);
        for (std::thread& t : threads) t.join();
        if (m_error) std::rethrow_exception(m_error);
    }

private:
    const ULONGLONG m_nLength;
    const UINT m_nPiece;
    std::atomic<ULONGLONG> m_nNext{0};
    std::atomic<bool> m_bStop{false};
    std::mutex m_mutex;
    std::exception_ptr m_error;  // under m_mutex
};

// One reader of the sound for each worker, made on the caller's thread.
std::vector<std::unique_ptr<CFileWave>> MakeReaders(CFileWave& wave, int nWorkers) {
    std::vector<std::unique_ptr<CFileWave>> readers;
    for (int i = 0; i < std::max(nWorkers, 1); ++i) readers.push_back(wave.MakeSoundReader());
    return readers;
}

// Starts the write-back of the pieces as they are written, in order and in
// steps of several pieces, on a thread of its own: a busy disk then holds up
// this thread instead of the workers.
class CWriteBack {
public:
    CWriteBack(const CFile64& file, ULONGLONG nBase, ULONGLONG nLength, UINT nPiece)
        : m_file(file), m_nBase(nBase), m_nLength(nLength), m_nPiece(nPiece),
          m_bDone(static_cast<std::size_t>((nLength + nPiece - 1) / nPiece), false) {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // Without the thread the closing flush writes it all.
        }
    }
    ~CWriteBack() { Stop(); }
    CWriteBack(const CWriteBack&) = delete;
    CWriteBack& operator=(const CWriteBack&) = delete;

    // Any thread: the piece at sound position nPos is written.
    void Written(ULONGLONG nPos) {
        std::lock_guard lock(m_mutex);
        m_bDone[static_cast<std::size_t>(nPos / m_nPiece)] = true;
        while (m_nWritten < m_bDone.size() && m_bDone[m_nWritten]) ++m_nWritten;
        m_cv.notify_one();
    }
    // Waits until what is written has been started; raises the thread's
    // error, if any.
    void Finish() {
        Stop();
        if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    static constexpr std::size_t kStep = 8;  // pieces per call

    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
            m_cv.notify_one();
        }
        if (m_thread.joinable()) m_thread.join();
    }

    void Run() {
        try {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_cv.wait(lock, [this] {
                    return m_bStop || m_nWritten - m_nStarted >= kStep || m_nWritten == m_bDone.size();
                });
                if (m_nWritten == m_nStarted) {
                    if (m_bStop || m_nStarted == m_bDone.size()) return;
                    continue;
                }
                const std::size_t nFirst = m_nStarted;
                const std::size_t nEnd = m_nWritten;
                m_nStarted = nEnd;
                lock.unlock();
                const ULONGLONG nPos = nFirst * static_cast<ULONGLONG>(m_nPiece);
                const ULONGLONG nTo = std::min<ULONGLONG>(nEnd * static_cast<ULONGLONG>(m_nPiece), m_nLength);
                m_file.StartWriteBack(m_nBase + nPos, nTo - nPos);
                lock.lock();
            }
        } catch (...) {
            m_error = std::current_exception();
        }
    }

    const CFile64& m_file;
    const ULONGLONG m_nBase;
    const ULONGLONG m_nLength;
    const UINT m_nPiece;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<bool> m_bDone;    // under m_mutex, as are the counts
    std::size_t m_nWritten = 0;   // pieces written from the start on
    std::size_t m_nStarted = 0;   // pieces whose write-back has started
    bool m_bStop = false;
    std::exception_ptr m_error;   // the thread's own until joined
    std::thread m_thread;
};

}  // namespace

void CopyWaveSound(CFileWave& wave, const CFile64& dest, ULONGLONG nDestPos, ULONGLONG nLength, int nWorkers,
                   ULONGLONG nSrcPos, const std::function<void(ULONGLONG)>& progress) {
    const UINT nPiece = PieceBytes(wave);
    const auto readers = MakeReaders(wave, nWorkers);
    CPieceRun run(nLength, nPiece);
    CWriteBack writeBack(dest, nDestPos, nLength, nPiece);
    std::atomic<ULONGLONG> nDone{0};
    run.Run(static_cast<int>(readers.size()), [&](int k) {
        CFileWave& reader = *readers[static_cast<std::size_t>(k)];
        std::vector<BYTE> buf(nPiece);
        run.Work([&](ULONGLONG nPos, UINT nCount) {
            reader.Seek64(static_cast<LONGLONG>(nSrcPos + nPos), CFile::begin);
            UINT nGot = 0;
            while (nGot < nCount) {
                const UINT n = reader.Read(buf.data() + nGot, nCount - nGot);
                // The file ended before its header said it would.
                if (n == 0) CFileException::ThrowOsError(static_cast<LONG>(ERROR_HANDLE_EOF), wave.GetFilePath());
                nGot += n;
            }
            dest.WriteAt(buf.data(), nCount, nDestPos + nPos);
            writeBack.Written(nPos);
            const ULONGLONG nNow = nDone.fetch_add(nCount, std::memory_order_relaxed) + nCount;
            if (k == 0 && progress) progress(nLength - nNow);
        });
    });
    writeBack.Finish();
}

ULONGLONG CopyWaveSoundInOrder(CFileWave& wave, const CFile64& dest, ULONGLONG nDestPos, ULONGLONG nSrcPos,
                               ULONGLONG nLength, const std::function<void(ULONGLONG)>& progress,
                               ULONGLONG* pnWritten) {
    WAVEFORMATEX wf{};
    wave.GetFormat(&wf);
    const UINT nAlign = std::max<UINT>(wf.nBlockAlign, 1);
    // A short sound needs buffers no longer than itself.
    const auto nPiece = static_cast<UINT>(
        std::min<ULONGLONG>(kPieceBytes * 2 - kPieceBytes * 2 % nAlign, std::max<ULONGLONG>(nLength, nAlign)));
    constexpr std::size_t kBuffers = 4;
    std::vector<std::vector<BYTE>> buffers(kBuffers, std::vector<BYTE>(nPiece));
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<std::size_t, UINT>> full;  // under mutex, as are the others: buffer, bytes
    std::size_t nFree = kBuffers;
    bool bEnd = false;
    ULONGLONG nWritten = 0;
    std::exception_ptr writeError;
    CWriteBack writeBack(dest, nDestPos, nLength, nPiece);
    // The writer takes the pieces in the order read, so what it has written
    // is always a prefix of the sound.
    std::thread writer([&] {
        ULONGLONG nPos = 0;
        for (;;) {
            std::pair<std::size_t, UINT> piece;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return !full.empty() || bEnd; });
                if (full.empty()) return;
                piece = full.front();
            }
            try {
                dest.WriteAt(buffers[piece.first].data(), piece.second, nDestPos + nPos);
                writeBack.Written(nPos);
            } catch (...) {
                std::lock_guard lock(mutex);
                writeError = std::current_exception();
                cv.notify_all();
                return;
            }
            nPos += piece.second;
            std::lock_guard lock(mutex);
            full.pop_front();
            nWritten = nPos;
            ++nFree;
            cv.notify_all();
        }
    });
    std::exception_ptr readError;
    try {
        wave.Seek64(static_cast<LONGLONG>(nSrcPos), CFile::begin);
        ULONGLONG nRead = 0;
        std::size_t nNext = 0;
        while (nRead < nLength) {
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return nFree > 0 || writeError; });
                if (writeError) break;
                --nFree;
            }
            const auto nWant = static_cast<UINT>(std::min<ULONGLONG>(nPiece, nLength - nRead));
            UINT nGot = 0;
            while (nGot < nWant) {
                const UINT n = wave.Read(buffers[nNext].data() + nGot, nWant - nGot);
                if (n == 0) break;
                nGot += n;
            }
            {
                std::lock_guard lock(mutex);
                if (nGot > 0) {
                    full.emplace_back(nNext, nGot);
                } else {
                    ++nFree;
                }
                cv.notify_all();
            }
            nNext = (nNext + 1) % kBuffers;
            nRead += nGot;
            if (progress) progress(nLength - nRead);
            if (nGot < nWant) break;  // the source ended early
        }
    } catch (...) {
        readError = std::current_exception();
    }
    {
        std::lock_guard lock(mutex);
        bEnd = true;
        cv.notify_all();
    }
    writer.join();
    *pnWritten = nWritten;
    if (readError) std::rethrow_exception(readError);
    if (writeError) std::rethrow_exception(writeError);
    writeBack.Finish();
    return nWritten;
}

void ScanWaveSound(CFileWave& wave, int nWorkers) {
    WAVEFORMATEX wf{};
    wave.GetFormat(&wf);
    const bool b16 = wf.wBitsPerSample == 16;
    if (!b16 && wf.wBitsPerSample != 8) {
        wave.ScanForNormalization();
        return;
    }
    ULONGLONG nLength = wave.GetDataLength();
    if (b16) nLength &= ~1ull;
    std::mutex mutex;
    std::int16_t nMin16 = 32767;  // under mutex, as are the others
    std::int16_t nMax16 = -32768;
    BYTE nMin8 = 255;
    BYTE nMax8 = 0;
    const auto readers = MakeReaders(wave, nWorkers);
    CPieceRun run(nLength, PieceBytes(wave));
    run.Run(static_cast<int>(readers.size()), [&](int k) {
        CFileWave& reader = *readers[static_cast<std::size_t>(k)];
        std::vector<BYTE> buf(PieceBytes(wave));
        std::int16_t nLo16 = 32767;
        std::int16_t nHi16 = -32768;
        BYTE nLo8 = 255;
        BYTE nHi8 = 0;
        run.Work([&](ULONGLONG nPos, UINT nCount) {
            reader.Seek64(static_cast<LONGLONG>(nPos), CFile::begin);
            // Like the scan of one reader: what a file shorter than its
            // header says does not hold is left out.
            const UINT nGot = reader.ReadWithoutNormalization(buf.data(), nCount);
            if (b16) {
                TrackMinMax16(buf.data(), nGot, &nLo16, &nHi16);
            } else {
                TrackMinMax8(buf.data(), nGot, &nLo8, &nHi8);
            }
        });
        std::lock_guard lock(mutex);
        nMin16 = std::min(nMin16, nLo16);
        nMax16 = std::max(nMax16, nHi16);
        nMin8 = std::min(nMin8, nLo8);
        nMax8 = std::max(nMax8, nHi8);
    });
    if (b16) {
        wave.SetScanResult(nMin16, nMax16);
    } else {
        wave.SetScanResult8(nMin8, nMax8);
    }
    wave.ScanForNormalization();
}
