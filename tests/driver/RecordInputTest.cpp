// Which input "Record through Vocaryx" carries: the server's default
// source, never one the server does not list, and never the driver's own
// source or its own sink's monitor (a machine without a microphone makes the
// default sink's monitor the default input, and the program makes the
// driver's sink the default sink). The server is a stand-in pactl on PATH
// that answers from a table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "driver/PulseDevices.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

TEST(RecordInputTest, TheDefaultSourceUnlessUnlistedOrTheDriversOwn) {
    TempDir dir;
    const CPulseDevices probe(dir.Path());
    const std::string ownMonitor = probe.SinkName() + ".monitor";
    const std::string ownSource = probe.SourceName();
    struct Case {
        std::string strDefault;
        std::string strListed;  // the sources the server lists
        bool bChosen;
        const char* pszSaid;  // part of the sentence when refused
    };
    const Case cases[] = {
        {"alsa_input.pci.analog", "alsa_input.pci.analog", true, ""},
        {"usb_headset.monitor", "usb_headset.monitor", true, ""},
        {"auto_null.monitor", "", false, "not among its sources"},
        {ownMonitor, ownMonitor, false, "the driver's own"},
        {ownSource, ownSource, false, "the driver's own"},
        {"@DEFAULT_SOURCE@", "", false, "no default input"},
    };
    const std::string pactl = dir.File("pactl");
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.Path() + ":" + oldPath).c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strDefault);
        WriteFileBytes(pactl, "#!/bin/sh\n"
                              "case \"$1 $2\" in\n"
                              "  info*) echo 'Default Source: " + c.strDefault + "' ;;\n"
                              "  'list short') [ \"$3\" = sources ] && [ -n '" + c.strListed +
                                  "' ] && printf '7\\t" + c.strListed + "\\tmodule\\n' ;;\n"
                              "esac\n"
                              "exit 0\n");
        ::chmod(pactl.c_str(), 0700);
        CPulseDevices devices(dir.Path());
        std::string errorText;
        EXPECT_EQ(devices.ChooseRecordInput(errorText), c.bChosen) << errorText;
        EXPECT_EQ(devices.CaptureMaster(), c.bChosen ? c.strDefault : "");
        EXPECT_NE(errorText.find(c.pszSaid), std::string::npos) << errorText;
    }
    setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace vxtest
