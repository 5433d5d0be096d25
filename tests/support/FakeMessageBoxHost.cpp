#include "tests/support/FakeMessageBoxHost.h"

int FakeMessageBoxHost::Show(const std::string& text, UINT nType) {
    std::lock_guard lock(m_mutex);
    m_boxes.push_back(Box{text, nType});
    // Answers are used first in, first out; with none queued, the box type's default button is
    // returned.
    if (m_answers.empty()) return DefaultButton(nType);
    const int nAnswer = m_answers.front();
    m_answers.pop_front();
    return nAnswer;
}

void FakeMessageBoxHost::QueueAnswer(int nAnswer) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(nAnswer);
}

std::vector<FakeMessageBoxHost::Box> FakeMessageBoxHost::Boxes() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so it can be read while other threads show boxes.
    return m_boxes;
}

void FakeMessageBoxHost::Clear() {
    std::lock_guard lock(m_mutex);
    m_boxes.clear();
    // Unused queued answers are dropped too.
    m_answers.clear();
}
