// One short-lived connection per question: the list is read rarely (at
// start-up, in the settings), and a fresh connection always sees the
// server's present devices.
#include "platform/pulse/PulseDeviceDiscovery.h"

#include <utility>

#include "platform/pulse/PulseConnection.h"

namespace platform {

namespace {

// Serves pa_sink_info and pa_source_info alike. The user data is the pair of connection and output
// list. nEol is positive after the last entry and negative on an error, and either one ends the
// Run.
template <typename Info>
void OnInfo(pa_context*, const Info* pInfo, int nEol, void* pUser) {
    auto* pList = static_cast<std::pair<CPulseConnection*, std::vector<PulseDevice>*>*>(pUser);
    if (nEol != 0) {
        pList->first->Finish(nEol > 0);
        return;
    }
    PulseDevice device;
    device.strName = pInfo->name ? pInfo->name : "";
    // A missing description falls back to the name, and entries without a name are dropped.
    device.strDescription = pInfo->description ? pInfo->description : device.strName;
    if (!device.strName.empty()) pList->second->push_back(std::move(device));
}

}  // namespace

bool ListPulseDevices(bool bInput, std::vector<PulseDevice>* pDevices) {
    pDevices->clear();
    CPulseConnection connection("vocaryx device list");
    std::pair<CPulseConnection*, std::vector<PulseDevice>*> list{&connection, pDevices};
    const bool bOk = connection.Run([&](CPulseConnection*) {
        return bInput ? pa_context_get_source_info_list(connection.Context(), &OnInfo<pa_source_info>, &list)
                      : pa_context_get_sink_info_list(connection.Context(), &OnInfo<pa_sink_info>, &list);
    });
    // On failure the list is cleared, so entries received before an error or time-out are never
    // returned.
    if (!bOk) pDevices->clear();
    return bOk;
}

std::vector<WaveDeviceInfo> CPulseDeviceDiscovery::ListDevices(bool bInput) {
    std::vector<PulseDevice> server;
    if (!ListPulseDevices(bInput, &server)) {
        // When no server answers, the fallback's list is returned, or an empty list when there is
        // no fallback.
        return m_pFallback ? m_pFallback->ListDevices(bInput) : std::vector<WaveDeviceInfo>{};
    }
    std::vector<WaveDeviceInfo> devices;
    for (const PulseDevice& device : server) {
        // The server's name is quoted inside ALSA's pulse device string. For example,
        // "vxsink.monitor" becomes pulse:DEVICE="vxsink.monitor".
        AddDevice(devices, device.strDescription, "pulse:DEVICE=\"" + device.strName + "\"");
    }
    return devices;
}

}  // namespace platform
