/*
 * Chooses the real sink that hears what is played into the driver's sink and keeps the server's
 * loopback on it. The free functions judge a sink list the caller fetched: ChooseListenSink tries
 * candidates in order and WhyNotListenOn rules each out. CListener::Update fetches the facts and
 * the list afresh, then adds, moves or removes the loopback and tells the outcome through Say.
 */
#include "driver/Listener.h"

#include <cstdio>

#include "contract/DriverMessages.h"
#include "platform/audio/WaveBackend.h"

namespace {

// Any sink whose name starts with this counts as a driver's own, whichever home's driver made it.
constexpr const char* kDriverSinkPrefix = "vocaryx_playback.";

const ServerSink* Find(const std::vector<ServerSink>& sinks, const std::string& strName) {
    for (const ServerSink& sink : sinks) {
        if (sink.strName == strName) return &sink;
    }
    return nullptr;
}

}  // namespace

std::string SinkOfDeviceName(const std::vector<ServerSink>& sinks, const std::string& strDevice) {
    if (strDevice.empty()) return {};
    std::vector<platform::WaveDeviceInfo> devices;
    // Sinks are added in the server's order up to the match, so each gets the cut, unique name the
    // program's list shows; devices.back() is the entry just added.
    for (const ServerSink& sink : sinks) {
        platform::AddDevice(devices, sink.strDescription, sink.strName);
        if (devices.back().strName == strDevice) return sink.strName;
    }
    return {};
}

std::string WhyNotListenOn(const std::vector<ServerSink>& sinks, const std::string& strSink, const ListenFacts& facts) {
    const ServerSink* pSink = Find(sinks, strSink);
    if (!pSink) return "the server has no sink \"" + strSink + "\"";
    if (strSink == facts.strOwnSink || strSink.rfind(kDriverSinkPrefix, 0) == 0 ||
        pSink->strDescription == kDriverOutputDeviceName)
        return "it is a driver's own sink";
    // Example: with strCaptureMaster "out.monitor", sink "out" is refused, since its sound would
    // be recorded again.
    if (!facts.strCaptureMaster.empty() && facts.strCaptureMaster == strSink + ".monitor")
        return "\"" + std::string(kDriverInputDeviceName) + "\" records its monitor";
    return {};
}

std::string ChooseListenSink(const std::vector<ServerSink>& sinks, const ListenFacts& facts) {
    for (const std::string& candidate :
         {SinkOfDeviceName(sinks, facts.strRealDevice), facts.strStartDefault, facts.strSavedDefault}) {
        // An empty candidate, such as an unset RealDevice or a device name no sink matches, is
        // skipped unchecked.
        if (!candidate.empty() && WhyNotListenOn(sinks, candidate, facts).empty()) return candidate;
    }
    return {};
}

std::string WhyNoListenSink(const std::vector<ServerSink>& sinks, const ListenFacts& facts) {
    for (const ServerSink& sink : sinks) {
        if (!facts.strCaptureMaster.empty() && facts.strCaptureMaster == sink.strName + ".monitor")
            return "\"" + std::string(kDriverInputDeviceName) + "\" records the monitor of \"" + sink.strName +
                   "\" (the server's default input: no microphone is known), so what is played there would be "
                   "recorded as captured sound as well; play it to another sink with --listen SINK";
    }
    return "no real sink is known";
}

void CListener::Update(const std::string& strRealDevice, const std::string& strSavedDefault) {
    if (m_spec.kind == ListenSpec::Kind::None) return;
    // Read on every call so the checks see the driver's devices as they are now.
    m_facts.strOwnSink = m_pulse.SinkName();
    m_facts.strCaptureMaster = m_pulse.CaptureMaster();
    m_facts.strRealDevice = strRealDevice;
    m_facts.strSavedDefault = strSavedDefault;

    std::vector<ServerSink> sinks;
    std::string errorText;
    if (!CPulseDevices::ListSinks(sinks, errorText)) return;  // try again next time
    const std::string heard = std::string("what is played into \"") + kDriverOutputDeviceName + "\"";
    std::string target;
    std::string why;
    if (m_spec.kind == ListenSpec::Kind::Sink) {
        why = WhyNotListenOn(sinks, m_spec.sink, m_facts);
        if (why.empty()) target = m_spec.sink;
    } else {
        target = ChooseListenSink(sinks, m_facts);
        if (target.empty()) why = WhyNoListenSink(sinks, m_facts);
    }
    if (target.empty()) {
        m_pulse.RemoveListener();
        m_current.clear();
        Say("Not playing " + heard + " to " +
            (m_spec.kind == ListenSpec::Kind::Sink ? "\"" + m_spec.sink + "\"" : std::string("a real sink")) + ": " +
            why + ".");
        return;
    }
    // An unchanged target is left alone; ListenerLoaded catches a loopback the server removed with
    // its sink.
    if (target == m_current && m_pulse.ListenerLoaded()) return;
    // Cleared first, so a failed AddListener leaves no current sink and the next Update retries
    // instead of returning above.
    m_current.clear();
    if (!m_pulse.AddListener(target, errorText)) {
        Say("Not playing " + heard + " to \"" + target + "\": " + errorText);
        return;
    }
    m_current = target;
    Say("Playing " + heard + " to \"" + target + "\".");
}

void CListener::Say(const std::string& sentence) {
    // Repeats are dropped, so a state that lasts over many Updates is said once.
    if (sentence == m_said) return;
    m_said = sentence;
    std::fprintf(stderr, "vocaryx-driver: %s\n", sentence.c_str());
    std::fflush(stderr);
}
