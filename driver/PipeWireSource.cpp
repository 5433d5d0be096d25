/*
 * Turns the driver's PipeWire sink into a sound source that keeps its own time. Open sizes a cycle
 * buffer and a rest buffer, resets the silence gate and opens the sink. Fill then runs graph
 * cycles through the sink until the asked block is full. Each cycle's sound may pass the silence
 * gate, goes to the caller, and any excess waits in m_rest, which the next Fill hands out first.
 * SetPace and SetDropSilence restart the cycle schedule or the gate, so that state from before the
 * change does not carry over.
 */
#include "driver/PipeWireSource.h"

#include <algorithm>
#include <cstring>
#include <thread>

bool CPipeWireSource::Open(const std::string& nodeName, const std::string& description, std::string& errorText) {
    // The cycle buffer holds four quanta of sound, with room in front for the frames the gate
    // holds back. With a 4-byte frame, for example, that is 2048 * 4 * 4 = 32768 bytes plus
    // kMinFrames * 4.
    const std::size_t nCycleBytes = static_cast<std::size_t>(kQuantum) * m_wf.nBlockAlign * 4;
    m_cycle.assign(nCycleBytes + CSilenceGate::kMinFrames * m_wf.nBlockAlign, 0);
    m_rest.assign(nCycleBytes, 0);
    m_nRest = 0;
    m_gate.Reset(m_wf.nBlockAlign);
    return m_sink.Open(nodeName, description, m_wf.nSamplesPerSec, m_wf.nChannels, kQuantum, errorText);
}

void CPipeWireSource::SetPace(double dFactor) {
    m_dFactor = dFactor;
    // The schedule restarts from now, so a new factor neither sleeps out nor races to catch up on
    // the old schedule.
    m_nextCycle = Clock::now();
}

void CPipeWireSource::SetDropSilence(bool bDrop) {
    m_bDropSilence = bDrop;
    m_gate.Reset(m_wf.nBlockAlign);
}

long CPipeWireSource::Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) {
    const DWORD nAlign = std::max<DWORD>(m_wf.nBlockAlign, 1);
    // Only whole frames are delivered. With 4-byte frames, a request for 1001 bytes becomes 1000.
    nCount = nCount / nAlign * nAlign;
    DWORD nHave = static_cast<DWORD>(std::min<std::size_t>(m_nRest, nCount));
    std::memcpy(pBuf, m_rest.data(), nHave);
    // The leftover that was not handed out moves to the front, so m_rest always starts with the
    // oldest bytes.
    std::memmove(m_rest.data(), m_rest.data() + nHave, m_nRest - nHave);
    m_nRest -= nHave;
    // A negative timeout counts as zero.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(nTimeoutMs, 0));
    // One quantum in real time: 2048 frames at 44100 Hz is about 46 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kQuantum) / m_wf.nSamplesPerSec));
    while (nHave < nCount) {
        if (m_bInterrupted) return -1;
        if (m_dFactor > 0) {
            // The next cycle is due a quantum (over the factor) after the
            // last; one that would come after the deadline waits for the
            // next Fill.
            if (m_nextCycle > deadline) break;
            std::this_thread::sleep_until(m_nextCycle);
        } else if (Clock::now() >= deadline && nTimeoutMs > 0) {
            break;
        }
        // Bytes the gate holds back stay at the front of m_cycle, and the sink writes the new
        // cycle after them.
        const DWORD nHeld = m_bDropSilence ? m_gate.HeldBytes() : 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const long n = m_sink.Cycle(m_cycle.data() + nHeld, static_cast<DWORD>(m_cycle.size() - nHeld),
                                    static_cast<int>(std::clamp<long long>(left, 1, 500)));
        if (n == platform::CPipeWireSink::kGone) return nHave > 0 ? static_cast<long>(nHave) : -1;
        const auto now = Clock::now();
        if (m_dFactor > 0) {
            // With a factor of 2, a 46 ms quantum gives a step of about 23 ms between cycles.
            const auto step = std::chrono::duration_cast<Clock::duration>(period / m_dFactor);
            m_nextCycle += step;
            // Nobody played, or this thread stood still: no catching up.
            if (n == 0 || m_nextCycle + step < now) m_nextCycle = now + (n == 0 ? Clock::duration{} : step);
        }
        if (n == 0) {
            // A cycle with no sound is retried until the deadline.
            if (now >= deadline) break;
            continue;
        }
        DWORD nGot = static_cast<DWORD>(n);
        if (m_bDropSilence) {
            // The gate returns how many bytes at the front of m_cycle are to be delivered. It
            // returns 0 when everything was held as silence.
            nGot = m_gate.Filter(m_cycle.data(), m_cycle.data() + nHeld, nGot);
            // A player that fell behind: a moment lets it catch up, instead
            // of running another cycle of silence at once.
            if (nGot == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const DWORD nTake = std::min(nGot, nCount - nHave);
        std::memcpy(pBuf + nHave, m_cycle.data(), nTake);
        nHave += nTake;
        const DWORD nLeft = nGot - nTake;
        if (nLeft > 0) {
            // m_rest grows when a cycle gives more than it has room for.
            if (m_nRest + nLeft > m_rest.size()) m_rest.resize(m_nRest + nLeft);
            std::memcpy(m_rest.data() + m_nRest, m_cycle.data() + nTake, nLeft);
            m_nRest += nLeft;
        }
        // A zero timeout runs at most one cycle.
        if (nTimeoutMs == 0) break;
    }
    return static_cast<long>(nHave);
}
