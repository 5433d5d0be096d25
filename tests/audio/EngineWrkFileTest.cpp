// A sound-board recording through the engine into the real work file: what
// the device recorded reads back from the recording from its first byte.
#include <algorithm>

#include "audio/WrkFileStore.h"
#include "tests/audio/EngineFixture.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

class EngineWrkFileTest : public ::testing::Test {
protected:
    EngineWrkFileTest() : m_installed(&m_fake), m_store(m_file), m_engine(m_state, m_host, m_store) {
        m_host.params.bCurrentMixer = 1;
        m_file.OpenWorkFiles(m_dir.Path());
        m_file.SetRequestedFormat(MakePcmFormat(8000, 8, 1));
    }
    ~EngineWrkFileTest() override {
        m_engine.Stop();
        Pump();
    }
    void Pump() { platform::CMessageLoop::ForThisThread().PumpPending(); }
    void Advance(DWORD dwMs) {
        for (DWORD dwDone = 0; dwDone < dwMs; dwDone += 50) {
            m_fake.Advance(50);
            Pump();
        }
    }
    // Records dwMs and stops; the recording's bytes.
    std::vector<BYTE> RecordFor(DWORD dwMs) {
        m_engine.Record();
        EXPECT_TRUE(m_state.m_bRecording);
        Advance(dwMs);
        m_engine.Stop();
        Pump();
        EXPECT_TRUE(m_engine.IsIdle());
        std::vector<BYTE> all(static_cast<std::size_t>(m_file.GetDataLength()));
        m_file.Seek64(0, CFile::begin);
        std::size_t nDone = 0;
        while (nDone < all.size()) {
            const UINT n = m_file.ReadWithoutNormalization(all.data() + nDone, static_cast<UINT>(all.size() - nDone));
            if (n == 0) break;
            nDone += n;
        }
        all.resize(nDone);
        return all;
    }

    Watchdog m_watchdog;
    TempDir m_dir;
    ScopedFakeMessageBoxes m_boxes;
    platform::CFakeWaveBackend m_fake;
    platform::CScopedWaveBackend m_installed;
    WrkFile m_file;
    TransportState m_state;
    CFakeEngineHost m_host;
    CWrkFileStore m_store;
    CAudioEngine m_engine;
};

TEST_F(EngineWrkFileTest, NewRecording_KeepsItsFirstBlock) {
    ASSERT_TRUE(m_file.IsUsable());
    // Twice: the second new recording replaces the first, from its start too.
    for (int nRun = 0; nRun < 2; ++nRun) {
        const std::vector<BYTE> recorded = RecordFor(500);
        // The fake device records bytes counting up from the stream's start;
        // the first block's 800 bytes come first.
        ASSERT_GE(recorded.size(), 4 * 800u) << "run " << nRun;
        for (std::size_t i = 0; i < 800; i += 53) EXPECT_EQ(recorded[i], static_cast<BYTE>(i)) << "run " << nRun;
    }
    EXPECT_TRUE(m_boxes.Host().Boxes().empty());
}

}  // namespace
}  // namespace vxtest
