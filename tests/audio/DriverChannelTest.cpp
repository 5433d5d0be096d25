/*
 * Tests run CDriverChannel against a fixture producer that links blocks into the shared record's
 * list. They check three things: what reaches the recording sink, what is left in the shared
 * record, and which message boxes appear. A test usually starts a recording with Params and sets
 * m_view->bRecording before appending blocks. It then calls TakeDriverBlocks directly, or posts a
 * notice and pumps the loop until a condition holds. Direct writes to shared fields sit between
 * m_producer->Lock and Unlock, and the record is read back through Snapshot.
 */
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "contract/DriverMessages.h"
#include "platform/loop/Window.h"
#include "shell/StringTable.h"
#include "tests/audio/DriverChannelFixture.h"
#include "tests/platform/Watchdog.h"

namespace vxtest {
namespace {

constexpr DWORD kOutBlock = CBH_OUTPUT | CBH_BLOCK;
constexpr DWORD kInBlock = CBH_INPUT | CBH_BLOCK;

// One notice carrying an open, five blocks and a close must reach the sink as seven events in list
// order. It must empty the list back to kListHead and yield one acknowledgement at the driver,
// with one ack timer and one refresh.
TEST_F(DriverChannelTest, BlocksArriveInListOrderAndAreAcknowledged) {
    Watchdog watchdog;
    CDriverChannel& channel = m_view->Channel();
    ASSERT_TRUE(channel.StartDriverRecording(Params(TRUE, TRUE)));
    m_view->bRecording = true;
    m_producer->Append(CBH_OUTPUT | CBH_STREAM_OPEN, 0, {});
    for (DWORD b = 1; b <= 5; ++b) m_producer->Append(kOutBlock, b, CTestProducer::Sound(400, static_cast<BYTE>(b)));
    m_producer->Append(CBH_OUTPUT | CBH_STREAM_CLOSE, 0, {});
    NotifyNewBlocks();
    ASSERT_TRUE(PumpUntil([&] { return m_nAcksAtDriver == 1; }));

    ASSERT_EQ(m_sink.events.size(), 7u);
    EXPECT_EQ(m_sink.events[0].cbh.E, CBH_OUTPUT | CBH_STREAM_OPEN);
    for (DWORD b = 1; b <= 5; ++b) {
        EXPECT_EQ(m_sink.events[b].cbh.B, b);
        EXPECT_EQ(m_sink.events[b].data, CTestProducer::Sound(400, static_cast<BYTE>(b)));
    }
    EXPECT_EQ(m_sink.events[6].cbh.E, CBH_OUTPUT | CBH_STREAM_CLOSE);
    const SharedRecord record = Snapshot();
    EXPECT_EQ(record.oFirst, kListHead);
    EXPECT_EQ(record.oLast, kListHead);
    EXPECT_EQ(record.nBlocks, 0u);
    EXPECT_EQ(m_view->nAckTimers, 1);
    EXPECT_EQ(m_view->nRefreshes, 1);
    EXPECT_TRUE(BoxTexts().empty());
}

// Where Acknowledge sends kCodeBlocksTaken depends on the driver id given to Attach and on the
// hAckWnd field the driver set. hAckWnd counts into the same counter as the driver's window.
TEST_F(DriverChannelTest, AcknowledgementGoesWhereTheDriversReplySays) {
    Watchdog watchdog;
    const HWND hAckWnd = CreateWindow("ack", [this](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
        if (uMsg == m_objects.RegisteredMessage() && wParam == kCodeBlocksTaken) ++m_nAcksAtDriver;
        return 0;
    });
    const struct {
        DWORD dwReply;
        HWND hAck;
        int nAcks;
    } rows[] = {{kDriverIdFirst, 0, 1}, {kDriverIdSecond, hAckWnd, 1}, {kDriverIdSecond, 0, 0}, {0, hAckWnd, 1}};
    for (const auto& row : rows) {
        Attach(row.dwReply);
        m_producer->Lock();
        m_producer->Record().SetField(offsetof(SharedRecord, hAckWnd), row.hAck);
        m_producer->Unlock();
        m_nAcksAtDriver = 0;
        m_view->Channel().Acknowledge();
        PumpAll();
        EXPECT_EQ(m_nAcksAtDriver, row.nAcks) << std::hex << row.dwReply << " " << row.hAck;
    }
    DestroyWindow(hAckWnd);
}

// Params' first flag sets wRecInput and the second sets wRecOutput. A third argument moves dwMode
// from 1 to 2 and clears wRecInput. A numeric speed adds ten times its value in the high 16 bits,
// e.g. "1.5" gives (15 << 16) | 2 = 0x000F0002.
TEST_F(DriverChannelTest, RequestFieldsFollowTheSourceParameters) {
    const struct {
        RcdSrcParams params;
        WORD wOutput;
        WORD wInput;
        DWORD dwMode;
    } rows[] = {
        {Params(TRUE, TRUE), 1, 1, 1},
        {Params(TRUE, FALSE), 0, 1, 1},
        {Params(FALSE, TRUE), 1, 0, 1},
        // Captured sound is never asked for faster than real time.
        {Params(TRUE, TRUE, ""), 1, 0, 2},
        {Params(FALSE, TRUE, ""), 1, 0, 2},
        {Params(TRUE, TRUE, "0.3"), 1, 0, (3u << 16) | 2},
        {Params(FALSE, TRUE, "0.5"), 1, 0, (5u << 16) | 2},
        {Params(FALSE, TRUE, "0.7"), 1, 0, (7u << 16) | 2},
        {Params(FALSE, TRUE, "1"), 1, 0, (10u << 16) | 2},
        {Params(FALSE, TRUE, "1.5"), 1, 0, (15u << 16) | 2},
        {Params(FALSE, TRUE, "2"), 1, 0, (20u << 16) | 2},
        {Params(FALSE, TRUE, "3"), 1, 0, (30u << 16) | 2},
        {Params(TRUE, TRUE, "4"), 1, 0, (40u << 16) | 2},
    };
    for (const auto& row : rows) {
        CDriverChannel& channel = m_view->Channel();
        ASSERT_TRUE(channel.StartDriverRecording(row.params)) << row.params.szSpeed;
        SharedRecord record = Snapshot();
        EXPECT_EQ(record.wRecOutput, row.wOutput) << row.params.szSpeed;
        EXPECT_EQ(record.wRecInput, row.wInput) << row.params.szSpeed;
        EXPECT_EQ(record.dwMode, row.dwMode) << row.params.szSpeed;
        EXPECT_EQ(record.hNotifyWnd, m_view->Window());
        channel.StopDriverRecording();
        record = Snapshot();
        // Stop must zero all four request fields, so their OR must be 0.
        EXPECT_EQ(record.wRecOutput | record.wRecInput | record.hNotifyWnd | record.dwMode, 0u);
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// Start zeroes both lost-sound counters while Stop leaves them, so a count of 3 written during the
// recording is still read after the stop.
TEST_F(DriverChannelTest, StartResetsTheLostSoundCountersAndTheyStayAfterTheStop) {
    m_producer->Lock();
    m_producer->Record().SetField(offsetof(SharedRecord, nLostMessages), 7);
    m_producer->Record().SetField(offsetof(SharedRecord, fLostSeconds), 0x40000000);  // 2.0f
    m_producer->Unlock();
    LONG nMessages = 0;
    float fSeconds = 0;
    m_view->Channel().GetLostSound(&nMessages, &fSeconds);
    EXPECT_EQ(nMessages, 7);
    EXPECT_EQ(fSeconds, 2.0f);
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(TRUE, TRUE)));
    m_view->Channel().GetLostSound(&nMessages, &fSeconds);
    EXPECT_EQ(nMessages, 0);
    EXPECT_EQ(fSeconds, 0.0f);
    m_producer->Lock();
    m_producer->Record().SetField(offsetof(SharedRecord, nLostMessages), 3);
    m_producer->Unlock();
    m_view->Channel().StopDriverRecording();
    m_view->Channel().GetLostSound(&nMessages, &fSeconds);
    EXPECT_EQ(nMessages, 3);
}

// Non-positive counts and times give empty text. A minute or more is shown as m:ss.s, e.g. 125.3 =
// 2 × 60 + 5.3 gives "2:05.3".
TEST(DriverChannelTexts, LostSoundTexts) {
    EXPECT_EQ(CDriverChannel::LostMessagesText(0), "");
    EXPECT_EQ(CDriverChannel::LostMessagesText(-4), "");
    EXPECT_EQ(CDriverChannel::LostMessagesText(1), "1 messages lost");
    EXPECT_EQ(CDriverChannel::LostMessagesText(123456), "123456 messages lost");
    EXPECT_EQ(CDriverChannel::LostSecondsText(0.0f), "");
    EXPECT_EQ(CDriverChannel::LostSecondsText(-1.0f), "");
    EXPECT_EQ(CDriverChannel::LostSecondsText(0.3f), "0.3 sec. lost");
    EXPECT_EQ(CDriverChannel::LostSecondsText(125.3f), "2:05.3 sec. lost");
    // Whatever the other process wrote, the text stays a time.
    EXPECT_EQ(CDriverChannel::LostSecondsText(__builtin_inff()), "277777:46:40.0 sec. lost");
    EXPECT_EQ(CDriverChannel::LostSecondsText(__builtin_nanf("")), "");
}

// Each row asks for nothing: either both flags are FALSE, or only input is asked for along with a
// third argument, which drops input. The refusal shows one "records nothing" box and leaves the
// request fields at zero.
TEST_F(DriverChannelTest, ARequestForNothingIsRefusedAndLeavesTheRequestFree) {
    const RcdSrcParams rows[] = {Params(FALSE, FALSE), Params(TRUE, FALSE, "4"), Params(TRUE, FALSE, ""),
                                 Params(FALSE, FALSE, "")};
    for (const auto& params : rows) {
        m_boxes.Host().Clear();
        EXPECT_FALSE(m_view->Channel().StartDriverRecording(params));
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_NE(BoxTexts()[0].find("records nothing"), std::string::npos) << BoxTexts()[0];
        const SharedRecord record = Snapshot();
        EXPECT_EQ(record.wRecOutput | record.wRecInput | record.hNotifyWnd | record.dwMode, 0u);
        EXPECT_FALSE(m_view->Channel().IsDriverRecording());
    }
}

// A request held by a live window is busy whatever its flags, even with both flags 0 and a nonzero
// dwMode. Start then shows only IDS_WAVEIN_BUSY and leaves every byte of the record as it was,
// lost counters included.
TEST_F(DriverChannelTest, AnotherHoldersRequestIsBusyAndStaysUntouched) {
    // A live holder: a window of this process stands for the other instance.
    const HWND hOther = CreateWindow("other instance", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    const struct {
        WORD wOutput;
        WORD wInput;
        DWORD dwMode;
    } rows[] = {{1, 1, 1}, {1, 0, 2}, {0, 1, 1}, {0, 0, 1}, {0, 0, (40u << 16) | 2}};
    for (const auto& row : rows) {
        m_producer->Lock();
        CSharedRecordView& shared = m_producer->Record();
        shared.SetField16(offsetof(SharedRecord, wRecOutput), row.wOutput);
        shared.SetField16(offsetof(SharedRecord, wRecInput), row.wInput);
        shared.SetField(offsetof(SharedRecord, hNotifyWnd), hOther);
        shared.SetField(offsetof(SharedRecord, dwMode), row.dwMode);
        shared.SetField(offsetof(SharedRecord, nLostMessages), 5);
        m_producer->Unlock();
        const SharedRecord before = Snapshot();
        m_boxes.Host().Clear();
        EXPECT_FALSE(m_view->Channel().StartDriverRecording(Params(TRUE, TRUE)));
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{LoadString(IDS_WAVEIN_BUSY)});
        const SharedRecord after = Snapshot();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << row.dwMode;
        EXPECT_FALSE(m_view->Channel().IsDriverRecording());
    }
    DestroyWindow(hOther);
}

// Blocks linked after Start but never taken are unlinked by Stop itself. None reach the sink, the
// list and dwMode are cleared, and no ack timer starts even after the loop runs.
TEST_F(DriverChannelTest, BlocksLeftAfterTheStopAreUnlinkedWithoutReachingTheSink) {
    Watchdog watchdog;
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(TRUE, TRUE)));
    m_view->bRecording = true;
    for (DWORD b = 1; b <= 4; ++b) m_producer->Append(kOutBlock, b, CTestProducer::Sound(64, 0));
    m_view->bRecording = false;
    m_view->Channel().StopDriverRecording();
    EXPECT_TRUE(m_sink.events.empty());
    const SharedRecord record = Snapshot();
    EXPECT_EQ(record.oFirst, kListHead);
    EXPECT_EQ(record.nBlocks, 0u);
    EXPECT_EQ(record.dwMode, 0u);
    EXPECT_FALSE(m_view->Channel().IsDriverRecording());
    PumpAll();
    EXPECT_EQ(m_view->nAckTimers, 0);
}

// Params(TRUE, FALSE) wants input only. An output block, a kind-0 block and the 0x300 kind are
// each unlinked without reaching the sink. The two input blocks arrive in order and the list ends
// empty.
TEST_F(DriverChannelTest, UnwantedKindsAreUnlinkedAndNotStored) {
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(TRUE, FALSE)));
    m_view->bRecording = true;
    m_producer->Append(kOutBlock, 1, CTestProducer::Sound(64, 1));  // played sound: not wanted
    m_producer->Append(kInBlock, 1, CTestProducer::Sound(64, 2));
    m_producer->Append(CBH_BLOCK, 0, {});                        // kind 0: never stored here
    m_producer->Append(0x300 | CBH_BLOCK, 2, CTestProducer::Sound(64, 3));  // no such kind
    m_producer->Append(kInBlock, 2, CTestProducer::Sound(64, 4));
    m_view->Channel().TakeDriverBlocks();
    ASSERT_EQ(m_sink.events.size(), 2u);
    EXPECT_EQ(m_sink.events[0].data, CTestProducer::Sound(64, 2));
    EXPECT_EQ(m_sink.events[1].data, CTestProducer::Sound(64, 4));
    EXPECT_EQ(Snapshot().nBlocks, 0u);
    EXPECT_TRUE(BoxTexts().empty());
}

// A fresh record with oFirst and oLast both 0 must read as an empty list: NextDriverBlock returns
// kListHead. A take that finds nothing starts no ack timer and no refresh.
TEST_F(DriverChannelTest, AnEmptyListWithZeroHeadFieldsHasNoBlocks) {
    const SharedRecord record = Snapshot();
    ASSERT_EQ(record.oFirst, 0u);
    ASSERT_EQ(record.oLast, 0u);
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(TRUE, TRUE)));
    m_view->bRecording = true;
    m_producer->Lock();
    EXPECT_EQ(m_view->Channel().NextDriverBlock(), kListHead);
    m_producer->Unlock();
    m_view->Channel().TakeDriverBlocks();
    PumpAll();
    EXPECT_TRUE(m_sink.events.empty());
    EXPECT_EQ(m_view->nAckTimers, 0);
    EXPECT_EQ(m_view->nRefreshes, 0);
    // The first block links into the unused head like into an empty one.
    m_producer->Append(kOutBlock, 1, CTestProducer::Sound(64, 1));
    m_view->Channel().TakeDriverBlocks();
    EXPECT_EQ(m_sink.events.size(), 1u);
    EXPECT_EQ(Snapshot().oFirst, kListHead);
}

// While the view is paused, CBH_PAUSED is ORed into E twice: in the event given to the sink and in
// the block header left in shared memory at offset o.
TEST_F(DriverChannelTest, PausedBlocksCarryThePausedFlag) {
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(TRUE, TRUE)));
    m_view->bRecording = true;
    m_view->bPaused = true;
    const DWORD o = m_producer->Append(kOutBlock, 1, CTestProducer::Sound(64, 1));
    m_view->Channel().TakeDriverBlocks();
    ASSERT_EQ(m_sink.events.size(), 1u);
    EXPECT_EQ(m_sink.events[0].cbh.E, kOutBlock | CBH_PAUSED);
    EXPECT_EQ(m_producer->Record().Field(o + offsetof(CBH, E)), kOutBlock | CBH_PAUSED);
}

// A stream that the driver opened as steady and that brings nothing for
// twice its block time (here 0.1 s blocks) ends the recording with the
// cause, keeping what came; so does a closing that says the driver's source
// stalled. A stream not marked steady (a sink nobody plays into) may stay
// quiet, and a steady one whose blocks keep coming runs on.
TEST_F(DriverChannelTest, ASteadyStreamThatBringsNothingEndsTheRecording) {
    Watchdog watchdog;
    struct Case {
        const char* pszName;
        DWORD dwOpenFlags;
        int nBlockEveryMs;  // 0: none after the first
        bool bStalledClose;
        const char* pszText;  // nullptr: the recording runs on
    };
    const Case cases[] = {
        {"steady, silent", CBH_STEADY, 0, false, "no sound block came from the driver in twice the block time"},
        {"steady, closed as stalled", CBH_STEADY, 0, true, "the driver's sound source stalled"},
        {"not steady, silent", 0, 0, false, nullptr},
        {"steady, blocks every 50 ms", CBH_STEADY, 50, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_sink.events.clear();
        m_boxes.Host().Clear();
        m_view->nEnded = 0;
        ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(FALSE, TRUE)));
        m_view->bRecording = true;
        // The case's place in the array gives its stream number, 1 for the first case up to 4 for
        // the last.
        const LONG nStream = static_cast<LONG>(&c - cases) + 1;
        m_producer->Append(CBH_OUTPUT | CBH_STREAM_OPEN | c.dwOpenFlags, 0, {}, nStream);
        m_producer->Append(kOutBlock, 1, CTestProducer::Sound(8824, 1), nStream, 0, 1);
        if (c.bStalledClose) m_producer->Append(CBH_OUTPUT | CBH_STREAM_CLOSE | CBH_STALLED, 0, {}, nStream);
        m_view->Channel().TakeDriverBlocks();
        // Three block times, the watch looking every 50 ms.
        DWORD nBlock = 2;
        // Six 50 ms turns make 300 ms, three 0.1 s block times. The watch must end a silent steady
        // stream within them, and the loop stops at the first end, so nEnded stays at most 1.
        for (int ms = 0; ms < 300 && m_view->nEnded == 0; ms += 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (c.nBlockEveryMs != 0) {
                m_producer->Append(kOutBlock, nBlock, CTestProducer::Sound(8824, 2), nStream, nBlock - 1, nBlock);
                ++nBlock;
            }
            m_view->Channel().WatchDriver();
        }
        if (c.pszText == nullptr) {
            EXPECT_EQ(m_view->nEnded, 0);
            EXPECT_TRUE(m_view->Channel().IsDriverRecording());
            EXPECT_TRUE(BoxTexts().empty());
            m_view->Channel().StopDriverRecording();
        } else {
            EXPECT_EQ(m_view->nEnded, 1);
            EXPECT_FALSE(m_view->Channel().IsDriverRecording());
            const std::vector<std::string> texts = BoxTexts();
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find(c.pszText), std::string::npos) << texts[0];
            // What came before is kept.
            ASSERT_GE(m_sink.events.size(), 2u);
            // events[0] is the stream open, so block 1 at events[1] shows the block taken before
            // the end was kept.
            EXPECT_EQ(m_sink.events[1].cbh.B, 1u);
        }
        m_view->bRecording = false;
    }
}

// With nRefuseAt at 2 the sink holds two events when passing stops. Blocks 3 to 5 are unlinked
// unseen, nEnded becomes 1, and the list and dwMode are cleared.
TEST_F(DriverChannelTest, ARefusedBlockEndsTheRecordingAndThrowsTheRestAway) {
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(TRUE, TRUE)));
    m_view->bRecording = true;
    m_sink.nRefuseAt = 2;
    for (DWORD b = 1; b <= 5; ++b) m_producer->Append(kOutBlock, b, CTestProducer::Sound(64, 1));
    m_view->Channel().TakeDriverBlocks();
    EXPECT_EQ(m_sink.events.size(), 2u);
    EXPECT_EQ(m_view->nEnded, 1);
    EXPECT_FALSE(m_view->Channel().IsDriverRecording());
    const SharedRecord record = Snapshot();
    EXPECT_EQ(record.nBlocks, 0u);
    EXPECT_EQ(record.oFirst, kListHead);
    EXPECT_EQ(record.dwMode, 0u);
    // The sink said why it refused; the channel adds nothing.
    EXPECT_TRUE(BoxTexts().empty());
}

// A notice still queued at Stop must do nothing when it arrives. The block linked afterwards for
// the next holder stays in the list, with nBlocks 1, and never reaches this sink.
TEST_F(DriverChannelTest, ALateNoticeAfterTheStopLeavesTheNextHoldersBlocksAlone) {
    Watchdog watchdog;
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(TRUE, TRUE)));
    m_view->bRecording = true;
    NotifyNewBlocks();  // still queued when the recording stops
    m_view->bRecording = false;
    m_view->Channel().StopDriverRecording();
    m_producer->Append(kOutBlock, 1, CTestProducer::Sound(64, 1));  // for whoever records next
    PumpAll();
    EXPECT_TRUE(m_sink.events.empty());
    EXPECT_EQ(Snapshot().nBlocks, 1u);
}

}  // namespace
}  // namespace vxtest

namespace vxtest {
namespace {

// A driver that links a new block each time one is stored, as fast as the
// program takes them.
class CTirelessDriverSink final : public IDriverBlockSink {
public:
    explicit CTirelessDriverSink(CTestProducer& producer) : m_producer(producer) {}
    bool WriteEvent(const CBH* pCbh) override {
        blocks.push_back(pCbh->B);
        // m_nNext starts at 2 because the test links block 1 itself, so blocks 2 to 100 are
        // appended, 100 in all.
        if (m_nNext <= 100) m_producer.Append(kOutBlock, m_nNext++, CTestProducer::Sound(4, 0));
        return true;
    }
    std::vector<DWORD> blocks;

private:
    CTestProducer& m_producer;
    DWORD m_nNext = 2;
};

// The mapping is cut to kBlockAreaStart plus eight headers, and the producer wraps after four
// header-plus-four-byte blocks. One TakeDriverBlocks therefore returns after eight blocks though
// more are linked. The other 92 must come through later loop turns, in order, with no box and the
// recording still running.
TEST_F(DriverChannelTest, ADriverAsFastAsTheProgramLetsTheLoopTakeTurns) {
    Watchdog watchdog;
    CTirelessDriverSink sink(*m_producer);
    UseSink(sink);
    // A mapping with room for eight blocks at once: a walk takes at most eight.
    DriverLink link = m_objects.Link(kDriverIdFirst, m_hDriverWnd);
    link.cbShared = kBlockAreaStart + 8 * sizeof(CBH);
    m_view->Channel().Attach(link, m_view->Window());
    m_producer->WrapAt(kBlockAreaStart + 4 * (sizeof(CBH) + 4));
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(FALSE, TRUE)));
    m_view->bRecording = true;
    m_producer->Append(kOutBlock, 1, CTestProducer::Sound(4, 0));

    m_view->Channel().TakeDriverBlocks();
    EXPECT_EQ(sink.blocks.size(), 8u);
    ASSERT_TRUE(PumpUntil([&] { return sink.blocks.size() == 100; }));
    for (DWORD b = 1; b <= 100; ++b) EXPECT_EQ(sink.blocks[b - 1], b);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_TRUE(m_view->Channel().IsDriverRecording());
}

}  // namespace
}  // namespace vxtest
