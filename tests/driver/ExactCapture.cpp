/*
 * Checks that recording through the driver gives back exactly what a player process played.
 * AtEveryPace turns one player command into three cases, one at each pace. For each case,
 * ExpectExactCapture clears the consumer and requests a stream, then runs the player on a thread
 * while pumping the consumer until it exits, and closes the request. In real time it then removes
 * silence the server added, and ExpectSameSound compares the result byte for byte. The consumer
 * has to be clear before each request, or one case's blocks would mix into the next case's sound.
 */
#include "tests/driver/ExactCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <thread>

#include "contract/CBH.h"
#include "contract/SharedRecord.h"
#include "driver/SoundSource.h"
#include "platform/process/Process.h"

namespace vxtest {

std::vector<CaptureCase> AtEveryPace(const std::string& name, const std::vector<std::string>& player) {
    // The mode argument is in tenths, so 40 means four times speed and 0 means no limit on speed.
    return {{name + ", real time", player, kModeRealTime},
            {name + ", x4", player, AcceleratedMode(40)},
            {name + ", maximum speed", player, AcceleratedMode(0)}};
}

void ExpectSameSound(const std::string& got, const std::string& sound, const std::string& context) {
    // Counts the bytes the two strings share from the start. The failure message turns this into
    // frames (4 bytes each) and adds two offsets; an offset prints as -1 when find returns npos.
    std::size_t nSame = 0;
    while (nSame < std::min(got.size(), sound.size()) && got[nSame] == sound[nSame]) ++nSame;
    EXPECT_EQ(got.size(), sound.size()) << context;
    EXPECT_EQ(nSame, std::min(got.size(), sound.size()))
        << "the first difference, in frames: " << nSame / 4 << "; the played sound found at byte "
        << static_cast<long long>(got.find(sound)) << "; the first 64 bytes found in it at byte "
        << static_cast<long long>(sound.find(got.substr(0, 64)));
}

void ExpectExactCapture(CDriverConsumer& consumer, const std::string& sound, const std::vector<CaptureCase>& cases,
                        const std::function<std::string()>& driverErrors) {
    const std::string silentFrame(4, '\0');
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The consumer keeps silent blocks so that the real-time branch below can see the time
        // line; clearing the blocks makes SoundOf hold this case's stream alone.
        consumer.SetKeepSilence(true);
        consumer.Blocks().clear();
        consumer.Request(1, 0, c.dwMode);
        // -2 means the player is still running. The thread stores the player's exit code, or -1 if
        // it could not be run or passed its 30-second limit.
        std::atomic<int> nExit{-2};
        std::thread player([&] {
            int n = -1;
            std::string errorText;
            nExit = platform::RunProcess(c.player, 30000, n, nullptr, nullptr, errorText) ? n : -1;
        });
        // The pump waits 35 seconds, longer than the player's 30-second limit, so a player that
        // hangs is ended by RunProcess before the pump gives up.
        const bool bEnded = consumer.PumpUntil([&] { return nExit != -2; }, 35000);
        // Joining comes before the assertions, because an ASSERT returns from the function and
        // destroying a still-joinable std::thread ends the program.
        player.join();
        ASSERT_TRUE(bEnded);
        ASSERT_EQ(nExit, 0) << "the player failed";
        ASSERT_TRUE(consumer.EndRequest(5000)) << "the stream did not close";
        std::string got = consumer.SoundOf(CBH_OUTPUT);
        if (c.dwMode == kModeRealTime) {
            // In real time silence is the time line: around the sound, and
            // where a player fell behind the clock (a loaded machine) the
            // server's silence stands for its late sound. The played
            // samples must all be there, in order.
            CSilenceGate gate;
            // The gate filters the recording in place, and the length it returns shrinks the
            // string to what it kept.
            gate.Reset(4);
            got.resize(gate.Filter(reinterpret_cast<BYTE*>(got.data()), reinterpret_cast<const BYTE*>(got.data()),
                                   static_cast<DWORD>(got.size())));
            std::size_t nStart = 0;
            while (nStart + 4 <= got.size() && got.compare(nStart, 4, silentFrame) == 0) nStart += 4;
            got.erase(0, nStart);
        }
        if (const char* pszDump = std::getenv("VX_CAPTURE_DUMP")) {
            // When the variable is set, each case's recording goes to a file whose suffix is the
            // case's index in cases, and the expected sound goes to a file ending in .sound.
            std::ofstream(std::string(pszDump) + "." + std::to_string(&c - cases.data()), std::ios::binary) << got;
            std::ofstream(std::string(pszDump) + ".sound", std::ios::binary) << sound;
        }
        ExpectSameSound(got, sound, driverErrors());
        // The stream must report no lost time.
        EXPECT_EQ(consumer.Snapshot().fLostSeconds, 0.0f);
    }
}

}  // namespace vxtest
