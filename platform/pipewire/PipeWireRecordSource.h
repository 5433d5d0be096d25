// "Record through Vocaryx" on a PipeWire server: a source node that carries
// one input of the server (a source, or a sink's monitor) to the programs
// that record from it, and the owner's own reading of that input.
//
// The node is the playback side of a loopback that runs in this process's
// connection, so it goes with the connection (a killed owner leaves none).
// The input is named when the node is made and never followed to another
// default: the node itself may become the default input, and following it
// would record itself. The owner's reading is a capture stream of that
// input in the format it asks for; the graph's own rate passes through the
// node unresampled, and a graph that runs at the asked rate is not
// resampled for the reading either.
//
// Thread rules: Open and Close on one owner thread, Read on one reading
// thread while open; Interrupt and ServerGone from any thread. The server's
// callbacks run on the source's own threads.
#pragma once

#include <memory>
#include <string>

#include "platform/base/WinTypes.h"

namespace platform {

class CPipeWireRecordSource {
public:
    CPipeWireRecordSource();
    ~CPipeWireRecordSource();  // Close()
    CPipeWireRecordSource(const CPipeWireRecordSource&) = delete;
    CPipeWireRecordSource& operator=(const CPipeWireRecordSource&) = delete;

    // Makes the node (media class Audio/Source, the node name and
    // description given) carrying input, a node name as the server's
    // pulse clients list sources ("name.monitor" for a sink's monitor), and
    // starts reading input as 16-bit little-endian stereo or mono at nRate.
    // False with a sentence in errorText.
    bool Open(const std::string& nodeName, const std::string& description, const std::string& input, DWORD nRate,
              WORD nChannels, std::string& errorText);
    void Close();

    enum : long { kEnded = -1 };
    // What has arrived from the input, up to nRoom bytes (whole frames),
    // waiting at most nTimeoutMs for some: the bytes, 0 when nothing came,
    // or kEnded when the server or the input has gone, or after Interrupt.
    long Read(BYTE* pBuf, DWORD nRoom, int nTimeoutMs);
    // Any thread: a waiting Read returns kEnded, and so does every later one.
    void Interrupt();
    // Any thread: the server closed the connection or dropped the input.
    bool ServerGone() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_p;
};

}  // namespace platform
