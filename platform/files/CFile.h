// The platform's plain byte file over a file handle: open, read, write,
// seek, flush and close, raising a CFileException on every failure except
// Open's, which reports through its result. The 32-bit operations see only
// the low half of positions and lengths; CFile64 adds the 64-bit ones.
#pragma once

#include <string>

#include "platform/files/File.h"
#include "platform/files/FileException.h"
#include "platform/base/WinTypes.h"

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Closes an owned, open handle; never raises.
    virtual ~CFile();

    // The class name used in internal error tags ("CFileWave::Seek64-3").
    virtual const char* GetRuntimeClass() const { return "CFile"; }

    virtual DWORD GetPosition();
    virtual std::string GetFileName() const;
    virtual std::string GetFileTitle() const;
    virtual std::string GetFilePath() const { return m_strFileName; }
    virtual void SetFilePath(const std::string& path) { m_strFileName = path; }

    // Closes what is open, then opens. False on failure, with pError filled
    // with the kind, the code and the name as passed.
    virtual BOOL Open(const std::string& name, UINT nOpenFlags, CFileException* pError = nullptr);
    virtual LONG Seek(LONG lOff, UINT nFrom);
    virtual void SetLength(DWORD dwNewLen);
    virtual DWORD GetLength();
    // The count read, 0 at the end of the file.
    virtual UINT Read(void* pBuf, UINT nCount);
    // Raises a disk-full error when fewer bytes than asked were written.
    virtual void Write(const void* pBuf, UINT nCount);
    // Closes without raising.
    virtual void Abort();
    virtual void Flush();
    virtual void Close();

    HFILE m_hFile = HFILE_INVALID;

protected:
    // Raises the file error for the last failed platform call.
    [[noreturn]] void ThrowLastError() const;

    BOOL m_bCloseOnDelete = FALSE;
    std::string m_strFileName;
};

// The CreateFile arguments for a set of open flags.
void OpenFlagsToCreateArgs(UINT nOpenFlags, DWORD* pdwAccess, DWORD* pdwShare, DWORD* pdwCreation);
