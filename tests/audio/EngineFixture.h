// The audio engine on the fake wave devices: a sound in memory to play, a
// store that keeps every event, a host that counts the job's hooks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioEngine.h"
#include "platform/audio/testing/FakeWaveBackend.h"
#include "platform/base/FaultInjection.h"
#include "platform/files/FileException.h"
#include "platform/loop/MessageLoop.h"
#include "storage/CFileWave.h"
#include "tests/audio/StoredEvent.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/FakeMessageBoxHost.h"

namespace vxtest {

// A play source in memory; reads fail from a chosen byte on.
class CMemorySound final : public CFileWave {
public:
    std::vector<BYTE> data;
    LONGLONG llFailFrom = -1;

    ULONGLONG Seek64(LONGLONG lOffset, UINT) override { return m_llPos = lOffset; }
    UINT Read(void* pBuf, UINT nCount) override {
        if (llFailFrom >= 0 && m_llPos + nCount > static_cast<ULONGLONG>(llFailFrom)) {
            throw CFileException(CFileException::hardIO, 5, "sound.wav");
        }
        std::memcpy(pBuf, data.data() + m_llPos, nCount);
        m_llPos += nCount;
        return nCount;
    }

private:
    ULONGLONG m_llPos = 0;
};

class CFakeStore final : public IRecordingStore {
public:
    WAVEFORMATEX wf = MakePcmFormat(8000, 8, 1);
    std::vector<std::string> calls;  // "reset", "event", "finish" in order
    std::vector<StoredEvent> events;
    bool bRefuse = false;

    void GetRecordFormat(WAVEFORMATEX* pwf, bool) override { *pwf = wf; }
    void ResetRecording() override { calls.push_back("reset"); }
    bool WriteEvent(const CBH* pCbh) override {
        calls.push_back("event");
        if (bRefuse) return false;
        events.push_back(StoredEvent::Of(pCbh));
        return true;
    }
    void FinishRecording() override { calls.push_back("finish"); }
};

class CFakeEngineHost final : public IEngineHost {
public:
    RcdSrcParams params{};
    int nEndJob = 0;
    int nJobFailed = 0;
    BOOL bJobStarting = 0;
    BOOL bNewRecording = 1;

    void RefreshView() override {}
    BOOL IsJobStarting() override { return bJobStarting; }
    void SetJobFailed() override { ++nJobFailed; }
    void EndJob() override { ++nEndJob; }
    const RcdSrcParams& RecordingParams() override { return params; }
    BOOL IsNewRecording() override { return bNewRecording; }
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : m_installed(&m_fake), m_engine(m_state, m_host, m_store) { m_host.params.bCurrentMixer = 1; }
    ~EngineTest() override {
        m_engine.Stop();
        Pump();
    }

    // A sound of nBytes whose byte i is i * 7 (mod 256).
    void SetSound(const WAVEFORMATEX& wf, LONGLONG nBytes) {
        m_sound.data.resize(static_cast<std::size_t>(nBytes));
        for (std::size_t i = 0; i < m_sound.data.size(); ++i) m_sound.data[i] = static_cast<BYTE>(i * 7);
        m_state.m_pSound = &m_sound;
        m_state.m_wf = wf;
        m_state.m_dSamplesPerSec = wf.nSamplesPerSec;
        m_state.m_dBytesPerSec = wf.nAvgBytesPerSec;
        m_state.m_nBlockAlign = wf.nBlockAlign;
        m_state.m_llDataLength = nBytes;
        m_state.m_llPlayEnd = nBytes;
    }
    void Pump() { platform::CMessageLoop::ForThisThread().PumpPending(); }
    // In steps of 50 ms, as a running clock would: the input device keeps
    // only 100 ms.
    void Advance(DWORD dwMs) {
        for (DWORD dwDone = 0; dwDone < dwMs; dwDone += 50) {
            m_fake.Advance(std::min<DWORD>(50, dwMs - dwDone));
            Pump();
        }
    }
    // Moves the clock in steps of 100 ms until playback has ended.
    void PlayOut() {
        for (int i = 0; i < 1000 && m_state.m_bPlaying; ++i) Advance(100);
        ASSERT_FALSE(m_state.m_bPlaying);
        Pump();  // the buffers of a stopped device
    }
    std::vector<BYTE> SoundFrom(LONGLONG llByte) const {
        return {m_sound.data.begin() + llByte, m_sound.data.end()};
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.Host().Boxes()) texts.push_back(box.text);
        return texts;
    }

    Watchdog m_watchdog;
    platform::ScopedFaults m_faults;
    ScopedFakeMessageBoxes m_boxes;
    platform::CFakeWaveBackend m_fake;
    platform::CScopedWaveBackend m_installed;
    TransportState m_state;
    CFakeEngineHost m_host;
    CFakeStore m_store;
    CMemorySound m_sound;
    CAudioEngine m_engine;
};

}  // namespace vxtest
