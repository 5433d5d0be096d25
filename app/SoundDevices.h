// What start-up, shutdown and the driver check need of the sound devices:
// the wave output devices with their names and driver versions, the mixer
// lines, the preferred devices and the system's event sounds. The audio
// engine provides the real ones; until it does, the program runs with
// CNoSoundDevices. Main thread only.
#pragma once

#include <string>

#include "platform/base/ErrorCodes.h"
#include "platform/base/WinTypes.h"

struct WaveOutDeviceCaps {
    std::string strName;      // the device's product name
    DWORD dwDriverVersion = 0;  // major in the high byte, minor in the low
};

class IWaveOutDevices {
public:
    virtual ~IWaveOutDevices() = default;
    virtual UINT GetNumDevs() = 0;
    // MMSYSERR_NOERROR and the capabilities, or a multimedia error code.
    virtual MMRESULT GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) = 0;
};

class IMixerLines {
public:
    virtual ~IMixerLines() = default;
    // Reads the sound card's mixer lines; reports its own failures.
    virtual void ReadMixerLines() = 0;
};

class IPreferredDevices {
public:
    virtual ~IPreferredDevices() = default;
    // Makes the named devices the system's preferred playback and recording
    // devices; reports its own failures.
    virtual void SetPreferredDevices(const std::string& playback, const std::string& recording,
                                     BOOL bPreferredOnly) = 0;
};

class IEventSounds {
public:
    virtual ~IEventSounds() = default;
    // Silences the system's event sounds, remembering them.
    virtual void SwitchOff() = 0;
    // Puts back what SwitchOff silenced; nothing when it did not run.
    virtual void Restore() = 0;
};

// The devices of a machine without any: no wave output device, nothing to
// switch or silence.
class CNoSoundDevices final : public IWaveOutDevices, public IMixerLines, public IPreferredDevices,
                              public IEventSounds {
public:
    UINT GetNumDevs() override { return 0; }
    MMRESULT GetDevCaps(UINT, WaveOutDeviceCaps&) override { return MMSYSERR_BADDEVICEID; }
    void ReadMixerLines() override {}
    void SetPreferredDevices(const std::string&, const std::string&, BOOL) override {}
    void SwitchOff() override {}
    void Restore() override {}
};
