// Hearing what is played into "Playback through Vocaryx": while the program
// has made the driver's sink the server's default, every program plays into
// it, and the pipe behind it reaches no speaker. The driver therefore plays
// what arrives in its sink to the user's real sink with the server's
// loopback, which reads the sink's monitor and leaves the pipe, and so what
// the driver records, as it is.
//
// The real sink, unless --listen names one: the first of
// 1. the RealDevice setting, when it names a sink of the server;
// 2. the server's default sink when the driver started;
// 3. the user's default that the program saved while it has switched the
//    defaults (SavedDesktop "Sink").
// Never a driver's sink (ours would loop; another home's could loop back
// through its own loopback), and never the sink whose monitor the record
// source records (everything played would also be captured).
#pragma once

#include <string>
#include <vector>

#include "driver/DriverOptions.h"
#include "driver/PulseDevices.h"

struct ListenFacts {
    std::string strOwnSink;        // the driver's sink
    std::string strCaptureMaster;  // what the record source records, or empty
    std::string strStartDefault;   // the server's default sink at start
    std::string strSavedDefault;   // SavedDesktop "Sink"
    std::string strRealDevice;     // RealDevice: a wave-device name
};

// The sink that the program's device list shows under strDevice: its
// description cut and made unique in the server's order, as the list does.
// Empty when none does.
std::string SinkOfDeviceName(const std::vector<ServerSink>& sinks, const std::string& strDevice);

// Why strSink cannot be listened on, or empty when it can.
std::string WhyNotListenOn(const std::vector<ServerSink>& sinks, const std::string& strSink, const ListenFacts& facts);

// The first usable sink of the order above, or empty.
std::string ChooseListenSink(const std::vector<ServerSink>& sinks, const ListenFacts& facts);
// Why ChooseListenSink found none: on a machine without a microphone the
// server's default input is a sink's monitor, which "Record through
// Vocaryx" then records; that sink is the one that could have been heard.
std::string WhyNoListenSink(const std::vector<ServerSink>& sinks, const ListenFacts& facts);

// Keeps the loopback on the chosen sink. Says on standard error where the
// sound goes whenever that changes. Main thread only.
class CListener {
public:
    CListener(CPulseDevices& pulse, const ListenSpec& spec) : m_pulse(pulse), m_spec(spec) {}

    // Before the driver's sink is made (it may become the default).
    void NoteStartDefault() { m_facts.strStartDefault = CPulseDevices::DefaultSink(); }
    // Once the devices are made, and again whenever the settings may have
    // changed: chooses the sink and moves the loopback there, or makes it
    // again when the server removed it with its sink.
    void Update(const std::string& strRealDevice, const std::string& strSavedDefault);

private:
    void Say(const std::string& sentence);

    CPulseDevices& m_pulse;
    ListenSpec m_spec;
    ListenFacts m_facts;
    std::string m_current;  // the sink the loopback plays to, or empty
    std::string m_said;
};
