// The preferred playback and recording devices: the Sound Mapper key's
// values, which the wave mapper opens, and where a sound server runs, the
// server's default sink and source (what other programs play to and record
// from). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/ControlPanel.h"
#include "app/ServerDefaults.h"
#include "app/SoundDevices.h"
#include "contract/DriverMessages.h"

class CPreferredDevices final : public IPreferredDevices {
public:
    // pPanels null: the program's own "Sound devices" panel.
    explicit CPreferredDevices(IControlPanels* pPanels = nullptr);

    void SetPreferredDevices(const std::string& playback, const std::string& recording,
                             BOOL bPreferredOnly) override;
    BOOL CheckPreferredDevices(BOOL bInput, BOOL bOutput, BOOL bJobRunning) override;
    void OpenMultimediaPanel(HWND hOwner) override;

private:
    std::unique_ptr<CSoundDevicesPanels> m_pOwnPanels;
    IControlPanels* m_pPanels;
    CLibraryServerDefaults m_server;
};

// Tells the wave mapper the Sound Mapper key's "Playback" and "Record"
// (missing or not text: the system's default device). Start-up calls it
// once the devices are installed; SetPreferredDevices after each change.
void LoadPreferredWaveDevices();
