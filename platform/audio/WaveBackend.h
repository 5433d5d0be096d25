// What lies behind the wave devices: a backend lists the devices and opens
// streams on them; the device layer (WaveAudio.h) keeps the handles, the
// buffers, the device threads and the messages, the same for every backend.
// ALSA is the product's backend (AlsaAudio.h); the fake for tests lives in
// the testing target (testing/FakeWaveBackend.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

namespace platform {

// One entry of the device list.
struct WaveDeviceInfo {
    std::string strName;        // shown name; capabilities show its first 31 bytes
    std::string strOpen;        // what the backend opens (an ALSA PCM name)
    DWORD vDriverVersion = 0;
    WORD wChannels = 2;
    bool bDriver = false;       // one of the vocaryx-driver's two devices
};

// The device thread's end of one open device. Every call except Interrupt
// comes from that one thread, so a stream needs no lock of its own for them.
// Calls never block, except Wait.
class IWaveStream {
public:
    virtual ~IWaveStream() = default;
    // Output: queues up to nFrames frames; *pnDone gets how many were taken
    // (0 when the device's buffer is full). An error code ends the stream.
    virtual MMRESULT Write(const BYTE* pData, DWORD nFrames, DWORD* pnDone) = 0;
    // Input: takes up to nFrames recorded frames; *pnDone gets how many.
    virtual MMRESULT Read(BYTE* pData, DWORD nFrames, DWORD* pnDone) = 0;
    // Output: frames written that have not been played yet.
    virtual DWORD Delay() = 0;
    // Input: begins capturing. Output: nothing to do (writing starts it).
    virtual MMRESULT Start() = 0;
    // Drops what is buffered and stops; a later Write or Start begins anew.
    virtual void Stop() = 0;
    // Output: plays out what is buffered, waiting for it; a stream whose
    // device reports its delay short still sounds to the end.
    virtual void Drain() = 0;
    // Output: holds or resumes playback of what is buffered.
    virtual void Pause(bool bPause) = 0;
    // Waits up to nTimeoutMs (-1: without limit) for Interrupt, or, with
    // bForIo, until the device can take or give frames.
    virtual void Wait(bool bForIo, int nTimeoutMs) = 0;
    // Any thread. Ends the current or the next Wait at once.
    virtual void Interrupt() = 0;
};

// Finds the devices. The ALSA backend asks one of these, so that tests and
// the sound-server list can stand in for the ALSA device hints.
class IWaveDeviceDiscovery {
public:
    virtual ~IWaveDeviceDiscovery() = default;
    // Any thread. The devices of one direction, in a stable order.
    virtual std::vector<WaveDeviceInfo> ListDevices(bool bInput) = 0;
};

class IWaveBackend {
public:
    virtual ~IWaveBackend() = default;
    // Any thread. The devices of one direction, driver devices included.
    virtual std::vector<WaveDeviceInfo> ListDevices(bool bInput) = 0;
    // Any thread. Opens a stream in the format; pDevice null opens the
    // system's default device. WAVERR_BADFORMAT for a format the device
    // refuses, MMSYSERR_ALLOCATED when it is busy, MMSYSERR_NODRIVER when it
    // is gone.
    virtual MMRESULT OpenStream(const WaveDeviceInfo* pDevice, bool bInput, const WAVEFORMATEX& wf,
                                std::unique_ptr<IWaveStream>* ppStream) = 0;
};

// The longest name the capability records carry.
inline constexpr std::size_t kMaxDeviceName = 31;

// Appends a device under its name cut to kMaxDeviceName, made unique with
// " #2", " #3"... (the preferred device is found by its name).
void AddDevice(std::vector<WaveDeviceInfo>& devices, const std::string& strName, const std::string& strOpen);

// Any thread, while no device is open. Installs the backend behind the wave
// calls; null removes it (no devices). The backend must outlive its
// installation.
void SetWaveBackend(IWaveBackend* pBackend);
IWaveBackend* GetWaveBackend();

// How the vocaryx-driver is recognised and what its devices are called; the
// program's start-up sets it from the driver contract. Until it is set, no
// driver devices are listed.
struct DriverIdentity {
    std::string strWindowClass;  // the class of the driver's work window
    std::string strMessage;      // the registered message it answers
    WPARAM wIdentify = 0;        // the code that asks it who it is
    std::vector<DWORD> answers;  // replies that mean "the driver"
    std::string strOutputName;   // its two devices
    std::string strInputName;
    DWORD vDriverVersion = 0;    // what its devices report
};
// Any thread.
void SetDriverIdentity(const DriverIdentity& identity);

// The driver's two devices while the driver answers identification:
// entries of the server's list with those names are marked as the driver's
// (listed once), otherwise they are added; when no driver answers, stale
// entries of those names are left out. strOpenIfAbsent is what an added
// entry opens. Any thread; asks the driver each time (a local message, at
// most half a second when its window hangs).
std::vector<WaveDeviceInfo> MergeDriverDevices(std::vector<WaveDeviceInfo> devices, bool bInput,
                                               const std::string& strOpenIfAbsent);
// Any thread. True when the driver's work window answers identification.
bool IsDriverRunning();

}  // namespace platform
