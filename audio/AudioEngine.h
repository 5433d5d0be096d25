// The audio engine: plays the view's current sound through the wave-output
// device and records the sound board through the wave-input device into
// blocks for the work file. Recording from the virtual driver is the
// transport's (app/DriverTransport.h, through the driver channel).
//
// Ten buffers of a tenth of a second each are queued at the device; a played
// buffer is refilled and written from its done message, a recorded buffer is
// stored and added back from its data message. The devices post those
// messages to the engine's own window, so that everything runs on the main
// thread. Playback and recording share the buffers: one runs at a time.
//
// Display-free; owned by the main view. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/EngineHost.h"
#include "audio/TransportState.h"
#include "platform/audio/WaveAudio.h"

class CAudioEngine {
public:
    static constexpr int kBufferCount = 10;
    static constexpr DWORD kHeaderBytes = sizeof(CBH);

    CAudioEngine(TransportState& state, IEngineHost& host, IRecordingStore& store);
    ~CAudioEngine();
    CAudioEngine(const CAudioEngine&) = delete;
    CAudioEngine& operator=(const CAudioEngine&) = delete;

    // The mixer lines; none: the selection is left alone.
    void SetRecordingLines(IRecordingLines* pLines) { m_pLines = pLines; }

    // A tenth of a second of the format, rounded up to 8 bytes and to the
    // block align, and never less than one block.
    static DWORD BufferSize(const WAVEFORMATEX& wf);

    // The transport commands.
    void Play();
    void PauseContinue();
    void Record();
    void Stop();
    void StopPlaying();
    void StopRecording();
    // A running playback continues at llByte of the sound.
    void Reposition(LONGLONG llByte);
    // After a change of what is played: playback starts again once stopped.
    void RestartPlayback();

    BOOL IsOutputOpen() const { return m_hWaveOut != 0; }
    BOOL IsInputOpen() const { return m_hWaveIn != 0; }
    // No playback or recording runs, no device is open, no buffer allocated.
    BOOL IsIdle() const;
    // The window that receives the devices' messages.
    HWND Window() const { return m_hWnd; }
    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);

    // For tests and benchmarks: the buffer size of the open device, the
    // buffers queued, the output device (0 when none is open).
    DWORD BufferSizeNow() const { return m_dwBufferSize; }
    HWAVEOUT OutputDevice() const { return m_hWaveOut; }
    int Queued() const { return m_nQueued; }
    LONG Stream() const { return m_nStream; }

private:
    bool OpenWaveDevice(const WAVEFORMATEX& wf, bool bInput);
    void CloseWaveDevice(bool bInput);
    void FreeBuffers();
    bool FillPlayBuffer(WAVEHDR* pHdr);
    bool StartBoardRecording(bool bNewRecording);
    void OnPlayed(HWAVEOUT hDevice, WAVEHDR* pHdr);
    void OnRecorded(HWAVEIN hDevice, WAVEHDR* pHdr);
    void FailPlayback();
    void FailRecording();
    LONGLONG Frames(double dSeconds) const;

    TransportState& m_state;
    IEngineHost& m_host;
    IRecordingStore& m_store;
    IRecordingLines* m_pLines = nullptr;
    HWND m_hWnd = 0;

    HWAVEOUT m_hWaveOut = 0;
    HWAVEIN m_hWaveIn = 0;
    std::array<WAVEHDR, kBufferCount> m_aWaveHdr{};
    std::array<std::unique_ptr<BYTE[]>, kBufferCount> m_aMemory;
    DWORD m_dwBufferSize = 0;
    LONGLONG m_llPlayPos = 0;
    int m_nQueued = 0;
    int m_nDiscard = 0;
    BOOL m_bReplay = 0;
    std::recursive_mutex m_csPlayback;  // held while playback is being stopped
    BOOL m_bMixerChanged = 0;
    DWORD m_nBlock = 0;
    BOOL m_bPauseMarker = 0;
    WAVEFORMATEX m_wfRecord{};
    LONG m_nStream = -1;
};
