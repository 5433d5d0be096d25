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

#include "platform/files/File.h"
#include "shell/Reporter.h"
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

// Collects the log's entries.
class CLogEntries final : public ILogWriter {
public:
    CLogEntries() : m_pPrevious(InstallLogWriter(this)) {}
    ~CLogEntries() override { InstallLogWriter(m_pPrevious); }
    bool AppendLogEntry(const std::string& text, char chKind, DWORD) override {
        m_entries.push_back(std::string(1, chKind) + ": " + text);
        return true;
    }
    std::vector<std::string> m_entries;

private:
    ILogWriter* m_pPrevious;
};

// Records of an earlier build: a dead owner's are removed and logged once; a
// living owner's (held without sharing, as their owner held them) and other
// files stay, whatever their age.
TEST_F(WrkFileRecoveryTest, EarlierBuildsRecordsOfDeadOwnersAreRemoved) {
    const auto file = [this](const std::string& name) {
        WriteFileBytes(m_dir.File(name), "old");
        return m_dir.File(name);
    };
    const std::vector<std::string> dead = {file("~VXr4100-1.jnl"), file("~VXr4100-1.dat"), file("~VXr4200-3.jnl")};
    const std::vector<std::string> kept = {file("~VXr4300-1.jnl"), file("~VXr4300-1.dat"), file("~VXr4100-1.txt"),
                                           file("VXr4100-1.jnl")};
    std::vector<HFILE> held;
    for (const std::string& path : {kept[0], kept[1]}) {
        held.push_back(CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
        ASSERT_NE(held.back(), HFILE_INVALID) << path;
    }
    CLogEntries log;
    const std::string out = m_dir.File("out");
    std::filesystem::create_directory(out);

    EXPECT_TRUE(RecoverDeadRecordings(m_dir.Path(), out).empty());
    for (const std::string& path : dead) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    ASSERT_EQ(log.m_entries.size(), 1u);
    EXPECT_NE(log.m_entries[0].find("Removed 3 crash-recovery file(s)"), std::string::npos) << log.m_entries[0];
    EXPECT_NE(log.m_entries[0].find(m_dir.Path()), std::string::npos) << log.m_entries[0];
    EXPECT_TRUE(m_boxes.Host().Boxes().empty());

    // Nothing more to remove: nothing more is said.
    RemoveOldRecords(m_dir.Path());
    EXPECT_EQ(log.m_entries.size(), 1u);
    // Once their owner has ended they go too.
    for (HFILE hFile : held) CloseFile(hFile);
    RemoveOldRecords(m_dir.Path());
    EXPECT_FALSE(std::filesystem::exists(kept[0]));
    EXPECT_FALSE(std::filesystem::exists(kept[1]));
    ASSERT_EQ(log.m_entries.size(), 2u);
    EXPECT_NE(log.m_entries[1].find("Removed 2 "), std::string::npos) << log.m_entries[1];
}

}  // namespace
