// A sink node on a PipeWire server that drives its own graph: the players
// linked to it give it one quantum of sound per cycle, and a cycle runs only
// when the owner asks for it. So the owner sets the pace: real time, a
// factor of it, or as fast as the players keep up. The node asks for the
// format it is given and the graph runs at its rate while it drives, so a
// player of that format is not resampled.
//
// The node appears while the sink is open and goes with it; a server that
// goes away is noticed within a cycle (ServerGone).
//
// Thread rules: Open, Close and Cycle on one owner thread; ServerGone from
// any thread. The server's callbacks run on the sink's own threads.
#pragma once

#include <memory>
#include <string>

#include "platform/base/WinTypes.h"

namespace platform {

class CPipeWireSink {
public:
    CPipeWireSink();
    ~CPipeWireSink();  // Close()
    CPipeWireSink(const CPipeWireSink&) = delete;
    CPipeWireSink& operator=(const CPipeWireSink&) = delete;

    // Whether a PipeWire server of this user accepts a connection.
    static bool ServerAnswers();
    // The server's version text ("0.3.65"), or empty when none answers.
    static std::string ServerVersion();

    // Makes the node: media class Audio/Sink, the node name and description
    // given, 16-bit little-endian stereo or mono at nRate, nQuantum frames a
    // cycle. False with a sentence in errorText.
    bool Open(const std::string& nodeName, const std::string& description, DWORD nRate, WORD nChannels,
              DWORD nQuantum, std::string& errorText);
    void Close();
    bool IsOpen() const;

    enum : long { kGone = -1 };
    // Runs one cycle and copies what the players gave into pBuf (at most
    // nRoom bytes, whole frames): the bytes (also those of a cycle that has
    // not yet come back), 0 when nothing came within nTimeoutMs (no player
    // is linked, or the cycle did not come back), or kGone when the server
    // has gone.
    long Cycle(BYTE* pBuf, DWORD nRoom, int nTimeoutMs);
    // Any thread: the server closed the connection or failed.
    bool ServerGone() const;
    // Whether players are linked and the node is running.
    bool IsStreaming() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_p;
};

}  // namespace platform
