// The device list of the ALSA backend with a fixed discovery: the driver's
// two devices are there exactly while a driver answers, listed once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/DriverIdentity.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/audio/AlsaAudio.h"
#include "platform/audio/WaveAudio.h"
#include "platform/audio/testing/FakeWaveBackend.h"
#include "platform/loop/Window.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace {

using platform::WaveDeviceInfo;

// Each listing returns a copy of the vector the test last assigned, inputs when bInput is true and
// outputs otherwise, so a case can change the list between calls.
class CFixedDiscovery final : public platform::IWaveDeviceDiscovery {
public:
    std::vector<WaveDeviceInfo> ListDevices(bool bInput) override { return bInput ? inputs : outputs; }
    std::vector<WaveDeviceInfo> outputs, inputs;
};

// A stand-in for the driver's work window in this process.
class CDriverWindow {
public:
    // Registers the message by name and opens a window of the work window class whose handler
    // returns dwAnswer only for that message with wParam kCodeIdentify, and 0 for anything else.
    // m_uMsg is declared before m_hwnd, so it is set before the window and its handler exist.
    explicit CDriverWindow(DWORD dwAnswer)
        : m_uMsg(RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str())),
          m_hwnd(CreateWindow(MakeObjectName(kWorkWindowClassLabel).c_str(),
                              [this, dwAnswer](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
                                  return uMsg == m_uMsg && wParam == kCodeIdentify ? dwAnswer : 0;
                              })) {}
    // Destroying the window ends the answers, so the next case or test sees no driver.
    ~CDriverWindow() { DestroyWindow(m_hwnd); }

private:
    UINT m_uMsg;
    HWND m_hwnd;
};

// Goes through AddDevice so that test lists are cut and numbered the same way as real ones; each
// entry's open string is "open " plus its name.
std::vector<WaveDeviceInfo> Devices(std::initializer_list<const char*> names) {
    std::vector<WaveDeviceInfo> devices;
    for (const char* pszName : names) platform::AddDevice(devices, pszName, std::string("open ") + pszName);
    return devices;
}

// Reads the caps of every output device in order. Only the entry named kDriverOutputDeviceName may
// carry kDriverVersion; every other entry must report version 0.
std::vector<std::string> OutputNames() {
    std::vector<std::string> names;
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPS caps;
        EXPECT_EQ(waveOutGetDevCaps(i, &caps, sizeof(caps)), MMSYSERR_NOERROR);
        names.push_back(caps.szPname);
        if (names.back() == kDriverOutputDeviceName) {
            EXPECT_EQ(caps.vDriverVersion, kDriverVersion);
        } else {
            EXPECT_EQ(caps.vDriverVersion, 0u);
        }
    }
    return names;
}

// The backend reads the fixed discovery and m_installed makes it the active wave backend. Members
// are destroyed in reverse order, so the backend is uninstalled before it goes away. The identity
// is cleared again so that later tests start without one.
class DeviceListTest : public ::testing::Test {
protected:
    DeviceListTest() : m_backend(&m_discovery), m_installed(&m_backend) {
        platform::SetDriverIdentity(VocaryxDriverIdentity());
    }
    ~DeviceListTest() override { platform::SetDriverIdentity({}); }

    vxtest::Watchdog m_watchdog;
    vxtest::TempDir m_dir;
    CFixedDiscovery m_discovery;
    platform::CAlsaWaveBackend m_backend;
    platform::CScopedWaveBackend m_installed;
};

// Traced cases: with no answer, a driver entry the server still lists is dropped; an answering
// driver with no listed entry gets its device appended after "Speakers"; an already listed entry
// stays once, in its place; an answer other than the driver's ids counts as no driver.
TEST_F(DeviceListTest, DriverDevices_ListedOnceWhileTheDriverAnswers) {
    struct Case {
        const char* pszWhat;
        DWORD dwAnswer;  // 0: no driver window
        std::vector<WaveDeviceInfo> listed;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no driver", 0, Devices({"Speakers"}), {"Speakers"}},
        {"no driver, its sink left behind", 0, Devices({"Speakers", kDriverOutputDeviceName}), {"Speakers"}},
        {"driver without a server sink", kDriverIdFirst, Devices({"Speakers"}), {"Speakers", kDriverOutputDeviceName}},
        {"driver with its server sink", kDriverIdSecond, Devices({kDriverOutputDeviceName, "Speakers"}),
         {kDriverOutputDeviceName, "Speakers"}},
        {"a window that is not the driver", 0x1234, Devices({"Speakers"}), {"Speakers"}},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so each case's window is destroyed before the next case sets
        // up its own.
        std::unique_ptr<CDriverWindow> pDriver;
        if (c.dwAnswer) pDriver = std::make_unique<CDriverWindow>(c.dwAnswer);
        m_discovery.outputs = c.listed;
        EXPECT_EQ(OutputNames(), c.expected) << c.pszWhat;
    }
}

// The window answers, but the identity is cleared afterwards, so the list passes through
// unchanged: two entries, with the driver's name at index 1 and version 0.
TEST_F(DeviceListTest, WithoutTheDriversIdentity_NoDriverDevices) {
    CDriverWindow driver(kDriverIdFirst);
    platform::SetDriverIdentity({});
    m_discovery.outputs = Devices({"Speakers", kDriverOutputDeviceName});
    // A program that never said what the driver is gets the list as the
    // server gives it.
    ASSERT_EQ(waveOutGetNumDevs(), 2u);
    WAVEOUTCAPS caps;
    ASSERT_EQ(waveOutGetDevCaps(1, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, kDriverOutputDeviceName);
    EXPECT_EQ(caps.vDriverVersion, 0u);
}

// Three entries go in and three come out: an answering driver whose input is already listed gets
// no extra entry, and the duplicate keeps its place as the third entry.
TEST_F(DeviceListTest, DriverInputDevice_IsTheRecordDevice) {
    CDriverWindow driver(kDriverIdFirst);
    m_discovery.inputs = Devices({"Microphone", kDriverInputDeviceName, kDriverInputDeviceName});
    std::vector<std::string> names;
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPS caps;
        ASSERT_EQ(waveInGetDevCaps(i, &caps, sizeof(caps)), MMSYSERR_NOERROR);
        names.push_back(caps.szPname);
    }
    // AddDevice made the server's second entry of that name unique.
    EXPECT_EQ(names, (std::vector<std::string>{"Microphone", kDriverInputDeviceName,
                                               std::string(kDriverInputDeviceName) + " #2"}));
}

// Names are cut to 31 characters. A duplicate is detected against the cut name, and before " #2"
// is added its base is cut to 28 characters, so the result is 28 + 3 = 31 again. The open string
// is never changed.
TEST(DeviceNameTest, AddDevice_CutsAndNumbersNames) {
    std::vector<WaveDeviceInfo> devices;
    const std::string strLong = "HDA Intel PCH, ALC892 Analog and some more";
    platform::AddDevice(devices, strLong, "a");
    platform::AddDevice(devices, strLong, "b");
    platform::AddDevice(devices, "Short", "c");
    platform::AddDevice(devices, "Short", "d");
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].strName, strLong.substr(0, 31));
    EXPECT_EQ(devices[1].strName, strLong.substr(0, 28) + " #2");
    EXPECT_EQ(devices[2].strName, "Short");
    EXPECT_EQ(devices[3].strName, "Short #2");
    EXPECT_EQ(devices[3].strOpen, "d");
}

}  // namespace
