#include "tests/audio/DriverChannelFixture.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "audio/RcdSrcParmHolder.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "platform/named/Semaphore.h"

namespace vxtest {

// Opens the named shared-memory semaphore with count and maximum 1, so Lock and Unlock act as a
// mutex over the mapping.
CTestProducer::CTestProducer(BYTE* pShared, DWORD cbShared)
    : m_wf(MakePcmFormat(22050, 16, 2)),
      m_pBase(pShared),
      m_record(pShared, cbShared),
      m_hSem(CreateSemaphore(1, 1, MakeObjectName(kSharedMemorySemaphoreLabel).c_str())) {
    EXPECT_NE(m_hSem, nullptr);
}

CTestProducer::~CTestProducer() {
    if (m_hSem != nullptr) CloseHandle(m_hSem);
}

// Waits without limit; a failed ASSERT ends only this function, not the test.
void CTestProducer::Lock() { ASSERT_EQ(WaitForSingleObject(m_hSem, INFINITE), WAIT_OBJECT_0); }

void CTestProducer::Unlock() { ASSERT_TRUE(ReleaseSemaphore(m_hSem, 1, nullptr)); }

std::vector<BYTE> CTestProducer::Sound(std::size_t n, BYTE nSeed) {
    std::vector<BYTE> data(n);
    // Values wrap at 256: Sound(4, 254) gives 254, 255, 0, 1.
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<BYTE>(nSeed + i);
    return data;
}

DWORD CTestProducer::Append(DWORD dwEvent, DWORD nBlock, const std::vector<BYTE>& data, LONG nStream, DWORD nEnded,
                            DWORD nStarted) {
    // Header plus data, rounded up to 4: a total of 101 bytes takes 104.
    const DWORD dwSize = static_cast<DWORD>((sizeof(CBH) + data.size() + 3) / 4 * 4);
    // With a limit set, a block that would pass it is placed at the block area's start again.
    if (m_oLimit != 0 && m_oNext + dwSize > m_oLimit) m_oNext = kBlockAreaStart;
    const DWORD o = m_oNext;
    m_oNext += dwSize;
    CBH cbh{};
    cbh.E = dwEvent;
    // Each event is stamped 100 ticks after the last, so the first is 1100 by default.
    cbh.T = m_dwTick += 100;
    cbh.F = m_wf;
    cbh.S = nStream;
    cbh.B = nBlock;
    cbh.DL = static_cast<DWORD>(data.size());
    cbh.BE = nEnded;
    cbh.BS = nStarted;
    Lock();
    // The new block goes after the last one, or after the head while oFirst is still 0.
    const DWORD oLast = m_record.Field(offsetof(SharedRecord, oFirst)) == 0 ? kListHead
                                                                             : m_record.Field(offsetof(SharedRecord, oLast));
    cbh.N = kListHead;
    cbh.P = oLast;
    // The block is written whole before any link names it.
    std::memcpy(m_pBase + o, &cbh, sizeof cbh);
    if (!data.empty()) std::memcpy(m_pBase + o + sizeof cbh, data.data(), data.size());
    // The list is circular: the new block points on to the head and back to the old last block,
    // and both of those now point to it.
    m_record.SetField(oLast + offsetof(CBH, N), o);
    m_record.SetField(kListHead + offsetof(CBH, P), o);
    m_record.SetField(offsetof(SharedRecord, nBlocks), m_record.Field(offsetof(SharedRecord, nBlocks)) + 1);
    if (m_oNext > m_record.Field(offsetof(SharedRecord, oHighWater))) {
        m_record.SetField(offsetof(SharedRecord, oHighWater), m_oNext);
    }
    Unlock();
    return o;
}

bool CRecordingSink::WriteEvent(const CBH* pCbh) {
    // Refuses each event from index nRefuseAt on; the default maximum refuses none.
    if (events.size() >= nRefuseAt) return false;
    events.push_back(StoredEvent::Of(pCbh));
    return true;
}

CStandInView::CStandInView(IDriverBlockSink& sink) : m_channel(*this, sink) {
    m_hWnd = CreateWindow("Vocaryx view", [this](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
        // Routed as the main view routes them.
        if (uMsg == WM_TIMER && wParam == CDriverChannel::kAckTimerId) {
            ++nAckTimers;
            m_channel.Acknowledge();
        } else if (uMsg == m_channel.Link().uRegMsg && uMsg != 0 && wParam == kCodeNewBlocks) {
            m_channel.TakeDriverBlocks();
        }
        return 0;
    });
    EXPECT_NE(m_hWnd, 0u);
}

CStandInView::~CStandInView() {
    if (m_hWnd != 0) DestroyWindow(m_hWnd);
}

// Order matters: the mapping must be open before the producer writes to it, and both windows must
// exist before Attach.
DriverChannelTest::DriverChannelTest() {
    EXPECT_TRUE(m_objects.OpenSharedSemaphore());
    EXPECT_TRUE(m_objects.RegisterMessage());
    EXPECT_TRUE(m_objects.OpenSharedMemory());
    m_producer = std::make_unique<CTestProducer>(m_objects.SharedMemory(), kSharedMemorySize);
    m_view = std::make_unique<CStandInView>(m_sink);
    const UINT uRegMsg = m_objects.RegisteredMessage();
    m_hDriverWnd = CreateWindow("Vocaryx driver work window", [this, uRegMsg](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
        // Counts only the blocks-taken code of the registered message.
        if (uMsg == uRegMsg && wParam == kCodeBlocksTaken) ++m_nAcksAtDriver;
        return 0;
    });
    EXPECT_NE(m_hDriverWnd, 0u);
    Attach();
}

DriverChannelTest::~DriverChannelTest() {
    // A message still queued for a destroyed window reaches the next window
    // that gets its id, so nothing is left for the next test.
    PumpAll();
    m_view.reset();
    if (m_hDriverWnd != 0) DestroyWindow(m_hDriverWnd);
}

void DriverChannelTest::Attach(DWORD dwDriverReply) {
    m_view->Channel().Attach(m_objects.Link(dwDriverReply, m_hDriverWnd), m_view->Window());
}

void DriverChannelTest::UseSink(IDriverBlockSink& sink) {
    // The old view and its channel go with the reset, so the new channel is attached again.
    m_view = std::make_unique<CStandInView>(sink);
    Attach();
}

bool DriverChannelTest::PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is checked before the deadline, so a condition that holds late still returns
    // true.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Sleeps only when nothing was waiting, so a busy loop keeps pumping.
        if (platform::CMessageLoop::ForThisThread().PumpPending() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

void DriverChannelTest::PumpAll() {
    auto& loop = platform::CMessageLoop::ForThisThread();
    // At most 10 rounds, stopping at the first round that pumps nothing; the body is empty on
    // purpose.
    for (int i = 0; i < 10 && loop.PumpPending() > 0; ++i) {
    }
}

void DriverChannelTest::NotifyNewBlocks() {
    ASSERT_TRUE(PostMessage(m_view->Window(), m_objects.RegisteredMessage(), kCodeNewBlocks, 0));
}

RcdSrcParams DriverChannelTest::Params(BOOL bInput, BOOL bOutput, const char* pszSpeed, BOOL bAccelerated) {
    RcdSrcParams params{};
    CRcdSrcParmHolder::SetDefaults(params);
    params.bSoftware = TRUE;
    params.bInput = bInput;
    params.bOutput = bOutput;
    // Any pszSpeed, even "", selects accelerated mode; only a non-empty one sets a speed, so ""
    // means maximum speed.
    params.bAccelerated = bAccelerated || pszSpeed != nullptr;
    params.bThisSpeed = pszSpeed != nullptr && *pszSpeed != '\0';
    if (params.bThisSpeed) std::strncpy(params.szSpeed, pszSpeed, sizeof params.szSpeed - 1);
    return params;
}

std::vector<std::string> DriverChannelTest::BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : m_boxes.Host().Boxes()) texts.push_back(box.text);
    return texts;
}

SharedRecord DriverChannelTest::Snapshot() {
    SharedRecord record{};
    m_producer->Lock();
    // Copied under the lock, so the fields come from one moment and no append is half done.
    std::memcpy(&record, m_objects.SharedMemory(), sizeof record);
    m_producer->Unlock();
    return record;
}

}  // namespace vxtest
