#include "platform/pulse/PulseDefaults.h"

#include "platform/pulse/PulseConnection.h"

namespace platform {

namespace {

struct DefaultsQuery {
    CPulseConnection* pConnection;
    std::string* pSink;
    std::string* pSource;
};

void OnServerInfo(pa_context*, const pa_server_info* pInfo, void* pUser) {
    auto* pQuery = static_cast<DefaultsQuery*>(pUser);
    if (pInfo) {
        *pQuery->pSink = pInfo->default_sink_name ? pInfo->default_sink_name : "";
        *pQuery->pSource = pInfo->default_source_name ? pInfo->default_source_name : "";
    }
    pQuery->pConnection->Finish(pInfo != nullptr);
}

void OnSuccess(pa_context*, int nSuccess, void* pUser) {
    static_cast<CPulseConnection*>(pUser)->Finish(nSuccess != 0);
}

}  // namespace

bool GetPulseDefaults(std::string* pSink, std::string* pSource) {
    pSink->clear();
    pSource->clear();
    CPulseConnection connection("vocaryx defaults");
    DefaultsQuery query{&connection, pSink, pSource};
    return connection.Run([&](CPulseConnection*) {
        return pa_context_get_server_info(connection.Context(), &OnServerInfo, &query);
    });
}

bool SetPulseDefault(bool bSource, const std::string& strName) {
    CPulseConnection connection("vocaryx defaults");
    return connection.Run([&](CPulseConnection* pConnection) {
        return bSource ? pa_context_set_default_source(connection.Context(), strName.c_str(), &OnSuccess, pConnection)
                       : pa_context_set_default_sink(connection.Context(), strName.c_str(), &OnSuccess, pConnection);
    });
}

}  // namespace platform
