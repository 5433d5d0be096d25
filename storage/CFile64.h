// The one file class under all sound storage: a plain byte file that adds
// positions and lengths beyond 4 GB, uniquely named temporary files, the
// hand-over of an open handle between objects, and an append that forces
// the data to disk every 200,000 bytes so that a crash loses little sound.
// One thread at a time per object; the work file serialises its own use.
#pragma once

#include <string>

#include "platform/files/CFile.h"
#include "platform/base/WinTypes.h"

class CFile64 : public CFile {
public:
    CFile64() = default;
    ~CFile64() override = default;

    const char* GetRuntimeClass() const override { return "CFile64"; }

    // Never raises: closes what is open (a failing close is ignored), opens.
    BOOL Open(const std::string& name, UINT nOpenFlags, CFileException* pError = nullptr) override;
    // Closes an open handle and empties the path; nothing for a closed file.
    void Close() override;

    // origin 0, 1 or 2 (begin, current, end); the offset may be negative
    // from the current position or the end.
    virtual ULONGLONG Seek64(LONGLONG lOffset, UINT nOrigin);
    virtual ULONGLONG SeekToEnd64();
    virtual ULONGLONG GetPosition64();
    // The position is unchanged afterwards.
    virtual ULONGLONG GetLength64();
    // Ends the file at nLength (extending it if needed); the position is
    // left at nLength.
    virtual void SetLength64(ULONGLONG nLength);
    virtual BOOL IsOpen() const { return m_hFile != HFILE_INVALID; }
    // Creates folder/prefix<n>extension for the first free n of 1 ... 999,
    // read/write and unshared. 0 on success, else the system error code
    // (80 when all 999 names exist); never raises.
    virtual DWORD CreateTempFile(const std::string& folder, const std::string& prefix, const std::string& extension,
                                 BOOL bDeleteOnClose);
    // Takes the other object's handle and path; the other object keeps its
    // handle value but no longer closes it.
    virtual void TakeOver(CFile64& other);

    // Any thread, also several at once on one object while nothing else
    // uses it: read or write at an explicit position, which stays as it is.
    // ReadAt returns the count read (less only at the end of the file).
    UINT ReadAt(void* pBuf, UINT nCount, ULONGLONG nPos) const;
    void WriteAt(const void* pBuf, UINT nCount, ULONGLONG nPos) const;
    // Any thread. Starts writing the range to the disk without waiting, so
    // that the closing Flush has little left to do; no flush of its own.
    void StartWriteBack(ULONGLONG nPos, ULONGLONG nCount) const;

    // Writes and, once more than 200,000 bytes have gone out since the last
    // forced flush, flushes them to disk.
    void WriteAndFlush(const void* pBuf, UINT nCount);
    // WriteAndFlush without the flush itself: true when one is due, which
    // the caller then makes with Flush, for instance after releasing a lock
    // that other writers wait for.
    bool WriteCountingFlush(const void* pBuf, UINT nCount);

    // Opens and returns "" on success, else the error's message text (at
    // most 519 characters).
    std::string OpenWithErrorText(const std::string& name, UINT nOpenFlags);

    static constexpr DWORD kFlushEvery = 200000;

protected:
    DWORD m_dwBytesSinceFlush = 0;
};
