/*
 * Acts as the consuming program's end of the shared-memory channel to the driver. The constructor
 * opens the named semaphore, the file mapping and the registered message, then creates a window
 * with a 10 ms timer. Request and FreeRequest write the shared record under the semaphore and then
 * broadcast the change. TakeBlocks runs on each new-blocks message: it unlinks the waiting blocks
 * from the shared list, keeps copies, and acknowledges to the driver. PumpUntil drives this
 * thread's message loop so those messages arrive while a test waits, and the query methods
 * summarise the kept blocks.
 */
#include "tests/driver/DriverConsumer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/base/Clock.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "platform/named/FileMapping.h"
#include "platform/named/Semaphore.h"

namespace vxtest {

namespace {
// WindowProc ignores the timer's messages, but each one wakes PumpUntil so that done() is checked
// again about every 10 ms.
constexpr UINT_PTR kTickTimer = 77;
}

CDriverConsumer::CDriverConsumer() {
    // Initial and maximum count 1 make this a binary lock, shared by name with the driver.
    m_hSemaphore = CreateSemaphore(1, 1, MakeObjectName(kSharedMemorySemaphoreLabel).c_str());
    m_hMapping = CreateFileMapping(PAGE_READWRITE, 0, kSharedMemorySize, MakeObjectName(kMemoryAreaLabel).c_str());
    if (m_hMapping) m_pView = MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    m_uMessage = RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str());
    m_hWnd = CreateWindow("vxtest consumer", [this](HWND, UINT m, WPARAM w, LPARAM) { return WindowProc(m, w); });
    if (m_hWnd) SetTimer(m_hWnd, kTickTimer, 10, nullptr);
}

CDriverConsumer::~CDriverConsumer() {
    // StopRequest needs the view and the window, so it runs before either is released.
    if (m_bRequested) StopRequest();
    if (m_hWnd) DestroyWindow(m_hWnd);
    if (m_pView) UnmapViewOfFile(m_pView);
    if (m_hMapping) CloseHandle(m_hMapping);
    if (m_hSemaphore) CloseHandle(m_hSemaphore);
}

void CDriverConsumer::Lock() const { WaitForSingleObject(m_hSemaphore, INFINITE); }
void CDriverConsumer::Unlock() const { ReleaseSemaphore(m_hSemaphore, 1, nullptr); }

// Treats the first two DWORDs at dwOffset as the next and previous links, the layout TakeBlocks
// relies on when it splices a block out.
DWORD* CDriverConsumer::Links(DWORD dwOffset) const {
    return reinterpret_cast<DWORD*>(static_cast<BYTE*>(m_pView) + dwOffset);
}

bool CDriverConsumer::ConnectDriver(int nTimeoutMs) {
    const std::string className = MakeObjectName(kWorkWindowClassLabel);
    return PumpUntil(
        [&] {
            m_hDriver = FindWindow(className.c_str(), nullptr);
            DWORD_PTR dwReply = 0;
            // Each attempt waits up to 1 s for the reply; PumpUntil retries until nTimeoutMs runs
            // out.
            if (m_hDriver && SendMessageTimeout(m_hDriver, m_uMessage, kCodeIdentify, 0, SMTO_NORMAL, 1000, &dwReply)) {
                m_dwDriverReply = static_cast<DWORD>(dwReply);
                return true;
            }
            return false;
        },
        nTimeoutMs);
}

void CDriverConsumer::Request(WORD wOutput, WORD wInput, DWORD dwMode, HWND hNotify) {
    Lock();
    // With no hNotify given, the driver's new-blocks messages come to this window and reach
    // WindowProc.
    Rec()->hNotifyWnd = hNotify ? hNotify : m_hWnd;
    Rec()->fLostSeconds = 0;
    Rec()->nLostMessages = 0;
    Rec()->wRecOutput = wOutput;
    Rec()->wRecInput = wInput;
    Rec()->dwMode = dwMode;
    Unlock();
    m_bRequested = true;
    // The broadcast follows Unlock, so any reader it wakes finds the complete request already
    // written.
    PostMessage(HWND_BROADCAST, m_uMessage, kCodeRequestChanged, static_cast<LPARAM>(dwMode));
}

void CDriverConsumer::FreeRequest() {
    Lock();
    Rec()->wRecOutput = 0;
    Rec()->wRecInput = 0;
    Rec()->hNotifyWnd = 0;
    Rec()->dwMode = 0;
    Unlock();
    m_bRequested = false;
    PostMessage(HWND_BROADCAST, m_uMessage, kCodeRequestChanged, 0);
}

void CDriverConsumer::StopRequest() {
    FreeRequest();
    m_bDraining = true;
    // Clearing holding and setting draining makes TakeBlocks unlink every waiting block without
    // keeping it; the caller's holding flag is then restored.
    const bool bHolding = m_bHolding;
    m_bHolding = false;
    TakeBlocks();
    m_bHolding = bHolding;
    m_bDraining = false;
}

bool CDriverConsumer::EndRequest(int nTimeoutMs) {
    FreeRequest();
    return PumpUntil(
        [&] {
            // Done once every stream id among the kept blocks also has a close event among them;
            // with no blocks kept it is done at once.
            for (const TakenBlock& b : m_blocks) {
                const bool bClosed = std::any_of(m_blocks.begin(), m_blocks.end(), [&](const TakenBlock& c) {
                    return c.head.S == b.head.S && (c.head.E & CBH_TYPE_MASK) == CBH_STREAM_CLOSE;
                });
                if (!bClosed) return false;
            }
            return true;
        },
        nTimeoutMs);
}

void CDriverConsumer::TakeBlocks() {
    if (m_bHolding || !m_pView) return;
    bool bSeen = false;
    // Caps the loop at the number of headers that fit in the area, so a corrupted circular list
    // cannot spin forever.
    for (DWORD n = 0; n < kSharedMemorySize / sizeof(CBH); ++n) {
        Lock();
        const DWORD dwFirst = Rec()->oFirst;
        Unlock();
        if (dwFirst == 0 || dwFirst == kListHead) {
            m_nLargestTake = std::max<std::size_t>(m_nLargestTake, n);
            break;
        }
        bSeen = true;
        // The offset must leave room for a whole header inside the block area before it is
        // dereferenced; on failure taking stops and nothing is acknowledged.
        if (dwFirst < kBlockAreaStart || dwFirst > kSharedMemorySize - sizeof(CBH)) {
            m_fault = "a block offset outside the area";
            return;
        }
        const CBH* pBlock = reinterpret_cast<const CBH*>(static_cast<BYTE*>(m_pView) + dwFirst);
        // The data must end inside the area, e.g. a header placed 10 bytes before the end of the
        // area allows DL up to 10.
        if (pBlock->DL > kSharedMemorySize - dwFirst - sizeof(CBH)) {
            m_fault = "a block longer than the area";
            return;
        }
        if (!m_bDraining) Keep(*pBlock);
        Lock();
        // The block itself is read without the lock; the unlink (prev.next = next, next.prev =
        // prev, nBlocks − 1) happens under it.
        const DWORD dwNext = pBlock->N;
        const DWORD dwPrev = pBlock->P;
        Links(dwPrev)[0] = dwNext;
        Links(dwNext)[1] = dwPrev;
        Rec()->nBlocks -= 1;
        Unlock();
    }
    // Acknowledges only when at least one block was taken and the driver's window is known.
    if (bSeen && m_hDriver) PostMessage(m_hDriver, m_uMessage, kCodeBlocksTaken, 0);
}

void CDriverConsumer::Keep(const CBH& block) {
    if (m_onBlock) {
        m_onBlock(block, block.Data());
        return;
    }
    // Only non-empty blocks whose bytes are all zero count as silence; zero-length blocks are
    // always kept.
    const bool bSilent =
        block.DL > 0 && std::all_of(block.Data(), block.Data() + block.DL, [](BYTE b) { return b == 0; });
    if (m_bKeepSilence || !bSilent)
        m_blocks.push_back({block, std::string(reinterpret_cast<const char*>(block.Data()), block.DL), GetTickCount()});
}

LRESULT CDriverConsumer::WindowProc(UINT uMsg, WPARAM wParam) {
    if (uMsg == m_uMessage && wParam == kCodeNewBlocks) TakeBlocks();
    return 0;
}

// done() is tested before each wait. The result is false at the deadline or when the loop's
// GetMessage fails, and the timer keeps the deadline check from waiting indefinitely.
bool CDriverConsumer::PumpUntil(const std::function<bool()>& done, int nTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    auto& loop = platform::CMessageLoop::ForThisThread();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        MSG msg{};
        if (!loop.GetMessage(msg)) return false;
        DispatchMessage(&msg);
    }
    return true;
}

SharedRecord CDriverConsumer::Snapshot() const {
    Lock();
    // Copying under the lock gives a record the driver cannot change halfway through the copy.
    SharedRecord rec = *Rec();
    Unlock();
    return rec;
}

std::string CDriverConsumer::SoundOf(DWORD dwKind) const {
    std::string sound;
    for (const TakenBlock& b : m_blocks) {
        // Only data blocks that carry a block (B nonzero) contribute, concatenated in the order
        // they were taken.
        if ((b.head.E & CBH_KIND_MASK) == dwKind && (b.head.E & CBH_TYPE_MASK) == CBH_BLOCK && b.head.B != 0)
            sound += b.data;
    }
    return sound;
}

std::vector<DWORD> CDriverConsumer::EventsOf(DWORD dwType) const {
    std::vector<DWORD> events;
    for (const TakenBlock& b : m_blocks)
        if ((b.head.E & CBH_TYPE_MASK) == dwType) events.push_back(b.head.E);
    return events;
}

double CDriverConsumer::SecondsOf(DWORD dwKind) const {
    double d = 0;
    for (const TakenBlock& b : m_blocks) {
        // Each block adds DL / nAvgBytesPerSec, e.g. 22050 bytes at 44100 bytes per second adds
        // 0.5; a zero rate is skipped rather than divided by.
        if ((b.head.E & CBH_KIND_MASK) == dwKind && b.head.F.nAvgBytesPerSec != 0)
            d += static_cast<double>(b.head.DL) / b.head.F.nAvgBytesPerSec;
    }
    return d;
}

}  // namespace vxtest
