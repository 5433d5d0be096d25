// A message-box host that records every box and answers as told, for tests.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/loop/MessageBox.h"

// Records every box. Any thread.
class FakeMessageBoxHost final : public IMessageBoxHost {
public:
    struct Box {
        std::string text;
        UINT nType;
    };

    int Show(const std::string& text, UINT nType) override;

    // Queues the answer for the next box; boxes without a queued answer take
    // their default button.
    void QueueAnswer(int nAnswer);
    std::vector<Box> Boxes() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
    std::deque<int> m_answers;
};

// Installs a FakeMessageBoxHost for the lifetime of the object.
class ScopedFakeMessageBoxes {
public:
    ScopedFakeMessageBoxes() { InstallMessageBoxHost(&m_host); }
    ~ScopedFakeMessageBoxes() { InstallMessageBoxHost(nullptr); }
    ScopedFakeMessageBoxes(const ScopedFakeMessageBoxes&) = delete;
    ScopedFakeMessageBoxes& operator=(const ScopedFakeMessageBoxes&) = delete;

    FakeMessageBoxHost& Host() { return m_host; }

private:
    FakeMessageBoxHost m_host;
};
