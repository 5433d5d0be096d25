/*
 * Tests the Windows-style file calls: CreateFile with share modes and creation dispositions,
 * delete-on-close, MoveFile and MoveFileEx, DeleteFile and WriteFile. It also tests the CFile and
 * CFileException layer above them. Each call is checked for the ERROR_* code it leaves in
 * GetLastError, including an errno injected through the fault table and then translated.
 * CFileException must turn each system code into a cause and a message that names the file.
 * CFile::Open must fill the caller's exception record when it fails.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/files/CFile.h"
#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/files/File.h"
#include "platform/files/FileException.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

TEST(File, CreateNewOnAnExistingFile_FailsWithFileExists) {
    vxtest::TempDir dir;
    vxtest::WriteFileBytes(dir.File("a"), "x");
    // CREATE_NEW refuses a path that already exists instead of opening or truncating it.
    EXPECT_EQ(CreateFile(dir.File("a"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, 0), HFILE_INVALID);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST(File, ExclusiveOpen_RefusesEveryOtherOpenUntilClosed) {
    vxtest::TempDir dir;
    const std::string path = dir.File("a");
    vxtest::WriteFileBytes(path, "keep");
    // Share mode 0 grants no sharing, so every other open of the path is refused while h stays
    // open.
    const HFILE h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, HFILE_INVALID);
    // CREATE_ALWAYS is refused before it truncates the holder's data.
    EXPECT_EQ(CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, 0), HFILE_INVALID);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The contents are still "keep", so the refused CREATE_ALWAYS truncated nothing.
    EXPECT_EQ(vxtest::ReadFileBytes(path), "keep");
    ASSERT_TRUE(CloseFile(h));
    // Two opens that both read and both share only reading are compatible with each other.
    const HFILE h2 = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    ASSERT_NE(h2, HFILE_INVALID);
    const HFILE h3 = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    EXPECT_NE(h3, HFILE_INVALID) << "two deny-write readers share the file";
    CloseFile(h2);
    CloseFile(h3);
}

TEST(File, DeleteOnClose_VisibleWhileOpenAndGoneAfterClose) {
    vxtest::TempDir dir;
    const std::string path = dir.File("t.tmp");
    // A CREATE_NEW file with delete-on-close exists on disk only while h is open.
    const HFILE h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, HFILE_INVALID);
    EXPECT_TRUE(fs::exists(path));
    ASSERT_TRUE(CloseFile(h));
    EXPECT_FALSE(fs::exists(path));
}

TEST(File, MoveFile_RefusesAnExistingTargetUnlessAskedToReplace) {
    vxtest::TempDir dir;
    vxtest::WriteFileBytes(dir.File("a"), "new");
    vxtest::WriteFileBytes(dir.File("b"), "old");
    // Without flags, MoveFile will not overwrite an existing target.
    EXPECT_FALSE(MoveFile(dir.File("a"), dir.File("b")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // MOVEFILE_REPLACE_EXISTING lets a's contents replace b.
    EXPECT_TRUE(MoveFileEx(dir.File("a"), dir.File("b"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(vxtest::ReadFileBytes(dir.File("b")), "new");
    EXPECT_TRUE(DeleteFile(dir.File("b")));
    // A second delete of the same path fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(DeleteFile(dir.File("b")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(File, WriteFailure_ReportsTheInjectedCodeInWindowsNumbering) {
    vxtest::TempDir dir;
    platform::ScopedFaults faults;
    const HFILE h = CreateFile(dir.File("a"), GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(h, HFILE_INVALID);
    // The fault is injected after CreateFile succeeds, so only the write meets it.
    platform::InjectFault("write", ENOSPC);
    // nWritten starts at 7, so the check below proves WriteFile set it to 0 on failure.
    DWORD nWritten = 7;
    EXPECT_FALSE(WriteFile(h, "abc", 3, &nWritten));
    // ENOSPC comes back translated to ERROR_DISK_FULL.
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(nWritten, 0u);
    CloseFile(h);
}

// One expected outcome per system code: the cause that OsErrorToException picks, and the text that
// MessageText builds for the file /d/f.wav.
struct FileErrorRow {
    DWORD dwCode;
    int cause;
    const char* pszText;
};

TEST(FileException, KindAndTextFollowTheSystemCode) {
    // Several codes fold into one cause: file-exists and write-protect both read as access denied,
    // and an unlisted code such as a broken pipe falls to genericException.
    const FileErrorRow rows[] = {
        {ERROR_SUCCESS, CFileException::none, "No error occurred."},
        {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound, "/d/f.wav was not found."},
        {ERROR_PATH_NOT_FOUND, CFileException::badPath, "/d/f.wav contains an invalid path."},
        {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles,
         "/d/f.wav could not be opened because there are too many open files."},
        {ERROR_ACCESS_DENIED, CFileException::accessDenied, "Access to /d/f.wav was denied."},
        {ERROR_FILE_EXISTS, CFileException::accessDenied, "Access to /d/f.wav was denied."},
        {ERROR_WRITE_PROTECT, CFileException::accessDenied, "Access to /d/f.wav was denied."},
        {ERROR_INVALID_HANDLE, CFileException::invalidFile, "An invalid file handle was associated with /d/f.wav."},
        {ERROR_NEGATIVE_SEEK, CFileException::badSeek, "Seek failed on /d/f.wav"},
        {ERROR_IO_DEVICE, CFileException::hardIO, "A hardware I/O error was reported while accessing /d/f.wav."},
        {ERROR_SHARING_VIOLATION, CFileException::sharingViolation,
         "A sharing violation occurred while accessing /d/f.wav."},
        {ERROR_LOCK_VIOLATION, CFileException::lockViolation, "A locking violation occurred while accessing /d/f.wav."},
        {ERROR_DISK_FULL, CFileException::diskFull, "Disk full while accessing /d/f.wav."},
        {ERROR_HANDLE_EOF, CFileException::endOfFile, "An attempt was made to access /d/f.wav past its end."},
        {ERROR_BROKEN_PIPE, CFileException::genericException, "An unknown error occurred while accessing /d/f.wav."},
    };
    for (const FileErrorRow& row : rows) {
        // The cause comes from OsErrorToException, and the same code is kept as the OS error
        // beside the file name.
        const CFileException e(CFileException::OsErrorToException(static_cast<LONG>(row.dwCode)),
                               static_cast<LONG>(row.dwCode), "/d/f.wav");
        EXPECT_EQ(e.m_cause, row.cause) << row.dwCode;
        EXPECT_EQ(e.MessageText(), row.pszText) << row.dwCode;
    }
    // With an empty file name, the message says "an unnamed file" in place of a name.
    EXPECT_EQ(CFileException(CFileException::diskFull, 112, "").MessageText(), "Disk full while accessing an unnamed file.");
}

TEST(CFile, OpenFailure_FillsTheRecordWithTheNameAsPassed) {
    vxtest::TempDir dir;
    CFile file;
    CFileException error;
    // The path is left unnormalized, and the error record must keep it exactly as passed, ".."
    // included.
    EXPECT_FALSE(file.Open(dir.File("missing/../nope.wav"), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error.m_strFileName, dir.File("missing/../nope.wav"));
    // A failed Open leaves the handle invalid.
    EXPECT_EQ(file.m_hFile, HFILE_INVALID);
}
