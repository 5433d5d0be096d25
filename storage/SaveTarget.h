// The file a save writes: the platform's safe replace (an unnamed temporary
// file beside the target that takes the target's name only once it is
// complete and on the disk, in one rename), so that the old file stays whole
// until the new one replaces it and a killed save leaves nothing. Main
// thread.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"
#include "platform/files/SafeReplace.h"
#include "storage/CFile64.h"

class CSaveTarget {
public:
    CSaveTarget() = default;
    // Removes a temporary file that was not committed.
    ~CSaveTarget();
    CSaveTarget(const CSaveTarget&) = delete;
    CSaveTarget& operator=(const CSaveTarget&) = delete;

    // Opens the temporary file in the folder of path. 0 on success, else the
    // system error code; TempPath() then names the file that could not be
    // Why the target itself was refused (a folder, a FIFO, read-only...).
    const std::string& WhyRefused() const { return m_replace.WhyRefused(); }
    // made. File()'s errors name both the target and the temporary file.
    DWORD Create(const std::string& path);
    CFile64& File() { return m_file; }
    const std::string& TempPath() const { return m_tempPath; }
    const std::string& TargetPath() const { return m_path; }

    // Flushes and closes the temporary file (raising its file errors) and
    // renames it over the target. 0 on success; else the rename's system
    // error code with *pFunction naming the call, the temporary file removed
    // and the target as it was.
    DWORD Commit(std::string* pFunction);
    // Closes and removes the temporary file; never raises.
    void Discard();

private:
    CSafeReplace m_replace;
    CFile64 m_file;  // over m_replace's handle, which it never closes
    std::string m_path;
    std::string m_tempPath;
    bool m_bPending = false;  // the temporary file exists and is not committed
};
