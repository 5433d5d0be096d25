// The platform pieces the driver stands on: programs run by argument vector
// with a time limit, and pipe reads that time out or are interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process/Process.h"
#include "platform/files/Pipe.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

TEST(RunProcessTest, ExitCodesOutputsTimeLimitsAndMissingPrograms) {
    Watchdog watchdog;
    int nExit = -1;
    std::string out, err, errorText;
    // Exit code 3 still returns true: the return value reports that the program ran, and its exit
    // code comes back separately.
    ASSERT_TRUE(platform::RunProcess({"sh", "-c", "echo out; echo err >&2; exit 3"}, 5000, nExit, &out, &err, errorText));
    EXPECT_EQ(nExit, 3);
    EXPECT_EQ(out, "out\n");
    EXPECT_EQ(err, "err\n");

    const auto start = std::chrono::steady_clock::now();
    // A 200 ms limit against a 30-second sleep. Returning false in under 10 seconds shows that the
    // child was ended rather than waited for.
    EXPECT_FALSE(platform::RunProcess({"sleep", "30"}, 200, nExit, nullptr, nullptr, errorText));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the child was not killed";
    EXPECT_NE(errorText.find("did not finish"), std::string::npos);

    // A program that cannot be found fails, and its name appears in the error text.
    EXPECT_FALSE(platform::RunProcess({"vx-no-such-program"}, 5000, nExit, nullptr, nullptr, errorText));
    EXPECT_NE(errorText.find("vx-no-such-program"), std::string::npos);
}

TEST(PipeReaderTest, TimesOutReadsWhatCameAndStopsWhenInterrupted) {
    Watchdog watchdog;
    TempDir dir;
    const std::string path = dir.File("sound.fifo");
    std::string errorText;
    ASSERT_TRUE(platform::CreateFifo(path, errorText)) << errorText;
    // Creating the pipe again on the same path succeeds, but a plain file already at a path is
    // refused.
    ASSERT_TRUE(platform::CreateFifo(path, errorText)) << "an existing pipe is kept";
    WriteFileBytes(dir.File("plain"), "x");
    EXPECT_FALSE(platform::CreateFifo(dir.File("plain"), errorText));

    platform::CPipeReader reader;
    ASSERT_TRUE(reader.OpenFifo(path, errorText)) << errorText;
    char buf[16];
    // Nothing has been written yet, so a 20 ms wait ends with kTimeout rather than a count.
    EXPECT_EQ(reader.Read(buf, sizeof buf, 20), platform::CPipeReader::kTimeout);

    // Opening a FIFO for writing with O_NONBLOCK succeeds only because the reader already holds
    // its read end open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abcd", 4), 4);
    // The read returns the 4 bytes available, not the 16 the buffer could hold.
    EXPECT_EQ(reader.Read(buf, sizeof buf, 1000), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    ::close(fd);

    // After 50 ms Interrupt is called from another thread; it must end a read that would otherwise
    // wait 10 seconds.
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.Interrupt();
    });
    EXPECT_EQ(reader.Read(buf, sizeof buf, 10000), platform::CPipeReader::kInterrupted);
    interrupter.join();
}

}  // namespace
}  // namespace vxtest
