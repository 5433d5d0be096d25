// The sound server's default sink and source: where programs that choose no
// device play and record. The header pulls in no libpulse header.
#pragma once

#include <string>

namespace platform {

// What the server says of itself.
struct PulseServerInfo {
    std::string strName;     // "pulseaudio", "PulseAudio (on PipeWire 0.3.65)"
    std::string strVersion;
    std::string strDefaultSink;
    std::string strDefaultSource;
};

// Any thread. False when no server answers (PULSE_SERVER, else the user's)
// within about a second.
bool GetPulseServerInfo(PulseServerInfo* pInfo);
// Any thread. The server's default sink and source names; false when no
// server answers (PULSE_SERVER, else the user's) within about a second.
bool GetPulseDefaults(std::string* pSink, std::string* pSource);
// Any thread. Makes the named sink (bSource false) or source the server's
// default; false when no server answers or it refuses (no such device).
bool SetPulseDefault(bool bSource, const std::string& strName);

}  // namespace platform
