/*
 * Reads the server's description of itself and changes its default sink or source, each call over
 * its own CPulseConnection. The callbacks copy the server's answer and end the wait through
 * Finish.
 */
#include "platform/pulse/PulseDefaults.h"

#include "platform/pulse/PulseConnection.h"

namespace platform {

namespace {

// This passes both the connection to finish and the output to fill through one user-data pointer.
struct ServerInfoQuery {
    CPulseConnection* pConnection;
    PulseServerInfo* pInfo;
};

// libpulse may leave these strings null; they become empty.
std::string Text(const char* psz) { return psz ? psz : ""; }

void OnServerInfo(pa_context*, const pa_server_info* pInfo, void* pUser) {
    auto* pQuery = static_cast<ServerInfoQuery*>(pUser);
    // A null pInfo means the query failed, so the fields keep the empty values set by
    // GetPulseServerInfo.
    if (pInfo) {
        pQuery->pInfo->strName = Text(pInfo->server_name);
        pQuery->pInfo->strVersion = Text(pInfo->server_version);
        pQuery->pInfo->strDefaultSink = Text(pInfo->default_sink_name);
        pQuery->pInfo->strDefaultSource = Text(pInfo->default_source_name);
    }
    pQuery->pConnection->Finish(pInfo != nullptr);
}

void OnSuccess(pa_context*, int nSuccess, void* pUser) {
    static_cast<CPulseConnection*>(pUser)->Finish(nSuccess != 0);
}

}  // namespace

// *pInfo is cleared first, so a failed or timed-out query leaves every field empty.
bool GetPulseServerInfo(PulseServerInfo* pInfo) {
    *pInfo = PulseServerInfo{};
    CPulseConnection connection("vocaryx server info");
    ServerInfoQuery query{&connection, pInfo};
    // The query lives on this stack frame; Run returns only after OnServerInfo calls Finish or the
    // wait fails.
    return connection.Run([&](CPulseConnection*) {
        return pa_context_get_server_info(connection.Context(), &OnServerInfo, &query);
    });
}

bool GetPulseDefaults(std::string* pSink, std::string* pSource) {
    PulseServerInfo info;
    // Both names are copied even on failure, when they are empty.
    const bool bOk = GetPulseServerInfo(&info);
    *pSink = info.strDefaultSink;
    *pSource = info.strDefaultSource;
    return bOk;
}

bool SetPulseDefault(bool bSource, const std::string& strName) {
    CPulseConnection connection("vocaryx defaults");
    // The connection itself is the user data, so OnSuccess can cast it back and call Finish.
    return connection.Run([&](CPulseConnection* pConnection) {
        return bSource ? pa_context_set_default_source(connection.Context(), strName.c_str(), &OnSuccess, pConnection)
                       : pa_context_set_default_sink(connection.Context(), strName.c_str(), &OnSuccess, pConnection);
    });
}

}  // namespace platform
