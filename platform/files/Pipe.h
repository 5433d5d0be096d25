// Named pipes and reading a pipe with a time limit: how the driver takes the
// sound server's played sound (a pipe the server writes) and a recorder's
// output. A read waits at most its time limit and can be interrupted from
// another thread, so a source thread never hangs on a silent pipe.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

namespace platform {

// Any thread. Creates a named pipe (mode 0600) at path; an existing named
// pipe is kept. False with a sentence in errorText otherwise.
bool CreateFifo(const std::string& path, std::string& errorText);

class CPipeReader {
public:
    enum : long { kTimeout = 0, kEnd = -1, kInterrupted = -2 };

    CPipeReader();
    ~CPipeReader();
    CPipeReader(const CPipeReader&) = delete;
    CPipeReader& operator=(const CPipeReader&) = delete;

    // Owner thread. Opens a named pipe for reading without waiting for a
    // writer; the reader owns the descriptor.
    bool OpenFifo(const std::string& path, std::string& errorText);
    // Owner thread. Reads from a descriptor that someone else owns.
    void Attach(int fd);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Owner thread. Waits up to nTimeoutMs for data and reads what is there,
    // at most nCount bytes: the count read, kTimeout, kEnd (no writer left,
    // or an error), or kInterrupted after Interrupt().
    long Read(void* pBuf, std::size_t nCount, int nTimeoutMs);
    // Owner thread. The bytes that a Read could take now without waiting;
    // 0 when that cannot be told.
    long Pending() const;
    // Any thread. Makes the current or next Read return kInterrupted.
    void Interrupt();

private:
    int m_fd = -1;
    bool m_bOwned = false;
    int m_fdWake = -1;  // eventfd
};

}  // namespace platform
