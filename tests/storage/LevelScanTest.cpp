// The scan of an opened file on its own thread: the levels along the file,
// and a file that goes away or is no WAVE file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <thread>

#include "storage/LevelScan.h"
#include "tests/storage/WaveBytes.h"
#include "tests/support/TempDir.h"

using namespace vxtest;

namespace {

// Seconds of 8 kHz mono 16-bit sound, a square wave of the given swing
// (peak to peak) per second.
std::string Squares(std::initializer_list<int> swings) {
    std::string sound;
    for (int nSwing : swings) {
        for (int i = 0; i < 8000; ++i) {
            const std::int16_t s = static_cast<std::int16_t>(i % 2 == 0 ? nSwing / 2 : -(nSwing / 2));
            char bytes[2];
            std::memcpy(bytes, &s, 2);
            sound.append(bytes, 2);
        }
    }
    return sound;
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool WaitDone(const CLevelScan& scan) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!scan.IsDone()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(LevelScan, LevelsFollowTheSoundAlongTheFile) {
    TempDir dir;
    const std::string path = dir.File("three.wav");
    Write(path, SimpleWave(MakePcmFormat(8000, 16, 1), Squares({20000, 0, 4000})));
    CLevelScan scan;
    scan.Start(path, "three");
    ASSERT_TRUE(WaitDone(scan));
    const CLevelSummary::Copy copy = scan.Summary().Read(0, 0);
    ASSERT_EQ(copy.levels.size(), 300u);
    EXPECT_DOUBLE_EQ(copy.dEndSeconds, 3.0);
    for (std::size_t i : {0u, 99u}) EXPECT_EQ(copy.levels[i], 20000) << i;
    for (std::size_t i : {100u, 199u}) EXPECT_EQ(copy.levels[i], 0) << i;
    for (std::size_t i : {200u, 299u}) EXPECT_EQ(copy.levels[i], 4000) << i;

    // The same key again does not scan again; Stop empties the summary.
    scan.Start(path, "three");
    EXPECT_EQ(scan.Summary().Read(0, 0).levels.size(), 300u);
    scan.Stop();
    EXPECT_TRUE(scan.Summary().Read(0, 0).levels.empty());
    EXPECT_EQ(scan.Key(), "");
}

TEST(LevelScan, UnreadableFilesGiveNoLevelsAndEndTheScan) {
    TempDir dir;
    const std::string notWave = dir.File("text.wav");
    Write(notWave, "this is not a WAVE file at all, only some words");
    for (const std::string& path : {notWave, dir.File("missing.wav"), dir.Path()}) {
        CLevelScan scan;
        scan.Start(path, path);
        ASSERT_TRUE(WaitDone(scan)) << path;
        EXPECT_TRUE(scan.Summary().Read(0, 0).levels.empty()) << path;
    }
}

TEST(LevelScan, StoppingALongScanEndsItEarly) {
    TempDir dir;
    const std::string path = dir.File("long.wav");
    Write(path, SimpleWave(MakePcmFormat(8000, 16, 1), Squares({100, 200, 300, 400, 500, 600, 700, 800})));
    CLevelScan scan;
    scan.Start(path, "long");
    scan.Stop();  // joins at once; never hangs or crashes whatever was read
    scan.Start(path, "long again");
    ASSERT_TRUE(WaitDone(scan));
    EXPECT_EQ(scan.Summary().Read(0, 0).levels.size(), 800u);
}
