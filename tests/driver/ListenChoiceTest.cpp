// Which sink the driver plays its sink's sound to: the order of the
// candidates, the names the program's device list gives, and the sinks that
// would loop or be captured.
#include <gtest/gtest.h>

#include "driver/DriverOptions.h"
#include "driver/Listener.h"

namespace vxtest {
namespace {

// Two sinks share a description, and the cases expect the second one listed as "USB Headset #2". A
// second sink with the driver's description and prefix stands for another driver's sink. The last
// description is longer than the list shows, so it is matched by its first 31 characters.
const std::vector<ServerSink> kSinks = {
    {"alsa_output.pci.analog", "Built-in Audio"},
    {"vocaryx_playback.1234abcd", "Playback through Vocaryx"},
    {"usb_headset", "USB Headset"},
    {"usb_headset_2", "USB Headset"},  // listed as "USB Headset #2"
    {"vocaryx_playback.99990000", "Playback through Vocaryx"},  // another home's driver
    {"long", "A description much longer than thirty-one characters"},
};

TEST(ListenChoiceTest, OrderAndExclusions) {
    struct Case {
        const char* pszWhat;
        ListenFacts facts;
        const char* pszChosen;
    };
    const std::string own = "vocaryx_playback.1234abcd";
    // As the case names show, each ListenFacts gives, in order: the driver's own sink, the source
    // being captured, the default sink at start, the saved sink, and the name from the setting.
    const Case cases[] = {
        {"the setting comes first", {own, "", "alsa_output.pci.analog", "usb_headset", "USB Headset #2"}, "usb_headset_2"},
        {"a setting naming no sink is passed over", {own, "", "usb_headset", "", "Gone Card"}, "usb_headset"},
        {"the default at start before the saved one", {own, "", "usb_headset", "alsa_output.pci.analog", ""},
         "usb_headset"},
        {"the driver's own sink as default: the saved one", {own, "", own, "usb_headset", ""}, "usb_headset"},
        {"another driver's sink is never chosen", {own, "", "vocaryx_playback.99990000", "", ""}, ""},
        {"a sink that has gone is passed over", {own, "", "gone", "alsa_output.pci.analog", ""},
         "alsa_output.pci.analog"},
        {"the sink the captured sound records", {own, "usb_headset.monitor", "usb_headset", "", "USB Headset"}, ""},
        {"a capture elsewhere does not matter", {own, "mic", "usb_headset", "", ""}, "usb_headset"},
        {"a cut name matches as the list shows it", {own, "", "", "", "A description much longer than "}, "long"},
        {"the driver's own name never", {own, "", "", own, "Playback through Vocaryx"}, ""},
        {"nothing known", {own, "", "", "", ""}, ""},
    };
    // An empty expected name means that no sink may be chosen.
    for (const Case& c : cases) EXPECT_EQ(ChooseListenSink(kSinks, c.facts), c.pszChosen) << c.pszWhat;
}

TEST(ListenChoiceTest, NamedSinkIsRefusedWithAReason) {
    // The capture is on usb_headset's monitor. Only the sink passed to WhyNotListenOn changes
    // between the checks.
    const ListenFacts facts{"vocaryx_playback.1234abcd", "usb_headset.monitor", "", "", ""};
    // An empty reason means the named sink is accepted.
    EXPECT_EQ(WhyNotListenOn(kSinks, "alsa_output.pci.analog", facts), "");
    EXPECT_NE(WhyNotListenOn(kSinks, "vocaryx_playback.1234abcd", facts).find("own sink"), std::string::npos);
    EXPECT_NE(WhyNotListenOn(kSinks, "usb_headset", facts).find("records its monitor"), std::string::npos);
    // Each refusal is checked only for a telling part of its sentence, so the rest of the wording
    // can change.
    EXPECT_NE(WhyNotListenOn(kSinks, "nosuch", facts).find("no sink \"nosuch\""), std::string::npos);
}

// A machine without a microphone records a sink's monitor: the message says
// so instead of claiming that no sink is known.
TEST(ListenChoiceTest, NoSinkSaysWhy) {
    const std::vector<ServerSink> onlyCard = {{"alsa_output.pci.analog", "Built-in Audio"},
                                              {"vocaryx_playback.1234abcd", "Playback through Vocaryx"}};
    const ListenFacts monitorOnly{"vocaryx_playback.1234abcd", "alsa_output.pci.analog.monitor",
                                  "alsa_output.pci.analog", "", ""};
    // The only real sink is the one whose monitor is being recorded, so no sink is chosen.
    ASSERT_EQ(ChooseListenSink(onlyCard, monitorOnly), "");
    const std::string why = WhyNoListenSink(onlyCard, monitorOnly);
    EXPECT_NE(why.find("records the monitor of \"alsa_output.pci.analog\""), std::string::npos) << why;
    const ListenFacts nothing{"vocaryx_playback.1234abcd", "", "", "", ""};
    // With no sinks at all the reason is the plain sentence.
    EXPECT_EQ(WhyNoListenSink({}, nothing), "no real sink is known");
}

TEST(ListenChoiceTest, ListenOption) {
    struct Case {
        std::vector<std::string> args;
        bool bOk;
        ListenSpec::Kind kind;
        const char* pszSink;
    };
    // The cases expect these to be refused: a --listen with no value, a repeated --listen, a value
    // that is another option, and values containing spaces.
    const Case cases[] = {
        {{}, true, ListenSpec::Kind::Default, ""},
        {{"--listen", "default"}, true, ListenSpec::Kind::Default, ""},
        {{"--listen", "none"}, true, ListenSpec::Kind::None, ""},
        {{"--source", "pulse", "--listen", "alsa_output.pci"}, true, ListenSpec::Kind::Sink, "alsa_output.pci"},
        {{"--listen"}, false, ListenSpec::Kind::Default, ""},
        {{"--listen", "none", "--listen", "none"}, false, ListenSpec::Kind::Default, ""},
        {{"--listen", "--source"}, false, ListenSpec::Kind::Default, ""},
        {{"--listen", "a sink"}, false, ListenSpec::Kind::Default, ""},
        {{"--listen", "x sink_dont_move=false"}, false, ListenSpec::Kind::Default, ""},
    };
    for (const Case& c : cases) {
        DriverOptions options;
        std::string errorText;
        const bool bOk = ParseDriverOptions(c.args, options, errorText);
        // The last argument names the failing case in the message.
        EXPECT_EQ(bOk, c.bOk) << (c.args.empty() ? "" : c.args.back());
        // Options are checked only when both the parse and the case expect success.
        if (!bOk || !c.bOk) continue;
        EXPECT_EQ(options.listen.kind, c.kind);
        EXPECT_EQ(options.listen.sink, c.pszSink);
    }
}

}  // namespace
}  // namespace vxtest
