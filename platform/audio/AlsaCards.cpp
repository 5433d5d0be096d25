/*
 * Walks ALSA's cards in index order, opening each card's control interface to read its names and
 * enumerate its PCM devices. The subdevices of each device are counted per direction. A card that
 * fails to open still goes into the list, with its index, its error and no names.
 */
#include "platform/audio/AlsaCards.h"

#include <alsa/asoundlib.h>

#include <string>

namespace platform {

namespace {

// Subdevices of one PCM device in one direction; 0 when it has none.
unsigned CountSubdevices(snd_ctl_t* pCtl, snd_pcm_info_t* pInfo, int nDevice, snd_pcm_stream_t stream) {
    // The info object is reused across devices and directions, so device, subdevice and stream are
    // all set before each query.
    snd_pcm_info_set_device(pInfo, static_cast<unsigned>(nDevice));
    snd_pcm_info_set_subdevice(pInfo, 0);
    snd_pcm_info_set_stream(pInfo, stream);
    if (snd_ctl_pcm_info(pCtl, pInfo) < 0) return 0;
    return snd_pcm_info_get_subdevices_count(pInfo);
}

void ReadCard(AlsaCard& card) {
    snd_ctl_t* pCtl = nullptr;
    const std::string strCtl = "hw:" + std::to_string(card.nIndex);
    // After a successful open, every path below closes the control handle.
    if ((card.nError = snd_ctl_open(&pCtl, strCtl.c_str(), 0)) < 0) return;
    snd_ctl_card_info_t* pCardInfo = nullptr;
    snd_ctl_card_info_alloca(&pCardInfo);
    if ((card.nError = snd_ctl_card_info(pCtl, pCardInfo)) < 0) {
        snd_ctl_close(pCtl);
        return;
    }
    card.strId = snd_ctl_card_info_get_id(pCardInfo);
    card.strDriver = snd_ctl_card_info_get_driver(pCardInfo);
    card.strName = snd_ctl_card_info_get_name(pCardInfo);
    card.strLongName = snd_ctl_card_info_get_longname(pCardInfo);
    card.strMixerName = snd_ctl_card_info_get_mixername(pCardInfo);
    snd_pcm_info_t* pPcmInfo = nullptr;
    snd_pcm_info_alloca(&pPcmInfo);
    // Starting from -1 yields the first device; the next value of -1 means none are left.
    for (int nDevice = -1; snd_ctl_pcm_next_device(pCtl, &nDevice) == 0 && nDevice >= 0;) {
        AlsaPcm pcm;
        pcm.nDevice = nDevice;
        pcm.nPlayback = CountSubdevices(pCtl, pPcmInfo, nDevice, SND_PCM_STREAM_PLAYBACK);
        pcm.nCapture = CountSubdevices(pCtl, pPcmInfo, nDevice, SND_PCM_STREAM_CAPTURE);
        // The name of whichever direction answered last; both name the same device.
        if (pcm.nPlayback || pcm.nCapture) {
            snd_pcm_info_set_stream(pPcmInfo, pcm.nPlayback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE);
            if (snd_ctl_pcm_info(pCtl, pPcmInfo) == 0) pcm.strName = snd_pcm_info_get_name(pPcmInfo);
        }
        card.pcms.push_back(std::move(pcm));
    }
    snd_ctl_close(pCtl);
}

}  // namespace

int ListAlsaCards(std::vector<AlsaCard>* pCards) {
    pCards->clear();
    int nIndex = -1;
    for (;;) {
        // Starting from -1 yields the first card; a negative index afterwards means none are left.
        const int nError = snd_card_next(&nIndex);
        if (nError < 0) return nError;
        if (nIndex < 0) return 0;
        AlsaCard card;
        card.nIndex = nIndex;
        ReadCard(card);
        pCards->push_back(std::move(card));
    }
}

}  // namespace platform
