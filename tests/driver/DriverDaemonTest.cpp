// The driver as a real process, with the consumer taking its blocks the way
// the program does: what arrives, in which order, how fast, and what is
// counted when it cannot be delivered.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "contract/CBH.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "contract/SharedRecord.h"
#include "driver/SharedChannel.h"
#include "driver/SoundSource.h"
#include "platform/loop/Window.h"
#include "platform/named/FileMapping.h"
#include "platform/registry/Registry.h"
#include "settings/Settings.h"
#include "tests/driver/DriverConsumer.h"
#include "tests/driver/DriverProcess.h"
#include "tests/driver/DriverTestFiles.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds elapsed since start, as a double, from the steady clock, so changes to the system time
// cannot skew the speed ratios computed from it.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The kind bits of a taken block's E field, used to separate played (CBH_OUTPUT) blocks from
// captured (CBH_INPUT) blocks.
DWORD KindOf(const TakenBlock& b) { return b.head.E & CBH_KIND_MASK; }

// Runs the driver as a child process with a consumer connected to it; each test calls StartDriver
// first, and TearDown stops the consumer before the driver.
class DriverDaemonTest : public ::testing::Test {
protected:
    // The driver process is created first so that the consumer has a driver to connect to; the
    // driver's error output goes to driver.err and is printed when connecting fails.
    void StartDriver(const std::vector<std::string>& args) {
        m_driver = std::make_unique<DriverProcess>(args, m_dir.File("driver.err"));
        m_consumer = std::make_unique<CDriverConsumer>();
        ASSERT_TRUE(m_consumer->IsOpen());
        ASSERT_TRUE(m_consumer->ConnectDriver()) << m_driver->Errors();
    }
    // Every call writes the same loop.wav, so a second call replaces the first file; the returned
    // path is meant for a "file:" source argument.
    std::string WriteWave(const WAVEFORMATEX& wf, const std::string& sound) {
        const std::string path = m_dir.File("loop.wav");
        WriteFileBytes(path, WaveFileBytes(wf, sound));
        return path;
    }
    // The consumer is dropped before the driver gets SIGTERM, and the driver must then exit with
    // 0. Tests that stop the driver themselves reset m_driver, so no signal is sent to an exited
    // process.
    void TearDown() override {
        m_consumer.reset();
        if (m_driver) {
            m_driver->Signal(SIGTERM);
            EXPECT_EQ(m_driver->Wait(), 0) << m_driver->Errors();
        }
    }

    // Ends the run if a test takes longer than 90 seconds, which covers PumpUntil waits that never
    // end.
    Watchdog m_watchdog{std::chrono::seconds(90)};
    TempDir m_dir;
    std::unique_ptr<DriverProcess> m_driver;
    std::unique_ptr<CDriverConsumer> m_consumer;
};

TEST_F(DriverDaemonTest, RealTimeFileArrivesWholeInOrderAsOneStream) {
    const WAVEFORMATEX wf = Pcm16(22050, 2);
    // 22050 frames of 16-bit stereo make 22050 * 4 = 88200 bytes.
    const std::string sound = FrameIndexSound(wf, 22050);  // one second
    StartDriver({"--source", "file:" + WriteWave(wf, sound), "--capture", "none"});
    EXPECT_EQ(m_consumer->DriverReply(), kDriverIdFirst);

    m_consumer->Request(1, 0, kModeRealTime);
    const auto start = Clock::now();
    // Waiting for 1.5 times the file makes the loop back to the file's start part of what is
    // checked: 88200 * 3 / 2 = 132300 bytes.
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SoundOf(CBH_OUTPUT).size() >= sound.size() * 3 / 2; },
                                      20000));
    // The wall time is taken before StopRequest, so the stopping is not counted in it.
    const double dWall = SecondsSince(start);
    m_consumer->StopRequest();
    ASSERT_EQ(m_consumer->Fault(), "");

    const auto& blocks = m_consumer->Blocks();
    ASSERT_GE(blocks.size(), 2u);
    // A file played in real time comes without pause.
    EXPECT_EQ(blocks[0].head.E, CBH_STREAM_OPEN | CBH_OUTPUT | CBH_STEADY);
    EXPECT_EQ(std::memcmp(&blocks[0].head.F, &wf, sizeof wf), 0);
    // Every later block must carry this stream number.
    const LONG nStream = blocks[0].head.S;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const CBH& h = blocks[i].head;
        SCOPED_TRACE(i);
        EXPECT_EQ(h.E, CBH_BLOCK | CBH_OUTPUT);
        EXPECT_EQ(h.S, nStream);
        // Taken blocks are numbered from 1, so the i-th block has B == i; BS == B and BE == B - 1
        // say that block i begins where block i - 1 ends.
        EXPECT_EQ(h.B, i);
        EXPECT_EQ(h.BS, h.B);
        EXPECT_EQ(h.BE, h.B - 1);
        EXPECT_EQ(h.DL, DriverBlockBytes(wf));
        // The difference is cast to LONG, so a wrap of the unsigned T still counts as a small step
        // forward, not a step back.
        EXPECT_GE(static_cast<LONG>(h.T - blocks[i - 1].head.T), 0);
    }
    // The file from its start, looped, byte for byte.
    EXPECT_TRUE(IsLoopPrefix(m_consumer->SoundOf(CBH_OUTPUT), sound));
    // Real time must take at least half the sound's length on the wall clock: 1.5 s of sound
    // cannot arrive in under 0.75 s.
    const double dSound = m_consumer->SecondsOf(CBH_OUTPUT);
    EXPECT_GT(dWall, dSound * 0.5) << "real time ran far too fast";
    // A consumer that keeps taking must never cause lost sound.
    EXPECT_EQ(m_consumer->Snapshot().fLostSeconds, 0.0f);
}

// A real-time stream holds the sound from its request to its stop: when the
// request is freed, the sound since the last whole block comes as a shorter
// last block, then the closing, for played and captured sound alike; the
// file goes on without a gap or a repeat.
TEST_F(DriverDaemonTest, StoppedStreamEndsWithTheSoundUpToTheStop) {
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    const std::string sound = FrameIndexSound(wf, 44100);
    const std::string file = "file:" + WriteWave(wf, sound);
    StartDriver({"--source", file, "--capture", file});
    // The size of a whole sound block; anything shorter is a part-block.
    const DWORD nBlockBytes = DriverBlockBytes(wf);
    const auto start = Clock::now();
    m_consumer->Request(1, 1, kModeRealTime);
    // Stopped halfway through a block, where a lost part-block shows most.
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SecondsOf(CBH_OUTPUT) >= 0.5; }, 10000));
    const DWORD nFullBlocks = static_cast<DWORD>(m_consumer->SoundOf(CBH_OUTPUT).size() / nBlockBytes);
    // Blocks last 0.1 s here, so adding 0.05 s puts the stop about halfway into the next block:
    // with 5 whole blocks received, the stop comes 0.55 s after the request.
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return SecondsSince(start) >= nFullBlocks * 0.1 + 0.05; }, 10000));
    const double dAsked = SecondsSince(start);
    // Frees the request and waits up to 5 s for both streams to close.
    ASSERT_TRUE(m_consumer->EndRequest(5000)) << "a stream did not close";
    ASSERT_EQ(m_consumer->Fault(), "");

    // The played stream and the captured stream come from the same file and are checked alike.
    for (const DWORD dwKind : {CBH_OUTPUT, CBH_INPUT}) {
        SCOPED_TRACE(dwKind == CBH_OUTPUT ? "played" : "captured");
        std::vector<CBH> events;
        for (const TakenBlock& b : m_consumer->Blocks())
            if (KindOf(b) == dwKind) events.push_back(b.head);
        ASSERT_GE(events.size(), 4u);
        const std::string got = m_consumer->SoundOf(dwKind);
        // The consumer's clock against the driver's: both see the two
        // messages a little late, alike.
        EXPECT_NEAR(static_cast<double>(got.size()) / wf.nAvgBytesPerSec, dAsked, 0.02);
        EXPECT_TRUE(IsLoopPrefix(got, sound));
        EXPECT_EQ(events.back().E, CBH_STREAM_CLOSE | dwKind);
        // In a played stream the shorter block is the third from the end, followed by an ending
        // block and the closing; in a captured stream it comes right before the closing.
        const CBH& last = dwKind == CBH_OUTPUT ? events[events.size() - 3] : events[events.size() - 2];
        EXPECT_GT(last.B, 0u);
        EXPECT_LT(last.DL, nBlockBytes);
        if (dwKind == CBH_OUTPUT) {
            // Played: block n began as n - 1 ended; the closing ends the last.
            EXPECT_EQ(last.BS, last.B);
            const CBH& end = events[events.size() - 2];
            EXPECT_EQ(end.E, CBH_BLOCK | CBH_OUTPUT);
            // A block with B 0 carries no number of its own; BE names the block it ends.
            EXPECT_EQ(end.B, 0u);
            EXPECT_EQ(end.BE, last.B);
            EXPECT_GE(static_cast<LONG>(end.T - last.T), 0);
        } else {
            // Captured: the last block fills its placeholder and opens none.
            EXPECT_EQ(last.BE, last.B);
            // BS 0 means no further placeholder is opened.
            EXPECT_EQ(last.BS, 0u);
        }
    }
}

// A request that passes to another holder without being freed ends the old
// stream silently: nothing of it lands in the next recording's list.
TEST_F(DriverDaemonTest, RequestTakenOverGetsNoEndOfTheOldStream) {
    StartDriver({"--source", "tone", "--capture", "none"});
    m_consumer->Request(1, 0, kModeRealTime);
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SecondsOf(CBH_OUTPUT) >= 0.2; }, 10000));
    // The first block taken is the old stream's opening, and its S is the old stream's number.
    const LONG nOld = m_consumer->Blocks().front().head.S;
    // A second window whose handler returns 0 for every message becomes the next holder.
    const HWND hOther = CreateWindow("vxtest other holder", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_NE(hOther, 0u);
    // Passing hOther hands the request over with no StopRequest in between.
    m_consumer->Request(1, 0, kModeRealTime, hOther);
    // The new holder's stream opens; take what the list holds by then.
    ASSERT_TRUE(m_consumer->PumpUntil(
        [&] {
            // Taking inside the predicate empties the shared list on every poll, so the old
            // stream's blocks are collected before the check.
            m_consumer->TakeBlocks();
            const auto& blocks = m_consumer->Blocks();
            return std::any_of(blocks.begin(), blocks.end(), [&](const TakenBlock& b) {
                // A real-time tone comes without pause.
                return b.head.S != nOld && b.head.E == (CBH_STREAM_OPEN | CBH_OUTPUT | CBH_STEADY);
            });
        },
        10000));
    m_consumer->StopRequest();
    // Only the old stream's blocks are checked: none may be a closing, and each sound block must
    // be full length, so no shorter last block was sent.
    for (const TakenBlock& b : m_consumer->Blocks()) {
        if (b.head.S != nOld) continue;
        EXPECT_NE(b.head.E & CBH_TYPE_MASK, CBH_STREAM_CLOSE);
        EXPECT_TRUE(b.head.B == 0 || b.head.DL == DriverBlockBytes(StandardDriverFormat())) << "a part-block";
    }
    DestroyWindow(hOther);
}

TEST_F(DriverDaemonTest, AcceleratedRunsAtTheFactorAndNeverDeliversCapturedSound) {
    StartDriver({"--source", "tone", "--capture", "tone"});
    // Input 1 is requested as well, but an accelerated stream must deliver only played sound.
    m_consumer->Request(1, 1, AcceleratedMode(40));
    auto start = Clock::now();
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SecondsOf(CBH_OUTPUT) >= 4.0; }, 20000));
    // Seconds of sound per wall second. AcceleratedMode(15) is reported below as speed 1.5, so a
    // factor of 40 aims at about 4, with 2 to 8 accepted.
    const double dRatio = m_consumer->SecondsOf(CBH_OUTPUT) / SecondsSince(start);
    m_consumer->StopRequest();
    EXPECT_GT(dRatio, 2.0);
    EXPECT_LT(dRatio, 8.0);
    for (const TakenBlock& b : m_consumer->Blocks()) {
        EXPECT_EQ(KindOf(b), CBH_OUTPUT);
        // Every accelerated block carries CBH_UNPACED.
        EXPECT_NE(b.head.E & CBH_UNPACED, 0u);
        EXPECT_EQ(b.head.E & CBH_STEADY, 0u) << "an accelerated stream waits for room";
    }

    // The captured source works: in real time its stream comes, opened at a
    // placeholder and filled block by block.
    m_consumer->Blocks().clear();
    // The same request in real time shows that the captured source does work once capture is
    // delivered.
    m_consumer->Request(1, 1, kModeRealTime);
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SecondsOf(CBH_INPUT) >= 0.3; }, 10000));
    m_consumer->StopRequest();
    std::vector<CBH> input;
    for (const TakenBlock& b : m_consumer->Blocks())
        if (KindOf(b) == CBH_INPUT) input.push_back(b.head);
    ASSERT_GE(input.size(), 4u);
    // The captured stream opens; block 0 then opens placeholder 1 (BS 1).
    EXPECT_EQ(input[0].E, CBH_STREAM_OPEN | CBH_INPUT | CBH_STEADY);
    EXPECT_EQ(input[1].E, CBH_BLOCK | CBH_INPUT);
    EXPECT_EQ(input[1].B, 0u);
    EXPECT_EQ(input[1].BS, 1u);
    // Each later block fills the placeholder numbered B (BE == B) and opens the next one (BS == B
    // + 1).
    for (std::size_t i = 2; i < input.size(); ++i) {
        EXPECT_EQ(input[i].B, i - 1);
        EXPECT_EQ(input[i].BE, input[i].B);
        EXPECT_EQ(input[i].BS, input[i].B + 1);
    }
}

TEST_F(DriverDaemonTest, MaximumSpeedDeliversTheFileInOrderFasterThanRealTime) {
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    // 1.5 s at 44100 Hz is 66150 frames.
    const std::string sound = FrameIndexSound(wf, 44100 * 3 / 2);
    StartDriver({"--source", "file:" + WriteWave(wf, sound), "--capture", "none"});
    m_consumer->Request(1, 0, AcceleratedMode(0));
    const auto start = Clock::now();
    // 20 s of sound means more than 13 runs through the 1.5 s file, allowed up to 60 s of wall
    // time.
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SecondsOf(CBH_OUTPUT) >= 20.0; }, 60000));
    const double dRatio = m_consumer->SecondsOf(CBH_OUTPUT) / SecondsSince(start);
    m_consumer->StopRequest();
    EXPECT_GT(dRatio, 4.0) << "maximum speed is hardly faster than real time";
    // The driver pauses after half an area until the program has emptied
    // the list, so that the program's taking loop ends.
    const std::size_t nBlockBytes = sizeof(CBH) + DriverBlockBytes(wf);
    EXPECT_LE(m_consumer->LargestTake(), CSharedChannel::kBatchBytes / nBlockBytes + 2);
    const auto& blocks = m_consumer->Blocks();
    // Block numbers stay consecutive from 1 across the driver's pauses.
    for (std::size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].head.B, i);
    EXPECT_TRUE(IsLoopPrefix(m_consumer->SoundOf(CBH_OUTPUT), sound));
    EXPECT_EQ(m_consumer->Snapshot().fLostSeconds, 0.0f);
}

TEST_F(DriverDaemonTest, FullBlockAreaLosesSoundButNeverALinkedBlock) {
    // 192 kHz stereo fills the area in under three seconds.
    const WAVEFORMATEX wf = Pcm16(192000, 2);
    // Half a second at 192000 Hz stereo.
    const std::string sound = FrameIndexSound(wf, 96000);
    StartDriver({"--source", "file:" + WriteWave(wf, sound), "--capture", "none"});
    // While holding, the consumer takes nothing, so the area fills up.
    m_consumer->SetHolding(true);
    m_consumer->Request(1, 0, kModeRealTime);
    // Waits until the driver has counted at least 0.3 s of sound it could not deliver.
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->Snapshot().fLostSeconds >= 0.3f; }, 20000));
    const SharedRecord full = m_consumer->Snapshot();
    // The stream's opening record and the sound blocks fit in the area.
    ASSERT_GE(full.nBlocks, 2u);
    // The opening header plus nBlocks - 1 full sound blocks must fit between kBlockAreaStart and
    // kSharedMemorySize, so no linked block reaches past the area.
    EXPECT_LE(sizeof(CBH) + (full.nBlocks - 1) * (sizeof(CBH) + DriverBlockBytes(wf)),
              kSharedMemorySize - kBlockAreaStart);
    EXPECT_LE(full.oHighWater, kSharedMemorySize);
    // The high-water mark lies within two blocks of the area's end, which shows that the area
    // really was filled.
    EXPECT_GT(full.oHighWater, kSharedMemorySize - 2 * (sizeof(CBH) + DriverBlockBytes(wf)));

    // Taking them frees the space: delivery goes on after the gap.
    m_consumer->SetHolding(false);
    // After holding ends, this takes everything linked so far.
    m_consumer->TakeBlocks();
    const std::size_t nHeld = m_consumer->Blocks().size();
    EXPECT_GE(nHeld, full.nBlocks + 0u);  // the driver may refill while they are taken
    // Five more blocks after the gap show that delivery has resumed.
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->Blocks().size() >= nHeld + 5; }, 10000));
    m_consumer->StopRequest();
    ASSERT_EQ(m_consumer->Fault(), "");

    // Every block is whole: consecutive numbers, each a piece of the file.
    const auto& blocks = m_consumer->Blocks();
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].head.B, i);
        // A block starting at frame n must continue the file from byte n * 4 (16-bit stereo), so a
        // block starting at frame 1000 is compared from byte 4000.
        const DWORD nFrame = FirstFrameIndex(blocks[i].data);
        ASSERT_LT(nFrame, 96000u);
        EXPECT_TRUE(IsLoopPrefix(blocks[i].data, sound, nFrame * 4u));
    }
}

TEST_F(DriverDaemonTest, FailedNotificationsCountAsLostMessages) {
    StartDriver({"--source", "tone", "--capture", "none"});
    // A window id of a process that does not exist.
    const HWND hGone = (0x3FFFFF << 10) | 1;
    m_consumer->Request(1, 0, kModeRealTime, hGone);
    // Each notification to a window that does not exist fails, so at least two lost messages must
    // be counted.
    EXPECT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->Snapshot().nLostMessages >= 2; }, 10000));
    m_consumer->StopRequest();
}

TEST_F(DriverDaemonTest, OneDriverPerUserWithStatusAndStop) {
    StartDriver({"--source", "tone", "--capture", "none"});
    std::string output;
    // A second driver for the same user must exit with 1 and say that one is already running.
    EXPECT_EQ(RunDriverCommand({"--source", "tone"}, &output), 1);
    EXPECT_NE(output.find("already running"), std::string::npos) << output;

    m_consumer->Request(1, 0, AcceleratedMode(15));
    // Status is asked while an accelerated request is active, so it reports the identification
    // reply, the requested counts and the speed.
    EXPECT_EQ(RunDriverCommand({"status"}, &output), 0);
    EXPECT_NE(output.find("answers identification with 0x56784331"), std::string::npos) << output;
    EXPECT_NE(output.find("output 1, input 0"), std::string::npos) << output;
    EXPECT_NE(output.find("speed 1.5"), std::string::npos) << output;
    m_consumer->StopRequest();

    // The stop command ends the running driver, which must then exit with 0.
    EXPECT_EQ(RunDriverCommand({"stop"}, &output), 0) << output;
    EXPECT_EQ(m_driver->Wait(), 0);
    // The reset keeps TearDown from signalling a process that has already exited.
    m_driver.reset();
    // With no driver running, both status and stop exit with 1.
    EXPECT_EQ(RunDriverCommand({"status"}, &output), 1);
    EXPECT_NE(output.find("none is running"), std::string::npos) << output;
    EXPECT_EQ(RunDriverCommand({"stop"}, &output), 1);
}

TEST_F(DriverDaemonTest, SettingsChangeSwitchesTheTraceFileOn) {
    StartDriver({"--source", "tone", "--capture", "none"});
    const std::string trace = m_dir.File("trace.txt");
    HKEY hKey = 0;
    // The trace file name goes under kProductKey in HKEY_LOCAL_MACHINE before the driver is told
    // that the settings changed.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &hKey, nullptr),
              0);
    ASSERT_EQ(RegSetValueEx(hKey, "RMPFileName", REG_SZ, reinterpret_cast<const BYTE*>(trace.c_str()),
                            static_cast<DWORD>(trace.size() + 1)),
              0);
    RegCloseKey(hKey);
    const UINT uMessage = RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str());
    const HWND hDriver = FindWindow(MakeObjectName(kWorkWindowClassLabel).c_str(), nullptr);
    DWORD_PTR dwResult = 0;
    // The message and the driver's window are found by name; SendMessageTimeout returns only once
    // the driver has handled the code, or after 5 s.
    ASSERT_NE(SendMessageTimeout(hDriver, uMessage, kCodeSettingsChanged, 0, SMTO_NORMAL, 5000, &dwResult), 0);
    m_consumer->Request(1, 0, kModeRealTime);
    // The trace file must log a mode line for the request that follows.
    EXPECT_TRUE(m_consumer->PumpUntil([&] { return ReadFileBytes(trace).find("mode 0x00000001") != std::string::npos; },
                                      10000))
        << ReadFileBytes(trace);
    m_consumer->StopRequest();
}

// A driver that was killed leaves its blocks linked; the next one must not
// write over them before the program has taken them.
TEST_F(DriverDaemonTest, BlocksLeftLinkedByAnEarlierDriverStayUntilTaken) {
    // The shared area is created and filled before any driver starts, the way a killed driver
    // leaves it.
    HANDLE hMapping =
        CreateFileMapping(PAGE_READWRITE, 0, kSharedMemorySize, MakeObjectName(kMemoryAreaLabel).c_str());
    ASSERT_NE(hMapping, nullptr);
    auto* pBase = static_cast<BYTE*>(MapViewOfFile(hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(pBase, nullptr);
    auto* pRec = reinterpret_cast<SharedRecord*>(pBase);
    // The second block begins 64 + 4000 bytes after the first, past the first one's header room
    // and its 4000 data bytes.
    const DWORD offsets[2] = {kBlockAreaStart, kBlockAreaStart + 64 + 4000};
    for (int i = 0; i < 2; ++i) {
        auto* pBlock = reinterpret_cast<CBH*>(pBase + offsets[i]);
        *pBlock = CBH{};
        // N and P link the two blocks into a list that starts and ends at kListHead; oFirst, oLast
        // and nBlocks below point the record at it.
        pBlock->N = i == 0 ? offsets[1] : kListHead;
        pBlock->P = i == 0 ? kListHead : offsets[0];
        pBlock->E = CBH_BLOCK | CBH_OUTPUT;
        pBlock->B = 1000 + i;
        pBlock->DL = 4000;
        // Each block gets its own fill byte, so the data taken shows which block it came from.
        std::memset(pBlock + 1, 0x5A + i, 4000);
    }
    pRec->oFirst = offsets[0];
    pRec->oLast = offsets[1];
    pRec->nBlocks = 2;

    StartDriver({"--source", "tone", "--capture", "none"});
    m_consumer->SetHolding(true);
    m_consumer->Request(1, 0, AcceleratedMode(0));
    // Holding until 10 blocks are linked makes the new driver place its blocks around the two old
    // ones.
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->Snapshot().nBlocks >= 10; }, 10000));
    m_consumer->SetHolding(false);
    m_consumer->TakeBlocks();
    m_consumer->StopRequest();
    const auto& blocks = m_consumer->Blocks();
    ASSERT_GE(blocks.size(), 10u);
    for (int i = 0; i < 2; ++i) {
        // The two old blocks come first, with their numbers and data unchanged; the new stream
        // opens at index 2.
        EXPECT_EQ(blocks[i].head.B, 1000u + i);
        EXPECT_EQ(blocks[i].data, std::string(4000, static_cast<char>(0x5A + i)));
    }
    EXPECT_EQ(blocks[2].head.E, CBH_STREAM_OPEN | CBH_OUTPUT | CBH_UNPACED);
    UnmapViewOfFile(pBase);
    CloseHandle(hMapping);
}

// The Sound Mapper value's text, "(none)" when it is missing.
std::string MapperValue(const char* pszName) {
    HKEY hKey = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, KEY_READ, &hKey) != 0) return "(none)";
    char buf[256] = {};
    // Reading at most 255 bytes keeps buf[255] zero, so the text ends even when the stored value
    // has no terminator.
    DWORD cb = sizeof buf - 1;
    const LONG rc = RegQueryValueEx(hKey, pszName, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
    RegCloseKey(hKey);
    return rc == 0 ? std::string(buf) : "(none)";
}

// Each case sets the Sound Mapper values before a fresh driver start; only when both values are
// missing does the driver write its own device names and say "now the preferred".
TEST_F(DriverDaemonTest, FirstStartPrefersTheDriversDevicesUnlessTheUserChose) {
    constexpr const char* kNone = nullptr;
    struct Case {
        const char* pszPlayback;  // before the start; null: missing
        const char* pszRecord;
        const char* pszWantPlayback;
        const char* pszWantRecord;
    };
    const Case cases[] = {
        {"Speakers", kNone, "Speakers", "(none)"},
        {kNone, "Microphone", "(none)", "Microphone"},
        {"Speakers", "Microphone", "Speakers", "Microphone"},
        {kNone, kNone, kDriverOutputDeviceName, kDriverInputDeviceName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszPlayback ? c.pszPlayback : "-") + " / " + (c.pszRecord ? c.pszRecord : "-"));
        HKEY hKey = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  0);
        // Each value is deleted first, so a null case really leaves it missing; text is written
        // only where the case gives some.
        for (const auto& [pszName, pszText] : {std::pair{kPlaybackValue, c.pszPlayback}, std::pair{kRecordValue, c.pszRecord}}) {
            RegDeleteValue(hKey, pszName);
            if (pszText == nullptr) continue;
            ASSERT_EQ(RegSetValueEx(hKey, pszName, REG_SZ, reinterpret_cast<const BYTE*>(pszText),
                                    static_cast<DWORD>(std::strlen(pszText) + 1)),
                      0);
        }
        RegCloseKey(hKey);

        StartDriver({"--source", "tone", "--capture", "none"});
        EXPECT_EQ(MapperValue(kPlaybackValue), c.pszWantPlayback);
        EXPECT_EQ(MapperValue(kRecordValue), c.pszWantRecord);
        const bool bSaid = m_driver->Errors().find("now the preferred") != std::string::npos;
        EXPECT_EQ(bSaid, c.pszPlayback == nullptr && c.pszRecord == nullptr) << m_driver->Errors();
        // Stops this case's driver, and the reset lets the next StartDriver and the final TearDown
        // start with no driver.
        TearDown();
        m_driver.reset();
    }
    // Once chosen, a later start leaves the choice and says nothing more.
    StartDriver({"--source", "tone", "--capture", "none"});
    EXPECT_EQ(m_driver->Errors().find("now the preferred"), std::string::npos) << m_driver->Errors();
}

// These checks run with no driver: a bad command line exits with 2 and prints usage, and an
// unreadable source exits with 1.
TEST(DriverCommandLineTest, BadCommandLinesExitTwoAndBadSourcesOne) {
    Watchdog watchdog(std::chrono::seconds(60));
    TempDir dir;
    const std::vector<std::vector<std::string>> usage = {
        {"--source"}, {"--source", "bogus"}, {"--capture", "tone:0"}, {"--source", "none"},
        {"--source", "tone", "--source", "tone"}, {"status", "now"}, {"--verbose"}, {"tone"},
        {"--listen"}, {"--listen", "two words"},
    };
    for (const auto& args : usage) {
        std::string output;
        EXPECT_EQ(RunDriverCommand(args, &output), 2) << args[0];
        EXPECT_NE(output.find("usage:"), std::string::npos);
    }
    // The content begins with RIFF but is no wave file; the error must name the file.
    WriteFileBytes(dir.File("not.wav"), "RIFF but not a wave file at all");
    std::string output;
    EXPECT_EQ(RunDriverCommand({"--source", "file:" + dir.File("not.wav"), "--capture", "none"}, &output), 1);
    EXPECT_NE(output.find("not.wav"), std::string::npos) << output;
    // A missing file also exits with 1.
    EXPECT_EQ(RunDriverCommand({"--source", "file:" + dir.File("missing.wav"), "--capture", "none"}, &output), 1);
}

}  // namespace
}  // namespace vxtest
