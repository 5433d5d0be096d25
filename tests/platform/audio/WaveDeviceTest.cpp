// The wave calls on the fake backend: buffers flow through the device thread
// and come back in order, as the clock moves and never before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "platform/audio/WaveAudio.h"
#include "platform/audio/testing/FakeWaveBackend.h"
#include "platform/base/FaultInjection.h"
#include "tests/platform/Watchdog.h"
#include "tests/platform/audio/WaveMessages.h"
#include "tests/support/TempDir.h"

namespace {

using platform::CFakeWaveBackend;
using platform::FakeWaveFailure;
using vxtest::WaveMessage;

// 8 kHz 8-bit mono: one byte a frame, 800 bytes in 0.1 s.
const WAVEFORMATEX kFormat = MakePcmFormat(8000, 8, 1);

// A buffer with its own memory, filled with a pattern that tells it apart.
struct Buffer {
    // Byte i holds nFirst + i, wrapping modulo 256. The header points into this object's own
    // vector, so a copy of a Buffer would point at the original's bytes. hdr{} starts the flags at
    // 0.
    explicit Buffer(DWORD dwBytes, BYTE nFirst = 0) : data(dwBytes) {
        for (DWORD i = 0; i < dwBytes; ++i) data[i] = static_cast<BYTE>(nFirst + i);
        hdr.lpData = reinterpret_cast<char*>(data.data());
        hdr.dwBufferLength = dwBytes;
    }
    std::vector<BYTE> data;
    WAVEHDR hdr{};
};

// m_installed makes the fake the active wave backend for the test. It is declared after m_fake, so
// it is destroyed first.
class WaveDeviceTest : public ::testing::Test {
protected:
    WaveDeviceTest() : m_installed(&m_fake) {}
    // Window ids are reused: what an earlier test's device posted to its
    // window must not count here.
    ~WaveDeviceTest() override { m_window.Take(); }

    // Opens with kFormat and window callbacks, and checks with EXPECT so the test goes on with
    // whatever handle came back. uDevice can be WAVE_MAPPER.
    HWAVEOUT OpenOut(UINT uDevice = 0) {
        HWAVEOUT hwo = 0;
        EXPECT_EQ(waveOutOpen(&hwo, uDevice, &kFormat, m_window.Handle(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
        return hwo;
    }
    HWAVEIN OpenIn() {
        HWAVEIN hwi = 0;
        EXPECT_EQ(waveInOpen(&hwi, 0, &kFormat, m_window.Handle(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
        return hwi;
    }
    // An ASSERT in a void helper returns only from the helper, and the test continues after it.
    void Write(HWAVEOUT hwo, Buffer& b) {
        ASSERT_EQ(waveOutPrepareHeader(hwo, &b.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(hwo, &b.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    void Add(HWAVEIN hwi, Buffer& b) {
        ASSERT_EQ(waveInPrepareHeader(hwi, &b.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(hwi, &b.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // Keeps only the headers of messages of type uMsg, in the order they were posted.
    static std::vector<WAVEHDR*> Headers(const std::vector<WaveMessage>& messages, UINT uMsg) {
        std::vector<WAVEHDR*> headers;
        for (const WaveMessage& m : messages) {
            if (m.uMsg == uMsg) headers.push_back(m.pwh);
        }
        return headers;
    }

    vxtest::Watchdog m_watchdog;
    vxtest::TempDir m_dir;
    platform::ScopedFaults m_faults;
    CFakeWaveBackend m_fake;
    platform::CScopedWaveBackend m_installed;
    vxtest::CWaveMessageWindow m_window;
};

// At 8000 one-byte frames per second, 800 bytes take 100 clock units, so a is done at 100 but not
// at 99. b is done 100 later and c, with 400 bytes, 50 after that: 800 + 800 + 400 = 2000 frames,
// which is also the byte position.
TEST_F(WaveDeviceTest, Play_BuffersComeBackInOrderAsTheClockPlaysThem) {
    const HWAVEOUT hwo = OpenOut();
    EXPECT_EQ(m_window.Take(), (std::vector<WaveMessage>{{MM_WOM_OPEN, hwo, nullptr}}));
    Buffer a(800, 0), b(800, 100), c(400, 200);
    Write(hwo, a);
    Write(hwo, b);
    Write(hwo, c);
    m_fake.Settle();
    EXPECT_TRUE(m_window.Take().empty()) << "nothing is done before the clock moves";
    // INQUEUE marks a buffer handed to the device; it is replaced by DONE when the buffer comes
    // back.
    EXPECT_EQ(a.hdr.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

    m_fake.Advance(99);
    EXPECT_TRUE(m_window.Take().empty()) << "a buffer is done only when its last frame has played";
    m_fake.Advance(1);
    EXPECT_EQ(m_window.Take(), (std::vector<WaveMessage>{{MM_WOM_DONE, hwo, &a.hdr}}));
    EXPECT_EQ(a.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    m_fake.Advance(100);
    m_fake.Advance(50);
    EXPECT_EQ(m_window.Take(), (std::vector<WaveMessage>{{MM_WOM_DONE, hwo, &b.hdr}, {MM_WOM_DONE, hwo, &c.hdr}}));

    std::vector<BYTE> expected = a.data;
    expected.insert(expected.end(), b.data.begin(), b.data.end());
    expected.insert(expected.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(m_fake.TakeWritten(), expected);
    EXPECT_EQ(m_fake.PlayedFrames(), 2000u);

    MMTIME time{TIME_BYTES, {}};
    EXPECT_EQ(waveOutGetPosition(hwo, &time, sizeof(time)), MMSYSERR_NOERROR);
    EXPECT_EQ(time.u.cb, 2000u);
    for (Buffer* p : {&a, &b, &c}) EXPECT_EQ(waveOutUnprepareHeader(hwo, &p->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(m_window.Take(), (std::vector<WaveMessage>{{MM_WOM_CLOSE, hwo, nullptr}}));
    EXPECT_EQ(m_fake.OpenStreams(), 0);
}

// After 50 units, 400 frames have played. Close and unprepare are refused while buffers are
// queued. Reset marks all three done before it returns, posts them in queue order, and counts no
// unplayed frames.
TEST_F(WaveDeviceTest, Reset_HandsBackEveryQueuedBufferInOrderBeforeItReturns) {
    const HWAVEOUT hwo = OpenOut();
    Buffer a(800), b(800), c(800);
    Write(hwo, a);
    Write(hwo, b);
    Write(hwo, c);
    m_fake.Advance(50);
    m_window.Take();

    EXPECT_EQ(waveOutClose(hwo), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(hwo, &b.hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    for (Buffer* p : {&a, &b, &c}) EXPECT_EQ(p->hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(Headers(m_window.Take(), MM_WOM_DONE), (std::vector<WAVEHDR*>{&a.hdr, &b.hdr, &c.hdr}));
    EXPECT_EQ(m_fake.PlayedFrames(), 400u);

    // The device plays on from the new buffers after a reset.
    Write(hwo, a);
    m_fake.Advance(100);
    EXPECT_EQ(Headers(m_window.Take(), MM_WOM_DONE), (std::vector<WAVEHDR*>{&a.hdr}));
    for (Buffer* p : {&a, &b, &c}) EXPECT_EQ(waveOutUnprepareHeader(hwo, &p->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
}

// Pausing after 40 units stops the clock from completing buffers, even over 500 more units.
TEST_F(WaveDeviceTest, Pause_HoldsTheBuffersUntilRestart) {
    const HWAVEOUT hwo = OpenOut();
    Buffer a(800), b(800);
    Write(hwo, a);
    Write(hwo, b);
    m_fake.Advance(40);
    ASSERT_EQ(waveOutPause(hwo), MMSYSERR_NOERROR);
    m_fake.Advance(500);
    EXPECT_TRUE(Headers(m_window.Take(), MM_WOM_DONE).empty());
    // A reset of a paused device gives the buffers back and stays paused.
    EXPECT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(Headers(m_window.Take(), MM_WOM_DONE), (std::vector<WAVEHDR*>{&a.hdr, &b.hdr}));
    // Written while still paused, the buffer waits out 200 units. It completes 100 units after the
    // restart, its full length.
    ASSERT_EQ(waveOutWrite(hwo, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    m_fake.Advance(200);
    EXPECT_TRUE(Headers(m_window.Take(), MM_WOM_DONE).empty());
    ASSERT_EQ(waveOutRestart(hwo), MMSYSERR_NOERROR);
    m_fake.Advance(100);
    EXPECT_EQ(Headers(m_window.Take(), MM_WOM_DONE), (std::vector<WAVEHDR*>{&a.hdr}));
    waveOutUnprepareHeader(hwo, &a.hdr, sizeof(WAVEHDR));
    waveOutUnprepareHeader(hwo, &b.hdr, sizeof(WAVEHDR));
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
}

// Buffers added before waveInStart stay empty through 100 units. After the start, 100 units fill
// all 800 bytes of a.
TEST_F(WaveDeviceTest, Record_FillsBuffersInOrderAndResetReturnsThePartOne) {
    const HWAVEIN hwi = OpenIn();
    Buffer a(800), b(800), c(800);
    Add(hwi, a);
    Add(hwi, b);
    Add(hwi, c);
    m_fake.Advance(100);
    EXPECT_TRUE(Headers(m_window.Take(), MM_WIM_DATA).empty()) << "nothing is recorded before waveInStart";
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    m_fake.Advance(100);
    EXPECT_EQ(Headers(m_window.Take(), MM_WIM_DATA), (std::vector<WAVEHDR*>{&a.hdr}));
    EXPECT_EQ(a.hdr.dwBytesRecorded, 800u);
    // The fake's input is a running byte counter, so a holds 0 to 255 repeating.
    std::vector<BYTE> expected(800);
    std::iota(expected.begin(), expected.end(), BYTE{0});
    EXPECT_EQ(a.data, expected);

    // The 50 more units put 400 bytes into b. Close is refused while buffers are queued. Reset
    // returns the partly filled b and the empty c in order, and b starts with 800 modulo 256 = 32.
    m_fake.Advance(50);
    EXPECT_EQ(waveInClose(hwi), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(Headers(m_window.Take(), MM_WIM_DATA), (std::vector<WAVEHDR*>{&b.hdr, &c.hdr}));
    EXPECT_EQ(b.hdr.dwBytesRecorded, 400u);
    EXPECT_EQ(c.hdr.dwBytesRecorded, 0u);
    EXPECT_EQ(b.data[0], static_cast<BYTE>(800)) << "recording goes on where the last buffer ended";
    for (Buffer* p : {&a, &b, &c}) {
        EXPECT_EQ(p->hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
        EXPECT_EQ(waveInUnprepareHeader(hwi, &p->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(m_window.Take(), (std::vector<WaveMessage>{{MM_WIM_CLOSE, hwi, nullptr}}));
}

// Buffers of 320 bytes take 40 units each. Ten steps of 30 units make 2400 bytes, recorded as 7
// full buffers plus 160 bytes that reset returns. Every byte equal to its index modulo 256 shows
// there is no gap or repeat.
TEST_F(WaveDeviceTest, Record_RequeuedBuffersKeepTheSoundWhole) {
    // The engine's pattern: each buffer is added back from its data message.
    const HWAVEIN hwi = OpenIn();
    Buffer a(320), b(320);
    std::vector<BYTE> recorded;
    m_window.OnMessage([&](const WaveMessage& m) {
        if (m.uMsg != MM_WIM_DATA) return;
        recorded.insert(recorded.end(), m.pwh->lpData, m.pwh->lpData + m.pwh->dwBytesRecorded);
        waveInAddBuffer(hwi, m.pwh, sizeof(WAVEHDR));
    });
    Add(hwi, a);
    Add(hwi, b);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    for (int i = 0; i < 10; ++i) {
        m_fake.Advance(30);
        m_window.Take();
    }
    // The handler is removed before the reset, so the buffers that reset returns are not queued
    // again.
    m_window.OnMessage(nullptr);
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    for (const WaveMessage& m : m_window.Take()) {
        if (m.uMsg == MM_WIM_DATA) recorded.insert(recorded.end(), m.pwh->lpData, m.pwh->lpData + m.pwh->dwBytesRecorded);
    }
    ASSERT_EQ(recorded.size(), 2400u);
    for (std::size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(recorded[i], static_cast<BYTE>(i)) << i;
    waveInUnprepareHeader(hwi, &a.hdr, sizeof(WAVEHDR));
    waveInUnprepareHeader(hwi, &b.hdr, sizeof(WAVEHDR));
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
}

// 25 units fill 200 bytes. Stop returns only the buffer it was filling; b stays queued until the
// reset.
TEST_F(WaveDeviceTest, Stop_ReturnsOnlyThePartlyFilledBuffer) {
    const HWAVEIN hwi = OpenIn();
    Buffer a(800), b(800);
    Add(hwi, a);
    Add(hwi, b);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    m_fake.Advance(25);
    ASSERT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(Headers(m_window.Take(), MM_WIM_DATA), (std::vector<WAVEHDR*>{&a.hdr}));
    EXPECT_EQ(a.hdr.dwBytesRecorded, 200u);
    EXPECT_EQ(b.hdr.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    waveInUnprepareHeader(hwi, &a.hdr, sizeof(WAVEHDR));
    waveInUnprepareHeader(hwi, &b.hdr, sizeof(WAVEHDR));
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
}

// Checked in turn: a write of an unprepared header, a prepare with the wrong size, a handle the
// backend never gave, an output handle passed to an input call, a second write of a queued header,
// and closing an already closed handle.
TEST_F(WaveDeviceTest, HeaderMisuse_IsRefusedWithTheMultimediaCodes) {
    const HWAVEOUT hwo = OpenOut();
    Buffer a(800);
    EXPECT_EQ(waveOutWrite(hwo, &a.hdr, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(hwo, &a.hdr, sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutWrite(hwo + 1000, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInStart(hwo), MMSYSERR_INVALHANDLE) << "an output handle is not an input handle";
    Write(hwo, a);
    EXPECT_EQ(waveOutWrite(hwo, &a.hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    waveOutUnprepareHeader(hwo, &a.hdr, sizeof(WAVEHDR));
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_INVALHANDLE);
}

// Every failed open leaves no stream open and posts no open message. "odd" declares 7999 bytes per
// second where 8000 × 1 is implied. Device 1 does not exist, since the fake lists a single output
// device.
TEST_F(WaveDeviceTest, OpenFailures_GiveTheCodesTheProgramTellsApart) {
    struct Case {
        const char* pszWhat;
        std::function<void(CFakeWaveBackend&)> arrange;
        WAVEFORMATEX wf;
        UINT uDevice;
        MMRESULT nExpected;
    };
    WAVEFORMATEX odd = kFormat;
    odd.nAvgBytesPerSec = 7999;
    const std::vector<Case> cases = {
        {"busy", [](CFakeWaveBackend& f) { f.ScriptFailure(FakeWaveFailure::Open, MMSYSERR_ALLOCATED); }, kFormat, 0,
         MMSYSERR_ALLOCATED},
        {"gone", [](CFakeWaveBackend& f) { f.ScriptFailure(FakeWaveFailure::Open, MMSYSERR_NODRIVER); }, kFormat,
         WAVE_MAPPER, MMSYSERR_NODRIVER},
        {"injected", [](CFakeWaveBackend&) { platform::InjectFault("waveOutOpen", WAVERR_BADFORMAT); }, kFormat, 0,
         WAVERR_BADFORMAT},
        {"inconsistent format", [](CFakeWaveBackend&) {}, odd, 0, WAVERR_BADFORMAT},
        {"no such device", [](CFakeWaveBackend&) {}, kFormat, 1, MMSYSERR_BADDEVICEID},
    };
    for (const Case& c : cases) {
        c.arrange(m_fake);
        HWAVEOUT hwo = 0;
        EXPECT_EQ(waveOutOpen(&hwo, c.uDevice, &c.wf, m_window.Handle(), 0, CALLBACK_WINDOW), c.nExpected) << c.pszWhat;
        EXPECT_EQ(m_fake.OpenStreams(), 0) << c.pszWhat;
    }
    EXPECT_TRUE(m_window.Take().empty()) << "a failed open posts nothing";
}

// The scripted failure hits only the next start; the second start succeeds.
TEST_F(WaveDeviceTest, StartFailure_IsWaveInStartsResult) {
    const HWAVEIN hwi = OpenIn();
    m_fake.ScriptFailure(FakeWaveFailure::Start, MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInStart(hwi), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
}

// After the device is lost, both queued buffers still come back as done, in order. The next write
// gets the scripted code.
TEST_F(WaveDeviceTest, DeviceLostWhilePlaying_BuffersComeBackAndTheNextWriteFails) {
    const HWAVEOUT hwo = OpenOut();
    Buffer a(800), b(800);
    m_fake.ScriptFailure(FakeWaveFailure::Write, MMSYSERR_NODRIVER, 1);
    Write(hwo, a);
    m_fake.Advance(100);
    Write(hwo, b);
    m_fake.Settle();
    EXPECT_EQ(Headers(m_window.Take(), MM_WOM_DONE), (std::vector<WAVEHDR*>{&a.hdr, &b.hdr}));
    EXPECT_EQ(waveOutWrite(hwo, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    waveOutUnprepareHeader(hwo, &a.hdr, sizeof(WAVEHDR));
    waveOutUnprepareHeader(hwo, &b.hdr, sizeof(WAVEHDR));
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
}

// The read failure comes after 400 bytes. Buffer a returns with those bytes kept, and adding it
// again gives the failure's code.
TEST_F(WaveDeviceTest, DeviceLostWhileRecording_KeepsWhatWasRecorded) {
    const HWAVEIN hwi = OpenIn();
    Buffer a(800);
    Add(hwi, a);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    m_fake.Advance(50);
    m_fake.ScriptFailure(FakeWaveFailure::Read, MMSYSERR_NODRIVER);
    m_fake.Advance(10);
    EXPECT_EQ(Headers(m_window.Take(), MM_WIM_DATA), (std::vector<WAVEHDR*>{&a.hdr}));
    EXPECT_EQ(a.hdr.dwBytesRecorded, 400u);
    EXPECT_EQ(waveInAddBuffer(hwi, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    waveInUnprepareHeader(hwi, &a.hdr, sizeof(WAVEHDR));
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
}

// The mapper opens the preferred device only when its name matches a listed name exactly, case
// included. An empty, unlisted or differently cased name opens "default". Opened().back() is the
// open string of the last open.
TEST_F(WaveDeviceTest, Mapper_OpensThePreferredDeviceWhileItIsListed) {
    std::vector<platform::WaveDeviceInfo> devices(2);
    devices[0].strName = "Speakers";
    devices[0].strOpen = "hw-speakers";
    devices[1].strName = "Headphones";
    devices[1].strOpen = "hw-headphones";
    m_fake.SetDevices(false, devices);
    struct Case {
        const char* pszPreferred;
        const char* pszOpened;
    };
    for (const Case& c : {Case{"", "default"}, Case{"Headphones", "hw-headphones"}, Case{"Unplugged", "default"},
                          Case{"headphones", "default"}}) {
        platform::SetPreferredWaveDevice(false, c.pszPreferred);
        const HWAVEOUT hwo = OpenOut(WAVE_MAPPER);
        EXPECT_EQ(m_fake.Opened().back(), c.pszOpened) << c.pszPreferred;
        EXPECT_EQ(waveOutMessage(hwo, DRVM_MAPPER_RECONFIGURE, 0, DRV_MCR_NEWDEFAULTS), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    }
    // The preference is cleared so that later tests open "default".
    platform::SetPreferredWaveDevice(false, "");
}

// The name is cut to 31 characters. Prefilling with 0xAB makes the check fail unless the caps call
// writes the terminator and the fields. wChannels is 2 although the test never set it.
TEST_F(WaveDeviceTest, Caps_CarryTheNameCutToItsFieldAndTheVersion) {
    std::vector<platform::WaveDeviceInfo> devices(1);
    devices[0].strName = "A name that is longer than thirty-one bytes";
    devices[0].vDriverVersion = 0x0202;
    m_fake.SetDevices(true, devices);
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    WAVEINCAPS caps;
    std::memset(&caps, 0xAB, sizeof(caps));
    ASSERT_EQ(waveInGetDevCaps(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "A name that is longer than thir");
    EXPECT_EQ(caps.vDriverVersion, 0x0202u);
    EXPECT_EQ(caps.wChannels, 2);
    EXPECT_EQ(waveInGetDevCaps(1, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
    // No output list was set, so the fake's own "Fake Speakers" is the only output. A caps size 4
    // bytes short is refused.
    WAVEOUTCAPS outCaps;
    EXPECT_EQ(waveOutGetDevCaps(0, &outCaps, sizeof(outCaps) - 4), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveOutGetDevCaps(0, &outCaps, sizeof(outCaps)), MMSYSERR_NOERROR);
    EXPECT_STREQ(outCaps.szPname, "Fake Speakers");

    // The one-pass listing gives the same names and fails as the caps call.
    std::vector<std::string> names{"stale"};
    ASSERT_EQ(waveInGetDevNames(&names), MMSYSERR_NOERROR);
    EXPECT_EQ(names, std::vector<std::string>{caps.szPname});
    ASSERT_EQ(waveOutGetDevNames(&names), MMSYSERR_NOERROR);
    EXPECT_EQ(names, std::vector<std::string>{outCaps.szPname});
    platform::InjectFault("waveOutGetDevCaps", MMSYSERR_NOMEM);
    EXPECT_EQ(waveOutGetDevNames(&names), MMSYSERR_NOMEM);
    EXPECT_TRUE(names.empty());
}

// There is no fixture here, so no backend is installed: both device counts are 0 and even the
// mapper open fails with MMSYSERR_NODRIVER.
TEST(WaveDeviceNoBackendTest, NoBackend_NoDevicesAndOpensFailWithNoDriver) {
    vxtest::Watchdog watchdog;
    platform::SetWaveBackend(nullptr);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    EXPECT_EQ(waveInGetNumDevs(), 0u);
    HWAVEOUT hwo = 0;
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
}

}  // namespace
