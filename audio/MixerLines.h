// The sound card's recording lines: which inputs (microphone, line in, CD...)
// feed a sound-board recording. Found once at start-up on the first mixer
// that offers a choice, either as a list control on the recording
// destination (several choices or one) or as a mute switch on each of its
// sources. The recording-parameters dialog shows the names; the engine reads
// and sets the card's selection around a sound-board recording.
//
// Owned by the application for the whole run. Main thread only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/audio/Mixer.h"
#include "platform/base/WinTypes.h"

inline constexpr int kMaxMixerLines = 10;
// Index of the recording destination in the name arrays.
inline constexpr int kMixerDestIndex = 10;

// One flag per line (flag i for line i); flags at or beyond nLines mean
// nothing.
using MixerSelection = std::array<BOOL, kMaxMixerLines>;

// What the recording-parameters dialog shows of the lines: the recording
// destination's name and target device, and each line's.
struct RecordingLineNames {
    int nLines = 0;   // 0 to 10
    BOOL bMulti = 0;  // several lines may be chosen at once
    std::string strDest;
    std::string strDestDevice;
    std::array<std::string, kMaxMixerLines> strLine;
    std::array<std::string, kMaxMixerLines> strDevice;
};

enum MixerMethod : int { kMixerMethodNone = 0, kMixerMethodList = 1, kMixerMethodMute = 2 };

class CMixerLines {
public:
    CMixerLines();
    CMixerLines(const CMixerLines&) = delete;
    CMixerLines& operator=(const CMixerLines&) = delete;

    // The search over the mixers; reports every failure and moves on to the
    // next mixer. Afterwards the fields below are only read.
    void FindRecordingLines();
    // Reads the card's current choice; nothing when there are no lines.
    // False after a reported failure (the selection is then incomplete).
    bool GetSelection(MixerSelection& flags);
    // Makes the card use exactly the lines whose flag is set; nothing when
    // there are no lines. False after a reported failure.
    bool SetSelection(const MixerSelection& flags);
    // The names found, for the dialog.
    RecordingLineNames Names() const;

    // Read by the recording-parameters dialog for its captions.
    int nLines = 0;   // 0 to 10; 0: the card offers no choice
    BOOL bMulti = 0;  // several lines may be chosen at once
    std::array<std::string, kMaxMixerLines + 1> strShort;   // cut at 15 characters
    std::array<std::string, kMaxMixerLines + 1> strName;    // cut at 63
    std::array<std::string, kMaxMixerLines + 1> strDevice;  // cut at 31
    int nMethod = kMixerMethodNone;
    UINT nMixer = 0;
    UINT nDest = 1;  // the recording destination; never changed
    UINT nControls = 0;
    UINT nItems = 0;  // of the list control; may be more than 10
    std::array<DWORD, kMaxMixerLines> dwMuteId{};

private:
    // Result of one method on one mixer: a failure ends that mixer.
    enum class Found { kLines, kNone, kFailed };

    void ReadMixer();
    Found TryListMethod(const MIXERLINE& dest);
    Found TryMuteMethod(const MIXERLINE& dest);
    // Reads every control of the line into the buffer; reports a failure.
    bool ReadControls(const MIXERLINE& line, std::vector<MIXERCONTROL>& controls);
    void SetNames(int i, const MIXERLINE& line);
    void ClearBuffers();
    enum class DetailsOp { kListText, kGetValue, kSetValue };
    // Through the reused request: cItems list items (0 for a switch), 72
    // bytes each for the texts, 4 for values.
    MMRESULT Details(DetailsOp op, DWORD dwControlID, DWORD cItems, void* pDetails);

    MIXERLINECONTROLS m_lineControls{};
    std::vector<MIXERCONTROL> m_controls;
    const MIXERCONTROL* m_pControl = nullptr;  // the list control, in m_controls
    MIXERCONTROLDETAILS m_details{};
    std::vector<MIXERCONTROLDETAILS_LISTTEXT> m_listTexts;
    std::vector<DWORD> m_values;  // the list's item values as last read
};
