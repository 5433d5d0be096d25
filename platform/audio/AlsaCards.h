// The sound cards as ALSA knows them, for the system report: each card's
// names and its PCM devices with the directions they play or record.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct AlsaPcm {
    int nDevice = 0;
    std::string strName;
    unsigned nPlayback = 0;  // subdevices that play
    unsigned nCapture = 0;   // subdevices that record
};

struct AlsaCard {
    int nIndex = 0;
    int nError = 0;  // 0, or ALSA's (negative) error when the card could not be opened
    std::string strId, strDriver, strName, strLongName, strMixerName;
    std::vector<AlsaPcm> pcms;
};

// Any thread. 0, or ALSA's negative error when the cards cannot be listed
// (the cards found before it stay in *pCards).
int ListAlsaCards(std::vector<AlsaCard>* pCards);

}  // namespace platform
