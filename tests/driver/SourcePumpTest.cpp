// A source thread that stands still during a recording, in the driver's own
// process: the work window's watch ends its stream with a closing that says
// it stalled, and the thread, once it runs again, delivers nothing more of
// that stream and opens no other for the same request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "contract/CBH.h"
#include "contract/SharedRecord.h"
#include "driver/SharedChannel.h"
#include "driver/SoundSource.h"
#include "driver/SourcePump.h"
#include "tests/driver/DriverConsumer.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

using Clock = std::chrono::steady_clock;

// A tone whose reads hang while the test says so, as a thread caught in a
// read that never returns would.
class CHangingSource final : public ISoundSource {
public:
    const WAVEFORMATEX& Format() const override { return m_tone.Format(); }
    bool IsLive() const override { return false; }
    void Restart() override { m_tone.Restart(); }
    long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) override {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return !m_bHang || m_bInterrupted; });
        if (m_bInterrupted) return -1;
        return m_tone.Fill(pBuf, nCount, nTimeoutMs);
    }
    void Interrupt() override {
        std::lock_guard lock(m_mutex);
        m_bInterrupted = true;
        m_cv.notify_all();
    }
    void Hang(bool bHang) {
        std::lock_guard lock(m_mutex);
        m_bHang = bHang;
        m_cv.notify_all();
    }

private:
    CToneSource m_tone{440};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bHang = false;
    bool m_bInterrupted = false;
};

std::size_t CountOf(CDriverConsumer& consumer, DWORD dwType) {
    const auto& blocks = consumer.Blocks();
    return static_cast<std::size_t>(std::count_if(
        blocks.begin(), blocks.end(), [&](const TakenBlock& b) { return (b.head.E & CBH_TYPE_MASK) == dwType; }));
}

TEST(SourcePumpTest, AThreadThatStandsStillHasItsStreamEndedAsStalled) {
    Watchdog watchdog(std::chrono::seconds(30));
    TempDir dir;
    CSharedChannel channel;
    std::string errorText;
    ASSERT_TRUE(channel.Open(errorText)) << errorText;
    CDriverConsumer consumer;
    ASSERT_TRUE(consumer.IsOpen());
    CWakeup wakeup;
    std::atomic<LONG> nextStream{0};
    auto pOwned = std::make_unique<CHangingSource>();
    CHangingSource* pSource = pOwned.get();
    CSourcePump pump(channel, wakeup, std::move(pOwned), CBH_OUTPUT, nextStream);
    pump.Start();

    consumer.Request(1, 0, kModeRealTime);
    // Nobody answers code 5 here: the idle thread reads the request itself.
    ASSERT_TRUE(consumer.PumpUntil([&] { return consumer.SecondsOf(CBH_OUTPUT) >= 0.3; }, 5000));
    // A running thread is never judged stalled.
    EXPECT_FALSE(pump.CheckCycling());
    pSource->Hang(true);
    const auto hung = Clock::now();
    bool bEnded = false;
    consumer.PumpUntil(
        [&] {
            bEnded = bEnded || pump.CheckCycling();
            return bEnded && CountOf(consumer, CBH_STREAM_CLOSE) > 0;
        },
        3000);
    const double dSeconds = std::chrono::duration<double>(Clock::now() - hung).count();
    ASSERT_TRUE(bEnded);
    // Twice the block time past the longest wait it announced (a read, one
    // hold of the lock): well within a second.
    EXPECT_LT(dSeconds, 1.0);
    const std::size_t nBefore = consumer.Blocks().size();
    pSource->Hang(false);
    consumer.PumpUntil([] { return false; }, 400);
    const std::size_t nAfter = consumer.Blocks().size();
    consumer.StopRequest();
    pump.Stop();
    channel.Close();

    ASSERT_GE(nBefore, 1u);
    const CBH& last = consumer.Blocks()[nBefore - 1].head;
    EXPECT_EQ(last.E & CBH_TYPE_MASK, CBH_STREAM_CLOSE);
    EXPECT_NE(last.E & CBH_STALLED, 0u);
    EXPECT_EQ(nAfter, nBefore) << "the thread delivered more after its stream was ended";
    EXPECT_EQ(CountOf(consumer, CBH_STREAM_OPEN), 1u);
}

}  // namespace
}  // namespace vxtest
