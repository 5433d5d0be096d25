// The program's side of the channel to the virtual driver: it states the
// recording request in the shared record, takes the blocks that the driver
// links into the record's list, hands them to the work file and tells the
// driver that their space is free again.
//
// The main view owns one and routes to it the registered message's code 0
// (TakeDriverBlocks) and its timer kAckTimerId (Acknowledge).
// Display-free. Main thread only, like the view that owns it.
#pragma once

#include <string>
#include <vector>

#include "audio/RcdSrcParams.h"
#include "audio/SharedRecordView.h"
#include "contract/CBH.h"
#include "platform/base/Handle.h"
#include "platform/base/WinTypes.h"
#include "platform/named/Semaphore.h"

// Where the channel stores blocks: the work file's WriteEvent.
class IDriverBlockSink {
public:
    virtual ~IDriverBlockSink() = default;
    // Main thread. Stores one event (the record followed by its DL bytes);
    // false when the sink refuses it and takes no more.
    virtual bool WriteEvent(const CBH* pCbh) = 0;
};

// What the channel needs of the view that owns it.
class IDriverChannelOwner {
public:
    virtual ~IDriverChannelOwner() = default;
    // Main thread. The view's m_bRecording and m_bPaused.
    virtual bool IsRecording() const = 0;
    virtual bool IsPaused() const = 0;
    // Main thread. Blocks were taken while recording: show the new state.
    virtual void RefreshView() = 0;
    // Main thread. The channel ended the driver recording by itself (the
    // sink refused a block, or the shared record was damaged) and has
    // already emptied the list: the view finishes stopping, and when a job
    // runs marks it failed and ends it.
    virtual void OnDriverRecordingEnded() = 0;
    // Main thread. The recording's first stream began at dwTick (the
    // driver's time of it): a timed recording is timed from there.
    virtual void OnDriverRecordingBegan(DWORD /*dwTick*/) {}
};

// The shared objects that start-up opened, and what the driver check found.
struct DriverLink {
    BYTE* pShared = nullptr;            // the mapped shared record
    DWORD cbShared = kSharedMemorySize; // bytes mapped
    HANDLE hSemShared = nullptr;        // the shared-memory semaphore
    UINT uRegMsg = 0;                   // the registered message number
    DWORD dwDriverReply = 0;            // the work window's answer to code 1
    HWND hDriverWnd = 0;                // the driver's work window
};

class CDriverChannel {
public:
    CDriverChannel(IDriverChannelOwner& owner, IDriverBlockSink& sink);
    ~CDriverChannel();
    CDriverChannel(const CDriverChannel&) = delete;
    CDriverChannel& operator=(const CDriverChannel&) = delete;

    // The WM_TIMER id that the channel posts to the view's window after it
    // took blocks; the view answers it with Acknowledge.
    static constexpr UINT kAckTimerId = 2;

    // The objects to use and the view's window (hNotifyWnd, and where the
    // acknowledgement timer message goes).
    void Attach(const DriverLink& link, HWND hViewWnd);
    const DriverLink& Link() const { return m_link; }

    // Takes the recording request for the parameters' source. False, with
    // one message, when they ask for nothing or another instance holds it.
    bool StartDriverRecording(const RcdSrcParams& params);
    // Frees the request, takes the stream's last sound that the driver
    // sends when it sees the stop (waiting for it until kLastBlocksWaitMs
    // pass without a block, kLastBlocksMaxMs in all: a driver that sends
    // none still stops), and throws away whatever else the list holds; does
    // nothing unless a driver recording runs. Call it while the owner's
    // paused flag still says whether the recording was paused.
    void StopDriverRecording();
    // The longest wait for the next of the stopped recording's last blocks:
    // a PipeWire node may notice the stop only after waiting out a cycle of
    // a player that has just left (up to half a second), then drains. A
    // drain that keeps delivering (an accelerated recording's pipe, read
    // on after the stop, that waits for room as the list is taken) is
    // waited for up to kLastBlocksMaxMs.
    static constexpr DWORD kLastBlocksWaitMs = 1000;
    static constexpr DWORD kLastBlocksMaxMs = 10000;
    // For a caller that knows no driver is behind the record (the fuzz
    // target): the last blocks are only looked for once.
    void SetLastBlocksWaitMs(DWORD dwMs) { m_dwLastBlocksWaitMs = dwMs; }
    bool IsDriverRecording() const { return m_bDriverRecording; }
    // The tick at which the running recording's request was announced.
    DWORD RequestTick() const { return m_dwRequestTick; }

    // Under the shared-memory semaphore: the oldest block's offset, or
    // kListHead when the list is empty.
    DWORD NextDriverBlock();
    // The reaction to code 0: stores the wanted blocks in list order and
    // unlinks them.
    void TakeDriverBlocks();
    // Timer kAckTimerId: tells the driver that blocks were taken.
    void Acknowledge();
    // Timer 3, every kWatchPeriodMs while a driver recording runs: ends the
    // recording, with one message naming the cause, when the driver's window
    // has gone, the driver does not answer within kProbeTimeoutMs, it holds
    // the shared-memory lock longer than kLockWaitMs, another program
    // changed the request, or the driver closed the recording's streams
    // (its source ended) and opened no other within kClosedGraceMs, or said
    // that its source stalled, or a stream that the driver said comes
    // steadily (CBH_STEADY) brought no event for twice its block time.
    // A driver killed or standing still is so noticed within a second:
    // one period, and the probe's timeout (a few syscalls a turn; the
    // program's CPU did not measurably change from a 500 ms period).
    void WatchDriver();
    static constexpr UINT kWatchTimerId = 3;
    static constexpr DWORD kWatchPeriodMs = 250;
    static constexpr UINT kProbeTimeoutMs = 500;
    static constexpr DWORD kLockWaitMs = 3000;
    // After one wait for the lock ran out its holder is taken to be stuck,
    // and later waits are this short, so that ending the recording does not
    // stand still kLockWaitMs at each of its steps; a hold that succeeds
    // ends that.
    static constexpr DWORD kStuckLockWaitMs = 100;
    static constexpr DWORD kClosedGraceMs = 500;

    // The driver's lost-sound counters of the last driver recording.
    void GetLostSound(LONG* pnLostMessages, float* pfLostSeconds);
    // The same counters in the shared record at pShared, read under its
    // semaphore; 0 when there is no record or the semaphore fails. For a
    // reader without a channel (the view's status).
    static void ReadLostSound(const BYTE* pShared, HANDLE hSemShared, LONG* pnLostMessages, float* pfLostSeconds,
                              DWORD dwWaitMs = kLockWaitMs);
    // "%li messages lost" and "%s sec. lost"; empty when nothing was lost.
    static std::string LostMessagesText(LONG nLostMessages);
    static std::string LostSecondsText(float fLostSeconds);

    // The speed factor in tenths for dwMode: 3..40 for the speed texts in
    // the accelerated mode at a chosen speed, otherwise 0 (maximum speed).
    static DWORD SpeedTenths(const RcdSrcParams& params);

private:
    enum class Take { Done, Again, Ended, Claimed };
    enum class Request { Taken, Busy, OwnerDead, LockFailed };
    // Under the lock: claims a free request; with bTakeOverDead, frees one
    // whose holder's window is gone (OwnerDead) for a second call to claim.
    Request TakeRequest(DWORD dwMode, bool bTakeOverDead);
    // Takes, stores and unlinks the oldest block. After the stop it leaves
    // the list alone once another recording has claimed the request
    // (Claimed).
    Take TakeOne(bool* pbSeen);
    // After the stop: takes the blocks of the recording's streams until each
    // has closed, the request is claimed or the wait is over.
    void TakeLastBlocks();
    // Under the lock: nobody holds the request.
    bool IsRequestFree() const;
    // Notes the stream of a stored event: the newest one of its kind, and
    // whether the driver has closed it. The first one of a recording tells
    // the owner when the recording began.
    void NoteStream(const CBH& cbh);
    // After the stop: an event that ends a stream's sound later than the
    // stop is limited to the stop.
    void LimitToStop(CBH* pCbh) const;
    bool IsAnyStreamOpen() const;
    bool IsWanted(const CBH& cbh) const;
    // The block's record and sound into m_copy.
    void CopyBlock(DWORD o, const CBH& cbh);
    // Ends the recording after the record failed a check: the list is
    // emptied, the request freed, and one message says why.
    void EndOnDamage(const std::string& reason);
    // Ends the recording because the shared-memory lock could not be taken.
    void EndOnLockFailure(bool bWasRecording);
    // What is wrong with the driver, or empty when nothing is.
    std::string DriverTrouble(bool* pbLockTrouble);
    // Under the lock: the request fields still say what we wrote.
    bool IsRequestOurs() const;

    IDriverChannelOwner& m_owner;
    IDriverBlockSink& m_sink;
    DriverLink m_link;
    CSharedRecordView m_record;
    HWND m_hViewWnd = 0;
    bool m_bWantInput = false;   // the running recording stores captured sound
    bool m_bWantOutput = false;  // ... and played sound
    bool m_bDriverRecording = false;
    bool m_bLockStuck = false;
    // The shared-memory lock, held for a scope; its wait follows m_bLockStuck.
    class CSharedHold {
    public:
        explicit CSharedHold(CDriverChannel& channel);
        bool IsHeld() const { return m_lock.IsHeld(); }

    private:
        CSemaphoreHold m_lock;
    };
    int m_nDrainDepth = 0;
    DWORD m_dwRequestTick = 0;
    DWORD m_dwMode = kModeNone;       // the mode of the running request
    DWORD m_dwLastProbe = 0;          // when the driver last answered
    bool m_bServerGone = false;       // a closing said the sound server went away
    bool m_bStalled = false;          // a closing said the driver's source stalled
    DWORD m_dwClosedTick = 0;         // when a stream of ours was closed; 0: none is
    DWORD m_dwLastBlocksWaitMs = kLastBlocksWaitMs;
    bool m_bBegun = false;      // the first stream's start was told
    DWORD m_dwStopTick = 0;     // when the recording was stopped
    bool m_bTaking = false;
    bool m_bPausedAtStop = false; // the recording was paused when it stopped
    // The newest stream of each kind (captured, played) that was stored.
    struct StreamSeen {
        bool bSeen = false;
        bool bClosed = false;
        LONG nStream = 0;
        DWORD dwSteadyMs = 0;  // a steady stream's block time; 0: not steady
        DWORD dwLastTick = 0;  // when its last event was taken
    };
    // An open steady stream whose last event is older than twice its
    // block time, or nullptr.
    const StreamSeen* SilentSteadyStream(DWORD dwNow) const;
    StreamSeen m_streams[2];
    std::vector<CBH> m_copy;  // the block being stored, record and sound
};
