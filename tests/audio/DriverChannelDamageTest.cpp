// A shared record that another process wrote wrongly: every fault ends the
// recording with one message, keeps what was stored and stores nothing of
// the damaged list.
#include <cstddef>
#include <functional>

#include "tests/audio/DriverChannelFixture.h"
#include "tests/platform/Watchdog.h"

namespace vxtest {
namespace {

// The event of an output sound block; AppendOne links blocks with it, and the "unknown flag" row
// adds one bit to it.
constexpr DWORD kOutBlock = CBH_OUTPUT | CBH_BLOCK;
// The offset of the block's format within the header; the format rows add WAVEFORMATEX field
// offsets to it: 2 channels, 4 rate, 12 block align, 14 bits, 16 extra bytes.
constexpr DWORD kF = offsetof(CBH, F);

// One kind of damage; the rows run after two good blocks were already taken, so the damaged list
// holds only what the row links.
struct DamageRow {
    const char* pszName;
    // Links one or more blocks and damages them; gets the producer.
    std::function<void(CTestProducer&)> damage;
    std::size_t nStoredBefore;  // blocks of the damaged list stored before the fault shows
};

// Writes under the producer's hold on the shared-memory semaphore, the lock Append also takes, so
// the channel sees the field either before or after the change.
void Poke(CTestProducer& producer, DWORD off, DWORD v) {
    producer.Lock();
    producer.Record().SetField(off, v);
    producer.Unlock();
}

// The same for 16-bit fields, such as the format's WORD members.
void Poke16(CTestProducer& producer, DWORD off, WORD v) {
    producer.Lock();
    producer.Record().SetField16(off, v);
    producer.Unlock();
}

// Links one 64-byte output block numbered 3 and returns its offset, to which the rows add field
// offsets.
DWORD AppendOne(CTestProducer& producer) { return producer.Append(kOutBlock, 3, CTestProducer::Sound(64, 9)); }

const DamageRow kRows[] = {
    {"head below the block area", [](CTestProducer& p) { AppendOne(p); Poke(p, kListHead, 0x10); }, 0},
    {"head past the end", [](CTestProducer& p) { AppendOne(p); Poke(p, kListHead, kSharedMemorySize - 10); }, 0},
    {"DL too large", [](CTestProducer& p) { Poke(p, AppendOne(p) + offsetof(CBH, DL), 0xFFFFFFC0u); }, 0},
    {"DL one byte past the end",
     [](CTestProducer& p) {
         const DWORD o = AppendOne(p);
         // Makes the header plus data end one byte past the mapping: o + sizeof(CBH) + DL =
         // kSharedMemorySize + 1.
         Poke(p, o + offsetof(CBH, DL), kSharedMemorySize - o - static_cast<DWORD>(sizeof(CBH)) + 1);
     },
     0},
    {"wrong P", [](CTestProducer& p) { Poke(p, AppendOne(p) + offsetof(CBH, P), kBlockAreaStart); }, 0},
    {"N outside", [](CTestProducer& p) { const DWORD o = AppendOne(p); AppendOne(p); Poke(p, o, 5); }, 0},
    {"linked to itself", [](CTestProducer& p) { const DWORD o = AppendOne(p); AppendOne(p); Poke(p, o, o); }, 0},
    {"loop of two",
     [](CTestProducer& p) {
         const DWORD a = AppendOne(p);
         const DWORD b = AppendOne(p);
         // b's next link leads back to a, so a is stored before the walk meets the loop; hence 1
         // block stored before.
         Poke(p, b + offsetof(CBH, N), a);
     },
     1},
    {"overlapping next block",
     [](CTestProducer& p) {
         const DWORD o = AppendOne(p);
         // Puts o + 8 in o's first field, so the block it names would begin inside o's own header.
         Poke(p, o, o + 8);
         Poke(p, o + 12, o);  // the overlapping block's P names o
     },
     0},
    {"head's back link misses the last block", [](CTestProducer& p) { AppendOne(p); Poke(p, kListHead + 4, 0x70); }, 0},
    {"not PCM", [](CTestProducer& p) { Poke16(p, AppendOne(p) + kF, 3); }, 0},
    {"24 bits", [](CTestProducer& p) { Poke16(p, AppendOne(p) + kF + 14, 24); }, 0},
    {"no channels", [](CTestProducer& p) { Poke16(p, AppendOne(p) + kF + 2, 0); }, 0},
    {"33 channels", [](CTestProducer& p) { Poke16(p, AppendOne(p) + kF + 2, 33); }, 0},
    {"rate 0", [](CTestProducer& p) { Poke(p, AppendOne(p) + kF + 4, 0); }, 0},
    {"block align wrong", [](CTestProducer& p) { Poke16(p, AppendOne(p) + kF + 12, 3); }, 0},
    {"extra format bytes", [](CTestProducer& p) { Poke16(p, AppendOne(p) + kF + 16, 2); }, 0},
    {"part of a frame", [](CTestProducer& p) { Poke(p, AppendOne(p) + offsetof(CBH, DL), 63); }, 0},
    {"event type 0", [](CTestProducer& p) { Poke(p, AppendOne(p) + offsetof(CBH, E), CBH_OUTPUT); }, 0},
    {"event type 6", [](CTestProducer& p) { Poke(p, AppendOne(p) + offsetof(CBH, E), CBH_OUTPUT | 6); }, 0},
    {"unknown flag", [](CTestProducer& p) { Poke(p, AppendOne(p) + offsetof(CBH, E), kOutBlock | 0x4000); }, 0},
};

class DriverChannelDamageTest : public DriverChannelTest, public testing::WithParamInterface<DamageRow> {};

TEST_P(DriverChannelDamageTest, EndsTheRecordingWithOneMessageAndKeepsWhatWasStored) {
    Watchdog watchdog;
    CDriverChannel& channel = m_view->Channel();
    // Two good blocks are stored first, so the test can show that the damage takes back nothing
    // already stored.
    ASSERT_TRUE(channel.StartDriverRecording(Params(TRUE, TRUE)));
    m_view->bRecording = true;
    m_producer->Append(kOutBlock, 1, CTestProducer::Sound(64, 1));
    m_producer->Append(kOutBlock, 2, CTestProducer::Sound(64, 2));
    channel.TakeDriverBlocks();
    ASSERT_EQ(m_sink.events.size(), 2u);

    GetParam().damage(*m_producer);
    NotifyNewBlocks();
    // PumpUntil waits for the end; PumpAll then lets any later message run, so a second end or box
    // would be counted.
    ASSERT_TRUE(PumpUntil([&] { return m_view->nEnded > 0; }));
    PumpAll();

    EXPECT_EQ(m_sink.events.size(), 2 + GetParam().nStoredBefore);
    EXPECT_EQ(m_sink.events[1].data, CTestProducer::Sound(64, 2));
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("damaged"), std::string::npos) << BoxTexts()[0];
    EXPECT_EQ(m_view->nEnded, 1);
    EXPECT_FALSE(channel.IsDriverRecording());
    const SharedRecord record = Snapshot();
    // The request fields ORed together are 0 only if each is 0, that is, the request was freed.
    EXPECT_EQ(record.wRecOutput | record.wRecInput | record.hNotifyWnd | record.dwMode, 0u);
    // An empty list: the first link points at the head again and no block is counted.
    EXPECT_EQ(record.oFirst, kListHead);
    EXPECT_EQ(record.nBlocks, 0u);

    // The next recording starts on an empty list.
    ASSERT_TRUE(channel.StartDriverRecording(Params(TRUE, TRUE)));
    m_producer->Append(kOutBlock, 4, CTestProducer::Sound(64, 4));
    channel.TakeDriverBlocks();
    EXPECT_EQ(m_sink.events.back().data, CTestProducer::Sound(64, 4));
    EXPECT_EQ(BoxTexts().size(), 1u);
}

// Test names may hold only letters and digits, so the rest is dropped: "DL too large" becomes
// "DLtoolarge".
INSTANTIATE_TEST_SUITE_P(Records, DriverChannelDamageTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<DamageRow>& info) {
                             std::string name;
                             for (const char* p = info.param.pszName; *p != '\0'; ++p) {
                                 // The cast to unsigned char keeps a negative char from reaching
                                 // isalnum.
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

}  // namespace
}  // namespace vxtest
