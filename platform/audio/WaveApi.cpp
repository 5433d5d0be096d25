// The wave calls: the handle table, argument checks, the wave mapper and the
// installed backend. Each call can be made to fail by name (FaultInjection.h).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/audio/WaveAudio.h"
#include "platform/audio/WaveBackend.h"
#include "platform/audio/WaveDevice.h"
#include "platform/base/FaultInjection.h"

namespace platform {

namespace {

// Each call loads the backend once and uses that one pointer for the whole call. The atomic lets
// it be read without taking g_mutex.
std::atomic<IWaveBackend*> g_pBackend{nullptr};

std::mutex g_mutex;  // guards the table and the preferred names
// Entries are shared_ptr so that Find can hand a device out and the caller keeps it alive after
// the lock is dropped, even if Close erases the entry meanwhile.
std::map<std::uintptr_t, std::shared_ptr<CWaveDevice>> g_devices;
// Starts at 1 and only grows, so 0 (the "none" handle) never names a device and this counter never
// hands out a handle twice.
std::uintptr_t g_nextHandle = 1;
// Index 0 is output and index 1 is input, as in Set/GetPreferredWaveDevice.
std::string g_preferred[2];

std::shared_ptr<CWaveDevice> Find(std::uintptr_t hHandle, bool bInput) {
    std::lock_guard lock(g_mutex);
    auto it = g_devices.find(hHandle);
    // A handle of the other direction counts as unknown, so a waveIn call given an output handle
    // gets MMSYSERR_INVALHANDLE.
    if (it == g_devices.end() || it->second->IsInput() != bInput) return nullptr;
    return it->second;
}

// Only consistent PCM passes. For example, stereo 16-bit at 44100 Hz needs nBlockAlign 2*2=4 and
// nAvgBytesPerSec 44100*4=176400. 24-bit counts 3 bytes per sample.
bool ValidFormat(const WAVEFORMATEX& wf) {
    if (wf.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (wf.nChannels < 1 || wf.nChannels > 8) return false;
    if (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16 && wf.wBitsPerSample != 24 && wf.wBitsPerSample != 32) {
        return false;
    }
    if (wf.nSamplesPerSec < 1 || wf.nSamplesPerSec > 768000) return false;
    return wf.nBlockAlign == wf.nChannels * (wf.wBitsPerSample / 8) &&
           wf.nAvgBytesPerSec == wf.nSamplesPerSec * wf.nBlockAlign;
}

UINT GetNumDevs(bool bInput) {
    IWaveBackend* pBackend = g_pBackend.load();
    // The count comes from a fresh listing on each call; with no backend there are no devices.
    return pBackend ? static_cast<UINT>(pBackend->ListDevices(bInput).size()) : 0;
}

// The device's entry, or the error for a bad number.
MMRESULT Lookup(bool bInput, UINT uDeviceID, WaveDeviceInfo* pInfo) {
    IWaveBackend* pBackend = g_pBackend.load();
    if (!pBackend) return MMSYSERR_NODRIVER;
    // The number indexes the listing fetched by this call.
    std::vector<WaveDeviceInfo> devices = pBackend->ListDevices(bInput);
    if (uDeviceID >= devices.size()) return MMSYSERR_BADDEVICEID;
    *pInfo = devices[uDeviceID];
    return MMSYSERR_NOERROR;
}

template <typename Caps>
void FillCaps(const WaveDeviceInfo& info, Caps* pCaps) {
    // Zeroing leaves wMid, wPid and dwSupport at 0 and terminates szPname. Since at most 31 bytes
    // are copied, a 40-byte name keeps its first 31 bytes and a NUL.
    std::memset(pCaps, 0, sizeof(Caps));
    pCaps->vDriverVersion = info.vDriverVersion;
    const std::size_t nLen = std::min(info.strName.size(), sizeof(pCaps->szPname) - 1);
    std::memcpy(pCaps->szPname, info.strName.data(), nLen);
    // Every standard format is claimed whatever the device; a real format check happens only at
    // open.
    pCaps->dwFormats = WAVE_FORMAT_ALL_STANDARD;
    pCaps->wChannels = info.wChannels;
}

template <typename Caps>
MMRESULT GetDevCaps(bool bInput, const char* pszCall, UINT uDeviceID, Caps* pCaps, UINT cb) {
    // The injected fault is taken before any argument check, so it wins even over a null pCaps.
    if (int nFault = TakeFault(pszCall)) return static_cast<MMRESULT>(nFault);
    if (!pCaps || cb < sizeof(Caps)) return MMSYSERR_INVALPARAM;
    WaveDeviceInfo info;
    // The mapper needs a backend but no listed device. Its entry keeps the defaults: version 0 and
    // 2 channels.
    if (uDeviceID == WAVE_MAPPER) {
        if (!g_pBackend.load()) return MMSYSERR_NODRIVER;
        info.strName = bInput ? "Wave mapper (recording)" : "Wave mapper (playback)";
    } else if (MMRESULT nResult = Lookup(bInput, uDeviceID, &info)) {
        return nResult;
    }
    FillCaps(info, pCaps);
    return MMSYSERR_NOERROR;
}

// Every device's name from one listing, cut as the caps cut it: one trip to
// the sound server instead of one per device.
template <typename Caps>
MMRESULT GetDevNames(bool bInput, const char* pszCall, std::vector<std::string>* pNames) {
    pNames->clear();
    IWaveBackend* pBackend = g_pBackend.load();
    if (!pBackend) return MMSYSERR_NOERROR;
    const std::vector<WaveDeviceInfo> devices = pBackend->ListDevices(bInput);
    if (devices.empty()) return MMSYSERR_NOERROR;
    // The fault is taken only after a non-empty listing, so with no devices a fault pending under
    // the caps call's name stays for a later call.
    if (int nFault = TakeFault(pszCall)) return static_cast<MMRESULT>(nFault);
    for (const WaveDeviceInfo& device : devices) {
        // This is the same 31-byte cut FillCaps makes, so these names match what
        // waveOutGetDevCaps/waveInGetDevCaps give.
        pNames->push_back(device.strName.substr(0, sizeof(Caps{}.szPname) - 1));
    }
    return MMSYSERR_NOERROR;
}

MMRESULT Open(bool bInput, const char* pszCall, std::uintptr_t* phOut, UINT uDeviceID, const WAVEFORMATEX* pwfx,
              DWORD_PTR dwCallback, DWORD fdwOpen) {
    if (int nFault = TakeFault(pszCall)) return static_cast<MMRESULT>(nFault);
    IWaveBackend* pBackend = g_pBackend.load();
    if (!pBackend) return MMSYSERR_NODRIVER;
    if (!pwfx) return MMSYSERR_INVALPARAM;
    // A query opens a stream only to test the format. The stream is dropped on return, no handle
    // is made, and phOut may be null.
    const bool bQuery = (fdwOpen & WAVE_FORMAT_QUERY) != 0;
    if (!bQuery && !phOut) return MMSYSERR_INVALPARAM;
    const DWORD dwCallbackType = fdwOpen & CALLBACK_TYPEMASK;
    // Only window callbacks or none are accepted; any other callback type gives
    // MMSYSERR_INVALFLAG.
    if (dwCallbackType != CALLBACK_NULL && dwCallbackType != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
    if (!ValidFormat(*pwfx)) return WAVERR_BADFORMAT;

    WaveDeviceInfo info;
    const WaveDeviceInfo* pDevice = nullptr;
    // When the preferred name is empty or not listed, pDevice stays null and OpenStream opens the
    // system's default device.
    if (uDeviceID == WAVE_MAPPER) {
        // The preferred device when it is listed, else the system's default.
        const std::string strPreferred = GetPreferredWaveDevice(bInput);
        if (!strPreferred.empty()) {
            for (WaveDeviceInfo& device : pBackend->ListDevices(bInput)) {
                // The match is exact against the listed name, which is already cut and made
                // unique.
                if (device.strName == strPreferred) {
                    info = std::move(device);
                    pDevice = &info;
                    break;
                }
            }
        }
    } else {
        if (MMRESULT nResult = Lookup(bInput, uDeviceID, &info)) return nResult;
        pDevice = &info;
    }

    std::unique_ptr<IWaveStream> pStream;
    // Backend errors such as WAVERR_BADFORMAT or MMSYSERR_ALLOCATED are returned unchanged, and
    // the query answer comes from this same open.
    if (MMRESULT nResult = pBackend->OpenStream(pDevice, bInput, *pwfx, &pStream)) return nResult;
    if (bQuery) return MMSYSERR_NOERROR;

    // With CALLBACK_NULL the device gets window 0.
    const HWND hwnd = dwCallbackType == CALLBACK_WINDOW ? static_cast<HWND>(dwCallback) : 0;
    std::shared_ptr<CWaveDevice> pWave;
    {
        std::lock_guard lock(g_mutex);
        // Taking the handle, inserting the entry and writing *phOut happen under one lock, so two
        // opens never share a handle.
        const std::uintptr_t hHandle = g_nextHandle++;
        pWave = std::make_shared<CWaveDevice>(bInput, std::move(pStream), *pwfx, hwnd, hHandle);
        g_devices.emplace(hHandle, pWave);
        *phOut = hHandle;
    }
    // This runs after the entry is in the table and the lock is released.
    pWave->PostOpen();
    return MMSYSERR_NOERROR;
}

// The common shape of the calls on an open device.
template <typename Fn>
MMRESULT OnDevice(bool bInput, const char* pszCall, std::uintptr_t hHandle, Fn fn) {
    if (int nFault = TakeFault(pszCall)) return static_cast<MMRESULT>(nFault);
    // The shared_ptr keeps the device object alive while fn runs, even if the entry is erased
    // concurrently.
    std::shared_ptr<CWaveDevice> pDevice = Find(hHandle, bInput);
    if (!pDevice) return MMSYSERR_INVALHANDLE;
    return fn(*pDevice);
}

template <typename Fn>
MMRESULT OnHeader(bool bInput, const char* pszCall, std::uintptr_t hHandle, WAVEHDR* pwh, UINT cbwh, Fn fn) {
    return OnDevice(bInput, pszCall, hHandle, [&](CWaveDevice& device) -> MMRESULT {
        // A null lpData is allowed only with a zero length.
        if (!pwh || cbwh < sizeof(WAVEHDR) || (!pwh->lpData && pwh->dwBufferLength)) return MMSYSERR_INVALPARAM;
        return fn(device, pwh);
    });
}

MMRESULT Close(bool bInput, const char* pszCall, std::uintptr_t hHandle) {
    if (int nFault = TakeFault(pszCall)) return static_cast<MMRESULT>(nFault);
    // Held across the close so that no other call finds a half-closed
    // device; the device thread never takes this lock.
    std::lock_guard lock(g_mutex);
    auto it = g_devices.find(hHandle);
    if (it == g_devices.end() || it->second->IsInput() != bInput) return MMSYSERR_INVALHANDLE;
    const MMRESULT nResult = it->second->Close();
    // When Close fails (the header names WAVERR_STILLPLAYING while buffers are queued) the entry
    // stays, so the same handle can be closed again later.
    if (nResult == MMSYSERR_NOERROR) g_devices.erase(it);
    return nResult;
}

MMRESULT Message(bool bInput, std::uintptr_t hHandle, UINT uMsg) {
    if (uMsg != DRVM_MAPPER_RECONFIGURE) return MMSYSERR_NOTSUPPORTED;
    // The mapper reads the preferred names at every open; nothing is cached.
    return Find(hHandle, bInput) || hHandle == WAVE_MAPPER ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

}  // namespace

// There is no lock; the header allows this only while no device is open.
void SetWaveBackend(IWaveBackend* pBackend) { g_pBackend.store(pBackend); }

IWaveBackend* GetWaveBackend() { return g_pBackend.load(); }

void SetPreferredWaveDevice(bool bInput, const std::string& strName) {
    std::lock_guard lock(g_mutex);
    // Storing a copy under the lock lets Open read it from another thread.
    g_preferred[bInput ? 1 : 0] = strName;
}

std::string GetPreferredWaveDevice(bool bInput) {
    std::lock_guard lock(g_mutex);
    return g_preferred[bInput ? 1 : 0];
}

}  // namespace platform

using namespace platform;

UINT waveOutGetNumDevs() { return GetNumDevs(false); }

MMRESULT waveOutGetDevNames(std::vector<std::string>* pNames) {
    // It fails under the caps call's fault name, as the header promises.
    return GetDevNames<WAVEOUTCAPS>(false, "waveOutGetDevCaps", pNames);
}

MMRESULT waveOutGetDevCaps(UINT uDeviceID, WAVEOUTCAPS* pwoc, UINT cbwoc) {
    return GetDevCaps(false, "waveOutGetDevCaps", uDeviceID, pwoc, cbwoc);
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD_PTR,
                     DWORD fdwOpen) {
    // dwInstance is unnamed and ignored, since messages go only to the window.
    return Open(false, "waveOutOpen", phwo, uDeviceID, pwfx, dwCallback, fdwOpen);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return OnHeader(false, "waveOutPrepareHeader", hwo, pwh, cbwh,
                    [](CWaveDevice& d, WAVEHDR* p) { return d.Prepare(p); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return OnHeader(false, "waveOutUnprepareHeader", hwo, pwh, cbwh,
                    [](CWaveDevice& d, WAVEHDR* p) { return d.Unprepare(p); });
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    // Writing and adding a recording buffer both go to Queue; the device's direction decides what
    // it does.
    return OnHeader(false, "waveOutWrite", hwo, pwh, cbwh, [](CWaveDevice& d, WAVEHDR* p) { return d.Queue(p); });
}

MMRESULT waveOutPause(HWAVEOUT hwo) {
    return OnDevice(false, "waveOutPause", hwo, [](CWaveDevice& d) { return d.Pause(); });
}

MMRESULT waveOutRestart(HWAVEOUT hwo) {
    return OnDevice(false, "waveOutRestart", hwo, [](CWaveDevice& d) { return d.Restart(); });
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    // Reset goes through the same Reset call for output and input.
    return OnDevice(false, "waveOutReset", hwo, [](CWaveDevice& d) { return d.Reset(); });
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, UINT cbmmt) {
    return OnDevice(false, "waveOutGetPosition", hwo, [&](CWaveDevice& d) -> MMRESULT {
        if (!pmmt || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
        // The position is in frames. ValidFormat made nSamplesPerSec at least 1 at open, so the
        // milliseconds division never divides by zero.
        const ULONGLONG llFrames = d.Position();
        const WAVEFORMATEX& wf = d.Format();
        switch (pmmt->wType) {
        case TIME_SAMPLES:
            pmmt->u.sample = static_cast<DWORD>(llFrames);
            break;
        case TIME_MS:
            // For example, 88200 frames at 44100 Hz gives 88200*1000/44100 = 2000 ms; the product
            // is taken in 64 bits before the cast.
            pmmt->u.ms = static_cast<DWORD>(llFrames * 1000 / wf.nSamplesPerSec);
            break;
        default:
            // Any other requested type is answered in bytes, and wType is rewritten so the caller
            // sees which unit it got. For example, 1000 frames of 4-byte blocks gives 4000.
            pmmt->wType = TIME_BYTES;
            pmmt->u.cb = static_cast<DWORD>(llFrames * wf.nBlockAlign);
            break;
        }
        return MMSYSERR_NOERROR;
    });
}

// Close takes the table lock itself instead of going through OnDevice.
MMRESULT waveOutClose(HWAVEOUT hwo) { return Close(false, "waveOutClose", hwo); }

MMRESULT waveOutMessage(HWAVEOUT hwo, UINT uMsg, DWORD_PTR, DWORD_PTR) { return Message(false, hwo, uMsg); }

UINT waveInGetNumDevs() { return GetNumDevs(true); }

MMRESULT waveInGetDevNames(std::vector<std::string>* pNames) {
    // The output caps call's rules apply here with the 48-byte input record.
    return GetDevNames<WAVEINCAPS>(true, "waveInGetDevCaps", pNames);
}

MMRESULT waveInGetDevCaps(UINT uDeviceID, WAVEINCAPS* pwic, UINT cbwic) {
    return GetDevCaps(true, "waveInGetDevCaps", uDeviceID, pwic, cbwic);
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD_PTR,
                    DWORD fdwOpen) {
    return Open(true, "waveInOpen", phwi, uDeviceID, pwfx, dwCallback, fdwOpen);
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return OnHeader(true, "waveInPrepareHeader", hwi, pwh, cbwh,
                    [](CWaveDevice& d, WAVEHDR* p) { return d.Prepare(p); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return OnHeader(true, "waveInUnprepareHeader", hwi, pwh, cbwh,
                    [](CWaveDevice& d, WAVEHDR* p) { return d.Unprepare(p); });
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    // Only a buffer that passes the same header checks as prepare is queued.
    return OnHeader(true, "waveInAddBuffer", hwi, pwh, cbwh, [](CWaveDevice& d, WAVEHDR* p) { return d.Queue(p); });
}

MMRESULT waveInStart(HWAVEIN hwi) {
    // Start and Stop exist only for input; output starts by writing.
    return OnDevice(true, "waveInStart", hwi, [](CWaveDevice& d) { return d.Start(); });
}

MMRESULT waveInStop(HWAVEIN hwi) {
    return OnDevice(true, "waveInStop", hwi, [](CWaveDevice& d) { return d.Stop(); });
}

MMRESULT waveInReset(HWAVEIN hwi) {
    return OnDevice(true, "waveInReset", hwi, [](CWaveDevice& d) { return d.Reset(); });
}

MMRESULT waveInClose(HWAVEIN hwi) { return Close(true, "waveInClose", hwi); }

// It shares the output rules: only DRVM_MAPPER_RECONFIGURE is accepted.
MMRESULT waveInMessage(HWAVEIN hwi, UINT uMsg, DWORD_PTR, DWORD_PTR) { return Message(true, hwi, uMsg); }
