// What the channel tests stand on: the real shared objects in a private
// VOCARYX_HOME, a producer that links blocks into the real mapping as the
// driver does, a stand-in view with a real window that routes its messages
// to the channel, a sink that keeps what it is given, and a driver work
// window that counts acknowledgements.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/DriverChannel.h"
#include "tests/audio/DriverObjects.h"
#include "audio/SharedRecordView.h"
#include "contract/DriverMessages.h"
#include "tests/audio/StoredEvent.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "tests/support/TempDir.h"

namespace vxtest {

// Links blocks into the shared record under its own handle of the
// shared-memory semaphore, as the driver does: one after the other from the
// start of the block area, the newest at the list's end.
class CTestProducer {
public:
    CTestProducer(BYTE* pShared, DWORD cbShared);
    ~CTestProducer();

    // Links one event and returns its offset. Sound follows when B is not 0.
    DWORD Append(DWORD dwEvent, DWORD nBlock, const std::vector<BYTE>& data, LONG nStream = 1, DWORD nEnded = 0,
                 DWORD nStarted = 0);
    // The events that follow are stamped from dwTick on.
    void SetTick(DWORD dwTick) { m_dwTick = dwTick; }
    // A block of n bytes whose values count from nSeed.
    static std::vector<BYTE> Sound(std::size_t n, BYTE nSeed);
    CSharedRecordView& Record() { return m_record; }
    // Places blocks again from the start of the block area once they would
    // pass the limit, for a driver that reuses what was unlinked.
    void WrapAt(DWORD oLimit) { m_oLimit = oLimit; }
    void Lock();
    void Unlock();

    WAVEFORMATEX m_wf;  // the format of the events that follow

private:
    BYTE* m_pBase;
    CSharedRecordView m_record;
    HANDLE m_hSem = nullptr;
    DWORD m_oNext = kBlockAreaStart;
    DWORD m_oLimit = 0;
    DWORD m_dwTick = 1000;
};

class CRecordingSink final : public IDriverBlockSink {
public:
    bool WriteEvent(const CBH* pCbh) override;
    std::vector<StoredEvent> events;
    std::size_t nRefuseAt = static_cast<std::size_t>(-1);  // the index of the first event refused
};

// The main view as far as the channel sees it, with a real window.
class CStandInView final : public IDriverChannelOwner {
public:
    explicit CStandInView(IDriverBlockSink& sink);
    ~CStandInView() override;
    bool IsRecording() const override { return bRecording; }
    bool IsPaused() const override { return bPaused; }
    void RefreshView() override { ++nRefreshes; }
    void OnDriverRecordingBegan(DWORD dwTick) override { dwBegan.push_back(dwTick); }
    void OnDriverRecordingEnded() override {
        ++nEnded;
        bRecording = false;
    }

    HWND Window() const { return m_hWnd; }
    CDriverChannel& Channel() { return m_channel; }

    bool bRecording = false;
    bool bPaused = false;
    int nRefreshes = 0;
    int nEnded = 0;
    int nAckTimers = 0;
    std::vector<DWORD> dwBegan;

private:
    CDriverChannel m_channel;
    HWND m_hWnd = 0;
};

class DriverChannelTest : public testing::Test {
protected:
    DriverChannelTest();
    ~DriverChannelTest() override;

    // Attaches the view's channel with the given driver reply; the driver
    // window is the fixture's work window.
    void Attach(DWORD dwDriverReply = kDriverIdFirst);
    // A new view whose channel stores into the given sink.
    void UseSink(IDriverBlockSink& sink);
    // Pumps this thread's loop until the condition holds or 5 s passed.
    bool PumpUntil(const std::function<bool()>& done);
    // Pumps what is waiting now and what that posts in turn.
    void PumpAll();
    // The driver's code 0 to the view, through the loop.
    void NotifyNewBlocks();
    // Software source parameters; with pszSpeed the accelerated mode, at
    // that speed or, for "", at maximum speed.
    static RcdSrcParams Params(BOOL bInput, BOOL bOutput, const char* pszSpeed = nullptr, BOOL bAccelerated = FALSE);
    std::vector<std::string> BoxTexts();
    SharedRecord Snapshot();

    TempDir m_dir;
    ScopedFakeMessageBoxes m_boxes;
    CDriverObjects m_objects;
    std::unique_ptr<CTestProducer> m_producer;
    CRecordingSink m_sink;
    std::unique_ptr<CStandInView> m_view;
    HWND m_hDriverWnd = 0;
    int m_nAcksAtDriver = 0;
};

}  // namespace vxtest
