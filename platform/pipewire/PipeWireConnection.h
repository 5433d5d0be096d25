// What the driver's PipeWire nodes share: the library's start, a connection
// to the server on a loop of its own, and the 16-bit format they ask for.
// Internal to platform/pipewire.
//
// Thread rules: Open and Close on the owner's thread; the gone callback runs
// on the connection's loop.
#pragma once

#include <pipewire/pipewire.h>

#include <string>

#include "platform/base/WinTypes.h"

namespace platform::pipewire {

// pw_init, once per process.
void InitOnce();

// Connects stream in the input direction asking for 16-bit little-endian
// stereo (FL, FR) or mono at nRate; pw_stream_connect's result.
int ConnectS16Input(pw_stream* stream, pw_stream_flags flags, DWORD nRate, WORD nChannels);

// Removes the stream's listener when bHooked and destroys the stream, if
// any; on the owner's thread after the connection's loop stopped.
void DestroyStream(pw_stream*& stream, spa_hook& listener, bool& bHooked);

struct Connection {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;

    // Starts the loop and connects; onGone(pData) runs on the loop when the
    // server closes the connection or fails. Returns with the loop locked
    // (the caller makes its objects, then unlocks); false with a sentence
    // in errorText, unlocked and closed.
    bool OpenLocked(const char* pszLoopName, void (*onGone)(void*), void* pData, std::string& errorText);
    // The loop's thread ends: no callback runs after this.
    void Stop();
    // After Stop and after the caller destroyed its objects.
    void Close();

private:
    static void OnCoreError(void* pData, uint32_t id, int seq, int res, const char* pszMessage);
    spa_hook m_listener{};
    bool m_bHooked = false;
    void (*m_onGone)(void*) = nullptr;
    void* m_pData = nullptr;
};

}  // namespace platform::pipewire
