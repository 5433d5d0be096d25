// The driver on a private sound server: programs play into "Playback
// through Vocaryx" like a sound card, and what they play arrives byte for
// byte, in real time and at maximum speed. Skipped only where the server
// cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contract/CBH.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "contract/SharedRecord.h"
#include "driver/PulseDevices.h"
#include "platform/named/FileMapping.h"
#include "platform/named/InstanceLock.h"
#include "settings/DesktopDevices.h"
#include "settings/Settings.h"
#include "platform/process/Process.h"
#include "tests/driver/DriverConsumer.h"
#include "tests/driver/DriverProcess.h"
#include "tests/driver/DriverTestFiles.h"
#include "tests/driver/ExactCapture.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

using Clock = std::chrono::steady_clock;

// Sets an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* pszName, const std::string& value) : m_name(pszName) {
        if (const char* p = std::getenv(pszName)) {
            m_bHad = true;
            m_old = p;
        }
        ::setenv(pszName, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_bHad) {
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_bHad = false;
};

bool RunTool(const std::vector<std::string>& argv, std::string* pOutput = nullptr, int nTimeoutMs = 10000) {
    int nExit = -1;
    std::string errorText;
    return platform::RunProcess(argv, nTimeoutMs, nExit, pOutput, nullptr, errorText) && nExit == 0;
}

// The name of the sink whose description is exactly the given one, or "".
std::string SinkNamed(const std::string& description) {
    std::string listing;
    if (!RunTool({"pactl", "list", "sinks"}, &listing)) return {};
    std::istringstream lines(listing);
    std::string name;
    for (std::string line; std::getline(lines, line);) {
        const auto b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        line = line.substr(b);
        if (line.rfind("Name: ", 0) == 0) name = line.substr(6);
        if (line == "Description: " + description) return name;
    }
    return {};
}

class DriverPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir.File("xdg"));
        std::filesystem::create_directories(m_dir.File("pahome"));
        ::chmod(m_dir.File("xdg").c_str(), 0700);
        m_xdg = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", m_dir.File("xdg"));
        m_home = std::make_unique<ScopedEnv>("HOME", m_dir.File("pahome"));
        if (!RunTool({"pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1", "--system=no",
                  "--load=module-native-protocol-unix"},
                 nullptr, 20000)) {
            GTEST_SKIP() << "a private PulseAudio server cannot start here";
        }
        m_bServer = true;
        bool bAnswers = false;
        for (int i = 0; i < 100 && !bAnswers; ++i) {
            bAnswers = RunTool({"pactl", "info"});
            if (!bAnswers) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(bAnswers) << "the private server started but does not answer";
        // The user's speakers: by default the driver also plays what arrives
        // in its sink there, which must not change what it records.
        ASSERT_TRUE(RunTool({"pactl", "load-module", "module-null-sink", "sink_name=vxtest_speakers"}));
        ASSERT_TRUE(RunTool({"pactl", "set-default-sink", "vxtest_speakers"}));
    }
    void TearDown() override {
        m_consumer.reset();
        if (m_driver) {
            m_driver->Signal(SIGTERM);
            EXPECT_EQ(m_driver->Wait(15000), 0) << m_driver->Errors();
            m_driver.reset();
        }
        if (m_bServer) {
            EXPECT_EQ(SinkNamed(kDriverOutputDeviceName), "") << "the sink outlived the driver";
            RunTool({"pactl", "exit"});
        }
    }
    void StartDriver(const std::string& capture = "none") {
        m_driver = std::make_unique<DriverProcess>(std::vector<std::string>{"--source", "pulse", "--capture", capture},
                                                   m_dir.File("driver.err"));
        m_consumer = std::make_unique<CDriverConsumer>();
        ASSERT_TRUE(m_consumer->ConnectDriver(20000)) << m_driver->Errors();
        m_consumer->SetKeepSilence(false);
        m_sink = SinkNamed(kDriverOutputDeviceName);
        ASSERT_NE(m_sink, "") << "no sink \"" << kDriverOutputDeviceName << "\"";
    }
    // Plays the sound with paplay into the driver's sink while taking blocks
    // until it has all arrived; returns how long paplay took, or -1.
    double PlayAndReceive(const std::string& sound, const WAVEFORMATEX& wf) {
        const std::string path = m_dir.File("played.wav");
        WriteFileBytes(path, WaveFileBytes(wf, sound));
        platform::CChildProcess player;
        std::string errorText;
        const auto start = Clock::now();
        if (!player.Start({"paplay", "-d", m_sink, path}, false, errorText)) {
            ADD_FAILURE() << errorText;
            return -1;
        }
        const std::string expected = WithoutSilentFrames(sound);
        std::size_t nChecked = 0;
        const bool bArrived = m_consumer->PumpUntil(
            [&] {
                const std::string got = m_consumer->SoundOf(CBH_OUTPUT);
                if (got.size() < expected.size() || got.size() == nChecked) return false;
                nChecked = got.size();
                return WithoutSilentFrames(got).find(expected) != std::string::npos;
            },
            30000);
        const double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        player.Stop(10000);
        EXPECT_TRUE(bArrived) << "received " << m_consumer->SoundOf(CBH_OUTPUT).size() << " bytes";
        return bArrived ? dSeconds : -1;
    }

    Watchdog m_watchdog{std::chrono::seconds(100)};
    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_xdg;
    std::unique_ptr<ScopedEnv> m_home;
    bool m_bServer = false;
    std::unique_ptr<DriverProcess> m_driver;
    std::unique_ptr<CDriverConsumer> m_consumer;
    std::string m_sink;
};

TEST_F(DriverPulseTest, PlayedFileArrivesInRealTime) {
    StartDriver();
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    const std::string sound = FrameIndexSound(wf, 44100);
    m_consumer->Request(1, 0, kModeRealTime);
    const double dSeconds = PlayAndReceive(sound, wf);
    m_consumer->StopRequest();
    // Read at the stream's rate, one second of sound takes about a second.
    EXPECT_GT(dSeconds, 0.6);
    for (const TakenBlock& b : m_consumer->Blocks()) {
        EXPECT_EQ(b.head.E & CBH_UNPACED, 0u);
        // The sink's pipe is quiet while nobody plays.
        EXPECT_EQ(b.head.E & CBH_STEADY, 0u);
    }
}

// The sound of one player, sample for sample and nothing else, in real time,
// at four times and at maximum speed, with two players; the recording stops
// as soon as the player has exited. In the accelerated modes the silence
// that the server renders while the player falls behind must not be
// recorded; in real time the silence around the sound is the time line.
TEST_F(DriverPulseTest, RecordingHoldsExactlyWhatAPlayerPlayed) {
    StartDriver();
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    const std::string sound = NoiseSound(wf, 86 * 1024);
    const std::string path = m_dir.File("noise.wav");
    WriteFileBytes(path, WaveFileBytes(wf, sound));
    const std::vector<std::string> paplay{"paplay", "-d", m_sink, path};
    const std::vector<std::string> sox{"sox", "-q", path, "-t", "pulseaudio", m_sink};
    std::vector<CaptureCase> cases = AtEveryPace("paplay", paplay);
    for (CaptureCase& c : AtEveryPace("sox", sox)) cases.push_back(std::move(c));
    ExpectExactCapture(*m_consumer, sound, cases, [&] { return m_driver->Errors(); });
}

// The server goes away and comes back: the driver says so within a second,
// makes its sink again once the server answers, and records through it as
// before.
TEST_F(DriverPulseTest, SinkIsMadeAgainWhenTheServerComesBack) {
    StartDriver();
    const auto waitFor = [&](const std::function<bool()>& done, int nMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(nMs);
        while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    ASSERT_TRUE(RunTool({"pactl", "exit"}));
    EXPECT_TRUE(waitFor([&] { return m_driver->Errors().find("the sound server has gone") != std::string::npos; }, 1500))
        << m_driver->Errors();
    ASSERT_TRUE(RunTool({"pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1", "--system=no",
                         "--load=module-native-protocol-unix"},
                        nullptr, 20000));
    EXPECT_TRUE(waitFor([&] { return m_driver->Errors().find("answers again") != std::string::npos; }, 10000))
        << m_driver->Errors();
    m_sink = SinkNamed(kDriverOutputDeviceName);
    ASSERT_NE(m_sink, "") << m_driver->Errors();
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    const std::string sound = NoiseSound(wf, 44100 / 2);
    const std::string path = m_dir.File("noise.wav");
    WriteFileBytes(path, WaveFileBytes(wf, sound));
    ExpectExactCapture(*m_consumer, sound, {{"paplay, maximum speed", {"paplay", "-d", m_sink, path}, AcceleratedMode(0)}},
                       [&] { return m_driver->Errors(); });
}

// The block area is full at the moment an accelerated recording stops (the
// program took nothing for a while) and the program takes again a little
// later: the end of the stream waits for room, so the recording holds every
// sample the player played, in order, and nothing is counted as lost. A
// block left linked by an earlier driver takes most of the area, so that
// the player's sound overfills it.
TEST_F(DriverPulseTest, StopWithAFullAreaWaitsForRoomAndLosesNothing) {
    constexpr DWORD kRoom = 20 * (sizeof(CBH) + 17640);  // about two seconds of sound
    HANDLE hMapping =
        CreateFileMapping(PAGE_READWRITE, 0, kSharedMemorySize, MakeObjectName(kMemoryAreaLabel).c_str());
    ASSERT_NE(hMapping, nullptr);
    auto* pBase = static_cast<BYTE*>(MapViewOfFile(hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(pBase, nullptr);
    auto* pFiller = reinterpret_cast<CBH*>(pBase + kBlockAreaStart);
    *pFiller = CBH{};
    pFiller->E = CBH_STREAM_CLOSE | CBH_INPUT;  // a closed stream of its own, no sound of the recording
    pFiller->S = -99;
    pFiller->N = kListHead;
    pFiller->P = kListHead;
    pFiller->DL = kSharedMemorySize - kBlockAreaStart - kRoom - sizeof(CBH);
    auto* pRec = reinterpret_cast<SharedRecord*>(pBase);
    pRec->oFirst = kBlockAreaStart;
    pRec->oLast = kBlockAreaStart;
    pRec->nBlocks = 1;

    StartDriver();
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    // More than the room by less than the pipe holds: the player can finish
    // while the driver waits for room.
    const std::string sound = NoiseSound(wf, (kRoom + 30000) / 4);
    const std::string path = m_dir.File("noise.wav");
    WriteFileBytes(path, WaveFileBytes(wf, sound));
    m_consumer->SetHolding(true);
    m_consumer->Request(1, 0, AcceleratedMode(0));
    std::atomic<int> nExit{-2};
    std::thread player([&] {
        int n = -1;
        std::string errorText;
        nExit = platform::RunProcess({"paplay", "-d", m_sink, path}, 30000, n, nullptr, nullptr, errorText) ? n : -1;
    });
    const bool bEnded = m_consumer->PumpUntil([&] { return nExit != -2; }, 35000);
    player.join();
    ASSERT_TRUE(bEnded);
    ASSERT_EQ(nExit, 0) << "the player failed";
    // Stopped with the area full; the program takes again half a second later.
    m_consumer->FreeRequest();
    m_consumer->PumpUntil([] { return false; }, 500);
    m_consumer->SetHolding(false);
    m_consumer->TakeBlocks();
    EXPECT_TRUE(m_consumer->EndRequest(5000)) << "the stream did not close; " << m_driver->Errors();
    const std::string got = m_consumer->SoundOf(CBH_OUTPUT);
    std::size_t nSame = 0;
    while (nSame < std::min(got.size(), sound.size()) && got[nSame] == sound[nSame]) ++nSame;
    EXPECT_EQ(got.size(), sound.size());
    EXPECT_EQ(nSame, std::min(got.size(), sound.size())) << "the first difference, in frames: " << nSame / 4;
    EXPECT_EQ(m_consumer->Snapshot().fLostSeconds, 0.0f);
    UnmapViewOfFile(pBase);
    CloseHandle(hMapping);
}

TEST_F(DriverPulseTest, CapturedSoundIsTheDefaultInputThroughRecordThroughVocaryx) {
    // The default input: the monitor of a sink that the test plays into.
    ASSERT_TRUE(RunTool({"pactl", "load-module", "module-null-sink", "sink_name=vxtest_card"}));
    ASSERT_TRUE(RunTool({"pactl", "set-default-source", "vxtest_card.monitor"}));
    StartDriver("pulse");
    std::string sources;
    ASSERT_TRUE(RunTool({"pactl", "list", "sources"}, &sources));
    EXPECT_NE(sources.find(std::string("Description: ") + kDriverInputDeviceName), std::string::npos);

    // The server's monitor may begin a moment late, so the check is a long
    // run of the file's frames, in order and unchanged.
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    const std::string sound = FrameIndexSound(wf, 44100 * 2);
    const std::string path = m_dir.File("captured.wav");
    WriteFileBytes(path, WaveFileBytes(wf, sound));
    m_consumer->Request(0, 1, kModeRealTime);
    platform::CChildProcess player;
    std::string errorText;
    ASSERT_TRUE(player.Start({"paplay", "-d", "vxtest_card", path}, false, errorText)) << errorText;
    const std::size_t nWanted = sound.size() / 2;
    EXPECT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SoundOf(CBH_INPUT).size() >= nWanted; }, 30000));
    player.Stop(10000);
    m_consumer->StopRequest();
    const std::string got = m_consumer->SoundOf(CBH_INPUT);
    std::size_t nStart = 0;
    while (nStart + 4 <= got.size() && got.compare(nStart, 4, std::string(4, '\0')) == 0) nStart += 4;
    ASSERT_GE(got.size() - nStart, nWanted / 2);
    const DWORD nFirst = FirstFrameIndex(got.substr(nStart, 4));
    ASSERT_LT(nFirst, 44100u * 2);
    const std::size_t nRun = std::min(nWanted / 2, sound.size() - nFirst * 4);
    EXPECT_EQ(got.substr(nStart, nRun), sound.substr(nFirst * 4, nRun));
    for (const TakenBlock& b : m_consumer->Blocks()) EXPECT_EQ(b.head.E & CBH_KIND_MASK, CBH_INPUT);
}

// The recorder of the captured sound stops (SIGSTOP) during a recording:
// the driver ends the stream within moments with a closing that says its
// source stalled, says so on standard error, and opens no other stream for
// the same request; the sound before the stall is kept.
TEST_F(DriverPulseTest, StalledRecorderEndsTheCapturedStream) {
    ASSERT_TRUE(RunTool({"pactl", "load-module", "module-null-sink", "sink_name=vxtest_card"}));
    ASSERT_TRUE(RunTool({"pactl", "set-default-source", "vxtest_card.monitor"}));
    StartDriver("pulse");
    const pid_t recorder = ChildNamed(m_driver->Pid(), "parec");
    ASSERT_GT(recorder, 0);
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    const std::string path = m_dir.File("captured.wav");
    WriteFileBytes(path, WaveFileBytes(wf, FrameIndexSound(wf, 44100 * 20)));
    platform::CChildProcess player;
    std::string errorText;
    ASSERT_TRUE(player.Start({"paplay", "-d", "vxtest_card", path}, false, errorText)) << errorText;
    // The recorder takes a second or more to begin; a stream opened before
    // is not judged by the block time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    m_consumer->Request(0, 1, kModeRealTime);
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SecondsOf(CBH_INPUT) >= 0.5; }, 10000));
    ::kill(recorder, SIGSTOP);
    const auto stopped = Clock::now();
    const bool bClosed = m_consumer->PumpUntil([&] { return !m_consumer->EventsOf(CBH_STREAM_CLOSE).empty(); }, 5000);
    const double dSeconds = std::chrono::duration<double>(Clock::now() - stopped).count();
    // Nothing more for the same request.
    m_consumer->PumpUntil([] { return false; }, 500);
    ::kill(recorder, SIGCONT);
    m_consumer->StopRequest();
    ASSERT_TRUE(bClosed) << m_driver->Errors();
    EXPECT_LT(dSeconds, 1.0);
    // The recorder's source runs on: its stream comes without pause.
    const std::vector<DWORD> openings = m_consumer->EventsOf(CBH_STREAM_OPEN);
    for (const DWORD e : openings) EXPECT_NE(e & CBH_STEADY, 0u);
    for (const DWORD e : m_consumer->EventsOf(CBH_STREAM_CLOSE)) EXPECT_NE(e & CBH_STALLED, 0u);
    player.Stop(10000);
    EXPECT_EQ(openings.size(), 1u);
    EXPECT_GE(m_consumer->SecondsOf(CBH_INPUT), 0.5);
    EXPECT_NE(m_driver->Errors().find("gave nothing"), std::string::npos) << m_driver->Errors();
}


// A program instance as the count sees it: a child that holds its instance
// lock until it is killed (and dies with the test).
pid_t StartCountedInstance() {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    platform::CInstanceLock lock;
    if (!lock.Hold(MakeObjectName(kProgramInstanceLabel))) ::_exit(1);
    for (;;) ::pause();
}

void KillInstance(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string ServerDefault(const char* pszWhich) {
    std::string name;
    RunTool({"pactl", pszWhich}, &name);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
}

TEST_F(DriverPulseTest, KilledLastInstanceGetsTheUsersDevicesBackFromTheDriver) {
    ASSERT_TRUE(RunTool({"pactl", "load-module", "module-null-sink", "sink_name=vxtest_mic"}));
    ASSERT_TRUE(RunTool({"pactl", "set-default-source", "vxtest_mic.monitor"}));
    {
        CRegCache machineKey, userKey;
        machineKey.Open(HKEY_LOCAL_MACHINE, kProductKey, FALSE, FALSE);
        userKey.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
        CSettings settings(machineKey, userKey);
        settings.Load();
        settings.strDrvAutoSw = "1";
        settings.strRealDevice = "Card A";
        settings.strRealDevIn = "Card B";
        settings.strDrvUsePrfr = "0";
        settings.Save();
    }
    StartDriver("pulse");

    const HANDLE hMapping =
        CreateFileMapping(PAGE_READWRITE, 0, kSharedMemorySize, MakeObjectName(kMemoryAreaLabel).c_str());
    ASSERT_NE(hMapping, nullptr);
    auto* pRecord = static_cast<SharedRecord*>(MapViewOfFile(hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(pRecord, nullptr);

    // Two instances started; the first switched the desktop to the driver.
    const pid_t first = StartCountedInstance();
    const pid_t second = StartCountedInstance();
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    pRecord->nInstances = 2;
    CClientServerDefaults server;
    WritePreferredDevices(server, kDriverOutputDeviceName, kDriverInputDeviceName, true);
    ASSERT_EQ(ServerDefault("get-default-sink"), m_sink);
    ASSERT_NE(ServerDefault("get-default-source"), "vxtest_mic.monitor");

    // One killed, one alive: the living one is never restored under.
    KillInstance(first);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(ServerDefault("get-default-sink"), m_sink);
    EXPECT_NE(ServerDefault("get-default-source"), "vxtest_mic.monitor");
    EXPECT_EQ(pRecord->nInstances, 2u);

    // The last one killed: the driver puts the user's devices back.
    KillInstance(second);
    const auto deadline = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < deadline && (ServerDefault("get-default-sink") != "vxtest_speakers" ||
                                       ServerDefault("get-default-source") != "vxtest_mic.monitor")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(ServerDefault("get-default-sink"), "vxtest_speakers") << m_driver->Errors();
    EXPECT_EQ(ServerDefault("get-default-source"), "vxtest_mic.monitor");
    EXPECT_EQ(pRecord->nInstances, 0u);
    CRegCache mapper;
    mapper.Open(HKEY_CURRENT_USER, kSoundMapperKey, FALSE, FALSE);
    RegValue value;
    value.nType = REG_SZ;
    mapper.Get(kPlaybackValue, &value);
    EXPECT_EQ(value.strText, "Card A");
    EXPECT_NE(m_driver->Errors().find("no program instance lives any more"), std::string::npos) << m_driver->Errors();
    UnmapViewOfFile(pRecord);
    CloseHandle(hMapping);
}

}  // namespace
}  // namespace vxtest
