// The "Sound devices" dialog's controller: the playback and recording
// devices as the platform lists them, and which of them are the preferred
// ones (the Sound Mapper key's "Playback" and "Record", and
// "PreferredOnly"). A display host shows it; headless it says that it
// needs a display and is never confirmed. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "ui/DialogController.h"

class CSoundDevicesDlg final : public CDialogController {
public:
    static constexpr const char* kCaption = "Sound devices";
    const char* Caption() const override { return kCaption; }

    // The devices and the present choice.
    void Load();
    // Through the installed host: IDOK when the user confirmed the choice,
    // else IDCANCEL.
    int DoModal();

    // A choice from the lists; an index outside one keeps the choice.
    void SelectPlayback(std::size_t nIndex);
    void SelectRecord(std::size_t nIndex);

    std::vector<std::string> m_playbackDevices;
    std::vector<std::string> m_recordDevices;
    std::string m_strPlayback;
    std::string m_strRecord;
    BOOL m_bPreferredOnly = 0;
};
