/*
 * Start runs Run on a worker thread. Run reads the WAVE file stretch by stretch, measures each
 * stretch with BlockLevel and extends the summary up to that stretch's end time. m_bCancel and
 * m_bDone are the only flags shared with the thread; Stop sets the first, joins, then clears the
 * key and the summary.
 */
#include "storage/LevelScan.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "storage/BlockLevel.h"
#include "storage/CFileWave.h"

void CLevelScan::Start(const std::string& path, const std::string& key) {
    // A finished thread stays joinable until Stop, so a completed scan of the same key is not
    // repeated; Stop joins any old thread before the summary is reused.
    if (key == m_key && m_thread.joinable()) return;
    Stop();
    m_key = key;
    m_bCancel.store(false);
    m_bDone.store(false);
    m_thread = std::thread([this, path] { Run(path); });
}

void CLevelScan::Stop() {
    m_bCancel.store(true);
    if (m_thread.joinable()) m_thread.join();
    m_key.clear();
    m_summary.Reset();
}

void CLevelScan::Run(std::string path) {
    // A file that cannot be read gives what was read so far: the overview
    // is a picture, and the document reports the file's own errors.
    try {
        CFileWave wave;
        if (wave.Open(path, CFile::modeRead | CFile::shareDenyNone) && wave.ReadHeader() == CFileWave::WAVE_OK) {
            WAVEFORMATEX wf{};
            wave.GetSrcFormat(&wf);
            // Both floors keep the divisions below from using zero.
            const DWORD nAlign = std::max<DWORD>(wf.nBlockAlign, 1);
            const double dRate = std::max<double>(wf.nSamplesPerSec, 1);
            // One piece per finest stretch, read a few hundred at a time.
            const DWORD nStretch = std::max<DWORD>(1, static_cast<DWORD>(dRate * CLevelSummary::kFinestSeconds)) * nAlign;
            const UINT nRead = std::max<UINT>(CFileWave::kScanPiece / nStretch, 1) * nStretch;
            std::vector<BYTE> buffer(nRead);
            ULONGLONG nFrames = 0;
            while (!m_bCancel.load()) {
                const UINT n = wave.ReadWithoutNormalization(buffer.data(), nRead);
                // A trailing partial frame is skipped, and nLength is cut down to whole frames.
                for (UINT at = 0; at + nAlign <= n && !m_bCancel.load(); at += nStretch) {
                    const DWORD nLength = std::min<DWORD>(nStretch, n - at) / nAlign * nAlign;
                    nFrames += nLength / nAlign;
                    m_summary.Extend(static_cast<double>(nFrames) / dRate, BlockLevel(wf, buffer.data() + at, nLength));
                }
                // A short read means the end of the file or a failed read.
                if (n < nRead) break;
            }
        }
    } catch (const std::exception&) {
    }
    // Set after a cancellation or an exception as well.
    m_bDone.store(true);
}
