#include "tests/driver/ExactCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <thread>

#include "contract/CBH.h"
#include "contract/SharedRecord.h"
#include "platform/process/Process.h"

namespace vxtest {

std::vector<CaptureCase> AtEveryPace(const std::string& name, const std::vector<std::string>& player) {
    return {{name + ", real time", player, kModeRealTime},
            {name + ", x4", player, AcceleratedMode(40)},
            {name + ", maximum speed", player, AcceleratedMode(0)}};
}

void ExpectExactCapture(CDriverConsumer& consumer, const std::string& sound, const std::vector<CaptureCase>& cases,
                        const std::function<std::string()>& driverErrors) {
    const std::string silentFrame(4, '\0');
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        consumer.SetKeepSilence(true);
        consumer.Blocks().clear();
        consumer.Request(1, 0, c.dwMode);
        std::atomic<int> nExit{-2};
        std::thread player([&] {
            int n = -1;
            std::string errorText;
            nExit = platform::RunProcess(c.player, 30000, n, nullptr, nullptr, errorText) ? n : -1;
        });
        const bool bEnded = consumer.PumpUntil([&] { return nExit != -2; }, 35000);
        player.join();
        ASSERT_TRUE(bEnded);
        ASSERT_EQ(nExit, 0) << "the player failed";
        ASSERT_TRUE(consumer.EndRequest(5000)) << "the stream did not close";
        std::string got = consumer.SoundOf(CBH_OUTPUT);
        if (c.dwMode == kModeRealTime) {
            std::size_t nStart = 0, nEnd = got.size();
            while (nStart + 4 <= nEnd && got.compare(nStart, 4, silentFrame) == 0) nStart += 4;
            while (nEnd >= nStart + 4 && got.compare(nEnd - 4, 4, silentFrame) == 0) nEnd -= 4;
            got = got.substr(nStart, nEnd - nStart);
        }
        if (const char* pszDump = std::getenv("VX_CAPTURE_DUMP")) {
            std::ofstream(std::string(pszDump) + "." + std::to_string(&c - cases.data()), std::ios::binary) << got;
            std::ofstream(std::string(pszDump) + ".sound", std::ios::binary) << sound;
        }
        std::size_t nSame = 0;
        while (nSame < std::min(got.size(), sound.size()) && got[nSame] == sound[nSame]) ++nSame;
        EXPECT_EQ(got.size(), sound.size()) << driverErrors();
        EXPECT_EQ(nSame, std::min(got.size(), sound.size()))
            << "the first difference, in frames: " << nSame / 4 << "; the played sound found at byte "
            << static_cast<long long>(got.find(sound)) << "; the first 64 bytes found in it at byte "
            << static_cast<long long>(sound.find(got.substr(0, 64)));
        EXPECT_EQ(consumer.Snapshot().fLostSeconds, 0.0f);
    }
}

}  // namespace vxtest
