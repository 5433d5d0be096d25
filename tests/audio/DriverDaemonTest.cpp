// The channel against the driver daemon as a real process, playing a known
// file: what reaches the work file is the file's sound, whole and in order.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/WrkFileSink.h"
#include "contract/ObjectNames.h"
#include "platform/loop/Window.h"
#include "tests/audio/DriverChannelFixture.h"
#include "tests/platform/ChildProcess.h"
#include "tests/platform/Watchdog.h"

namespace vxtest {
namespace {

constexpr DWORD kFrames = 65536;  // every 16-bit value once: a sample tells its place

// 22,050 Hz mono 16-bit whose n-th sample is n.
std::string CountingWave() {
    const WAVEFORMATEX wf = MakePcmFormat(22050, 16, 1);
    std::string bytes = "RIFF";
    auto put32 = [&](DWORD v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    put32(36 + kFrames * 2);
    bytes += "WAVEfmt ";
    put32(16);
    bytes.append(reinterpret_cast<const char*>(&wf), 16);
    bytes += "data";
    put32(kFrames * 2);
    for (DWORD n = 0; n < kFrames; ++n) {
        const WORD v = static_cast<WORD>(n);
        bytes.append(reinterpret_cast<const char*>(&v), 2);
    }
    return bytes;
}

// Keeps what the work file is given, and passes it on.
class CTeeSink final : public IDriverBlockSink {
public:
    explicit CTeeSink(IDriverBlockSink& next) : m_next(next) {}
    bool WriteEvent(const CBH* pCbh) override {
        if (pCbh->B != 0 && (pCbh->E & CBH_KIND_MASK) == CBH_OUTPUT) {
            sound.insert(sound.end(), pCbh->Data(), pCbh->Data() + pCbh->DL);
            wf = pCbh->F;
        }
        ++nEvents;
        return m_next.WriteEvent(pCbh);
    }
    std::vector<BYTE> sound;
    WAVEFORMATEX wf{};
    int nEvents = 0;

private:
    IDriverBlockSink& m_next;
};

std::vector<BYTE> ReadAll(WrkFile& file) {
    std::vector<BYTE> all(static_cast<std::size_t>(file.GetDataLength()));
    file.Seek64(0, CFile::begin);
    std::size_t nDone = 0;
    while (nDone < all.size()) {
        const UINT n = file.ReadWithoutNormalization(all.data() + nDone, static_cast<UINT>(all.size() - nDone));
        if (n == 0) break;
        nDone += n;
    }
    all.resize(nDone);
    return all;
}

// The number of places where a sample is not the one after its predecessor.
std::size_t Breaks(const std::vector<BYTE>& sound) {
    std::size_t nBreaks = 0;
    for (std::size_t i = 2; i + 1 < sound.size(); i += 2) {
        WORD a = 0;
        WORD b = 0;
        std::memcpy(&a, &sound[i - 2], 2);
        std::memcpy(&b, &sound[i], 2);
        if (static_cast<WORD>(a + 1) != b) ++nBreaks;
    }
    return nBreaks;
}

TEST_F(DriverChannelTest, DaemonPlayingAFileInRealTimeDeliversItWholeAndInOrder) {
    Watchdog watchdog(std::chrono::seconds(60));
    const std::string wave = m_dir.File("count.wav");
    WriteFileBytes(wave, CountingWave());
    ChildProcess daemon(VX_DRIVER_DAEMON, {"--source", "file:" + wave, "--capture", "none"});

    const std::string workClass = MakeObjectName(kWorkWindowClassLabel);
    HWND hDriverWnd = 0;
    ASSERT_TRUE(PumpUntil([&] { return (hDriverWnd = FindWindow(workClass.c_str(), nullptr)) != 0; }))
        << "the daemon's work window did not appear";
    DWORD_PTR dwReply = 0;
    ASSERT_NE(SendMessageTimeout(hDriverWnd, m_objects.RegisteredMessage(), kCodeIdentify, 0, SMTO_ABORTIFHUNG, 2000,
                                 &dwReply),
              0);
    ASSERT_TRUE(dwReply == kDriverIdFirst || dwReply == kDriverIdSecond) << std::hex << dwReply;

    WrkFile file;
    file.OpenWorkFiles(m_dir.Path());
    ASSERT_TRUE(file.IsUsable());
    CWrkFileSink fileSink(file);
    CTeeSink sink(fileSink);
    UseSink(sink);
    m_view->Channel().Attach(m_objects.Link(static_cast<DWORD>(dwReply), hDriverWnd), m_view->Window());

    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(FALSE, TRUE)));
    m_view->bRecording = true;
    const auto start = std::chrono::steady_clock::now();
    PumpUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2000); });
    m_view->bRecording = false;
    m_view->Channel().StopDriverRecording();
    file.FinishRecording();
    daemon.Kill(SIGTERM);
    EXPECT_EQ(daemon.Wait(10000), 0);

    // About two seconds of the file, each sample the one after the last.
    EXPECT_TRUE(SameFormat(sink.wf, MakePcmFormat(22050, 16, 1)));
    EXPECT_GT(sink.sound.size(), 22050u * 2 * 15 / 10);
    EXPECT_LT(sink.sound.size(), 22050u * 2 * 25 / 10);
    EXPECT_EQ(Breaks(sink.sound), 0u);
    // And the work file reads back that sound. The time line lays a stream
    // out by its blocks' millisecond times, so a stream cut off by the stop
    // may end a few milliseconds short; what it holds is the same.
    const std::vector<BYTE> recorded = ReadAll(file);
    const std::size_t nTenMs = 22050 * 2 / 100;
    EXPECT_LE(recorded.size(), sink.sound.size());
    EXPECT_GE(recorded.size() + nTenMs, sink.sound.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), sink.sound.begin()));
    EXPECT_TRUE(BoxTexts().empty());
    LONG nLostMessages = 0;
    float fLostSeconds = 0;
    m_view->Channel().GetLostSound(&nLostMessages, &fLostSeconds);
    EXPECT_EQ(nLostMessages, 0);
    EXPECT_EQ(fLostSeconds, 0.0f);
}

}  // namespace
}  // namespace vxtest
