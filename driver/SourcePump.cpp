#include "driver/SourcePump.h"

#include <cstdio>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/loop/Window.h"

void CWakeup::Notify() {
    {
        std::lock_guard lock(m_mutex);
        ++m_nGeneration;
    }
    m_cv.notify_all();
}

unsigned long long CWakeup::Generation() const {
    std::lock_guard lock(m_mutex);
    return m_nGeneration;
}

void CWakeup::WaitUntil(unsigned long long nSeen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_until(lock, deadline, [&] { return m_nGeneration != nSeen; });
}

CSourcePump::CSourcePump(CSharedChannel& channel, CWakeup& wakeup, std::unique_ptr<ISoundSource> pSource,
                         DWORD dwKind, std::atomic<LONG>& nextStream)
    : m_channel(channel), m_wakeup(wakeup), m_pSource(std::move(pSource)), m_dwKind(dwKind), m_nextStream(nextStream) {}

CSourcePump::~CSourcePump() { Stop(); }

void CSourcePump::Start() {
    m_bStop = false;
    m_thread = std::thread([this] { Run(); });
}

void CSourcePump::Stop() {
    if (!m_thread.joinable()) return;
    m_bStop = true;
    m_pSource->Interrupt();
    m_wakeup.Notify();
    m_thread.join();
}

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
        const auto nSeen = m_wakeup.Generation();
        if (!(m_channel.LastRequest() == request)) return false;
        m_wakeup.WaitUntil(nSeen, deadline);
    }
    return !m_bStop && m_channel.LastRequest() == request;
}

CSharedChannel::Result CSourcePump::Deliver(const CBH& event, const BYTE* pData, DWORD nData) {
    const WAVEFORMATEX& wf = m_pSource->Format();
    const float fSeconds = wf.nAvgBytesPerSec ? static_cast<float>(nData) / static_cast<float>(wf.nAvgBytesPerSec) : 0;
    if (!m_bUnpaced) {
        const auto result = m_channel.Append(event, pData, nData, fSeconds);
        if (result == CSharedChannel::Result::Busy) m_channel.CountLost(fSeconds);
        return result;
    }
    // Accelerated: the source can wait, so nothing is lost while the
    // program lives and takes blocks.
    auto nextLifeCheck = Clock::now() + std::chrono::seconds(1);
    for (;;) {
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

void CSourcePump::OpenStream(const DriverRequest& request) {
    m_streamRequest = request;
    m_bUnpaced = request.IsAccelerated();
    m_nStream = ++m_nextStream;
    m_nNextBlock = 1;
    m_pSource->Restart();
    m_bOpen = Deliver(MakeEvent(CBH_STREAM_OPEN, GetTickCount()), nullptr, 0) == CSharedChannel::Result::Delivered;
    if (m_bOpen && m_dwKind == CBH_INPUT) {
        // Captured sound: the fragment opens at a placeholder for block 1,
        // which each block then fills while announcing the next.
        CBH start = MakeEvent(CBH_BLOCK, GetTickCount());
        start.BS = 1;
        m_bOpen = Deliver(start, nullptr, 0) == CSharedChannel::Result::Delivered;
    }
}

void CSourcePump::CloseStream() {
    if (!m_bOpen) return;
    m_bOpen = false;
    const DWORD dwTick = GetTickCount();
    if (!m_bUnpaced && m_nNextBlock > 1) {
        CBH end = MakeEvent(m_dwKind == CBH_INPUT ? CBH_CUT : CBH_BLOCK, dwTick);
        if (m_dwKind == CBH_OUTPUT) end.BE = m_nNextBlock - 1;
        Deliver(end, nullptr, 0);
    }
    Deliver(MakeEvent(CBH_STREAM_CLOSE, dwTick), nullptr, 0);
}

void CSourcePump::Run() {
    const WAVEFORMATEX wf = m_pSource->Format();
    const DWORD nBlockBytes = DriverBlockBytes(wf);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(nBlockBytes) / wf.nAvgBytesPerSec));
    const int nPeriodMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(period).count()) + 1;
    std::vector<BYTE> buffer(nBlockBytes);  // the only allocation; the loop makes none
    auto due = Clock::now();

    while (!m_bStop) {
        const DriverRequest request = m_channel.LastRequest();
        const bool bWanted = request.Wants(m_dwKind);
        // A stream belongs to one recording: when the request changed, the
        // program has dropped what it had of it, so nothing closes it.
        if (m_bOpen && !(request == m_streamRequest)) m_bOpen = false;
        if (!bWanted && !m_pSource->IsLive()) {
            const auto nSeen = m_wakeup.Generation();
            m_wakeup.WaitUntil(nSeen, Clock::now() + std::chrono::milliseconds(250));
            m_channel.RefreshRequest();
            continue;
        }
        if (bWanted && !m_bOpen) {
            OpenStream(request);
            due = Clock::now();
            if (!m_bOpen) continue;
        }

        // Pace: a live source not recorded is drained in real time.
        const double dFactor = bWanted && request.IsAccelerated() ? request.SpeedFactor() : 1.0;
        int nFillMs = 50;
        if (!m_pSource->PacesItself() && dFactor > 0) {
            const auto step = std::chrono::duration_cast<Clock::duration>(period / dFactor);
            due += step;
            const auto now = Clock::now();
            if (due + step < now) due = now;  // fell behind (nothing came): no catching up
            if (!WaitUntil(due, request)) continue;
            nFillMs = nPeriodMs;
        } else if (m_pSource->PacesItself()) {
            nFillMs = 2 * nPeriodMs;
        }
        const bool bClockPaced = !m_pSource->IsLive() && !m_bUnpaced;
        const long nGot = m_pSource->Fill(buffer.data(), nBlockBytes, nFillMs);
        if (nGot < 0) {
            if (m_bStop) break;
            std::fprintf(stderr, "vocaryx-driver: the %s source has ended.\n",
                         m_dwKind == CBH_INPUT ? "captured-sound" : "played-sound");
            if (m_bOpen && m_channel.LastRequest() == m_streamRequest) CloseStream();
            while (!m_bStop) m_wakeup.WaitUntil(m_wakeup.Generation(), Clock::now() + std::chrono::seconds(1));
            break;
        }
        if (nGot < static_cast<long>(nBlockBytes)) due = Clock::now();
        if (nGot == 0 || !bWanted || !m_bOpen) continue;

        // T: when the block's sound ended, for a paced generated source the
        // moment the clock says so.
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - due).count();
        const DWORD dwTick = GetTickCount() - static_cast<DWORD>(bClockPaced && late > 0 && late < nPeriodMs ? late : 0);
        CBH block = MakeEvent(CBH_BLOCK, dwTick);
        block.B = m_nNextBlock;
        if (!m_bUnpaced) {
            block.BE = m_dwKind == CBH_INPUT ? m_nNextBlock : m_nNextBlock - 1;
            block.BS = m_dwKind == CBH_INPUT ? m_nNextBlock + 1 : m_nNextBlock;
        }
        switch (Deliver(block, buffer.data(), static_cast<DWORD>(nGot))) {
            case CSharedChannel::Result::Delivered:
                ++m_nNextBlock;
                break;
            case CSharedChannel::Result::NotWanted:
                m_bOpen = false;
                break;
            default:
                break;  // lost and counted; the numbering goes on without it
        }
    }
}
