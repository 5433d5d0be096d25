// The system report: its lines and their order from known facts, a part
// longer than one flush cut with "...", and the application's report going
// to the trace file in force, or nowhere when none is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/SystemReport.h"
#include "app/VocaryxApp.h"
#include "tests/app/AppFakes.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace {

// Fixed facts for every part of the report, so each line's text can be compared exactly. They give
// two cards (one holding only an error), a sound server, two driver devices and a read shared
// record.
SystemReportFacts KnownFacts() {
    SystemReportFacts f;
    f.now = SYSTEMTIME{2026, 12, 1, 4, 9, 5, 1, 0};
    // 123456 ms, which the heading shows as "(02.03.456)": minutes, seconds and milliseconds.
    f.dwTick = 2 * 60000 + 3456;
    f.bDriverUsable = f.bDriverWindow = f.bMessage = f.bSharedSemaphore = f.bRegistrySemaphore = f.bSharedRecord = 1;
    f.dwDriverReply = 0x56784331;
    // Printed in upper-case hex without a prefix, as MBR=1E0000 and later HW=1E0000.
    f.oHighWater = 0x1E0000;
    // In the CD= field the build date's two-digit day comes out as a space and a single digit.
    f.strBuildDate = ReportBuildDate("Dec 04 2026", "09:05:01");
    f.bOsKnown = true;
    f.os = {6, 1, 13, "Linux 6.1.0-13-amd64 #1 SMP"};
    platform::AlsaCard card;
    card.nIndex = 0;
    card.strId = "PCH";
    card.strDriver = "HDA-Intel";
    card.strName = "HDA Intel PCH";
    card.strLongName = "HDA Intel PCH at 0xf7f00000 irq 30";
    card.strMixerName = "Realtek ALC892";
    card.pcms = {{0, "ALC892 Analog", 1, 1}, {1, "ALC892 Digital", 1, 0}};
    f.cards = {card};
    platform::AlsaCard broken;
    broken.nIndex = 1;
    // A card holding only an error code prints one line with its index, and no names or PCMs.
    broken.nError = -13;
    f.cards.push_back(broken);
    f.bServer = true;
    f.server = {"PulseAudio (on PipeWire 0.3.65)", "15.0.0", "alsa_output.pci", "alsa_input.pci"};
    f.driverDevices = {{true, 1, "Playback through Vocaryx", 0x202}, {false, 2, "Record through Vocaryx", 0x202}};
    f.bRecordRead = true;
    f.record.nInstances = 1;
    // Shown as M=280002: hex with the leading zeros dropped.
    f.record.dwMode = 0x00280002;
    f.record.oHighWater = 0x1E0000;
    f.strDriverState = "server: PulseAudio (on PipeWire 0.3.65)\nplayed sound: PipeWire node vocaryx_playback.x\n";
    return f;
}

class SystemReportTest : public testing::Test {
protected:
    std::string TraceFile() const { return m_dir.Path() + "/trace.txt"; }
    vxtest::Watchdog m_watchdog;
    vxtest::TempDir m_dir;
};

TEST_F(SystemReportTest, LinesInTheirOrderWithCrLf) {
    CTraceWriter trace;
    trace.SetFile(TraceFile());
    WriteSystemReport(trace, KnownFacts());
    const std::string text = vxtest::ReadFileBytes(TraceFile());
    // Each fragment begins with its CRLF rather than ending with it, so every line is preceded by
    // a break.
    const char* const lines[] = {
        "\r\n\r\n2026.12.04 09:05:01 (02.03.456) Vocaryx driver trace.",
        "\r\nI=1 95=1 NT=0 W=1 EM=1 Se=1 Sr=1 Ar=1 MBR=1E0000",
        "\r\nPgm: Mid=0 PidO=0 PidI=0 PidM=0 v=202 CAL=1E8480 CD=Dec  4 2026 09:05:01",
        "\r\nOsVers: 6.1.0-D (13), 0, [Linux 6.1.0-13-amd64 #1 SMP]",
        "\r\n\r\n     2 ALSA card(s):",
        "\r\n0: I=\"PCH\" D=\"HDA-Intel\" N=\"HDA Intel PCH\"",
        "\r\n  Pcm 0: N=\"ALC892 Analog\" o=1 i=1\r\n  Pcm 1: N=\"ALC892 Digital\" o=1 i=0",
        "\r\n1 err.-D",
        "\r\n\r\n     Sound server: PipeWire 0.3.65 N=\"PulseAudio (on PipeWire 0.3.65)\" v=\"15.0.0\"",
        "\r\n  Sink=\"alsa_output.pci\" Source=\"alsa_input.pci\"",
        "\r\n\r\n     2 driver device(s):\r\nWaveOut 1: v=202 N=\"Playback through Vocaryx\"\r\nWaveIn 2: v=202",
        "\r\nRq: In=1 O=0 I=0 M=280002 W=0 B=0 HW=1E0000 LM=0 LS=0.000",
        "\r\nDaemon: server: PulseAudio (on PipeWire 0.3.65)\r\nDaemon: played sound: PipeWire node",
    };
    std::size_t nAt = 0;
    // Each fragment is searched from where the previous one was found, so the order is checked
    // while other text may lie between.
    for (const char* pszLine : lines) {
        const std::size_t nFound = text.find(pszLine, nAt);
        ASSERT_NE(nFound, std::string::npos) << "missing or out of order: " << pszLine << "\n" << text;
        nAt = nFound;
    }
    // The last line still ends with a CRLF.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(SystemReportTest, APartLongerThanOneFlushIsCutAndTheRestFollows) {
    SystemReportFacts f = KnownFacts();
    // One card only, with 78 more PCMs of 64-character names, which is far more than 2,000 bytes
    // of card text.
    f.cards.resize(1);
    for (int n = 2; n < 80; ++n) f.cards[0].pcms.push_back({n, std::string(64, 'p'), 1, 0});
    CTraceWriter trace;
    trace.SetFile(TraceFile());
    WriteSystemReport(trace, f);
    const std::string text = vxtest::ReadFileBytes(TraceFile());
    // The cards' heading and the first card are one flush: 2,000 bytes
    // ending "...", then the next part.
    const std::size_t nCard = text.find("\r\n\r\n     1 ALSA card(s):");
    ASSERT_NE(nCard, std::string::npos);
    // The cut part ends with "..." and a CRLF in its last five bytes, nCard+1995 to nCard+1999.
    // The sound server part starts exactly at nCard+2000.
    EXPECT_EQ(text.substr(nCard + 2000 - 5, 5), "...\r\n");
    EXPECT_EQ(text.find("\r\n\r\n     Sound server:", nCard), nCard + 2000);
}

class SystemReportAppTest : public SystemReportTest {
protected:
    SystemReportAppTest() : m_installed(m_app.host) {}
    void StoreTraceFile(const std::string& name) {
        vxtest::CStoredSettings stored;
        // The trace file is a stored setting, so it must be saved before Start reads the settings.
        stored.settings.strRMPFileName = name;
        stored.settings.Save();
    }
    vxtest::CallLog m_log;
    vxtest::CAppUnderTest m_app{m_log};
    CScopedHostServices m_installed;
};

TEST_F(SystemReportAppTest, TheApplicationsReportGoesToTheTraceFileInForce) {
    StoreTraceFile(TraceFile());
    ASSERT_TRUE(m_app.Start());
    WriteSystemReport(m_app.App());
    const std::string text = vxtest::ReadFileBytes(TraceFile());
    // Only the start of each part is matched, so values taken from the machine running the test do
    // not matter.
    for (const char* pszPart : {"Vocaryx driver trace.", "\r\nI=1 95=1 NT=0 W=1 EM=1 Se=1 Sr=1 Ar=1 MBR=",
                                "\r\nPgm: Mid=0", "\r\nOsVers: ", " ALSA card(s):", "Sound server: ",
                                " driver device(s):\r\nWaveOut 1: v=202 N=\"Playback through Vocaryx\"",
                                "\r\nRq: In=1 "})
        EXPECT_NE(text.find(pszPart), std::string::npos) << pszPart << "\n" << text;
}

TEST_F(SystemReportAppTest, NothingIsWrittenWithoutATraceFile) {
    StoreTraceFile(TraceFile());
    ASSERT_TRUE(m_app.Start());
    WriteSystemReport(m_app.App());
    ASSERT_FALSE(vxtest::ReadFileBytes(TraceFile()).empty());
    // The trace is switched off: the file in force is read again, and the
    // earlier file gets nothing more.
    StoreTraceFile("");
    // Lists every entry under the test folder with its size, sorted, so a new file or a grown one
    // changes the listing.
    const auto Listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path()))
            names.push_back(entry.path().string() + ":" + std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = Listing();
    WriteSystemReport(m_app.App());
    // An unchanged listing shows the second report wrote nothing, neither to the old file nor
    // anywhere else in the folder.
    EXPECT_EQ(Listing(), before);
}

}  // namespace
