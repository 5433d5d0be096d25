// The driver's side of the shared record: the "memory area" mapping, the
// shared-memory semaphore and the registered message. It appends blocks to
// the list, posts code 0 to the window that asked for them, reuses the
// space of blocks once the program has unlinked them, and counts lost sound
// and lost messages.
//
// Thread rules: Open and Close on the main thread while no source thread
// runs; every other method from any thread. One in-process lock orders the
// threads before the semaphore, so only one of our threads waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "contract/CBH.h"
#include "contract/SharedRecord.h"
#include "driver/BlockRing.h"
#include "platform/base/Handle.h"
#include "platform/base/WinTypes.h"

// What the program asks for, as last seen in the shared record.
struct DriverRequest {
    WORD wRecOutput = 0;
    WORD wRecInput = 0;
    DWORD hNotifyWnd = 0;
    DWORD dwMode = kModeNone;

    // Whether a stream of the kind (CBH_OUTPUT or CBH_INPUT) is to be
    // delivered: captured sound only in real time.
    bool Wants(DWORD dwKind) const;
    bool IsAccelerated() const { return (dwMode & 0xFFFF) == kModeAccelerated; }
    // Nobody holds the request: the last holder stopped and no other has
    // claimed it yet.
    bool IsFree() const { return wRecOutput == 0 && wRecInput == 0 && dwMode == kModeNone; }
    // The speed factor of the accelerated mode; 0 for maximum speed.
    double SpeedFactor() const { return ModeSpeedTenths(dwMode) / 10.0; }
    bool operator==(const DriverRequest&) const = default;
};

class CSharedChannel {
public:
    enum class Result {
        Delivered,
        NotWanted,  // the request no longer asks for this kind
        Full,       // no room in the block area
        Busy,       // the semaphore was not free in time
    };

    // How long a source thread waits for the semaphore before it gives the
    // block up: the program holds it only for a few field accesses.
    static constexpr DWORD kLockWaitMs = 200;
    // Half the block area: about 5.7 s of 44.1 kHz 16-bit stereo.
    static constexpr DWORD kBatchBytes = (kSharedMemorySize - kBlockAreaStart) / 2;

    CSharedChannel();
    ~CSharedChannel();
    CSharedChannel(const CSharedChannel&) = delete;
    CSharedChannel& operator=(const CSharedChannel&) = delete;

    // Main thread. Opens the objects and takes over blocks a previous driver
    // left linked (a list that does not hold together is emptied). False
    // with a sentence in errorText.
    bool Open(std::string& errorText);
    void Close();

    UINT RegisteredMessage() const { return m_uMessage; }

    // Any thread. Reads the request under the semaphore; false when the
    // semaphore was not free in time (the last one seen stays).
    bool RefreshRequest();
    // Any thread. The request as last seen, and when it was first seen to
    // hold its value (the work window reads it as soon as code 5 comes).
    DriverRequest LastRequest() const;
    DriverRequest LastRequest(std::chrono::steady_clock::time_point* pSince) const;

    // Any thread. Appends one event (its record and nData bytes of sound)
    // when the request still wants its kind, and posts code 0. When the
    // block area is full, fLostSecondsIfFull is added to fLostSeconds.
    // bBatched (the unpaced modes): once kBatchBytes have gone into a list
    // that the program has not yet emptied, the area counts as full, so
    // that the program's taking loop ends and its window stays responsive.
    Result Append(const CBH& event, const BYTE* pData, DWORD nData, float fLostSecondsIfFull, bool bBatched = false);
    // Any thread. The end of a stream whose recording was stopped: appended
    // only while the request stays free (once another holder claims it,
    // nothing of the old recording may land in its list), with code 0 to
    // the window of the stopped recording. bCountIfFull: a refusal for a
    // full area adds the sound's seconds to fLostSeconds (a caller that
    // tries again counts only what it finally gives up).
    Result AppendFinal(const CBH& event, const BYTE* pData, DWORD nData, HWND hNotify, bool bCountIfFull = true);
    // Any thread. The closing of a stream whose source thread stands
    // still, appended for it while the request wants its kind; every later
    // event of that stream is refused (NotWanted), so nothing of it lands
    // after its closing.
    Result EndStream(const CBH& close);
    // Any thread. Sound given up without reaching the area (a busy lock):
    // added to fLostSeconds at the next hold, or by FlushLost.
    void CountLost(float fSeconds);
    // Any thread, every cycle of a source thread: lost sound and messages
    // counted while the lock was busy reach the record now if the lock is
    // free, so that the program reads them with the recording they belong
    // to rather than with the next one.
    void FlushLost();

    // Main thread. The program instances the record counts, read without
    // the semaphore: only a hint of whether any should live.
    DWORD CountedInstances() const;
    // Main thread. Under the semaphore (bounded wait), when the record
    // counts instances but none lives any more (they were killed): sets the
    // count to 0 and runs whenNone while still holding it, so that no
    // instance starts in between. False when an instance lives, none was
    // counted, or the semaphore was not free in time.
    bool ForgetDeadInstances(const std::function<void()>& whenNone);

    // Any thread. Blocks currently allocated by this driver.
    std::size_t BlocksInUse() const;
    // Any thread, for tests and status: bytes of the block area.
    DWORD AreaBytes() const { return kSharedMemorySize - kBlockAreaStart; }

private:
    SharedRecord* Record() const { return static_cast<SharedRecord*>(m_pView); }
    CBH* BlockAt(DWORD dwOffset) const;
    // With the semaphore held: whether an offset can hold a record.
    bool IsBlockOffset(DWORD dwOffset) const;
    void ReadRequestLocked();
    void ReclaimLocked();
    void AdoptOrRepairLocked();
    void EmptyListLocked();
    // With the mutex and the semaphore held: links one event into the list.
    Result LinkLocked(const CBH& event, const BYTE* pData, DWORD nData, float fLostSecondsIfFull, bool bBatched);
    // Code 0 to hNotify; a failed post is counted.
    void Notify(HWND hNotify);

    HANDLE m_hSemaphore = nullptr;
    HANDLE m_hMapping = nullptr;
    void* m_pView = nullptr;
    UINT m_uMessage = 0;

    mutable std::mutex m_mutex;  // orders our threads; guards what follows
    CBlockRing m_ring;
    DriverRequest m_request;
    std::chrono::steady_clock::time_point m_requestSince{};
    float m_fPendingLost = 0;
    DWORD m_nBatchBytes = 0;  // appended since the list was last seen empty
    LONG m_nPendingLostMessages = 0;
    LONG m_nEnded[2] = {0, 0};  // streams ended by EndStream: captured, played
};
