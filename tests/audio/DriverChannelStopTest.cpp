// The end of a driver recording: the driver sends the stream's last sound
// when it sees the request freed, the program takes it before it finishes,
// waits for it only so long, and never takes what belongs to the next
// recording.
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "contract/DriverMessages.h"
#include "platform/base/Clock.h"
#include "tests/audio/DriverChannelFixture.h"
#include "tests/platform/Watchdog.h"

namespace vxtest {
namespace {

constexpr DWORD kOutBlock = CBH_OUTPUT | CBH_BLOCK;
constexpr DWORD kInBlock = CBH_INPUT | CBH_BLOCK;

class DriverChannelStopTest : public DriverChannelTest {
protected:
    // Plays the driver after the stop: waits until nobody holds the request,
    // then runs send (which links the stream's end).
    void AfterTheStop(std::function<void()> send) {
        m_driver = std::thread([this, send = std::move(send)] {
            for (;;) {
                m_producer->Lock();
                const bool bFree = IsFree();
                m_producer->Unlock();
                if (bFree) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            send();
        });
    }
    bool IsFree() {
        CSharedRecordView& r = m_producer->Record();
        return r.Field16(offsetof(SharedRecord, wRecOutput)) == 0 && r.Field16(offsetof(SharedRecord, wRecInput)) == 0 &&
               r.Field(offsetof(SharedRecord, dwMode)) == kModeNone;
    }
    void Start(BOOL bInput, BOOL bOutput) {
        ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(bInput, bOutput)));
        m_view->bRecording = true;
    }
    void Stop() {
        m_view->Channel().StopDriverRecording();
        if (m_driver.joinable()) m_driver.join();
        m_view->bRecording = false;
    }
    // The events of one kind that the sink got, as type and block number.
    std::vector<std::pair<DWORD, DWORD>> Stored(DWORD dwKind) const {
        std::vector<std::pair<DWORD, DWORD>> events;
        for (const StoredEvent& e : m_sink.events)
            if ((e.cbh.E & CBH_KIND_MASK) == dwKind) events.emplace_back(e.cbh.E & CBH_TYPE_MASK, e.cbh.B);
        return events;
    }

    Watchdog m_watchdog;
    std::thread m_driver;
};

// Both kinds end with a shorter last block after the stop; it is stored
// like the others, marked paused when the recording was paused. The driver
// saw the stop late: what ends each stream is cut at the stop.
TEST_F(DriverChannelStopTest, LastBlocksAfterTheStopAreStoredAndCutAtTheStop) {
    for (const bool bPaused : {false, true}) {
        SCOPED_TRACE(bPaused ? "paused" : "running");
        m_sink.events.clear();
        m_view->dwBegan.clear();
        m_producer->SetTick(1000);
        Start(TRUE, TRUE);
        m_producer->Append(CBH_OUTPUT | CBH_STREAM_OPEN, 0, {}, 1);
        m_producer->Append(CBH_INPUT | CBH_STREAM_OPEN, 0, {}, 2);
        m_producer->Append(kOutBlock, 1, CTestProducer::Sound(400, 1), 1);
        m_producer->Append(kInBlock, 1, CTestProducer::Sound(400, 2), 2);
        NotifyNewBlocks();
        ASSERT_TRUE(PumpUntil([&] { return m_sink.events.size() == 4; }));
        // The producer's times lie long before the request: the recording
        // began when it was asked for, as far as the owner is told.
        EXPECT_EQ(m_view->dwBegan, std::vector<DWORD>{m_view->Channel().RequestTick()});
        m_view->bPaused = bPaused;
        AfterTheStop([this] {
            m_producer->SetTick(GetTickCount() + 10000);
            m_producer->Append(kOutBlock, 2, CTestProducer::Sound(120, 3), 1, 1, 2);
            m_producer->Append(kInBlock, 2, CTestProducer::Sound(120, 4), 2, 2, 0);
            m_producer->Append(kOutBlock, 0, {}, 1, 2, 0);
            m_producer->Append(CBH_OUTPUT | CBH_STREAM_CLOSE, 0, {}, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_producer->Append(CBH_INPUT | CBH_STREAM_CLOSE, 0, {}, 2);
        });
        Stop();
        const DWORD dwAfterStop = GetTickCount();
        m_view->bPaused = false;
        using Events = std::vector<std::pair<DWORD, DWORD>>;
        EXPECT_EQ(Stored(CBH_OUTPUT), (Events{{CBH_STREAM_OPEN, 0}, {CBH_BLOCK, 1}, {CBH_BLOCK, 2}, {CBH_BLOCK, 0},
                                              {CBH_STREAM_CLOSE, 0}}));
        EXPECT_EQ(Stored(CBH_INPUT), (Events{{CBH_STREAM_OPEN, 0}, {CBH_BLOCK, 1}, {CBH_BLOCK, 2}, {CBH_STREAM_CLOSE, 0}}));
        for (std::size_t i = 4; i < m_sink.events.size(); ++i) {
            EXPECT_EQ((m_sink.events[i].cbh.E & CBH_PAUSED) != 0, bPaused) << i;
        }
        EXPECT_EQ(m_sink.events[4].data, CTestProducer::Sound(120, 3));
        // The output's closing and the input's last block end the sound:
        // limited, at the stop; the output's last block only begins a piece.
        for (std::size_t i = 4; i < m_sink.events.size(); ++i) {
            const CBH& cbh = m_sink.events[i].cbh;
            const bool bEnds = cbh.BE != 0 && cbh.BS == 0;
            EXPECT_EQ((cbh.E & CBH_LIMITED) != 0, bEnds) << i;
            if (bEnds) {
                EXPECT_LE(static_cast<LONG>(cbh.T - dwAfterStop), 0) << i;
            }
        }
        EXPECT_EQ(Snapshot().nBlocks, 0u);
        EXPECT_TRUE(BoxTexts().empty());
    }
}

// A driver that sends nothing at the stop still lets the recording stop,
// with what it sent before; so does one that never opened a stream.
TEST_F(DriverChannelStopTest, ADriverThatSendsNoEndStillStops) {
    Start(FALSE, TRUE);
    m_producer->Append(CBH_OUTPUT | CBH_STREAM_OPEN, 0, {}, 1);
    m_producer->Append(kOutBlock, 1, CTestProducer::Sound(400, 1), 1);
    NotifyNewBlocks();
    ASSERT_TRUE(PumpUntil([&] { return m_sink.events.size() == 2; }));
    Stop();
    EXPECT_EQ(m_sink.events.size(), 2u);
    EXPECT_FALSE(m_view->Channel().IsDriverRecording());

    Start(FALSE, TRUE);
    Stop();
    EXPECT_EQ(m_sink.events.size(), 2u);
    EXPECT_TRUE(BoxTexts().empty());
}

// A drain that goes on delivering after the stop (an accelerated stream's
// pipe read on, waiting for room) is taken for as long as its blocks keep
// coming, beyond the wait for a single one: the stream arrives whole, with
// its closing.
TEST_F(DriverChannelStopTest, ADrainThatKeepsDeliveringIsTakenToItsEnd) {
    Start(FALSE, TRUE);
    m_producer->Append(CBH_OUTPUT | CBH_STREAM_OPEN, 0, {}, 1);
    m_producer->Append(kOutBlock, 1, CTestProducer::Sound(400, 1), 1);
    NotifyNewBlocks();
    ASSERT_TRUE(PumpUntil([&] { return m_sink.events.size() == 2; }));
    // Eight more blocks, one every 250 ms: 2 s in all, twice the wait for
    // the next one.
    constexpr DWORD kDrained = 8;
    AfterTheStop([this] {
        for (DWORD b = 2; b < 2 + kDrained; ++b) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            m_producer->Append(kOutBlock, b, CTestProducer::Sound(400, static_cast<BYTE>(b)), 1);
        }
        m_producer->Append(CBH_OUTPUT | CBH_STREAM_CLOSE, 0, {}, 1);
    });
    Stop();
    const auto stored = Stored(CBH_OUTPUT);
    ASSERT_EQ(stored.size(), 2 + kDrained + 1);
    for (DWORD b = 1; b < 2 + kDrained; ++b) EXPECT_EQ(stored[b], std::make_pair(CBH_BLOCK, b));
    EXPECT_EQ(stored.back().first, CBH_STREAM_CLOSE);
    EXPECT_TRUE(BoxTexts().empty());
}

// Once another recording claims the request, the stopped one takes nothing
// more: the new holder's blocks stay linked for it, and what the stopped
// recording left in the list is not stored by the new one.
TEST_F(DriverChannelStopTest, NothingCrossesToTheNextRecording) {
    Start(FALSE, TRUE);
    m_producer->Append(CBH_OUTPUT | CBH_STREAM_OPEN, 0, {}, 1);
    m_producer->Append(kOutBlock, 1, CTestProducer::Sound(400, 1), 1);
    NotifyNewBlocks();
    ASSERT_TRUE(PumpUntil([&] { return m_sink.events.size() == 2; }));
    std::atomic<DWORD> oNext{0};
    AfterTheStop([&] {
        // Another instance claims the request; its driver opens its stream.
        m_producer->Lock();
        m_producer->Record().SetField16(offsetof(SharedRecord, wRecOutput), 1);
        m_producer->Record().SetField(offsetof(SharedRecord, dwMode), kModeRealTime);
        m_producer->Unlock();
        oNext = m_producer->Append(CBH_OUTPUT | CBH_STREAM_OPEN, 0, {}, 2);
    });
    Stop();
    EXPECT_EQ(m_sink.events.size(), 2u);
    const SharedRecord record = Snapshot();
    EXPECT_EQ(record.nBlocks, 1u);
    EXPECT_EQ(record.oFirst, oNext.load());

    // The other instance stops; the old stream's end comes late, into a list
    // that nobody holds. The next recording starts without it.
    m_producer->Lock();
    m_producer->Record().SetField16(offsetof(SharedRecord, wRecOutput), 0);
    m_producer->Record().SetField(offsetof(SharedRecord, dwMode), kModeNone);
    m_producer->Unlock();
    m_producer->Append(kOutBlock, 2, CTestProducer::Sound(120, 3), 1);
    m_producer->Append(CBH_OUTPUT | CBH_STREAM_CLOSE, 0, {}, 1);
    Start(FALSE, TRUE);
    m_producer->Append(CBH_OUTPUT | CBH_STREAM_OPEN, 0, {}, 3);
    NotifyNewBlocks();
    ASSERT_TRUE(PumpUntil([&] { return m_sink.events.size() == 3; }));
    EXPECT_EQ(m_sink.events[2].cbh.S, 3);
    EXPECT_EQ(Snapshot().nBlocks, 0u);
    Stop();
    EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
}  // namespace vxtest
