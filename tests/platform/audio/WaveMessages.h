// A window on the test thread that collects the wave devices' messages, for
// the wave tests on the fake and the real backend.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/WaveAudio.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"

namespace vxtest {

struct WaveMessage {
    UINT uMsg;
    WPARAM wParam;
    WAVEHDR* pwh;

    bool operator==(const WaveMessage&) const = default;
};

class CWaveMessageWindow {
public:
    CWaveMessageWindow()
        : m_hwnd(CreateWindow("vx wave test", [this](HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) -> LRESULT {
              if (uMsg >= MM_WOM_OPEN && uMsg <= MM_WIM_DATA) {
                  m_messages.push_back(WaveMessage{uMsg, wParam, reinterpret_cast<WAVEHDR*>(lParam)});
                  if (m_onMessage) m_onMessage(m_messages.back());
              }
              return 0;
          })) {}
    ~CWaveMessageWindow() { DestroyWindow(m_hwnd); }
    CWaveMessageWindow(const CWaveMessageWindow&) = delete;
    CWaveMessageWindow& operator=(const CWaveMessageWindow&) = delete;

    HWND Handle() const { return m_hwnd; }

    // Dispatches what is waiting and returns every message so far, emptied.
    std::vector<WaveMessage> Take() {
        platform::CMessageLoop::ForThisThread().PumpPending();
        return std::exchange(m_messages, {});
    }

    // Dispatches messages until pred() holds or the time is up; the caller
    // keeps its own watchdog for a hang elsewhere.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        MSG msg;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
                DispatchMessage(&msg);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return true;
    }

    // Called on the test thread for every message as it is dispatched.
    void OnMessage(std::function<void(const WaveMessage&)> fn) { m_onMessage = std::move(fn); }
    const std::vector<WaveMessage>& Seen() const { return m_messages; }

private:
    std::vector<WaveMessage> m_messages;
    std::function<void(const WaveMessage&)> m_onMessage;
    HWND m_hwnd;  // last: its procedure uses the members above
};

}  // namespace vxtest
