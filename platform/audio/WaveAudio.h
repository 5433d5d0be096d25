// The wave devices as the program speaks to them: device counts and
// capabilities, and playback and recording through buffers that the program
// owns and the device hands back with a window message.
//
// Each open device has one device thread that moves the buffers and posts
// MM_WOM_DONE / MM_WIM_DATA (wParam the handle, lParam the WAVEHDR pointer)
// to the callback window, in the order the buffers were queued. What lies
// behind the devices (ALSA, or the fake for tests) is the installed backend
// (WaveBackend.h); without one there are no devices.
//
// Thread rules: every call from any thread; one device's calls are
// serialised inside. A buffer belongs to the device from waveOutWrite /
// waveInAddBuffer until its done flag is set and its message posted.
#pragma once

#include <string>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"
#include "platform/loop/Messages.h"

using HWAVEOUT = std::uintptr_t;  // 0 = none
using HWAVEIN = std::uintptr_t;
using MMVERSION = UINT;

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// fdwOpen of waveOutOpen / waveInOpen.
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;

// Messages to the callback window.
inline constexpr UINT MM_WOM_OPEN = 0x3BB;
inline constexpr UINT MM_WOM_CLOSE = 0x3BC;
inline constexpr UINT MM_WOM_DONE = 0x3BD;
inline constexpr UINT MM_WIM_OPEN = 0x3BE;
inline constexpr UINT MM_WIM_CLOSE = 0x3BF;
inline constexpr UINT MM_WIM_DATA = 0x3C0;

// The wave mapper re-reads the preferred devices (waveOutMessage).
inline constexpr UINT DRVM_MAPPER_RECONFIGURE = 0x2001;
inline constexpr DWORD DRV_MCR_NEWDEFAULTS = 8;  // its dw2: the preferred devices changed

struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

inline constexpr DWORD WHDR_DONE = 0x01;
inline constexpr DWORD WHDR_PREPARED = 0x02;
inline constexpr DWORD WHDR_BEGINLOOP = 0x04;
inline constexpr DWORD WHDR_ENDLOOP = 0x08;
inline constexpr DWORD WHDR_INQUEUE = 0x10;

// dwFormats bits: 11.025, 22.05, 44.1, 48 and 96 kHz, mono/stereo, 8/16 bit.
inline constexpr DWORD WAVE_FORMAT_ALL_STANDARD = 0x000FFFFF;

// 52 bytes.
struct WAVEOUTCAPS {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    char szPname[32];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};
static_assert(sizeof(WAVEOUTCAPS) == 52);

// 48 bytes: the output record without dwSupport.
struct WAVEINCAPS {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    char szPname[32];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};
static_assert(sizeof(WAVEINCAPS) == 48);

inline constexpr UINT TIME_MS = 0x0001;
inline constexpr UINT TIME_SAMPLES = 0x0002;
inline constexpr UINT TIME_BYTES = 0x0004;

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
    } u;
};

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCaps(UINT uDeviceID, WAVEOUTCAPS* pwoc, UINT cbwoc);
// Every device's name (as waveOutGetDevCaps gives it) from one listing of
// the devices; fails as waveOutGetDevCaps does.
MMRESULT waveOutGetDevNames(std::vector<std::string>* pNames);
// uDeviceID: an index below waveOutGetNumDevs(), or WAVE_MAPPER for the
// preferred device. dwCallback is the HWND with CALLBACK_WINDOW; it receives
// MM_WOM_OPEN now and MM_WOM_CLOSE when the device is closed.
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
// WAVERR_STILLPLAYING while the buffer is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
// Stops at once and hands back every queued buffer (done flag, MM_WOM_DONE),
// in order, before it returns. A paused device stays paused.
MMRESULT waveOutReset(HWAVEOUT hwo);
// Bytes, samples or milliseconds played since the open or the last reset.
MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, UINT cbmmt);
// WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveOutClose(HWAVEOUT hwo);
// Accepts DRVM_MAPPER_RECONFIGURE (nothing to do: the mapper reads the
// preferred names at every open); other messages are not supported.
MMRESULT waveOutMessage(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2);

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCaps(UINT uDeviceID, WAVEINCAPS* pwic, UINT cbwic);
MMRESULT waveInGetDevNames(std::vector<std::string>* pNames);
MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
// Stops recording; the partly filled buffer comes back, empty ones stay.
MMRESULT waveInStop(HWAVEIN hwi);
// Stops recording and hands back every queued buffer (MM_WIM_DATA with the
// bytes recorded so far, possibly 0), in order, before it returns.
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInMessage(HWAVEIN hwi, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2);

namespace platform {

// Any thread. The device that the wave mapper opens for output (bInput
// false) or input: the device of that name when it is listed, else the
// system's default device. Start-up sets it from the Sound Mapper key;
// empty means the default device.
void SetPreferredWaveDevice(bool bInput, const std::string& strName);
std::string GetPreferredWaveDevice(bool bInput);

}  // namespace platform
