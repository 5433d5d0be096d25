// Recovery of a killed recording from the work file's own files: a child
// process records through a work file that converts (so its sound lies in the
// intermediate file) and kills itself; the recovery rebuilds it sample for
// sample, up to the last write-out, and leaves nothing behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "storage/RecoveryJournal.h"
#include "tests/storage/WrkFileFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace vxtest;

constexpr const char* kChildFolder = "VX_RECOVERY_CHILD_FOLDER";
constexpr DWORD kBlockBytes = 17640;
constexpr DWORD kBlocks = 305;  // 5.4 MB: the intermediate file's third block

const WAVEFORMATEX kSource = MakePcmFormat(44100, 16, 2);

std::vector<BYTE> AllSound() {
    std::vector<BYTE> all;
    for (DWORD n = 1; n <= kBlocks; ++n) {
        const std::vector<BYTE> block = Ramp(kBlockBytes, n);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

// Not a test of its own: the child's part, run when the variable names its folder.
TEST(WrkFileRecoveryChild, RecordsAndDies) {
    const char* pszFolder = std::getenv(kChildFolder);
    if (pszFolder == nullptr) GTEST_SKIP() << "the child of KilledConvertingRecordingIsRebuilt";
    CSetTickSource clock;
    auto* pWf = new WrkFile;  // never destroyed: the kill leaves its files
    pWf->SetTickSource(&clock);
    pWf->SetRequestedFormat(MakePcmFormat(22050, 16, 1));
    pWf->OpenWorkFiles(pszFolder);
    auto* pRecovery = new CRecoveryJournal;
    ASSERT_TRUE(pRecovery->Open(pszFolder, pWf->GetFilePath(), pWf->GetIntermPath()));
    pWf->SetRecoveryJournal(pRecovery);
    pWf->ResetRecording();
    Event start = BoardStart(1000, kSource);
    pWf->WriteEvent(&start.Head());
    for (DWORD n = 1; n <= kBlocks; ++n) {
        Event block = BoardBlock(1000 + n * 100, kSource, n, Ramp(kBlockBytes, n));
        clock.SetTickCount(block.Head().T);
        ASSERT_TRUE(pWf->WriteEvent(&block.Head()));
        // A converter that keeps up frees the intermediate file's blocks,
        // which would then be used again.
        if (n % 20 == 0) {
            // (A block waits for its successor; a quarter of its size once converted.)
            ASSERT_TRUE(WaitFor([pWf, n] { return pWf->GetAppendPos() >= (n - 1) * (kBlockBytes / 4); }));
        }
    }
    ::kill(::getpid(), SIGKILL);
}

class WrkFileRecoveryTest : public ::testing::Test {
protected:
    ScopedFakeMessageBoxes m_boxes;
    TempDir m_dir;
};

TEST_F(WrkFileRecoveryTest, KilledConvertingRecordingIsRebuilt) {
    const std::string tmp = m_dir.File("tmp");
    const std::string out = m_dir.File("out");
    std::filesystem::create_directory(tmp);
    std::filesystem::create_directory(out);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string env = std::string(kChildFolder) + "=" + tmp;
    std::vector<std::string> args{self, "--gtest_filter=WrkFileRecoveryChild.RecordsAndDies"};
    std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
    std::vector<char*> envp;
    for (char** p = environ; *p != nullptr; ++p) envp.push_back(*p);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int nStatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &nStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &nStatus, 0);
            FAIL() << "the child did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << "status " << nStatus;

    const std::vector<RecoveredRecording> recovered = RecoverDeadRecordings(tmp, out);
    ASSERT_EQ(recovered.size(), 1u);
    const std::string file = ReadFileBytes(recovered[0].path);
    ASSERT_GT(file.size(), 44u);
    const std::string sound = file.substr(44);
    const std::vector<BYTE> all = AllSound();
    // Sample for sample in the sound's own format, at most one write-out short.
    ASSERT_LE(sound.size(), all.size());
    EXPECT_GE(sound.size() + CRecoveryJournal::kFlushBytes + kBlockBytes, all.size());
    const auto diff = std::mismatch(sound.begin(), sound.end(), all.begin(),
                                    [](char a, BYTE b) { return static_cast<BYTE>(a) == b; });
    EXPECT_EQ(diff.first, sound.end()) << "the recovered sound differs from byte " << (diff.first - sound.begin());
    EXPECT_NEAR(recovered[0].dSeconds, sound.size() / 176400.0, 0.001);
    for (const auto& item : std::filesystem::directory_iterator(tmp)) ADD_FAILURE() << "left behind: " << item.path();
}

TEST_F(WrkFileRecoveryTest, LivingOwnersFilesAreNeverTouched) {
    WrkFile wf;
    wf.OpenWorkFiles(m_dir.Path());
    CRecoveryJournal recovery;
    ASSERT_TRUE(recovery.Open(m_dir.Path(), wf.GetFilePath(), wf.GetIntermPath()));
    wf.SetRecoveryJournal(&recovery);
    Event start = BoardStart(1000, kSource);
    Event block = BoardBlock(1100, kSource, 1, Ramp(kBlockBytes, 1));
    ASSERT_TRUE(wf.WriteEvent(&start.Head()));
    ASSERT_TRUE(wf.WriteEvent(&block.Head()));
    const std::string out = m_dir.File("out");
    std::filesystem::create_directory(out);

    EXPECT_TRUE(RecoverDeadRecordings(m_dir.Path(), out).empty());

    EXPECT_TRUE(std::filesystem::exists(recovery.JournalPath()));
    EXPECT_TRUE(std::filesystem::exists(wf.GetFilePath()));
    EXPECT_TRUE(std::filesystem::exists(wf.GetIntermPath()));
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

}  // namespace
