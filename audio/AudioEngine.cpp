/*
 * Plays the current sound and records the input through the wave API. Completion messages from
 * both devices reach a private window, whose WindowProc hands them to OnPlayed and OnRecorded.
 * Play, Record and their stops change the flags in the shared TransportState and tell the host to
 * refresh, end or fail its job. Input and output share one set of kBufferCount buffers, which are
 * freed only when both devices are closed. m_nQueued counts the buffers held by the device; when
 * that count drains to zero, playback ends or restarts, or the input device closes. Each recorded
 * buffer is written to the store as a CBH block event.
 */
#include "audio/AudioEngine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/Clock.h"
#include "platform/base/Exception.h"
#include "platform/loop/Window.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "storage/CFileWave.h"

namespace {

constexpr const char* kEngineClassName = "Vocaryx audio engine";

// Rounds x up to a multiple of n, and leaves x unchanged when n is 0 or 1; for example,
// RoundUp(4410, 8) gives 4416.
DWORD RoundUp(DWORD x, DWORD n) { return n > 1 ? n * ((x + n - 1) / n) : x; }

// The highest sample magnitude of a buffer, as the level meter shows it.
LONG PeakOf(const BYTE* pData, DWORD nBytes, const WAVEFORMATEX& wf) {
    // Widths other than 8 and 16 bits give a peak of 0.
    LONG nPeak = 0;
    if (wf.wBitsPerSample == 8) {
        // 8-bit samples are unsigned around 128, so they are shifted onto the 16-bit scale; a byte
        // of 0 gives 128 << 8 = 32768.
        for (DWORD i = 0; i < nBytes; ++i) nPeak = std::max<LONG>(nPeak, std::abs(static_cast<int>(pData[i]) - 128) << 8);
    } else if (wf.wBitsPerSample == 16) {
        // Reads little-endian signed pairs and skips a trailing odd byte.
        for (DWORD i = 0; i + 1 < nBytes; i += 2) {
            const auto s = static_cast<int16_t>(pData[i] | (pData[i + 1] << 8));
            nPeak = std::max<LONG>(nPeak, std::abs(static_cast<LONG>(s)));
        }
    }
    return nPeak;
}

}  // namespace

CAudioEngine::CAudioEngine(TransportState& state, IEngineHost& host, IRecordingStore& store)
    : m_state(state), m_host(host), m_store(store) {
    // Both devices are opened with CALLBACK_WINDOW on this window, so every completion arrives
    // here on the thread that owns it.
    m_hWnd = CreateWindow(kEngineClassName, [this](HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        return WindowProc(uMsg, wParam, lParam);
    });
}

CAudioEngine::~CAudioEngine() {
    // Nothing may come back to a destroyed engine: stop and close at once.
    m_state.m_bPlaying = 0;
    m_state.m_bRecording = 0;
    if (m_hWaveIn != 0) {
        waveInReset(m_hWaveIn);
        // Clearing the count makes CloseWaveDevice skip its reset branch and close at once,
        // including the input device, which would otherwise wait for its buffers to come back.
        m_nQueued = 0;
        CloseWaveDevice(true);
    }
    if (m_hWaveOut != 0) {
        waveOutReset(m_hWaveOut);
        m_nQueued = 0;
        CloseWaveDevice(false);
    }
    FreeBuffers();
    if (m_hWnd != 0) DestroyWindow(m_hWnd);
}

// About a tenth of a second, rounded up to 8 bytes and then to whole blocks, and never less than
// one block; at 176400 bytes/s with 4-byte blocks, 17640 stays 17640.
DWORD CAudioEngine::BufferSize(const WAVEFORMATEX& wf) {
    const DWORD nAlign = std::max<DWORD>(wf.nBlockAlign, 1);
    const DWORD dwSize = RoundUp(RoundUp(wf.nAvgBytesPerSec / 10, 8), nAlign);
    return std::max(dwSize, nAlign);
}

LONGLONG CAudioEngine::Frames(double dSeconds) const {
    // Rounds to the nearest frame; 1.00001 s at 44100 Hz is 44100.44 frames, which becomes 44100.
    return static_cast<LONGLONG>(dSeconds * m_state.m_dSamplesPerSec + 0.5);
}

// A null first buffer means the shared buffers have been freed.
BOOL CAudioEngine::IsIdle() const {
    return !m_state.m_bPlaying && !m_state.m_bRecording && m_hWaveOut == 0 && m_hWaveIn == 0 &&
           m_aMemory[0] == nullptr && m_nQueued == 0;
}

bool CAudioEngine::OpenWaveDevice(const WAVEFORMATEX& wf, bool bInput) {
    m_dwBufferSize = BufferSize(wf);
    // Input buffers reserve kHeaderBytes in front of lpData, where OnRecorded builds each block's
    // CBH record.
    const DWORD dwExtra = bInput ? kHeaderBytes : 0;
    for (int i = 0; i < kBufferCount; ++i) {
        BYTE* pMemory = new (std::nothrow) BYTE[m_dwBufferSize + dwExtra];
        // Buffers that were already allocated stay in place; the callers' StopPlaying or
        // StopRecording frees them through CloseWaveDevice.
        if (pMemory == nullptr) {
            ReportSystemError(ERROR_NOT_ENOUGH_MEMORY, "LocalAlloc");
            return false;
        }
        m_aMemory[i].reset(pMemory);
        m_aWaveHdr[i] = WAVEHDR{};
        m_aWaveHdr[i].lpData = reinterpret_cast<char*>(pMemory + dwExtra);
    }
    // WAVE_MAPPER lets the system choose the device for the format.
    MMRESULT nResult = bInput ? waveInOpen(&m_hWaveIn, WAVE_MAPPER, &wf, m_hWnd, 0, CALLBACK_WINDOW)
                              : waveOutOpen(&m_hWaveOut, WAVE_MAPPER, &wf, m_hWnd, 0, CALLBACK_WINDOW);
    switch (nResult) {
        case MMSYSERR_NOERROR:
            break;
        case MMSYSERR_ALLOCATED:
            ReportStringId(bInput ? IDS_WAVEIN_BUSY : IDS_WAVEOUT_BUSY, FALSE);
            return false;
        case MMSYSERR_NODRIVER:
            ReportStringId(IDS_NO_AUDIO_DRIVER, FALSE);
            return false;
        case WAVERR_BADFORMAT:
            ReportStringId(IDS_FORMAT_UNSUPPORTED, FALSE);
            return false;
        default:
            ReportMultimediaError(nResult, bInput ? "waveInOpen" : "waveOutOpen");
            return false;
    }
    // Every header is prepared at full size; playback later shortens dwBufferLength for each fill.
    for (WAVEHDR& hdr : m_aWaveHdr) {
        hdr.dwBufferLength = m_dwBufferSize;
        nResult = bInput ? waveInPrepareHeader(m_hWaveIn, &hdr, sizeof(hdr))
                         : waveOutPrepareHeader(m_hWaveOut, &hdr, sizeof(hdr));
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, bInput ? "waveInPrepareHeader" : "waveOutPrepareHeader");
            return false;
        }
    }
    return true;
}

void CAudioEngine::CloseWaveDevice(bool bInput) {
    if ((bInput ? m_hWaveIn : m_hWaveOut) != 0) {
        // Output buffers that come back after the reset are discarded by OnPlayed, so they move
        // neither the position nor the peak.
        if (!bInput) m_nDiscard = m_nQueued;
        if (m_nQueued != 0) {
            const MMRESULT nResult = bInput ? waveInReset(m_hWaveIn) : waveOutReset(m_hWaveOut);
            if (nResult != MMSYSERR_NOERROR) ReportMultimediaError(nResult, bInput ? "waveInReset" : "waveOutReset");
            // The device hands every buffer back as data; the last one
            // closes the device.
            if (bInput) return;
        }
        for (WAVEHDR& hdr : m_aWaveHdr) {
            // Skips headers that were never prepared, for example when preparing failed partway
            // through.
            if ((hdr.dwFlags & WHDR_PREPARED) == 0) continue;
            const MMRESULT nResult = bInput ? waveInUnprepareHeader(m_hWaveIn, &hdr, sizeof(hdr))
                                            : waveOutUnprepareHeader(m_hWaveOut, &hdr, sizeof(hdr));
            if (nResult != MMSYSERR_NOERROR) {
                ReportMultimediaError(nResult, bInput ? "waveInUnprepareHeader" : "waveOutUnprepareHeader");
            }
        }
        const MMRESULT nResult = bInput ? waveInClose(m_hWaveIn) : waveOutClose(m_hWaveOut);
        if (nResult != MMSYSERR_NOERROR) ReportMultimediaError(nResult, bInput ? "waveInClose" : "waveOutClose");
        (bInput ? m_hWaveIn : m_hWaveOut) = 0;
    }
    // Does nothing while the other device is still open.
    FreeBuffers();
}

void CAudioEngine::FreeBuffers() {
    if (m_hWaveIn != 0 || m_hWaveOut != 0) return;  // the other device still uses them
    for (int i = 0; i < kBufferCount; ++i) {
        m_aMemory[i].reset();
        m_aWaveHdr[i] = WAVEHDR{};
    }
}

// Playback ---------------------------------------------------------------

void CAudioEngine::Play() {
    // Closes any earlier output and marks its queued buffers as discarded before the new device
    // opens.
    StopPlaying();
    if (m_state.m_pSound == nullptr || !OpenWaveDevice(m_state.m_wf, false)) {
        StopPlaying();
        return;
    }
    m_state.m_bPlaying = 1;
    const LONGLONG llBlock = m_state.m_nBlockAlign;
    // Starting exactly at the stop position plays on to the end.
    if (Frames(m_state.m_dPosition) * llBlock == m_state.m_llPlayEnd) {
        m_state.m_dPosition += static_cast<double>(llBlock) / m_state.m_dBytesPerSec;
    }
    // A start at or past the end of the data begins again at 0.
    if (Frames(m_state.m_dPosition) * llBlock >= m_state.m_llDataLength) m_state.m_dPosition = 0;
    m_llPlayPos = Frames(m_state.m_dPosition) * llBlock;
    // Compared with the count from before the fills, because buffers of a device closed just
    // before may still be counted.
    const int nQueuedBefore = m_nQueued;
    for (int i = 0; i < kBufferCount && m_llPlayPos < m_state.m_llDataLength; ++i) {
        if (!FillPlayBuffer(&m_aWaveHdr[i])) break;
    }
    // Nothing to play: the playback has ended rather than waiting for
    // buffers that were never sent.
    if (m_state.m_bPlaying && m_nQueued == nQueuedBefore) {
        StopPlaying();
        // EndJob is skipped while the host reports that a job is starting.
        if (!m_host.IsJobStarting()) m_host.EndJob();
    }
    m_host.RefreshView();
}

bool CAudioEngine::FillPlayBuffer(WAVEHDR* pHdr) {
    // Ends at the end of the data, or exactly at the stop position.
    if (m_llPlayPos >= m_state.m_llDataLength || m_llPlayPos == m_state.m_llPlayEnd) return false;
    // Before the stop position, the fill stops there; after it, the fill runs to the end of the
    // data. For example, starting at 0 with the end at 10000 and 17640-byte buffers gives one
    // 10000-byte buffer.
    const LONGLONG llEnd = m_llPlayPos < m_state.m_llPlayEnd ? m_state.m_llPlayEnd : m_state.m_llDataLength;
    const DWORD dwLength = static_cast<DWORD>(std::min<LONGLONG>(llEnd - m_llPlayPos, m_dwBufferSize));
    pHdr->dwBufferLength = dwLength;
    try {
        // A seek or read that throws is reported, and the playback and its job fail.
        m_state.m_pSound->Seek64(m_llPlayPos, CFile::begin);
        m_state.m_pSound->Read(pHdr->lpData, dwLength);
    } catch (const CException& e) {
        ReportException(e);
        FailPlayback();
        return false;
    }
    m_llPlayPos += dwLength;
    const MMRESULT nResult = waveOutWrite(m_hWaveOut, pHdr, sizeof(*pHdr));
    if (nResult != MMSYSERR_NOERROR) {
        ReportMultimediaError(nResult, "waveOutWrite");
        FailPlayback();
        return false;
    }
    ++m_nQueued;
    return true;
}

void CAudioEngine::FailPlayback() {
    StopPlaying();
    m_host.SetJobFailed();
    if (!m_host.IsJobStarting()) m_host.EndJob();
}

void CAudioEngine::OnPlayed(HWAVEOUT hDevice, WAVEHDR* pHdr) {
    // Each returned buffer lowers the count; the buffers flushed by a reset only use up
    // m_nDiscard.
    --m_nQueued;
    if (m_nDiscard > 0) {
        --m_nDiscard;
    } else {
        // The position advances by the bytes played, so 17640 bytes at 176400 bytes/s adds 0.1 s.
        m_state.m_dPosition += pHdr->dwBufferLength / m_state.m_dBytesPerSec;
        m_state.m_nPeak = PeakOf(reinterpret_cast<const BYTE*>(pHdr->lpData), pHdr->dwBufferLength, m_state.m_wf);
    }
    // A buffer of a device closed since belongs to nobody now: it may already
    // be queued again at the new device.
    if (m_state.m_bPlaying && hDevice == m_hWaveOut) FillPlayBuffer(pHdr);
    // The last buffer is back, either because playback ended or because RestartPlayback stopped
    // it; in the second case, or when the host repeats playback, Play starts again.
    if (m_nQueued == 0) {
        StopPlaying();
        if (m_host.RepeatsPlayback() || m_bReplay) {
            m_bReplay = 0;
            Play();
        } else {
            m_host.EndJob();
        }
        m_bReplay = 0;
    }
    m_host.RefreshView();
}

void CAudioEngine::StopPlaying() {
    std::lock_guard lock(m_csPlayback);
    m_state.m_bPlaying = 0;
    m_state.m_bPaused = 0;
    CloseWaveDevice(false);
    m_host.RefreshView();
}

void CAudioEngine::Reposition(LONGLONG llByte) {
    if (m_hWaveOut != 0) {
        // The flushed buffers come back to OnPlayed on the same open device, which refills each
        // one from llByte.
        m_nDiscard = m_nQueued;
        m_llPlayPos = llByte;
        const MMRESULT nResult = waveOutReset(m_hWaveOut);
        if (nResult != MMSYSERR_NOERROR) ReportMultimediaError(nResult, "waveOutReset");
    }
}

void CAudioEngine::RestartPlayback() {
    if (m_state.m_bPlaying) {
        // The flag makes OnPlayed call Play again once the stopped device's buffers have all come
        // back.
        m_bReplay = 1;
        StopPlaying();
    } else {
        m_host.RefreshView();
    }
}

void CAudioEngine::Stop() {
    if (m_state.m_bPlaying) StopPlaying();
    if (m_state.m_bRecording) StopRecording();
}

void CAudioEngine::PauseContinue() {
    if (m_state.m_bPlaying) {
        // The paused flag changes only when the device accepts the call.
        const MMRESULT nResult = m_state.m_bPaused ? waveOutRestart(m_hWaveOut) : waveOutPause(m_hWaveOut);
        if (nResult == MMSYSERR_NOERROR) {
            m_state.m_bPaused = !m_state.m_bPaused;
        } else {
            ReportMultimediaError(nResult, "waveOutPause/Restart");
        }
    } else if (m_state.m_bRecording) {
        // Pausing a recording is only a flag, and the device keeps recording; m_bPauseMarker makes
        // the next returned buffer still produce an event, which marks the pause or the resume.
        m_state.m_bPaused = !m_state.m_bPaused;
        m_bPauseMarker = 1;
    }
    m_host.RefreshView();
}

// Recording ----------------------------------------------------------------

void CAudioEngine::Record() {
    const bool bNewRecording = m_host.IsNewRecording() != FALSE;
    if (m_state.m_bRecording) return;
    // Recordings from the driver go through the transport's driver channel.
    if (m_host.RecordingParams().bSoftware) return;
    if (!m_host.MayOverwrite()) return;
    if (!StartBoardRecording(bNewRecording)) return;
    m_state.m_bRecording = 1;
    m_state.m_bPaused = 0;
    m_bPauseMarker = 0;
    // A new recording starts at 0; an appended one starts at the end of the data, so 352800 bytes
    // at 176400 bytes/s gives 2 s.
    m_state.m_dPosition = bNewRecording ? 0 : static_cast<double>(m_state.m_llDataLength) / m_state.m_dBytesPerSec;
    m_host.RefreshView();
}

bool CAudioEngine::StartBoardRecording(bool bNewRecording) {
    const RcdSrcParams& params = m_host.RecordingParams();
    // m_bMixerChanged records the selection so that StopRecording restores the lines.
    if (!params.bCurrentMixer && m_pLines != nullptr) m_bMixerChanged = m_pLines->SelectLines(params);
    // From here the count covers only the input buffers added below.
    m_nQueued = 0;
    m_store.GetRecordFormat(&m_wfRecord, bNewRecording);
    if (!OpenWaveDevice(m_wfRecord, true)) {
        StopRecording();
        return false;
    }
    // All buffers are queued before waveInStart, so the device has room from the first moment.
    for (WAVEHDR& hdr : m_aWaveHdr) {
        const MMRESULT nResult = waveInAddBuffer(m_hWaveIn, &hdr, sizeof(hdr));
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, "waveInAddBuffer");
            StopRecording();
            return false;
        }
        ++m_nQueued;
    }
    const MMRESULT nResult = waveInStart(m_hWaveIn);
    if (nResult != MMSYSERR_NOERROR) {
        ReportMultimediaError(nResult, "waveInStart");
        StopRecording();
        return false;
    }
    // The reset comes before the start event: it would throw away the
    // fragment that the event opens, and block 1 with it. The old recording
    // is kept when the start failed.
    if (bNewRecording) m_store.ResetRecording();
    // Each recording gets a new stream number, counting down; the start event's BS = 1 announces
    // block 1 as the fragment's first block.
    --m_nStream;
    m_nBlock = 1;
    CBH cbh{};
    cbh.E = CBH_INPUT | CBH_BLOCK;
    cbh.T = GetTickCount();
    cbh.F = m_wfRecord;
    cbh.S = m_nStream;
    cbh.BS = 1;
    m_store.WriteEvent(&cbh);
    return true;
}

void CAudioEngine::OnRecorded(HWAVEIN hDevice, WAVEHDR* pHdr) {
    if (hDevice != m_hWaveIn) return;  // from a device already closed
    --m_nQueued;
    // Empty buffers and buffers recorded while paused are dropped, except the one that follows a
    // pause toggle.
    if (pHdr->dwBytesRecorded != 0 && (!m_state.m_bPaused || m_bPauseMarker)) {
        // The record is built in the 64 bytes in front of the data.
        auto* pCbh = reinterpret_cast<CBH*>(pHdr->lpData - kHeaderBytes);
        *pCbh = CBH{};
        pCbh->E = CBH_INPUT | CBH_BLOCK;
        pCbh->T = GetTickCount();
        pCbh->F = m_wfRecord;
        pCbh->S = m_nStream;
        // A sound server may take a second or more to deliver the first
        // sound: a timed recording counts from there.
        if (m_nBlock == 1 && m_wfRecord.nAvgBytesPerSec > 0) {
            // The first block's bytes are turned into the milliseconds they hold: 17640 bytes at
            // 176400 bytes/s puts the start 100 ms before T.
            const auto dwHeld =
                static_cast<DWORD>(static_cast<ULONGLONG>(pHdr->dwBytesRecorded) * 1000 / m_wfRecord.nAvgBytesPerSec);
            m_host.OnRecordingBegan(pCbh->T - dwHeld);
        }
        // Running, the block carries its data. On pausing, the marker block keeps its data and BS
        // 0 ends the fragment. On resuming, only a header with BS = m_nBlock + 1 is written, which
        // opens the next fragment and drops this buffer's sound.
        if (m_state.m_bPaused || !m_bPauseMarker) {
            pCbh->B = m_nBlock;
            pCbh->DL = pHdr->dwBytesRecorded;
            pCbh->BE = m_nBlock;
        }
        // While paused the fragment ends with this block.
        pCbh->BS = m_state.m_bPaused ? 0 : m_nBlock + 1;
        ++m_nBlock;
        // A refused block ends a running recording; the buffers still coming
        // back after that must still close the device, so no return here.
        if (!m_store.WriteEvent(pCbh) && m_state.m_bRecording) FailRecording();
    }
    m_bPauseMarker = 0;
    // The buffer is queued again only while recording, so after a stop the count drains to zero.
    if (m_state.m_bRecording) {
        const MMRESULT nResult = waveInAddBuffer(m_hWaveIn, pHdr, sizeof(*pHdr));
        if (nResult == MMSYSERR_NOERROR) {
            ++m_nQueued;
        } else {
            ReportMultimediaError(nResult, "waveInAddBuffer");
            StopRecording();
            m_host.SetJobFailed();
            m_host.EndJob();
        }
    }
    // The last buffer is back after a stop, so StopRecording now closes the device and finishes
    // the store.
    if (m_nQueued == 0 && m_hWaveIn != 0) {
        StopRecording();
        m_host.EndJob();
    }
    m_host.RefreshView();
}

void CAudioEngine::FailRecording() {
    StopRecording();
    m_host.SetJobFailed();
    m_host.EndJob();
}

void CAudioEngine::StopRecording() {
    // Cleared first, so that OnRecorded stops queueing buffers again.
    m_state.m_bRecording = 0;
    m_state.m_bPaused = 0;
    CloseWaveDevice(true);
    if (m_bMixerChanged) {
        m_bMixerChanged = 0;
        if (m_pLines != nullptr) m_pLines->RestoreLines();
    }
    // The recording ends when the last buffer is back: blocks still come
    // until then.
    if (m_hWaveIn == 0) m_store.FinishRecording();
    if (m_host.HasDocument()) m_state.m_dPosition = 0;
    m_host.RefreshView();
}

LRESULT CAudioEngine::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case MM_WOM_DONE:
            OnPlayed(static_cast<HWAVEOUT>(wParam), reinterpret_cast<WAVEHDR*>(lParam));
            return 0;
        case MM_WIM_DATA:
            OnRecorded(static_cast<HWAVEIN>(wParam), reinterpret_cast<WAVEHDR*>(lParam));
            return 0;
        // Other messages are ignored.
        default:
            return 0;
    }
}
