#include "audio/DriverChannel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <thread>

#include "contract/DriverMessages.h"
#include "platform/base/Clock.h"
#include "platform/base/ErrorCodes.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Messages.h"
#include "platform/loop/Window.h"
#include "platform/named/Semaphore.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"

namespace {


constexpr DWORD kRecOutput = offsetof(SharedRecord, wRecOutput);
constexpr DWORD kRecInput = offsetof(SharedRecord, wRecInput);
constexpr DWORD kNotifyWnd = offsetof(SharedRecord, hNotifyWnd);
constexpr DWORD kMode = offsetof(SharedRecord, dwMode);
constexpr DWORD kAckWnd = offsetof(SharedRecord, hAckWnd);
constexpr DWORD kLostSeconds = offsetof(SharedRecord, fLostSeconds);
constexpr DWORD kLostMessages = offsetof(SharedRecord, nLostMessages);

const char* const kNothingToRecord =
    "This recording source records nothing: choose \"Generated (Output)\", or \"Requested (Input)\" outside the "
    "accelerated mode.";

const char* const kDriverTrouble = "The recording from the audio driver stopped: %s. What was recorded before is kept.";
// How often the driver is asked whether it still answers: at every turn of
// the watch (a little less than its period, so that a timer that fires
// early does not skip one).
constexpr DWORD kProbePeriodMs = 200;

// Restores a flag when a scope is left, however it is left.
class CFlagScope {
public:
    explicit CFlagScope(bool& bFlag) : m_bFlag(bFlag), m_bOld(bFlag) { bFlag = true; }
    ~CFlagScope() { m_bFlag = m_bOld; }
    CFlagScope(const CFlagScope&) = delete;
    CFlagScope& operator=(const CFlagScope&) = delete;

private:
    bool& m_bFlag;
    bool m_bOld;
};

}  // namespace

CDriverChannel::CDriverChannel(IDriverChannelOwner& owner, IDriverBlockSink& sink) : m_owner(owner), m_sink(sink) {}

CDriverChannel::~CDriverChannel() = default;

void CDriverChannel::Attach(const DriverLink& link, HWND hViewWnd) {
    m_link = link;
    m_record = CSharedRecordView(link.pShared, link.cbShared);
    m_hViewWnd = hViewWnd;
}

DWORD CDriverChannel::SpeedTenths(const RcdSrcParams& params) {
    if (ModeOf(params) != RcdMode::Accelerated || !params.bThisSpeed) return 0;
    const char* pszEnd = static_cast<const char*>(std::memchr(params.szSpeed, '\0', sizeof params.szSpeed));
    double dSpeed = 0;
    const auto result =
        std::from_chars(params.szSpeed, pszEnd != nullptr ? pszEnd : params.szSpeed + sizeof params.szSpeed, dSpeed);
    if (result.ec != std::errc{} || !(dSpeed > 0) || dSpeed > 6553) return 0;
    return static_cast<DWORD>(std::lround(dSpeed * 10));
}

CDriverChannel::Request CDriverChannel::TakeRequest(DWORD dwMode, bool bTakeOverDead) {
    CSharedHold lock(*this);
    if (!lock.IsHeld()) return Request::LockFailed;
    const bool bHeld = m_record.Field16(kRecOutput) != 0 || m_record.Field16(kRecInput) != 0 ||
                       m_record.Field(kMode) != kModeNone;
    if (bHeld) {
        // A holder that died never frees the request; its window tells.
        if (!bTakeOverDead || IsWindow(m_record.Field(kNotifyWnd))) return Request::Busy;
        m_record.SetField16(kRecOutput, 0);
        m_record.SetField16(kRecInput, 0);
        m_record.SetField(kNotifyWnd, 0);
        m_record.SetField(kMode, kModeNone);
        return Request::OwnerDead;
    }
    m_record.SetField(kNotifyWnd, m_hViewWnd);
    m_record.SetField(kLostSeconds, 0);  // 0.0f and 0 share their bits
    m_record.SetField(kLostMessages, 0);
    m_record.SetField16(kRecOutput, m_bWantOutput ? 1 : 0);
    m_record.SetField16(kRecInput, m_bWantInput ? 1 : 0);
    m_record.SetField(kMode, dwMode);
    // Blocks linked while nobody held the request (the end of a recording
    // whose holder no longer waited for it) belong to no recording.
    if (m_record.First() != kListHead) m_record.ClearList();
    return Request::Taken;
}

bool CDriverChannel::StartDriverRecording(const RcdSrcParams& params) {
    if (!m_record.IsMapped() || m_bDriverRecording) return false;
    const bool bAccelerated = ModeOf(params) == RcdMode::Accelerated;
    // Captured sound is never delivered faster than real time.
    const bool bWantInput = params.bInput != 0 && !bAccelerated;
    const bool bWantOutput = params.bOutput != 0;
    if (!bWantInput && !bWantOutput) {
        ReportError(kNothingToRecord, FALSE);
        return false;
    }
    m_bWantInput = bWantInput;
    m_bWantOutput = bWantOutput;
    const DWORD dwMode = bAccelerated ? AcceleratedMode(SpeedTenths(params)) : kModeRealTime;
    Request result = TakeRequest(dwMode, true);
    if (result == Request::OwnerDead) {
        // What the dead holder left in the list was not recorded for us.
        ++m_nDrainDepth;
        TakeDriverBlocks();
        --m_nDrainDepth;
        result = TakeRequest(dwMode, false);
    }
    if (result == Request::LockFailed) {
        ReportSystemError(GetLastError(), "WaitForSingleObject");
        return false;
    }
    if (result != Request::Taken) {
        ReportStringId(IDS_WAVEIN_BUSY, FALSE);
        return false;
    }
    m_bDriverRecording = true;
    for (StreamSeen& stream : m_streams) stream = StreamSeen{};
    m_bBegun = false;
    m_dwMode = dwMode;
    m_dwRequestTick = GetTickCount();
    m_dwLastProbe = m_dwRequestTick;
    m_dwClosedTick = 0;
    m_bServerGone = false;
    m_bStalled = false;
    if (m_hViewWnd != 0) SetTimer(m_hViewWnd, kWatchTimerId, kWatchPeriodMs, nullptr);
    PostMessage(HWND_BROADCAST, m_link.uRegMsg, kCodeRequestChanged, static_cast<LPARAM>(dwMode));
    return true;
}

void CDriverChannel::StopDriverRecording() {
    if (!m_bDriverRecording) return;
    m_bPausedAtStop = m_owner.IsPaused();
    m_dwStopTick = GetTickCount();
    m_bDriverRecording = false;
    if (m_hViewWnd != 0) KillTimer(m_hViewWnd, kWatchTimerId);
    {
        CSharedHold lock(*this);
        if (!lock.IsHeld()) {
            EndOnLockFailure(false);
            return;
        }
        m_record.SetField16(kRecOutput, 0);
        m_record.SetField16(kRecInput, 0);
        m_record.SetField(kNotifyWnd, 0);
        m_record.SetField(kMode, kModeNone);
    }
    PostMessage(HWND_BROADCAST, m_link.uRegMsg, kCodeRequestChanged, 0);
    TakeLastBlocks();
    ++m_nDrainDepth;
    TakeDriverBlocks();
    --m_nDrainDepth;
}

void CDriverChannel::TakeLastBlocks() {
    if (!IsAnyStreamOpen()) return;
    CFlagScope taking(m_bTaking);
    // The driver sends a stream's end when it sees the stop, a few
    // milliseconds from now; a driver that sends none costs the wait.
    // A drain that keeps delivering is waited for while its blocks come.
    const DWORD dwStart = GetTickCount();
    DWORD dwLastBlock = dwStart;
    for (;;) {
        bool bSeen = false;
        Take result = Take::Again;
        for (DWORD n = 0; result == Take::Again && n < m_record.MaxBlocks(); ++n) result = TakeOne(&bSeen);
        if (result == Take::Ended || result == Take::Claimed || !IsAnyStreamOpen()) return;
        const DWORD dwNow = GetTickCount();
        if (bSeen) dwLastBlock = dwNow;
        if (dwNow - dwLastBlock >= m_dwLastBlocksWaitMs || dwNow - dwStart >= kLastBlocksMaxMs) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool CDriverChannel::IsRequestFree() const {
    return m_record.Field16(kRecOutput) == 0 && m_record.Field16(kRecInput) == 0 && m_record.Field(kMode) == kModeNone;
}

void CDriverChannel::NoteStream(const CBH& cbh) {
    StreamSeen& stream = m_streams[(cbh.E & CBH_KIND_MASK) == CBH_INPUT ? 0 : 1];
    if ((cbh.E & CBH_TYPE_MASK) == CBH_STREAM_CLOSE) {
        if (stream.bSeen && stream.nStream == cbh.S) {
            stream.bClosed = true;
            if ((cbh.E & CBH_SERVER_GONE) != 0 && m_bDriverRecording) m_bServerGone = true;
            if ((cbh.E & CBH_STALLED) != 0 && m_bDriverRecording) m_bStalled = true;
            // The driver closes a stream while the request stands only when
            // its source has ended.
            if (m_bDriverRecording && !IsAnyStreamOpen()) m_dwClosedTick = GetTickCount() | 1;
        }
        return;
    }
    if (!stream.bSeen || stream.nStream != cbh.S) stream = StreamSeen{true, false, cbh.S};
    stream.dwLastTick = GetTickCount();
    if ((cbh.E & CBH_TYPE_MASK) == CBH_STREAM_OPEN && (cbh.E & CBH_STEADY) != 0 && cbh.F.nAvgBytesPerSec != 0) {
        const ULONGLONG ullMs = (ULONGLONG{CbhBlockBytes(cbh.F)} * 1000 + cbh.F.nAvgBytesPerSec - 1) /
                                cbh.F.nAvgBytesPerSec;
        stream.dwSteadyMs = static_cast<DWORD>(std::min<ULONGLONG>(ullMs, 60000));
    }
    m_dwClosedTick = 0;
    if (!m_bBegun && m_bDriverRecording) {
        m_bBegun = true;
        // The driver's word, kept between the request and now.
        const DWORD dwNow = GetTickCount();
        DWORD dwBegan = cbh.T;
        if (static_cast<LONG>(dwBegan - m_dwRequestTick) < 0) dwBegan = m_dwRequestTick;
        if (static_cast<LONG>(dwNow - dwBegan) < 0) dwBegan = dwNow;
        m_owner.OnDriverRecordingBegan(dwBegan);
    }
}

void CDriverChannel::LimitToStop(CBH* pCbh) const {
    // The driver sees the stop a little after it was made: its last sound
    // is cut where the stop was. The end of played sound is a closing
    // without sound; captured sound ends with a last block that opens no
    // placeholder, or with a cut.
    const DWORD dwType = pCbh->E & CBH_TYPE_MASK;
    const bool bInput = (pCbh->E & CBH_KIND_MASK) == CBH_INPUT;
    const bool bEnds = dwType == CBH_CUT ||
                       (dwType == CBH_BLOCK && pCbh->BE != 0 && (bInput ? pCbh->BS == 0 : pCbh->B == 0));
    if (!bEnds || static_cast<LONG>(pCbh->T - m_dwStopTick) <= 0) return;
    pCbh->T = m_dwStopTick;
    pCbh->E |= CBH_LIMITED;
}

const CDriverChannel::StreamSeen* CDriverChannel::SilentSteadyStream(DWORD dwNow) const {
    for (const StreamSeen& stream : m_streams) {
        if (stream.bSeen && !stream.bClosed && stream.dwSteadyMs != 0 &&
            dwNow - stream.dwLastTick > 2 * stream.dwSteadyMs)
            return &stream;
    }
    return nullptr;
}

bool CDriverChannel::IsAnyStreamOpen() const {
    for (const StreamSeen& stream : m_streams)
        if (stream.bSeen && !stream.bClosed) return true;
    return false;
}

DWORD CDriverChannel::NextDriverBlock() {
    return m_record.First();
}

void CDriverChannel::TakeDriverBlocks() {
    if (!m_record.IsMapped()) return;
    // A late code 0 after the stop would take another holder's blocks; a
    // code 0 while a block is being stored (a message box pumps messages)
    // would store it twice.
    if (m_nDrainDepth == 0 && (!m_bDriverRecording || m_bTaking)) return;
    CFlagScope taking(m_bTaking);
    bool bSeen = false;
    for (DWORD n = 0;; ++n) {
        if (n == m_record.MaxBlocks()) {
            // More blocks than fit at once: a loop while draining; while
            // recording, a driver that delivers as fast as we take, so the
            // loop gets a turn and the rest follows.
            if (m_nDrainDepth > 0) {
                EndOnDamage("a block list that does not end");
                return;
            }
            PostMessage(m_hViewWnd, m_link.uRegMsg, kCodeNewBlocks, 0);
            break;
        }
        const Take result = TakeOne(&bSeen);
        if (result == Take::Ended) return;
        if (result == Take::Done || result == Take::Claimed) break;
    }
    if (m_nDrainDepth == 0 && m_owner.IsRecording() && bSeen) {
        PostMessage(m_hViewWnd, WM_TIMER, kAckTimerId, 0);
        m_owner.RefreshView();
    }
}

CDriverChannel::Take CDriverChannel::TakeOne(bool* pbSeen) {
    CBH cbh{};
    DWORD o = kListHead;
    const char* pszFault = nullptr;
    // After the stop the list is ours only while nobody holds the request:
    // a new holder empties it when it claims the request.
    const bool bStopped = !m_bDriverRecording;
    const bool bStore = m_nDrainDepth == 0;
    {
        CSharedHold lock(*this);
        if (!lock.IsHeld()) {
            EndOnLockFailure(m_bDriverRecording);
            return Take::Ended;
        }
        if (bStopped && !IsRequestFree()) return Take::Claimed;
        o = NextDriverBlock();
        if (o == kListHead) return Take::Done;
        pszFault = m_record.CheckPlace(o, 0);
        if (pszFault == nullptr) {
            m_record.CopyRecord(o, &cbh);
            pszFault = m_record.CheckPlace(o, cbh.DL);
        }
        if (pszFault == nullptr) pszFault = m_record.CheckLinks(o);
        // Once the lock is given up a new holder may empty the list and the
        // driver reuse the block: after the stop its sound is copied now.
        if (pszFault == nullptr && bStopped && bStore && IsWanted(cbh)) CopyBlock(o, cbh);
    }
    if (pszFault != nullptr) {
        EndOnDamage(pszFault);
        return Take::Ended;
    }
    *pbSeen = true;
    if (bStore && IsWanted(cbh)) {
        pszFault = CheckEvent(cbh);
        if (pszFault != nullptr) {
            EndOnDamage(pszFault);
            return Take::Ended;
        }
        if (bStopped ? m_bPausedAtStop : m_owner.IsPaused()) {
            cbh.E |= CBH_PAUSED;
            if (!bStopped) m_record.SetField(o + offsetof(CBH, E), cbh.E);
        }
        // The sink reads a private copy: the driver's process cannot change
        // what was checked while it is being stored.
        if (!bStopped) CopyBlock(o, cbh);
        if (bStopped) LimitToStop(&cbh);
        m_copy[0].E = cbh.E;
        m_copy[0].T = cbh.T;
        NoteStream(cbh);
        if (!m_sink.WriteEvent(m_copy.data())) {
            // The sink takes nothing more: no stream's end is waited for.
            for (StreamSeen& stream : m_streams) stream = StreamSeen{};
            StopDriverRecording();
            m_owner.OnDriverRecordingEnded();
            return Take::Ended;
        }
    }
    {
        CSharedHold lock(*this);
        if (!lock.IsHeld()) {
            EndOnLockFailure(m_bDriverRecording);
            return Take::Ended;
        }
        if (bStopped && !IsRequestFree()) return Take::Claimed;
        // The driver may have linked more blocks behind this one meanwhile.
        pszFault = m_record.CheckLinks(o);
        if (pszFault == nullptr) m_record.Unlink(o);
    }
    if (pszFault != nullptr) {
        EndOnDamage(pszFault);
        return Take::Ended;
    }
    return Take::Again;
}

void CDriverChannel::CopyBlock(DWORD o, const CBH& cbh) {
    const DWORD dwData = cbh.B != 0 ? cbh.DL : 0;
    const std::size_t nRecords = 1 + (std::size_t{dwData} + sizeof(CBH) - 1) / sizeof(CBH);
    if (m_copy.size() < nRecords) m_copy.resize(nRecords);
    m_copy[0] = cbh;
    m_record.CopyData(o, m_copy.data() + 1, dwData);
}

bool CDriverChannel::IsWanted(const CBH& cbh) const {
    const DWORD dwKind = cbh.E & CBH_KIND_MASK;
    if (dwKind == CBH_INPUT) return m_bWantInput;
    if (dwKind == CBH_OUTPUT) return m_bWantOutput;
    return false;
}

void CDriverChannel::EndOnDamage(const std::string& reason) {
    {
        CSharedHold lock(*this);
        if (!lock.IsHeld()) {
            EndOnLockFailure(m_bDriverRecording);
            return;
        }
        m_record.ClearList();
    }
    const bool bWasRecording = m_bDriverRecording;
    // Nothing more is taken from a list that did not hold together.
    for (StreamSeen& stream : m_streams) stream = StreamSeen{};
    StopDriverRecording();
    ReportError("The audio driver's block list is damaged (" + reason +
                    "). The driver recording was stopped; what was recorded before is kept.",
                FALSE);
    if (bWasRecording) m_owner.OnDriverRecordingEnded();
}

void CDriverChannel::EndOnLockFailure(bool bWasRecording) {
    m_bDriverRecording = false;
    ReportSystemError(GetLastError(), "WaitForSingleObject");
    if (bWasRecording) m_owner.OnDriverRecordingEnded();
}

bool CDriverChannel::IsRequestOurs() const {
    return m_record.Field(kNotifyWnd) == static_cast<DWORD>(m_hViewWnd) && m_record.Field(kMode) == m_dwMode &&
           m_record.Field16(kRecOutput) == (m_bWantOutput ? 1 : 0) &&
           m_record.Field16(kRecInput) == (m_bWantInput ? 1 : 0);
}

std::string CDriverChannel::DriverTrouble(bool* pbLockTrouble) {
    const HWND hDriver = m_link.hDriverWnd;
    if (hDriver != 0 && !IsWindow(hDriver)) return "the driver has ended";
    {
        CSharedHold lock(*this);
        if (!lock.IsHeld()) {
            *pbLockTrouble = true;
            return GetLastError() == WAIT_TIMEOUT ? "the driver holds the shared memory and does not let it go"
                                                  : "the shared memory cannot be locked";
        }
        if (!IsRequestOurs()) return "another program changed the recording request in the shared memory";
    }
    // The driver's own word comes first: nothing else will arrive.
    if (m_bServerGone) return "the sound server went away and the driver lost its devices";
    if (m_bStalled) return "the driver's sound source stalled (nothing came from it in twice the block time)";
    // A steady stream that brought nothing: what the list holds is taken
    // first (this turn may come late), then the driver is asked whether
    // it still answers, which names the cause better.
    if (SilentSteadyStream(GetTickCount()) != nullptr) {
        TakeDriverBlocks();
        if (!m_bDriverRecording) return {};
        if (m_bStalled) return "the driver's sound source stalled (nothing came from it in twice the block time)";
        if (const StreamSeen* pSilent = SilentSteadyStream(GetTickCount())) {
            const DWORD dwSilentMs = GetTickCount() - pSilent->dwLastTick;
            DWORD_PTR dwReply = 0;
            if (hDriver != 0 && SendMessageTimeout(hDriver, m_link.uRegMsg, kCodeIdentify, 0, SMTO_ABORTIFHUNG,
                                                   kProbeTimeoutMs, &dwReply) == 0) {
                return GetLastError() == ERROR_TIMEOUT ? "the driver does not answer" : "the driver has ended";
            }
            return StrPrintf("no sound block came from the driver in twice the block time (%lu ms)",
                             static_cast<unsigned long>(dwSilentMs));
        }
    }
    const DWORD dwNow = GetTickCount();
    if (m_dwClosedTick != 0 && dwNow - m_dwClosedTick >= kClosedGraceMs) return "the driver's sound source has ended";
    if (hDriver != 0 && dwNow - m_dwLastProbe >= kProbePeriodMs) {
        DWORD_PTR dwReply = 0;
        if (SendMessageTimeout(hDriver, m_link.uRegMsg, kCodeIdentify, 0, SMTO_ABORTIFHUNG, kProbeTimeoutMs,
                               &dwReply) == 0) {
            return GetLastError() == ERROR_TIMEOUT ? "the driver does not answer" : "the driver has ended";
        }
        m_dwLastProbe = GetTickCount();
    }
    return {};
}

void CDriverChannel::WatchDriver() {
    // A block being stored pumps messages (a message box): the next turn.
    if (!m_bDriverRecording || m_bTaking || !m_record.IsMapped()) return;
    bool bLockTrouble = false;
    const std::string reason = DriverTrouble(&bLockTrouble);
    if (reason.empty() || !m_bDriverRecording) return;
    // What the driver sent before is still taken; nothing is waited for.
    if (!bLockTrouble) TakeDriverBlocks();
    if (!m_bDriverRecording) return;
    for (StreamSeen& stream : m_streams) stream = StreamSeen{};
    m_bDriverRecording = false;
    if (m_hViewWnd != 0) KillTimer(m_hViewWnd, kWatchTimerId);
    if (!bLockTrouble) {
        // A request that another program wrote is not ours to free.
        CSharedHold lock(*this);
        if (lock.IsHeld() && IsRequestOurs()) {
            m_record.SetField16(kRecOutput, 0);
            m_record.SetField16(kRecInput, 0);
            m_record.SetField(kNotifyWnd, 0);
            m_record.SetField(kMode, kModeNone);
        }
    }
    ReportError(StrPrintf(kDriverTrouble, reason.c_str()), FALSE);
    m_owner.OnDriverRecordingEnded();
}

void CDriverChannel::Acknowledge() {
    if (m_link.dwDriverReply == kDriverIdFirst) {
        PostMessage(m_link.hDriverWnd, m_link.uRegMsg, kCodeBlocksTaken, 0);
        return;
    }
    if (!m_record.IsMapped()) return;
    HWND hAckWnd = 0;
    {
        CSharedHold lock(*this);
        if (!lock.IsHeld()) return;
        hAckWnd = m_record.Field(kAckWnd);
    }
    if (hAckWnd != 0) PostMessage(hAckWnd, m_link.uRegMsg, kCodeBlocksTaken, 0);
}

CDriverChannel::CSharedHold::CSharedHold(CDriverChannel& channel)
    : m_lock(channel.m_link.hSemShared, channel.m_bLockStuck ? kStuckLockWaitMs : kLockWaitMs) {
    channel.m_bLockStuck = !m_lock.IsHeld();
}

void CDriverChannel::GetLostSound(LONG* pnLostMessages, float* pfLostSeconds) {
    ReadLostSound(m_record.IsMapped() ? m_link.pShared : nullptr, m_link.hSemShared, pnLostMessages, pfLostSeconds,
                  m_bLockStuck ? kStuckLockWaitMs : kLockWaitMs);
}

void CDriverChannel::ReadLostSound(const BYTE* pShared, HANDLE hSemShared, LONG* pnLostMessages, float* pfLostSeconds,
                                   DWORD dwWaitMs) {
    *pnLostMessages = 0;
    *pfLostSeconds = 0;
    if (pShared == nullptr) return;
    CSemaphoreHold lock(hSemShared, dwWaitMs);
    if (!lock.IsHeld()) return;
    std::memcpy(pnLostMessages, pShared + kLostMessages, sizeof *pnLostMessages);
    std::memcpy(pfLostSeconds, pShared + kLostSeconds, sizeof *pfLostSeconds);
}

std::string CDriverChannel::LostMessagesText(LONG nLostMessages) {
    return nLostMessages > 0 ? StrPrintf("%li messages lost", static_cast<long>(nLostMessages)) : std::string();
}

std::string CDriverChannel::LostSecondsText(float fLostSeconds) {
    if (!(fLostSeconds > 0.0f)) return std::string();
    // The counter comes from another process: keep it where a time text can
    // show it (about 31 years).
    const double dSeconds = std::fmin(fLostSeconds, 1e9);
    return StrPrintf("%s sec. lost", FormatSeconds(dSeconds).c_str());
}
