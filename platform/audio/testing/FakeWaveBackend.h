// Wave devices for tests: in-process streams driven by a clock that moves
// only when the test says so, with scripted failures and a record of every
// byte the program played.
//
// Install with platform::SetWaveBackend(&fake) (or CScopedWaveBackend) and
// use the wave calls as usual. Advance(ms) plays and records that much sound
// on every open device and returns only when each device thread has acted on
// it, so the done and data messages it causes are already posted: a test
// pumps its message loop afterwards and sees them, with no sleeping.
//
// Thread rules: the test's calls from any one thread at a time; the streams'
// calls from their device threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/WaveBackend.h"

namespace platform {

class CFakeWaveStream;

enum class FakeWaveFailure {
    Open,   // the next stream open fails (waveOutOpen / waveInOpen return the code)
    Write,  // the next stream write fails: the device gives its buffers back and fails
    Start,  // the next input start fails (waveInStart returns the code)
    Read,   // the next stream read fails: the device gives its buffers back and fails
};

class CFakeWaveBackend final : public IWaveBackend {
public:
    CFakeWaveBackend();
    ~CFakeWaveBackend() override;
    CFakeWaveBackend(const CFakeWaveBackend&) = delete;
    CFakeWaveBackend& operator=(const CFakeWaveBackend&) = delete;

    // The listed devices; by default "Fake Speakers" and "Fake Microphone".
    void SetDevices(bool bInput, std::vector<WaveDeviceInfo> devices);
    // How much sound an output stream buffers ahead of playing, in ms of
    // its format (default 100); the input side keeps as much before it
    // drops the oldest.
    void SetDeviceBufferMs(DWORD dwMs);
    // The next matching call (after nSkip successful ones) fails with nCode.
    void ScriptFailure(FakeWaveFailure kind, MMRESULT nCode, unsigned nSkip = 0);
    // What input streams record: fills nFrames frames that begin at frame
    // llFirst of the stream. By default bytes counting up from 0.
    using InputSignal = std::function<void(BYTE* pData, DWORD nFrames, ULONGLONG llFirst, const WAVEFORMATEX& wf)>;
    void SetInputSignal(InputSignal signal);

    // Moves the clock: every open, running stream plays or records dwMs of
    // its format. Returns when the device threads have settled.
    void Advance(DWORD dwMs);
    // Waits until every device thread has acted on everything so far.
    void Settle();

    // Every byte that output streams accepted since the last call, in order.
    std::vector<BYTE> TakeWritten();
    // Frames played by all output streams so far.
    ULONGLONG PlayedFrames() const;
    // What each stream opened ("default" for the system's default device),
    // in order, since the backend was made.
    std::vector<std::string> Opened() const;
    // Streams now open.
    int OpenStreams() const;

    std::vector<WaveDeviceInfo> ListDevices(bool bInput) override;
    MMRESULT OpenStream(const WaveDeviceInfo* pDevice, bool bInput, const WAVEFORMATEX& wf,
                        std::unique_ptr<IWaveStream>* ppStream) override;

private:
    friend class CFakeWaveStream;
    struct Script {
        FakeWaveFailure kind;
        MMRESULT nCode;
        unsigned nSkip;
    };
    // Device threads: the code a call fails with, or 0.
    MMRESULT TakeFailure(FakeWaveFailure kind);
    void Record(const BYTE* pData, std::size_t nBytes, ULONGLONG llPlayed);
    void Forget(CFakeWaveStream* pStream);

    // Taken before a stream's lock; the device threads never take it.
    mutable std::mutex m_mutex;
    std::vector<WaveDeviceInfo> m_devices[2];
    DWORD m_dwBufferMs = 100;
    InputSignal m_signal;
    std::vector<std::string> m_opened;
    std::vector<CFakeWaveStream*> m_streams;
    // Taken by the device threads, inside a stream's lock; taken last.
    mutable std::mutex m_recordMutex;
    std::vector<Script> m_scripts;
    std::vector<BYTE> m_written;
    ULONGLONG m_llPlayed = 0;
};

// Installs a backend for the lifetime of a scope and puts none back after.
class CScopedWaveBackend {
public:
    explicit CScopedWaveBackend(IWaveBackend* pBackend) { SetWaveBackend(pBackend); }
    ~CScopedWaveBackend() { SetWaveBackend(nullptr); }
    CScopedWaveBackend(const CScopedWaveBackend&) = delete;
    CScopedWaveBackend& operator=(const CScopedWaveBackend&) = delete;
};

}  // namespace platform
