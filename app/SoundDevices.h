// What start-up, shutdown, the driver check and the view need of the sound
// devices: the wave output devices with their names and driver versions,
// the mixer lines, the preferred devices and the system's event sounds.
// The program passes the real ones (CWaveOutDevices, CPreferredDevices,
// CEventSounds); tests pass fakes or CNoSoundDevices. Main thread only.
#pragma once

#include <string>

#include "audio/MixerLines.h"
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
    // The lines as read, named for the recording-parameters dialog.
    virtual RecordingLineNames LineNames() const = 0;
};

class IPreferredDevices {
public:
    virtual ~IPreferredDevices() = default;
    // Makes the named devices the system's preferred playback and recording
    // devices; reports its own failures.
    virtual void SetPreferredDevices(const std::string& playback, const std::string& recording,
                                     BOOL bPreferredOnly) = 0;
    // Before a recording through the driver: whether the driver's devices
    // are the preferred ones for what it takes (bInput: what programs
    // capture, bOutput: what they play). When not, says which devices to
    // choose and, unless a command-line job runs, opens the panel.
    virtual BOOL CheckPreferredDevices(BOOL bInput, BOOL bOutput, BOOL bJobRunning) = 0;
    // The panel for choosing the preferred devices, owned by the window.
    virtual void OpenMultimediaPanel(HWND hOwner) = 0;
};

// The system's event sounds. The instances count among themselves who has
// them off (the application's SwitchSystemSounds); only the first to switch
// them off and the last to switch them on call these.
class IEventSounds {
public:
    virtual ~IEventSounds() = default;
    // Silences the system's event sounds, remembering them where a crash
    // cannot lose them; reports its own failures.
    virtual void SwitchOff() = 0;
    // Puts back what was remembered, by this run or one that crashed.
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
    RecordingLineNames LineNames() const override { return {}; }
    void SetPreferredDevices(const std::string&, const std::string&, BOOL) override {}
    BOOL CheckPreferredDevices(BOOL, BOOL, BOOL) override { return TRUE; }
    void OpenMultimediaPanel(HWND) override {}
    void SwitchOff() override {}
    void Restore() override {}
};
