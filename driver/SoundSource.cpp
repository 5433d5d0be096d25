/*
 * Implements the driver's sound sources, each read by its source thread through Fill: a generated
 * tone and a file held in memory give a full request at once and never wait, while the pipe source
 * waits for its writer. FillRaw returns whole frames only and keeps a partial frame's start in
 * m_carry for the next call. When silence dropping is on, the pipe's Fill passes FillRaw's output
 * through a CSilenceGate in the same buffer, so the gate's held zero count and the buffer layout
 * must agree.
 */
#include "driver/SoundSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <numbers>
#include <thread>

#include "contract/CBH.h"
#include "storage/CFileWave.h"

WAVEFORMATEX StandardDriverFormat() {
    return MakePcmFormat(44100, 16, 2);
}

DWORD DriverBlockBytes(const WAVEFORMATEX& wf) { return CbhBlockBytes(wf); }

CToneSource::CToneSource(double dHz) : m_wf(StandardDriverFormat()), m_dHz(dHz) {}

// nCount is rounded down to whole frames; each frame takes 4 bytes, so this relies on the standard
// 16-bit stereo format. Amplitude 8192 is a quarter of 32768; at 1,000 Hz the phase step is
// 2π·1000/44100, about 0.1425 rad per frame.
long CToneSource::Fill(BYTE* pBuf, DWORD nCount, int) {
    const DWORD nFrames = nCount / m_wf.nBlockAlign;
    const double dStep = 2.0 * std::numbers::pi * m_dHz / m_wf.nSamplesPerSec;
    for (DWORD i = 0; i < nFrames; ++i, ++m_nFrame) {
        // The phase from the frame number modulo a whole number of periods
        // stays exact however long the tone runs.
        const auto nSample = static_cast<short>(std::lround(8192.0 * std::sin(dStep * static_cast<double>(m_nFrame))));
        // Little-endian 16-bit sample, written identically to the left and right channels.
        const auto lo = static_cast<BYTE>(nSample & 0xFF);
        const auto hi = static_cast<BYTE>((nSample >> 8) & 0xFF);
        BYTE* p = pBuf + i * 4;
        p[0] = lo;
        p[1] = hi;
        p[2] = lo;
        p[3] = hi;
    }
    // 2^40 frames is about 288 days at 44,100 Hz.
    if (m_nFrame >= 1ull << 40) m_nFrame = 0;
    return static_cast<long>(nFrames * m_wf.nBlockAlign);
}

bool CFileLoopSource::Load(const std::string& path, std::string& errorText) {
    try {
        CFileWave wave;
        errorText = wave.OpenWithErrorText(path, CFile::modeRead | CFile::shareDenyWrite);
        if (!errorText.empty()) return false;
        const int nHeader = wave.ReadHeader();
        if (nHeader != CFileWave::WAVE_OK) {
            errorText = "\"" + path + "\" is not a " + (nHeader == CFileWave::WAVE_NOT_PCM ? "PCM " : "") +
                        "WAVE file the driver can play.";
            return false;
        }
        wave.GetSrcFormat(&m_wf);
        // The header's derived fields must match: 16-bit stereo at 44,100 Hz needs nBlockAlign 4
        // and nAvgBytesPerSec 176,400.
        const bool bFormatOk = (m_wf.wBitsPerSample == 8 || m_wf.wBitsPerSample == 16) &&
                               (m_wf.nChannels == 1 || m_wf.nChannels == 2) && m_wf.nSamplesPerSec >= 1000 &&
                               m_wf.nSamplesPerSec <= 192000 &&
                               m_wf.nBlockAlign == m_wf.nChannels * m_wf.wBitsPerSample / 8 &&
                               m_wf.nAvgBytesPerSec == m_wf.nSamplesPerSec * m_wf.nBlockAlign;
        if (!bFormatOk) {
            errorText = "\"" + path + "\" has a format the driver does not deliver (8 or 16 bits, 1 or 2 channels).";
            return false;
        }
        // Rounded down to whole frames: 1,003 bytes at align 4 give 1,000.
        const ULONGLONG nLength = wave.GetDataLength() / m_wf.nBlockAlign * m_wf.nBlockAlign;
        if (nLength == 0) {
            errorText = "\"" + path + "\" holds no sound.";
            return false;
        }
        if (nLength > kMaxBytes) {
            errorText = "\"" + path + "\" holds more sound than the driver plays in a loop (256 MB).";
            return false;
        }
        m_data.resize(static_cast<std::size_t>(nLength));
        wave.Seek64(0, 0);
        std::size_t nDone = 0;
        while (nDone < m_data.size()) {
            // Read in pieces of at most 1 MiB; a read of 0 bytes ends the loop early.
            const UINT nChunk = static_cast<UINT>(std::min<std::size_t>(m_data.size() - nDone, 1u << 20));
            const UINT nRead = wave.ReadWithoutNormalization(m_data.data() + nDone, nChunk);
            if (nRead == 0) break;
            nDone += nRead;
        }
        // Keeps only whole frames of what was actually read, which may be less than the header
        // promised.
        m_data.resize(nDone / m_wf.nBlockAlign * m_wf.nBlockAlign);
        if (m_data.empty()) {
            errorText = "\"" + path + "\" holds no sound.";
            return false;
        }
    } catch (const std::exception& e) {
        errorText = "Cannot read \"" + path + "\": " + e.what();
        return false;
    }
    m_nPos = 0;
    return true;
}

// Needs a successful Load. Copies wrap at the end of the data: with 1,000 bytes, position 900 and
// nCount 250, it copies 100, then 150, leaving the position at 150.
long CFileLoopSource::Fill(BYTE* pBuf, DWORD nCount, int) {
    DWORD nDone = 0;
    while (nDone < nCount) {
        const std::size_t n = std::min<std::size_t>(nCount - nDone, m_data.size() - m_nPos);
        std::memcpy(pBuf + nDone, m_data.data() + m_nPos, n);
        nDone += static_cast<DWORD>(n);
        m_nPos += n;
        if (m_nPos == m_data.size()) m_nPos = 0;
    }
    return static_cast<long>(nDone);
}

DWORD CSilenceGate::Filter(BYTE* pOut, const BYTE* pIn, DWORD nIn) {
    DWORD nOut = 0;
    // Zero frames are only counted, never written, and the count stops at kMinFrames. A run that
    // ends the input stays held and shows in HeldBytes.
    for (DWORD i = 0; i + m_nAlign <= nIn; i += m_nAlign) {
        bool bZero = true;
        for (DWORD k = 0; k < m_nAlign && bZero; ++k) bZero = pIn[i + k] == 0;
        if (bZero) {
            if (m_nRun < kMinFrames) ++m_nRun;
            continue;
        }
        // A run of 1 to 511 zero frames is real sound and is written before the sounding frame; a
        // run of 512 or more is dropped.
        if (m_nRun > 0 && m_nRun < kMinFrames) {
            std::memset(pOut + nOut, 0, m_nRun * m_nAlign);
            nOut += m_nRun * m_nAlign;
        }
        m_nRun = 0;
        // memmove because pOut may overlap pIn. Output never passes unread input, since nOut stays
        // at most the held bytes plus i.
        std::memmove(pOut + nOut, pIn + i, m_nAlign);
        nOut += m_nAlign;
    }
    return nOut;
}

DWORD CPipeSource::Buffered() const {
    const DWORD nAlign = std::max<DWORD>(m_wf.nBlockAlign, 1);
    DWORD nPending = static_cast<DWORD>(m_reader.Pending());
    // Example: capacity 65,536, chunk 4,096, 63,000 pending: the chunk cannot fit, so 67,096 bytes
    // are counted.
    if (m_nWriterChunk > 0 && nPending + m_nWriterChunk > m_nCapacity) nPending += m_nWriterChunk;
    return (nPending + m_nCarry) / nAlign * nAlign;
}

void CPipeSource::SetDropSilence(bool bDrop) {
    m_bDropSilence = bDrop;
    // Resetting drops any zero run held from the previous stream.
    m_gate.Reset(m_wf.nBlockAlign);
}

long CPipeSource::Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) {
    if (!m_bDropSilence) return FillRaw(pBuf, nCount, nTimeoutMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    DWORD nHave = 0;
    for (;;) {
        const DWORD nHeld = m_gate.HeldBytes();
        // Room is kept for the held zeros, which Filter may write in front of the new data, so
        // output never exceeds nCount.
        if (nHave + nHeld >= nCount) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Read behind the held zeros, so that they fit in front of what
        // comes if it sounds.
        const long n = FillRaw(pBuf + nHave + nHeld, nCount - nHave - nHeld, static_cast<int>(std::max<long long>(left, 0)));
        // An ended source still returns the frames already filtered; -1 comes only when nothing
        // was had.
        if (n < 0) return nHave > 0 ? static_cast<long>(nHave) : -1;
        const DWORD nOut = m_gate.Filter(pBuf + nHave, pBuf + nHave + nHeld, static_cast<DWORD>(n));
        nHave += nOut;
        // Stops when the time is up or the pipe gave nothing.
        if (left <= 0 || n == 0) break;
        // Nothing but silence: the player has not caught up with the server.
        // A moment's wait lets it, instead of having the server render more.
        if (nOut == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return static_cast<long>(nHave);
}

long CPipeSource::FillRaw(BYTE* pBuf, DWORD nCount, int nTimeoutMs) {
    const DWORD nAlign = std::max<DWORD>(m_wf.nBlockAlign, 1);
    DWORD nHave = m_nCarry;
    std::memcpy(pBuf, m_carry, m_nCarry);
    m_nCarry = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (nHave < nCount) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        const long n = m_reader.Read(pBuf + nHave, nCount - nHave, static_cast<int>(std::max<long long>(left, 0)));
        if (n > 0) {
            nHave += static_cast<DWORD>(n);
            continue;
        }
        if (n == platform::CPipeReader::kTimeout) break;
        return -1;  // ended or interrupted
    }
    // With align 4 and 1,030 bytes read, 1,028 are returned and 2 wait in m_carry.
    const DWORD nWhole = nHave / nAlign * nAlign;
    m_nCarry = nHave - nWhole;
    std::memcpy(m_carry, pBuf + nWhole, m_nCarry);
    return static_cast<long>(nWhole);
}
