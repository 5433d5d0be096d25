// A work file in a temporary folder with a fake clock, fake message boxes
// and a view that counts refreshes, plus helpers that build events.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/FakeClock.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "storage/IWorkFileView.h"
#include "storage/WrkFile.h"
#include "tests/support/TempDir.h"

namespace vxtest {

class CountingView final : public IWorkFileView {
public:
    void PostRefresh() override { ++m_nRefreshes; }
    std::atomic<int> m_nRefreshes{0};
};

// One event: the CBH followed by its sound.
struct Event {
    std::vector<BYTE> bytes;
    CBH& Head() { return *reinterpret_cast<CBH*>(bytes.data()); }
};

inline Event MakeEvent(DWORD E, DWORD T, const WAVEFORMATEX& F, LONG S, DWORD B, DWORD BE, DWORD BS,
                       const std::vector<BYTE>& data = {}, DWORD LB = 0, DWORD Ls = 0) {
    Event ev;
    ev.bytes.resize(sizeof(CBH) + data.size());
    CBH cbh{};
    cbh.E = E;
    cbh.T = T;
    cbh.F = F;
    cbh.S = S;
    cbh.B = B;
    cbh.LB = LB;
    cbh.Ls = Ls;
    cbh.DL = static_cast<DWORD>(data.size());
    cbh.BE = BE;
    cbh.BS = BS;
    std::memcpy(ev.bytes.data(), &cbh, sizeof(cbh));
    if (!data.empty()) std::memcpy(ev.bytes.data() + sizeof(CBH), data.data(), data.size());
    return ev;
}

// A non-silent block: a ramp that differs per block number.
inline std::vector<BYTE> Ramp(DWORD dwLength, DWORD dwSeed) {
    std::vector<BYTE> v(dwLength);
    for (DWORD i = 0; i < dwLength; ++i) v[i] = static_cast<BYTE>(dwSeed * 31 + i * 3 + 1);
    return v;
}

// Polls cond every 5 ms; fails the test instead of hanging after 10 s.
inline bool WaitFor(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class WrkFileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockForTesting(&m_clock);
        m_clock.SetTickCount(1000);
        m_wf = std::make_unique<WrkFile>();
        m_wf->SetView(&m_view);
        m_wf->OpenWorkFiles(m_dir.Path());
        ASSERT_TRUE(m_wf->IsUsable());
    }
    void TearDown() override {
        m_wf.reset();
        SetClockForTesting(nullptr);
    }

    // Sends an event with the clock at its time.
    BOOL Send(Event ev) {
        m_clock.SetTickCount(ev.Head().T);
        return m_wf->WriteEvent(&ev.Head());
    }
    void Finish(DWORD T) {
        m_clock.SetTickCount(T);
        m_wf->FinishRecording();
    }
    std::vector<BYTE> ReadAll() {
        std::vector<BYTE> all(static_cast<std::size_t>(m_wf->GetDataLength()));
        m_wf->Seek64(0, CFile::begin);
        std::size_t nDone = 0;
        while (nDone < all.size()) {
            const UINT n = m_wf->ReadWithoutNormalization(all.data() + nDone,
                                                          static_cast<UINT>(std::min<std::size_t>(7000, all.size() - nDone)));
            if (n == 0) break;
            nDone += n;
        }
        all.resize(nDone);
        return all;
    }

    TempDir m_dir;
    FakeClock m_clock;
    ScopedFakeMessageBoxes m_boxes;
    CountingView m_view;
    std::unique_ptr<WrkFile> m_wf;
};

// Sound-board events: the start, then block n ending n and starting n + 1.
inline Event BoardStart(DWORD T, const WAVEFORMATEX& wf) { return MakeEvent(0x103, T, wf, 1, 0, 0, 1); }
inline Event BoardBlock(DWORD T, const WAVEFORMATEX& wf, DWORD n, const std::vector<BYTE>& data, bool bLast = false) {
    return MakeEvent(0x103, T, wf, 1, n, n, bLast ? 0 : n + 1, data);
}

}  // namespace vxtest
