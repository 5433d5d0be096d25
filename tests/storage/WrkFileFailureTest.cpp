// A full disk ends the recording, is reported once and refuses further
// events, but what was stored before it can still be finished and read.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/base/FaultInjection.h"
#include "storage/SampleConverter.h"
#include "tests/storage/ConvTestSupport.h"
#include "tests/storage/WrkFileFixture.h"

using namespace vxtest;

namespace {

const WAVEFORMATEX kMono16 = MakePcmFormat(8000, 16, 1);

class WrkFileFailure : public WrkFileFixture {};

}  // namespace

TEST_F(WrkFileFailure, DiskFullOnAMainFileAppendKeepsWhatWasStored) {
    platform::ScopedFaults faults;
    const auto b1 = Ramp(1600, 1), b2 = Ramp(1600, 2);
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(1100, kMono16, 1, b1)));
    ASSERT_TRUE(Send(BoardBlock(1200, kMono16, 2, b2)));
    platform::InjectFault("write", ENOSPC, platform::FaultMode::Always);
    EXPECT_FALSE(Send(BoardBlock(1300, kMono16, 3, Ramp(1600, 3))));
    EXPECT_TRUE(m_wf->HasFailed());
    EXPECT_FALSE(Send(BoardBlock(1400, kMono16, 4, Ramp(1600, 4))));
    platform::ClearFaults();
    const auto boxes = m_boxes.Host().Boxes();
    ASSERT_EQ(boxes.size(), 1u);  // reported once, not per refused event
    EXPECT_NE(boxes[0].text.find("Disk full"), std::string::npos) << boxes[0].text;

    Finish(1500);
    EXPECT_TRUE(m_wf->IsFinished());
    const auto all = ReadAll();
    ASSERT_EQ(all.size(), 3200u);
    EXPECT_TRUE(std::equal(b1.begin(), b1.end(), all.begin()));
    EXPECT_TRUE(std::equal(b2.begin(), b2.end(), all.begin() + 1600));

    // A new recording starts afresh.
    m_wf->ResetRecording();
    EXPECT_FALSE(m_wf->HasFailed());
    ASSERT_TRUE(Send(BoardStart(5000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(5100, kMono16, 1, b2, true)));
    Finish(5200);
    EXPECT_EQ(ReadAll(), b2);
}

TEST_F(WrkFileFailure, DiskFullInTheConversionThreadKeepsTheConvertedBlocks) {
    platform::ScopedFaults faults;
    const WAVEFORMATEX src = MakePcmFormat(16000, 16, 1);
    m_wf->SetRequestedFormat(kMono16);
    const auto sound = MakeSignal(src, 6400, 4);  // 4 blocks of 0.1 s
    const DWORD dwBlock = 3200;
    auto block = [&](int n) {
        return std::vector<BYTE>(sound.begin() + (n - 1) * dwBlock, sound.begin() + n * dwBlock);
    };
    ASSERT_TRUE(Send(BoardStart(1000, src)));
    ASSERT_TRUE(Send(BoardBlock(1100, src, 1, block(1))));
    ASSERT_TRUE(Send(BoardBlock(1200, src, 2, block(2))));
    ASSERT_TRUE(Send(BoardBlock(1300, src, 3, block(3))));
    // Blocks 1 and 2 have their successors and get converted.
    const ULONGLONG ullTwo = Conv(2 * dwBlock, src, kMono16);
    ASSERT_TRUE(WaitFor([&] { return m_wf->GetAppendPos() >= ullTwo; }));
    platform::InjectFault("write", ENOSPC, platform::FaultMode::Always);
    // Block 4 makes block 3 ready; its append fails in the thread. The
    // intake of block 4 itself succeeds, but the thread, woken by it, may
    // fail before the intake returns, which then already says so.
    Send(BoardBlock(1400, src, 4, block(4), true));
    ASSERT_TRUE(WaitFor([&] { return m_wf->HasFailed(); }));
    platform::ClearFaults();
    EXPECT_TRUE(WaitFor([&] { return m_view.m_nRefreshes.load() >= 1; }));
    EXPECT_NE(m_wf->TakeErrorText().find("Disk full"), std::string::npos);
    EXPECT_EQ(m_wf->TakeErrorText(), "");
    EXPECT_FALSE(Send(BoardBlock(1500, src, 5, block(1))));
    EXPECT_TRUE(m_boxes.Host().Boxes().empty());  // the view reports the thread's error

    Finish(1500);
    const auto all = ReadAll();
    const ULONGLONG ullAll = Conv(sound.size(), src, kMono16);
    ASSERT_EQ(all.size(), ullAll);
    const auto expected = ConvertRange(sound, src, kMono16, 0, ullAll);
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + ullTwo, expected.begin()));
    // Blocks that never reached the main file read as silence.
    EXPECT_TRUE(std::all_of(all.begin() + ullTwo, all.end(), [](BYTE b) { return b == 0; }));
}

TEST_F(WrkFileFailure, EventsBeforeTheFilesExistRaiseAnInternalError) {
    WrkFile wf;
    CBH cbh{};
    cbh.E = 0x103;
    EXPECT_FALSE(wf.WriteEvent(&cbh));
    const auto boxes = m_boxes.Host().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Internal error: WrkFile::WriteEvent-1");
}

TEST_F(WrkFileFailure, UnusableFolderIsReportedAndLeavesTheFileUnusable) {
    WrkFile wf;
    wf.OpenWorkFiles(m_dir.File("missing"));
    EXPECT_FALSE(wf.IsUsable());
    const auto boxes = m_boxes.Host().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Folder for the temporary files is invalid. Unable to create file \""),
              std::string::npos)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("~VXm1.tmp\" - system error 3"), std::string::npos) << boxes[0].text;
}

// A work file whose folder failed takes over a test work file made in a
// good folder: it records and reads back there, the donor is left without
// files, and the files go when the new owner closes them.
TEST_F(WrkFileFailure, AnUnusableWorkFileAdoptsATestWorkFile) {
    WrkFile broken;
    broken.OpenWorkFiles(m_dir.Path() + "/missing");
    ASSERT_FALSE(broken.IsUsable());
    WrkFile unusableDonor;
    EXPECT_FALSE(broken.AdoptFiles(unusableDonor));

    const std::string mainPath = m_wf->GetFilePath();
    ASSERT_TRUE(broken.AdoptFiles(*m_wf));
    EXPECT_TRUE(broken.IsUsable());
    EXPECT_FALSE(m_wf->IsUsable());
    EXPECT_EQ(broken.GetFilePath(), mainPath);
    m_wf.reset();  // the donor's end closes nothing now
    ASSERT_TRUE(std::filesystem::exists(mainPath));

    const auto b1 = Ramp(1600, 7);
    m_clock.SetTickCount(2000);
    auto start = BoardStart(2000, kMono16);
    ASSERT_TRUE(broken.WriteEvent(&start.Head()));
    m_clock.SetTickCount(2100);
    auto block = BoardBlock(2100, kMono16, 1, b1, true);
    ASSERT_TRUE(broken.WriteEvent(&block.Head()));
    m_clock.SetTickCount(2200);
    broken.FinishRecording();
    std::vector<BYTE> all(static_cast<std::size_t>(broken.GetDataLength()));
    broken.Seek64(0, CFile::begin);
    all.resize(broken.ReadWithoutNormalization(all.data(), static_cast<UINT>(all.size())));
    EXPECT_EQ(all, b1);
    broken.StopConvThread();
    broken.Close();
    EXPECT_FALSE(std::filesystem::exists(mainPath));
}
