/*
 * Routes every message box to the installed host, or to a headless one that prints a single line
 * on standard error and answers with the type's default button.
 */
#include "platform/loop/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace {

HeadlessMessageBoxHost g_headless;
// Acquire and release ordering let a caller see a host fully built once it is stored.
std::atomic<IMessageBoxHost*> g_pHost{nullptr};

}  // namespace

int MessageBox(const std::string& text, UINT nType) {
    IMessageBoxHost* pHost = g_pHost.load(std::memory_order_acquire);
    // MB_ALWAYS_SHOW is cleared, so no host ever sees it in the type.
    return (pHost ? pHost : &g_headless)->Show(text, nType & ~MB_ALWAYS_SHOW);
}

void InstallMessageBoxHost(IMessageBoxHost* pHost) { g_pHost.store(pHost, std::memory_order_release); }

int DefaultButton(UINT nType) {
    const bool bSecond = (nType & MB_DEFMASK) == MB_DEFBUTTON2;
    const bool bThird = (nType & MB_DEFMASK) == MB_DEFBUTTON3;
    switch (nType & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return bSecond ? IDCANCEL : IDOK;
        case MB_YESNO:
            return bSecond ? IDNO : IDYES;
        case MB_YESNOCANCEL:
            // For example, MB_YESNOCANCEL with MB_DEFBUTTON2 gives IDNO, and with MB_DEFBUTTON3
            // gives IDCANCEL.
            return bThird ? IDCANCEL : bSecond ? IDNO : IDYES;
        default:
            // Any other button set, MB_OK among them, answers IDOK.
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
