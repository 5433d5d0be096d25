// The recording request of an instance that died: with a real second
// process that holds it through its window and is killed.
#include <signal.h>

#include <cstddef>
#include <string>

#include "shell/StringTable.h"
#include "tests/audio/DriverChannelFixture.h"
#include "tests/platform/ChildProcess.h"
#include "tests/platform/Watchdog.h"

namespace vxtest {
namespace {

TEST_F(DriverChannelTest, ARequestWhoseHolderDiedIsTakenOverAndItsBlocksThrownAway) {
    Watchdog watchdog;
    ChildProcess other(VX_PLATFORM_HELPER, {"window", "other instance"});
    const auto line = other.ReadLine();
    ASSERT_TRUE(line.has_value() && line->rfind("hwnd ", 0) == 0);
    const HWND hOther = static_cast<HWND>(std::stoul(line->substr(5)));

    // The other instance records played sound; the driver delivered a block.
    m_producer->Lock();
    CSharedRecordView& shared = m_producer->Record();
    shared.SetField16(offsetof(SharedRecord, wRecOutput), 1);
    shared.SetField(offsetof(SharedRecord, hNotifyWnd), hOther);
    shared.SetField(offsetof(SharedRecord, dwMode), 1);
    m_producer->Unlock();
    m_producer->Append(CBH_OUTPUT | CBH_BLOCK, 1, CTestProducer::Sound(64, 1));

    EXPECT_FALSE(m_view->Channel().StartDriverRecording(Params(TRUE, TRUE)));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{LoadString(IDS_WAVEIN_BUSY)});
    EXPECT_EQ(Snapshot().hNotifyWnd, hOther);

    other.Kill(SIGKILL);
    ASSERT_NE(other.Wait(), -1);
    m_boxes.Host().Clear();
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(TRUE, TRUE)));
    EXPECT_TRUE(BoxTexts().empty());
    const SharedRecord record = Snapshot();
    EXPECT_EQ(record.hNotifyWnd, m_view->Window());
    EXPECT_EQ(record.wRecOutput, 1);
    EXPECT_EQ(record.wRecInput, 1);
    EXPECT_EQ(record.dwMode, 1u);
    EXPECT_EQ(record.nBlocks, 0u);
    m_view->Channel().TakeDriverBlocks();
    EXPECT_TRUE(m_sink.events.empty());
}

}  // namespace
}  // namespace vxtest
