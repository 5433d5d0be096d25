#include "platform/loop/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace {

HeadlessMessageBoxHost g_headless;
std::atomic<IMessageBoxHost*> g_pHost{nullptr};

}  // namespace

int MessageBox(const std::string& text, UINT nType) {
    IMessageBoxHost* pHost = g_pHost.load(std::memory_order_acquire);
    return (pHost ? pHost : &g_headless)->Show(text, nType & ~MB_ALWAYS_SHOW);
}

void InstallMessageBoxHost(IMessageBoxHost* pHost) { g_pHost.store(pHost, std::memory_order_release); }

int DefaultButton(UINT nType) {
    const bool bSecond = (nType & MB_DEFMASK) == MB_DEFBUTTON2;
    switch (nType & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return bSecond ? IDCANCEL : IDOK;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return bSecond ? IDNO : IDYES;
        default:
            return IDOK;
    }
}

int HeadlessMessageBoxHost::Show(const std::string& text, UINT nType) {
    // One line, so that a log of standard error reads one message a line.
    std::string line = text;
    for (char& ch : line) {
        if (ch == '\n' || ch == '\r') ch = ' ';
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return DefaultButton(nType);
}

int FakeMessageBoxHost::Show(const std::string& text, UINT nType) {
    std::lock_guard lock(m_mutex);
    m_boxes.push_back(Box{text, nType});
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
    return m_boxes;
}

void FakeMessageBoxHost::Clear() {
    std::lock_guard lock(m_mutex);
    m_boxes.clear();
    m_answers.clear();
}
