// Replaces a file so that its readers see either the old contents or the
// complete new ones, never a half-written file, and so that an interrupted
// program leaves nothing behind.
//
// Begin opens an unnamed temporary file in the target's folder (O_TMPFILE);
// the caller writes the new contents through GetHandle() (WriteFile, or a
// CFile whose m_hFile it sets and which must not close it); Commit flushes
// the data, links the file under a temporary name, renames it over the
// target and flushes the folder. A process killed before Commit leaves
// nothing: the unnamed file goes with its last descriptor. Where the file
// system has no unnamed files, the temporary file has a unique name
// (VXtmp<random>.tmp) in the same folder, removed by Abort, by the
// destructor and on SIGINT and SIGTERM.
//
// A symbolic link is written through: its final target is replaced (in the
// target's folder) and the link stays. A target that exists must be a
// regular file that we may write; a folder, a FIFO, a device or a socket is
// refused, as is a folder that does not exist or that we may not write in.
// CheckTarget makes the same checks without writing, so that a job can
// refuse a target before it records.
//
// The new file keeps the replaced file's permissions (a 0600 file stays
// 0600) and, where the system allows it, its owner and group; a new file
// gets 0666 less the umask.
//
//     CSafeReplace replace;
//     if (!replace.Begin(path)) return Report(replace.ErrorText());
//     ... WriteFile(replace.GetHandle(), ...) ...
//     if (!replace.Commit()) return Report(replace.ErrorText());
//
// One thread at a time per object.
#pragma once

#include <string>

#include "platform/files/File.h"
#include "platform/base/WinTypes.h"

class CSafeReplace {
public:
    CSafeReplace() = default;
    CSafeReplace(const CSafeReplace&) = delete;
    CSafeReplace& operator=(const CSafeReplace&) = delete;
    // Abort()s what was not committed; never raises.
    ~CSafeReplace();

    // Whether target can be written as above: TRUE with the path that would
    // be replaced in *pResolved (the link's final target for a symbolic
    // link); FALSE with the last error set and *pWhy saying why.
    static BOOL CheckTarget(const std::string& target, std::string* pResolved, std::string* pWhy);

    // Opens the temporary file for target (which need not exist). FALSE with
    // the last error set (and ErrorText() saying why) when the folder
    // refuses it; the target is untouched then.
    BOOL Begin(const std::string& target);
    // The temporary file, open for reading and writing at position 0;
    // HFILE_INVALID before Begin and after Commit or Abort.
    HFILE GetHandle() const { return m_fd; }
    // The target as given, and the temporary file's name in its folder (for
    // an unnamed file, the name it will be linked under on Commit).
    const std::string& GetTarget() const { return m_target; }
    const std::string& GetTempPath() const { return m_tempPath; }
    // Both names for a message: "TARGET (temporary file TEMP)".
    std::string DescribeFiles() const;

    // Writes all nCount bytes at the handle's position; FALSE with the last
    // error set (and ErrorText() naming both files) when they do not fit.
    BOOL Write(const void* pBuf, DWORD nCount);

    // Flushes, puts the file in the target's place and flushes the folder.
    // FALSE with the last error set when any step fails; the old target is
    // then untouched (unless only the closing flush of the folder failed) and
    // the temporary file is gone. The handle is closed either way.
    BOOL Commit();
    // Closes the handle and removes the temporary file; the target stays as
    // it was. Nothing when there is nothing to abort.
    void Abort();

    // The last failure as a sentence naming both files and the cause, for
    // instance "Cannot write /a/b.wav (temporary file /a/VXtmp3c9e01.tmp):
    // There is not enough space on the disk."
    std::string ErrorText() const;
    // Why Begin refused the target itself (see CheckTarget); empty when it
    // did not.
    const std::string& WhyRefused() const { return m_why; }
    // True when the temporary file is an unnamed one (for tests).
    bool IsUnnamed() const { return m_bUnnamed; }

private:
    BOOL Fail(DWORD dwError);
    void CloseAll();

    std::string m_target;
    std::string m_targetFull;
    std::string m_folder;
    std::string m_tempPath;
    HFILE m_fd = HFILE_INVALID;
    int m_fdDir = -1;
    bool m_bUnnamed = false;
    bool m_bNamedOnDisk = false;  // the temporary name exists in the folder
    int m_nCleanupSlot = -1;
    DWORD m_dwError = 0;
    std::string m_why;  // why Begin refused the target, when it did
};
