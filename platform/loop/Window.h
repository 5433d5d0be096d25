// Windows and their messages, within a process and across our processes.
//
// A window is a class name and a window procedure that belongs to the thread
// that created it and runs on that thread's message loop (MessageLoop.h).
// HWND is a 32-bit id unique among all our processes: the creating process
// id in the upper 22 bits, a slot in the lower 10. Every window is top-level
// and has an endpoint, a Unix datagram socket in the runtime directory, so
// that other processes can post and send to it, find it by its class and
// reach it with a broadcast. Datagrams from another user, and malformed or
// truncated ones, are dropped and counted, never dispatched.
//
// Thread rules: CreateWindow and DestroyWindow on the owning thread; posting,
// sending, finding and broadcasting from any thread.
#pragma once

#include <functional>

#include "platform/loop/Messages.h"
#include "platform/base/WinTypes.h"

using WNDPROC = std::function<LRESULT(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)>;

// Owner thread. Creates a window on the calling thread's loop and sends it
// WM_CREATE. 0 on failure with the last error set.
HWND CreateWindow(const char* pszClassName, WNDPROC windowProc);
// Owner thread. Sends WM_DESTROY, then removes the window, its timers and its
// endpoint. Messages still queued for it are dropped; their senders fail.
BOOL DestroyWindow(HWND hWnd);
// Any thread. TRUE for a live window of this process or another.
BOOL IsWindow(HWND hWnd);

// Any thread. Queues the message without waiting. HWND_BROADCAST posts to
// every window of every process. FALSE with ERROR_INVALID_WINDOW_HANDLE for
// a window that is gone, ERROR_NOT_ENOUGH_QUOTA when its queue is full.
// wParam and lParam cross processes as 64-bit numbers, never as pointers.
BOOL PostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Any thread. Runs the window procedure on its thread and returns the result;
// called on the owning thread it calls the procedure directly. While it waits
// the caller's own loop goes on dispatching messages sent to it.
LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Any thread. As SendMessage, but gives up after uTimeout ms: 0 with
// ERROR_TIMEOUT (ERROR_INVALID_WINDOW_HANDLE for a window that is gone, or
// whose process died before it answered); non-zero with the result in
// *pdwResult on success. HWND_BROADCAST sends to every window of every
// process in turn, each with the time-out, skipping dead and hung ones.
// SMTO_ABORTIFHUNG behaves like SMTO_NORMAL: a hung window costs its time-out.
LRESULT SendMessageTimeout(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                           DWORD_PTR* pdwResult);

// Any thread. A live window of the class in any of our processes, windows of
// this process first; 0 when there is none. The window name is not kept and
// must be null.
HWND FindWindow(const char* pszClassName, const char* pszWindowName);

// Any thread. The same number from 0xC000 to 0xFFFF for the same name (compared
// without regard to case) in every one of our processes; 0 with the last
// error set for an empty name, one with a line break, or a full table.
UINT RegisterWindowMessage(const char* pszString);

namespace platform {
// Any thread. Datagrams that reached this process's endpoints and were
// dropped (foreign sender, malformed, truncated, unknown window).
unsigned long long GetDroppedMessageCount();
}  // namespace platform
