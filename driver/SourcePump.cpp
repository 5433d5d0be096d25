#include "driver/SourcePump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/loop/Window.h"

void CWakeup::Notify() {
    {
        std::lock_guard lock(m_mutex);
        ++m_nRequest;
    }
    m_cvRequest.notify_all();
    m_cvRoom.notify_all();
}

void CWakeup::NotifyRoom() {
    {
        std::lock_guard lock(m_mutex);
        ++m_nRoom;
    }
    m_cvRoom.notify_all();
}

unsigned long long CWakeup::Generation() const {
    std::lock_guard lock(m_mutex);
    return m_nRequest + m_nRoom;
}

void CWakeup::WaitUntil(unsigned long long nSeen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_cvRoom.wait_until(lock, deadline, [&] { return m_nRequest + m_nRoom != nSeen; });
}

unsigned long long CWakeup::RequestGeneration() const {
    std::lock_guard lock(m_mutex);
    return m_nRequest;
}

void CWakeup::WaitForRequestUntil(unsigned long long nSeen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_cvRequest.wait_until(lock, deadline, [&] { return m_nRequest != nSeen; });
}

CSourcePump::CSourcePump(CSharedChannel& channel, CWakeup& wakeup, std::unique_ptr<ISoundSource> pSource,
                         DWORD dwKind, std::atomic<LONG>& nextStream)
    : m_channel(channel), m_wakeup(wakeup), m_pSource(std::move(pSource)), m_dwKind(dwKind), m_nextStream(nextStream) {
    const WAVEFORMATEX& wf = m_pSource->Format();
    m_nBlockBytes = DriverBlockBytes(wf);
    m_period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(m_nBlockBytes) / std::max<DWORD>(wf.nAvgBytesPerSec, 1)));
}

CSourcePump::~CSourcePump() { Stop(); }

void CSourcePump::Start() {
    m_bStop = false;
    Beat();
    m_thread = std::thread([this] { Run(); });
}

void CSourcePump::StopServerGone() {
    m_bServerGone = true;
    Stop();
}

void CSourcePump::Stop() {
    if (!m_thread.joinable()) return;
    m_bStop = true;
    m_pSource->Interrupt();
    m_wakeup.Notify();
    m_thread.join();
}

void CSourcePump::Watch(bool bOpen) {
    std::lock_guard lock(m_watchMutex);
    m_nWatched = bOpen ? m_nStream : 0;
    m_watchedRequest = m_streamRequest;
    m_bWatchedUnpaced = m_bUnpaced;
}

bool CSourcePump::Abandoned() {
    if (!m_bOpen || m_nAbandoned.load() != m_nStream) return false;
    m_bOpen = false;
    m_bStalled = true;
    m_stalledRequest = m_streamRequest;
    return true;
}

bool CSourcePump::CheckCycling() {
    // A source that keeps time itself and may wait out a slow graph cycle
    // (the PipeWire node waits up to half a second) is not judged by the
    // block time.
    if (!m_thread.joinable() || (m_pSource->PacesItself() && !m_pSource->StreamsSteadily())) return false;
    const Clock::time_point beat{Clock::duration(m_heartbeat.load())};
    const auto still = Clock::now() - beat;  // past the latest beat it announced
    if (still < 2 * m_period) return false;
    CBH close{};
    {
        std::lock_guard lock(m_watchMutex);
        if (m_nWatched == 0 || !(m_channel.LastRequest() == m_watchedRequest)) return false;
        close.E = CBH_STREAM_CLOSE | m_dwKind | (m_bWatchedUnpaced ? CBH_UNPACED : 0) | CBH_STALLED;
        close.S = m_nWatched;
        m_nAbandoned = m_nWatched;
        m_nWatched = 0;
    }
    close.T = GetTickCount();
    close.F = m_pSource->Format();
    std::fprintf(stderr,
                 "vocaryx-driver: the %s thread stood still %lld ms past its longest wait during a recording; its "
                 "stream is ended.\n",
                 m_dwKind == CBH_INPUT ? "captured-sound" : "played-sound",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(still).count()));
    std::fflush(stderr);
    m_channel.EndStream(close);
    return true;
}

namespace {

// How far a generated source catches up after this thread stood still, and
// the most sound a stopped stream is owed: beyond these the process was
// stopped, not merely late.
constexpr auto kCatchUp = std::chrono::seconds(1);
constexpr double kMaxOwedSeconds = 1.0;
constexpr double kStopMarginMs = 20;
// A live pipe that has given nothing for this long may have lost its writer.
constexpr auto kQuietCheck = std::chrono::seconds(1);
// The end of an accelerated stream from a live source: the pipe is read
// until it has given nothing but silence for kQuietMs, at most kUnpacedDrain.
constexpr int kQuietMs = 60;
constexpr auto kUnpacedDrain = std::chrono::milliseconds(300);
// How long that end waits for room in a full area: the program takes the
// last blocks until a second has passed without one, so a wait this long
// means that nobody takes them any more.
constexpr auto kFinalRoomWait = std::chrono::seconds(2);

// The tick count at a moment of the steady clock. Both clocks are tied
// once, so that one moment always gives one tick and a later moment never an
// earlier one (reading both anew each time gave ticks a millisecond apart).
DWORD TickAt(std::chrono::steady_clock::time_point t) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    static const DWORD s_dwBase = GetTickCount() - static_cast<DWORD>(duration_cast<milliseconds>(
                                                       std::chrono::steady_clock::now().time_since_epoch()).count());
    return s_dwBase + static_cast<DWORD>(duration_cast<milliseconds>(t.time_since_epoch()).count());
}

}  // namespace

CBH CSourcePump::MakeEvent(DWORD dwType, DWORD dwTick) const {
    CBH event{};
    event.E = dwType | m_dwKind | (m_bUnpaced ? CBH_UNPACED : 0);
    event.T = dwTick;
    event.F = m_pSource->Format();
    event.S = m_nStream;
    return event;
}

bool CSourcePump::WaitUntil(Clock::time_point deadline, const DriverRequest& request) {
    while (!m_bStop && Clock::now() < deadline) {
        Beat(m_period);
        const auto nSeen = m_wakeup.RequestGeneration();
        if (!(m_channel.LastRequest() == request)) return false;
        // In slices of a block time, so that the heartbeat goes on at a
        // speed factor below 1.
        m_wakeup.WaitForRequestUntil(nSeen, std::min(deadline, Clock::now() + m_period));
    }
    return !m_bStop && m_channel.LastRequest() == request;
}

CSharedChannel::Result CSourcePump::Deliver(const CBH& event, const BYTE* pData, DWORD nData) {
    const WAVEFORMATEX& wf = m_pSource->Format();
    const float fSeconds = wf.nAvgBytesPerSec ? static_cast<float>(nData) / static_cast<float>(wf.nAvgBytesPerSec) : 0;
    const auto lockWait = std::chrono::milliseconds(CSharedChannel::kLockWaitMs);
    if (!m_bUnpaced) {
        Beat(lockWait);
        const auto result = m_channel.Append(event, pData, nData, fSeconds);
        if (result == CSharedChannel::Result::Busy) m_channel.CountLost(fSeconds);
        return result;
    }
    // Accelerated: the source can wait, so nothing is lost while the
    // program lives and takes blocks.
    auto nextLifeCheck = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        Beat(lockWait + std::chrono::milliseconds(20));
        const auto nSeen = m_wakeup.Generation();
        const auto result = m_channel.Append(event, pData, nData, 0, true);
        if (result == CSharedChannel::Result::Delivered || result == CSharedChannel::Result::NotWanted) return result;
        if (m_bStop) return result;
        if (Clock::now() >= nextLifeCheck) {
            nextLifeCheck = Clock::now() + std::chrono::seconds(1);
            if (!IsWindow(m_channel.LastRequest().hNotifyWnd)) {
                m_channel.CountLost(fSeconds);
                return result;
            }
        }
        m_wakeup.WaitUntil(nSeen, Clock::now() + std::chrono::milliseconds(20));
    }
}

long CSourcePump::FillSkipping(DWORD nCount, int nTimeoutMs) {
    for (;;) {
        Beat(std::chrono::milliseconds(nTimeoutMs));
        const long n = m_pSource->Fill(m_buffer.data(), nCount, nTimeoutMs);
        if (n <= 0 || m_nSkip == 0) return n;
        const DWORD nDrop = std::min<DWORD>(m_nSkip, static_cast<DWORD>(n));
        m_nSkip -= nDrop;
        if (nDrop < static_cast<DWORD>(n)) {
            std::memmove(m_buffer.data(), m_buffer.data() + nDrop, n - nDrop);
            return n - static_cast<long>(nDrop);
        }
        if (m_bStop) return 0;
    }
}

CSourcePump::Clock::duration CSourcePump::BufferedAge() const {
    if (!m_pSource->IsLive() || m_pSource->PacesItself()) return {};
    const DWORD nRate = m_pSource->Format().nAvgBytesPerSec;
    if (nRate == 0) return {};
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(m_pSource->Buffered()) / nRate));
}

void CSourcePump::OpenStream(const DriverRequest& request, Clock::time_point start) {
    m_streamRequest = request;
    m_bUnpaced = request.IsAccelerated();
    m_nStream = ++m_nextStream;
    m_nNextBlock = 1;
    m_pSource->Restart();
    m_pSource->SetDropSilence(m_bUnpaced);
    m_pSource->SetPace(m_bUnpaced ? request.SpeedFactor() : 1.0);
    // In real time what a live source held when the request was seen was
    // played before it; in the accelerated modes it is the start of what the
    // player was held up for.
    m_nSkip = 0;
    if (!m_bUnpaced && m_pSource->IsLive() && !m_pSource->PacesItself()) {
        const WAVEFORMATEX& wf = m_pSource->Format();
        const double dSince = std::max(0.0, std::chrono::duration<double>(Clock::now() - start).count());
        const auto nSince = static_cast<ULONGLONG>(dSince * wf.nSamplesPerSec) * std::max<DWORD>(wf.nBlockAlign, 1);
        const DWORD nHeld = m_pSource->Buffered();
        m_nSkip = nHeld > nSince ? static_cast<DWORD>(nHeld - nSince) : 0;
    }
    // T: when the stream's sound begins.
    const DWORD dwTick = m_bUnpaced ? GetTickCount() : TickAt(start);
    CBH open = MakeEvent(CBH_STREAM_OPEN, dwTick);
    // A recorder that has not begun to give sound is still starting (a
    // second or more): its stream is not judged by the block time yet.
    const bool bSteady = !m_bUnpaced && m_pSource->StreamsSteadily() && (m_bFlowing || !m_pSource->IsLive());
    if (bSteady) open.E |= CBH_STEADY;
    m_lastSound = Clock::now();
    m_bOpen = Deliver(open, nullptr, 0) == CSharedChannel::Result::Delivered;
    if (m_bOpen && m_dwKind == CBH_INPUT) {
        // Captured sound: the fragment opens at a placeholder for block 1,
        // which each block then fills while announcing the next.
        CBH start = MakeEvent(CBH_BLOCK, dwTick);
        start.BS = 1;
        m_bOpen = Deliver(start, nullptr, 0) == CSharedChannel::Result::Delivered;
    }
}

void CSourcePump::CloseStream(DWORD dwFlags) {
    if (!m_bOpen) return;
    m_bOpen = false;
    const DWORD dwTick = GetTickCount();
    if (!m_bUnpaced && m_nNextBlock > 1) {
        CBH end = MakeEvent(m_dwKind == CBH_INPUT ? CBH_CUT : CBH_BLOCK, dwTick);
        if (m_dwKind == CBH_OUTPUT) end.BE = m_nNextBlock - 1;
        Deliver(end, nullptr, 0);
    }
    CBH close = MakeEvent(CBH_STREAM_CLOSE, dwTick);
    close.E |= dwFlags;
    Deliver(close, nullptr, 0);
}

void CSourcePump::FinishStream(Clock::time_point stopSeen) {
    const HWND hNotify = m_streamRequest.hNotifyWnd;
    const WAVEFORMATEX& wf = m_pSource->Format();
    const DWORD nAlign = std::max<DWORD>(wf.nBlockAlign, 1);
    const bool bInput = m_dwKind == CBH_INPUT;
    // The sound owed: from the end of the last block to the stop. A source
    // that keeps time itself gives what has come.
    ULONGLONG nOwed = m_nBlockBytes;
    const auto bytesOf = [&](double dSeconds) {
        return static_cast<ULONGLONG>(std::max(dSeconds, 0.0) * wf.nSamplesPerSec) * nAlign;
    };
    if (m_pSource->IsLive() && !m_pSource->PacesItself()) {
        // A pipe that the server keeps full: what it holds was handed over
        // before now, the newest part of it after the stop. The estimate is
        // good to a few milliseconds on a busy machine, so a little more is
        // taken, and nothing a player handed over before the stop is left
        // for the next recording.
        const ULONGLONG nAfter = bytesOf(std::chrono::duration<double>(Clock::now() - stopSeen).count());
        const ULONGLONG nHeld = m_pSource->Buffered() > m_nSkip ? m_pSource->Buffered() - m_nSkip : 0;
        nOwed = m_nStash + (nHeld > nAfter ? nHeld - nAfter : 0) + bytesOf(kStopMarginMs / 1000.0);
        nOwed = std::min(nOwed, bytesOf(kMaxOwedSeconds));
    } else if (!m_pSource->PacesItself()) {
        nOwed = bytesOf(std::min(std::chrono::duration<double>(stopSeen - m_soundEnd).count(), kMaxOwedSeconds));
    }
    auto soundEnd = m_soundEnd;
    bool bFragmentOpen = true;  // captured sound: the placeholder of the next block
    while (nOwed > 0) {
        DWORD nGot = 0;
        if (m_nStash > 0) {
            // The refused block's sound comes first; it may reach past the stop.
            nGot = static_cast<DWORD>(std::min<ULONGLONG>(m_nStash, nOwed));
            m_nStash = 0;
        } else {
            const DWORD nWant = static_cast<DWORD>(std::min<ULONGLONG>(nOwed, m_nBlockBytes));
            const long n = FillSkipping(nWant, m_pSource->PacesItself() ? 0 : m_nPeriodMs);
            if (n <= 0) break;
            nGot = static_cast<DWORD>(n);
        }
        nOwed -= nGot;
        const auto soundStart = std::min(soundEnd, stopSeen);
        soundEnd += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(nGot) / wf.nAvgBytesPerSec));
        const bool bLast = nOwed == 0 || m_pSource->PacesItself();
        CBH block = MakeEvent(CBH_BLOCK, TickAt(bInput ? std::min(soundEnd, stopSeen) : soundStart));
        block.B = m_nNextBlock;
        block.BE = bInput ? m_nNextBlock : m_nNextBlock - 1;
        block.BS = bInput ? (bLast ? 0 : m_nNextBlock + 1) : m_nNextBlock;
        const auto result = m_channel.AppendFinal(block, m_buffer.data(), nGot, hNotify);
        if (result != CSharedChannel::Result::Delivered) {
            // Given up (not for a new recording, which owes nothing to this
            // one): this block, which a full area has counted already, and
            // the sound still owed never reach the recording.
            const ULONGLONG nLost = (result == CSharedChannel::Result::Busy ? nGot : 0) +
                                    (m_pSource->PacesItself() ? 0 : nOwed);
            if (result != CSharedChannel::Result::NotWanted && nLost > 0)
                m_channel.CountLost(static_cast<float>(static_cast<double>(nLost) / wf.nAvgBytesPerSec));
            return;
        }
        ++m_nNextBlock;
        if (bInput && bLast) bFragmentOpen = false;
        if (bLast) break;
    }
    m_nStash = 0;
    const DWORD dwTick = TickAt(stopSeen);
    if (bInput) {
        if (bFragmentOpen) {
            CBH cut = MakeEvent(CBH_CUT, dwTick);
            if (m_channel.AppendFinal(cut, nullptr, 0, hNotify) != CSharedChannel::Result::Delivered) return;
        }
    } else if (m_nNextBlock > 1) {
        CBH end = MakeEvent(CBH_BLOCK, dwTick);
        end.BE = m_nNextBlock - 1;
        if (m_channel.AppendFinal(end, nullptr, 0, hNotify) != CSharedChannel::Result::Delivered) return;
    }
    m_channel.AppendFinal(MakeEvent(CBH_STREAM_CLOSE, dwTick), nullptr, 0, hNotify);
}

bool CSourcePump::DeliverFinal(const CBH& event, const BYTE* pData, DWORD nData, HWND hNotify) {
    const auto giveUp = Clock::now() + kFinalRoomWait;
    auto nextLifeCheck = Clock::now() + std::chrono::milliseconds(250);
    for (;;) {
        Beat(std::chrono::milliseconds(CSharedChannel::kLockWaitMs + 20));
        const auto nSeen = m_wakeup.Generation();
        const auto result = m_channel.AppendFinal(event, pData, nData, hNotify, false);
        if (result == CSharedChannel::Result::Delivered) return true;
        // Another recording has claimed the request: the stopped one has
        // ended in the program, and its sound may not land in the new list.
        if (result == CSharedChannel::Result::NotWanted) return false;
        bool bGone = m_bStop || Clock::now() >= giveUp;
        if (!bGone && Clock::now() >= nextLifeCheck) {
            nextLifeCheck = Clock::now() + std::chrono::milliseconds(250);
            bGone = !IsWindow(hNotify);
        }
        if (bGone) {
            const DWORD nRate = event.F.nAvgBytesPerSec;
            if (nData > 0 && nRate > 0) m_channel.CountLost(static_cast<float>(nData) / static_cast<float>(nRate));
            return false;
        }
        // Code 6 says that blocks were taken; the poll covers a program that
        // takes without saying so.
        m_wakeup.WaitUntil(nSeen, std::min(giveUp, Clock::now() + std::chrono::milliseconds(20)));
    }
}

void CSourcePump::FinishUnpacedStream() {
    // What the server took from its players before the stop is on its way
    // through the pipe: it belongs to the recording. The silence filter is
    // still on, so the drain ends when only silence (or nothing) comes, or
    // after a bound for a player that goes on playing. Time spent waiting
    // for room in a full area does not count against that bound: the pipe
    // still holds the recording's sound. Once a block had to be given up,
    // the rest is read and counted as lost, so that it reaches neither this
    // recording out of order nor the next one.
    const HWND hNotify = m_streamRequest.hNotifyWnd;
    const WAVEFORMATEX& wf = m_pSource->Format();
    auto giveUp = Clock::now() + kUnpacedDrain;
    bool bDelivering = true;
    float fLost = 0;
    while (!m_bStop && Clock::now() < giveUp) {
        // A block refused because the stop came while it was handed over
        // comes first.
        const long n = m_nStash > 0 ? static_cast<long>(std::exchange(m_nStash, 0))
                                    : m_pSource->Fill(m_buffer.data(), m_nBlockBytes, kQuietMs);
        if (n <= 0) break;
        if (!bDelivering) {
            fLost += wf.nAvgBytesPerSec ? static_cast<float>(n) / static_cast<float>(wf.nAvgBytesPerSec) : 0;
            continue;
        }
        CBH block = MakeEvent(CBH_BLOCK, GetTickCount());
        block.B = m_nNextBlock;
        const auto before = Clock::now();
        bDelivering = DeliverFinal(block, m_buffer.data(), static_cast<DWORD>(n), hNotify);
        giveUp += Clock::now() - before;
        if (bDelivering) ++m_nNextBlock;
        if (!bDelivering && !m_channel.LastRequest().IsFree()) return;  // claimed: nothing more is the old one's
    }
    if (fLost > 0) m_channel.CountLost(fLost);
    const CBH close = MakeEvent(CBH_STREAM_CLOSE, GetTickCount());
    if (bDelivering) {
        DeliverFinal(close, nullptr, 0, hNotify);
    } else {
        m_channel.AppendFinal(close, nullptr, 0, hNotify);
    }
}

void CSourcePump::Run() {
    const WAVEFORMATEX wf = m_pSource->Format();
    const auto period = m_period;
    const DWORD nBlockBytes = m_nBlockBytes;
    const int nPeriodMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(period).count()) + 1;
    m_nPeriodMs = nPeriodMs;
    m_buffer.assign(nBlockBytes, 0);  // the only allocation; the loop makes none
    std::vector<BYTE>& buffer = m_buffer;
    auto due = Clock::now();
    auto lastSound = due;

    while (!m_bStop) {
        Beat();
        m_channel.FlushLost();
        Abandoned();
        Clock::time_point since;
        const DriverRequest request = m_channel.LastRequest(&since);
        // A stream that stalled is not opened again for the same request:
        // the program ends that recording.
        if (m_bStalled && !(request == m_stalledRequest)) m_bStalled = false;
        const bool bWanted = request.Wants(m_dwKind) && !m_bStalled;
        // A stream belongs to one recording. When its holder freed the
        // request, the sound up to the stop ends it; when the request changed
        // otherwise, the program has dropped what it had of it, and nothing
        // may land in the next recording.
        if (m_bOpen && !(request == m_streamRequest)) {
            if (request.IsFree() && !m_bUnpaced) FinishStream(since);
            if (request.IsFree() && m_bUnpaced && m_pSource->IsLive()) FinishUnpacedStream();
            // Sound the end gave up reaches the record while the program
            // still waits for the end.
            m_channel.FlushLost();
            m_bOpen = false;
            m_pSource->SetDropSilence(false);
            m_pSource->SetPace(1.0);
        }
        Watch(m_bOpen);
        m_nStash = 0;
        if (!bWanted && !m_pSource->IsLive()) {
            Beat(std::chrono::milliseconds(250 + CSharedChannel::kLockWaitMs));
            const auto nSeen = m_wakeup.RequestGeneration();
            m_wakeup.WaitForRequestUntil(nSeen, Clock::now() + std::chrono::milliseconds(250));
            m_channel.RefreshRequest();
            continue;
        }
        if (bWanted && !m_bOpen) {
            // A generated stream starts when the request was seen, however
            // late this thread woke.
            const auto now = Clock::now();
            due = !m_pSource->PacesItself() && since <= now && now - since < period ? since : now;
            m_soundEnd = due;
            OpenStream(request, due);
            Watch(m_bOpen);
            if (!m_bOpen) continue;
        }

        // Pace: a live source not recorded is drained in real time.
        const double dFactor = bWanted && request.IsAccelerated() ? request.SpeedFactor() : 1.0;
        int nFillMs = 50;
        if (!m_pSource->PacesItself() && dFactor > 0) {
            const auto step = std::chrono::duration_cast<Clock::duration>(period / dFactor);
            due += step;
            const auto now = Clock::now();
            // A live source that fell behind had nothing to give: no catching
            // up. A generated one owes its sound to the recording and catches
            // up, unless the process stood still for long.
            const auto slack = m_pSource->IsLive() || m_bUnpaced ? step : kCatchUp;
            if (due + slack < now) due = now;
            if (!WaitUntil(due, request)) continue;
            nFillMs = nPeriodMs;
        } else if (m_pSource->PacesItself()) {
            nFillMs = 2 * nPeriodMs;
        }
        const bool bClockPaced = !m_pSource->IsLive() && !m_bUnpaced;
        long nGot = 0;
        if (m_nCarried > 0) {
            nGot = static_cast<long>(std::exchange(m_nCarried, 0));
            if (m_bUnpaced) {
                // Read before the source was told to leave silence out.
                CSilenceGate gate;
                gate.Reset(wf.nBlockAlign);
                nGot = static_cast<long>(gate.Filter(buffer.data(), buffer.data(), static_cast<DWORD>(nGot)));
            }
        } else {
            nGot = FillSkipping(nBlockBytes, nFillMs);
        }
        if (nGot < 0) {
            if (m_bStop) break;
            std::fprintf(stderr, "vocaryx-driver: the %s source has ended.\n",
                         m_dwKind == CBH_INPUT ? "captured-sound" : "played-sound");
            // A source of the sound server ends when the server goes.
            if (m_bOpen && m_channel.LastRequest() == m_streamRequest) CloseStream(m_onEnded ? CBH_SERVER_GONE : 0);
            m_bOpen = false;
            if (m_onEnded) {
                m_onEnded();
                break;
            }
            while (!m_bStop) m_wakeup.WaitForRequestUntil(m_wakeup.RequestGeneration(), Clock::now() + std::chrono::seconds(1));
            break;
        }
        if (nGot < static_cast<long>(nBlockBytes)) due = Clock::now();
        if (nGot > 0) {
            m_lastSound = Clock::now();
            m_bFlowing = true;
        } else if (m_bOpen && bWanted && !m_bUnpaced && m_bFlowing && m_pSource->IsLive() &&
                   m_pSource->StreamsSteadily() && Clock::now() - m_lastSound >= 2 * period &&
                   m_channel.LastRequest() == m_streamRequest) {
            // A recorder that stopped or hangs: its source runs on, so
            // nothing for twice the block time is a fault, not a quiet room.
            std::fprintf(stderr, "vocaryx-driver: the %s source gave nothing for %lld ms during a recording; its "
                                 "stream is ended.\n",
                         m_dwKind == CBH_INPUT ? "captured-sound" : "played-sound",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    Clock::now() - m_lastSound).count()));
            std::fflush(stderr);
            CloseStream(CBH_STALLED);
            m_bStalled = true;
            m_stalledRequest = m_streamRequest;
            Watch(false);
            continue;
        }
        if (nGot > 0 || !m_onQuiet) {
            lastSound = Clock::now();
        } else if (Clock::now() - lastSound >= kQuietCheck) {
            lastSound = Clock::now();
            m_onQuiet();
        }
        if (nGot > 0 && !bWanted && m_pSource->PacesItself() && m_pSource->IsLive()) {
            // A source that keeps time itself ran its players for as long as
            // this read took: what they played after a request came belongs
            // to that recording.
            const DriverRequest latest = m_channel.LastRequest();
            if (latest.Wants(m_dwKind) && !(latest == request)) {
                m_nCarried = static_cast<DWORD>(nGot);
                continue;
            }
        }
        if (nGot == 0 || !bWanted || !m_bOpen) continue;

        // T: captured sound, when the block's sound ended (it fills the
        // placeholder and opens the next); played sound, when it began (block
        // n begins as n - 1 ends). A paced generated source goes by the
        // clock, a live one by the moment it was read, less the time that
        // what it still holds has waited (a pipe that the server keeps full).
        const auto soundEnd = bClockPaced ? std::min(due, Clock::now()) : Clock::now() - BufferedAge();
        const auto soundStart = soundEnd - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                               static_cast<double>(nGot) / wf.nAvgBytesPerSec));
        const bool bStartTick = m_dwKind == CBH_OUTPUT && !m_bUnpaced;
        CBH block = MakeEvent(CBH_BLOCK, m_bUnpaced ? GetTickCount() : TickAt(bStartTick ? soundStart : soundEnd));
        block.B = m_nNextBlock;
        if (!m_bUnpaced) {
            block.BE = m_dwKind == CBH_INPUT ? m_nNextBlock : m_nNextBlock - 1;
            block.BS = m_dwKind == CBH_INPUT ? m_nNextBlock + 1 : m_nNextBlock;
        }
        switch (Deliver(block, buffer.data(), static_cast<DWORD>(nGot))) {
            case CSharedChannel::Result::Delivered:
                ++m_nNextBlock;
                m_soundEnd = bClockPaced ? due : soundEnd;
                break;
            case CSharedChannel::Result::NotWanted:
                // The request changed since the wait: when it was freed, this
                // sound still belongs to the stream's end.
                m_nStash = static_cast<DWORD>(nGot);
                break;
            default:
                m_soundEnd = bClockPaced ? due : soundEnd;  // lost and counted; the numbering goes on without it
                break;
        }
    }
    if (m_bServerGone && m_bOpen && m_channel.LastRequest() == m_streamRequest) CloseStream(CBH_SERVER_GONE);
}
