// The time line of 16-bit recordings with both kinds, and the shares of
// input, output and both while a recording runs.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/storage/WrkFileFixture.h"

using namespace vxtest;

namespace {

const WAVEFORMATEX kMono16 = MakePcmFormat(8000, 16, 1);

std::int16_t SampleAt(const std::vector<BYTE>& v, std::size_t i) {
    return static_cast<std::int16_t>(v[2 * i] | v[2 * i + 1] << 8);
}

// nSamples 16-bit samples, mostly negative and of both parities.
std::vector<BYTE> Signed16(std::size_t nSamples, int nSeed) {
    std::vector<BYTE> v(2 * nSamples);
    for (std::size_t i = 0; i < nSamples; ++i) {
        const auto s = static_cast<std::int16_t>(static_cast<int>((i * 7919 + nSeed * 104729) % 40000) - 30000);
        v[2 * i] = static_cast<BYTE>(s);
        v[2 * i + 1] = static_cast<BYTE>(s >> 8);
    }
    return v;
}

class WrkFileTimeLine : public WrkFileFixture {
protected:
    // Input and output of 0.5 s each, starting together.
    void RecordBoth() {
        ASSERT_TRUE(Send(MakeEvent(0x203, 900, kMono16, 3, 1, 0, 0, m_out)));
        ASSERT_TRUE(Send(MakeEvent(0x103, 1000, kMono16, 1, 0, 0, 1)));
        ASSERT_TRUE(Send(MakeEvent(0x203, 1000, kMono16, 3, 0, 0, 1)));
        ASSERT_TRUE(Send(MakeEvent(0x103, 1500, kMono16, 1, 1, 1, 0, m_in)));
        ASSERT_TRUE(Send(MakeEvent(0x203, 1500, kMono16, 3, 0, 1, 0)));
        Finish(1600);
    }
    const std::vector<BYTE> m_in = Signed16(4000, 1);
    const std::vector<BYTE> m_out = Signed16(4000, 2);
};

}  // namespace

TEST_F(WrkFileTimeLine, SixteenBitMixHalvesTheSumRoundingDown) {
    RecordBoth();
    const auto all = ReadAll();
    ASSERT_EQ(all.size(), 8000u);
    int nOddNegative = 0;
    for (std::size_t i = 0; i < 4000; ++i) {
        const int nSum = SampleAt(m_in, i) + SampleAt(m_out, i);
        if (nSum < 0 && nSum % 2 != 0) ++nOddNegative;
        // An arithmetic shift: -5 >> 1 is -3, not the -2 of a division.
        ASSERT_EQ(SampleAt(all, i), nSum >> 1) << i;
    }
    EXPECT_GT(nOddNegative, 100);
}

TEST_F(WrkFileTimeLine, SixteenBitSplitPutsInputLeftAndOutputRight) {
    RecordBoth();
    m_wf->SetMakeStereo(true);
    const auto all = ReadAll();
    ASSERT_EQ(all.size(), 16000u);
    for (std::size_t i = 0; i < 4000; ++i) {
        ASSERT_EQ(SampleAt(all, 2 * i), SampleAt(m_in, i)) << i;
        ASSERT_EQ(SampleAt(all, 2 * i + 1), SampleAt(m_out, i)) << i;
    }
}

TEST_F(WrkFileTimeLine, ApproximateSharesWhileRecording) {
    struct Case {
        const char* what;
        std::vector<Event> events;  // the last one at T 2000, the time asked
        double dInput, dOutput, dBoth;
    };
    const auto in = Ramp(8000, 1), out = Ramp(16000, 2);
    const Case cases[] = {
        // Input 1000-1500, output from 1200 and still open at 2000.
        {"both kinds",
         {MakeEvent(0x203, 900, kMono16, 3, 1, 0, 0, out), MakeEvent(0x103, 1000, kMono16, 1, 0, 0, 1),
          MakeEvent(0x203, 1200, kMono16, 3, 0, 0, 1), MakeEvent(0x103, 1500, kMono16, 1, 1, 1, 0, in),
          MakeEvent(0x203, 2000, kMono16, 3, 0, 0, 0)},
         0.2, 0.5, 0.3},
        // An unpaced output of 0.16 s handed over at once at 1000 counts its
        // bytes, not the clock; input from 1500 is open at 2000.
        {"unpaced output",
         {MakeEvent(0x223, 1000, kMono16, 4, 1, 0, 0, Ramp(1600, 3)),
          MakeEvent(0x223, 1000, kMono16, 4, 2, 0, 0, Ramp(960, 4)), MakeEvent(0x222, 1000, kMono16, 4, 0, 0, 0),
          MakeEvent(0x103, 1500, kMono16, 1, 0, 0, 1), MakeEvent(0x103, 2000, kMono16, 1, 0, 0, 0)},
         0.5, 0.16, 0.0},
    };
    for (const Case& c : cases) {
        m_wf->ResetRecording();
        for (const Event& ev : c.events) ASSERT_TRUE(Send(ev)) << c.what;
        EXPECT_FALSE(m_wf->IsFinished()) << c.what;
        EXPECT_NEAR(m_wf->m_dDurations[0], c.dInput, 1e-9) << c.what;
        EXPECT_NEAR(m_wf->m_dDurations[1], c.dOutput, 1e-9) << c.what;
        EXPECT_NEAR(m_wf->m_dDurations[2], c.dBoth, 1e-9) << c.what;
        const double dTotal = c.dInput + c.dOutput + c.dBoth;
        EXPECT_EQ(m_wf->GetDataLength(), static_cast<ULONGLONG>(8000 * dTotal) * 2) << c.what;
    }
}
