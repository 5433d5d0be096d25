/*
 * Exercises CFile64, a file class with 64-bit lengths and positions. It covers numbered
 * temporary-file creation, sparse files past 4 GB, and errors raised as CFileException carrying
 * the path. It also covers handing an open file from one object to another and flushing that only
 * happens after enough bytes. platform::InjectFault makes chosen system calls fail so the error
 * paths run, and each such test holds a ScopedFaults for its duration. The fixture gives every
 * test its own TempDir.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/files/FileException.h"
#include "storage/CFile64.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// 5 GiB lies past the 32-bit range, and its low 32 bits are exactly 1 GiB.
constexpr ULONGLONG k5GB = 5ull * 1024 * 1024 * 1024;

class CFile64Test : public ::testing::Test {
protected:
    vxtest::TempDir m_dir;
};

}  // namespace

// The folder and prefix are joined with one separator whether or not the folder ends in a slash.
// Numbering starts at 1.
TEST_F(CFile64Test, CreateTempFile_TrailingSlashOrNot_GivesTheSameFirstName) {
    const std::string expected = m_dir.Path() + "/~VXm1.tmp";
    for (const std::string& folder : {m_dir.Path(), m_dir.Path() + "/"}) {
        CFile64 file;
        ASSERT_EQ(file.CreateTempFile(folder, "~VXm", ".tmp", TRUE), ERROR_SUCCESS);
        EXPECT_EQ(file.GetFilePath(), expected);
        EXPECT_TRUE(fs::exists(expected));
        file.Close();
        EXPECT_FALSE(fs::exists(expected)) << "delete-on-close file removed by its close";
    }
}

// With an empty folder the name is relative, so the test moves the working directory into the temp
// folder and restores it at the end.
TEST_F(CFile64Test, CreateTempFile_EmptyFolder_NameHasNoSeparator) {
    const fs::path old = fs::current_path();
    fs::current_path(m_dir.Path());
    CFile64 file;
    EXPECT_EQ(file.CreateTempFile("", "VXtmp", ".wav", FALSE), ERROR_SUCCESS);
    EXPECT_EQ(file.GetFilePath(), "VXtmp1.wav");
    file.Close();
    EXPECT_TRUE(fs::exists(m_dir.File("VXtmp1.wav"))) << "kept without delete-on-close";
    fs::current_path(old);
}

// Names run from 1 to 999. With p1 to p998 taken the next is p999, and once all are taken creation
// fails with ERROR_FILE_EXISTS. The object then stays closed and its path keeps the last name
// tried.
TEST_F(CFile64Test, CreateTempFile_TakesNumber999AndFailsWith80Beyond) {
    for (int n = 1; n <= 998; ++n) vxtest::WriteFileBytes(m_dir.File("p" + std::to_string(n) + ".t"), "");
    CFile64 file;
    ASSERT_EQ(file.CreateTempFile(m_dir.Path(), "p", ".t", FALSE), ERROR_SUCCESS);
    EXPECT_EQ(file.GetFilePath(), m_dir.File("p999.t"));
    file.Close();
    CFile64 full;
    EXPECT_EQ(full.CreateTempFile(m_dir.Path(), "p", ".t", FALSE), ERROR_FILE_EXISTS);
    EXPECT_FALSE(full.IsOpen());
    EXPECT_EQ(full.GetFilePath(), m_dir.File("p999.t"));
}

// A missing folder ends the number search at the first name, so the path holds p1.t.
TEST_F(CFile64Test, CreateTempFile_MissingFolder_ReturnsTheErrorAtOnce) {
    CFile64 file;
    EXPECT_EQ(file.CreateTempFile(m_dir.File("nope"), "p", ".t", TRUE), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(file.GetFilePath(), m_dir.File("nope/p1.t"));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(CFile64Test, SparseFileOf5GB_LengthAndPositionsBeyond4GB) {
    CFile64 file;
    ASSERT_EQ(file.CreateTempFile(m_dir.Path(), "big", ".tmp", TRUE), ERROR_SUCCESS);
    file.SetLength64(k5GB);
    EXPECT_EQ(file.GetPosition64(), k5GB);
    file.Seek64(1000, CFile::begin);
    EXPECT_EQ(file.GetLength64(), k5GB);
    EXPECT_EQ(file.GetPosition64(), 1000u) << "GetLength64 leaves the position alone";
    // Seek64 returns the new absolute position, here 4 bytes before the 5 GiB end.
    EXPECT_EQ(file.Seek64(-4, CFile::end), k5GB - 4);
    file.Write("WAVE", 4);
    EXPECT_EQ(file.SeekToEnd64(), k5GB);
    file.Seek64(static_cast<LONGLONG>(k5GB - 4), CFile::begin);
    char buf[8] = {};
    // Eight bytes are asked for 4 before the end, and only the 4 that exist come back.
    EXPECT_EQ(file.Read(buf, 8), 4u);
    EXPECT_EQ(std::string(buf, 4), "WAVE");
    // The DWORD length keeps the low half of 5 GiB, which is 1 GiB.
    EXPECT_EQ(file.GetLength(), static_cast<DWORD>(k5GB)) << "32-bit length sees the low half";
    // Growing the file also leaves the position at the new end.
    file.SetLength64(k5GB + 10);
    EXPECT_EQ(file.GetPosition64(), k5GB + 10);
    EXPECT_EQ(file.GetLength64(), k5GB + 10);
    file.SetLength64(3);
    EXPECT_EQ(file.GetLength64(), 3u);
}

// A seek that would land before byte 0 raises badSeek, and the message names the file.
TEST_F(CFile64Test, SeekBeforeStart_RaisesBadSeekWithThePath) {
    CFile64 file;
    ASSERT_EQ(file.CreateTempFile(m_dir.Path(), "s", ".tmp", TRUE), ERROR_SUCCESS);
    try {
        file.Seek64(-1, CFile::current);
        FAIL() << "no error raised";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::badSeek);
        EXPECT_EQ(e.m_strFileName, m_dir.File("s1.tmp"));
        EXPECT_EQ(e.MessageText(), "Seek failed on " + m_dir.File("s1.tmp"));
    }
}

// TakeOver moves the open file and its delete-on-close to this object. Destroying the old owner
// leaves the file in place, and closing the new owner removes it.
TEST_F(CFile64Test, TakeOver_HandleSurvivesTheOtherObjectsDestruction) {
    CFile64 file;
    auto other = std::make_unique<CFile64>();
    ASSERT_EQ(other->CreateTempFile(m_dir.Path(), "~VXi", ".tmp", TRUE), ERROR_SUCCESS);
    const HFILE hFile = other->m_hFile;
    file.TakeOver(*other);
    EXPECT_EQ(other->m_hFile, hFile) << "the other object keeps its handle value";
    other.reset();
    EXPECT_TRUE(fs::exists(m_dir.File("~VXi1.tmp")));
    file.Write("abc", 3);
    EXPECT_EQ(file.GetLength64(), 3u);
    EXPECT_EQ(file.GetFilePath(), m_dir.File("~VXi1.tmp"));
    file.Close();
    EXPECT_FALSE(fs::exists(m_dir.File("~VXi1.tmp")));
}

// fdatasync fails on every call, so any flush shows up as a hardIO exception and no exception
// means no flush. The bytes written since the last flush must exceed 200,000: 100,000 and 200,000
// pass quietly, and 300,000 flushes.
TEST_F(CFile64Test, WriteAndFlush_FlushesOnlyWhenMoreThan200000BytesAreOut) {
    platform::ScopedFaults faults;
    CFile64 file;
    ASSERT_EQ(file.CreateTempFile(m_dir.Path(), "f", ".tmp", TRUE), ERROR_SUCCESS);
    const std::vector<char> block(100000, 'x');
    // A failing flush makes the forced flush visible as an exception.
    platform::InjectFault("fdatasync", EIO, platform::FaultMode::Always);
    EXPECT_NO_THROW(file.WriteAndFlush(block.data(), 100000));
    EXPECT_NO_THROW(file.WriteAndFlush(block.data(), 100000)) << "200,000 is not more than 200,000";
    try {
        file.WriteAndFlush(block.data(), 100000);
        FAIL() << "third write did not flush";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::hardIO);
    }
    platform::ClearFaults();
    // The third block reached the file before its flush failed.
    EXPECT_EQ(file.GetLength64(), 300000u);
}

// ENOSPC from write becomes diskFull, with ERROR_DISK_FULL as the OS error and the file named in
// the message.
TEST_F(CFile64Test, WriteOnAFullDisk_RaisesDiskFullNamingTheFile) {
    platform::ScopedFaults faults;
    CFile64 file;
    ASSERT_EQ(file.CreateTempFile(m_dir.Path(), "d", ".tmp", TRUE), ERROR_SUCCESS);
    platform::InjectFault("write", ENOSPC);
    try {
        file.WriteAndFlush("abcd", 4);
        FAIL() << "no error raised";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
        EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_DISK_FULL));
        EXPECT_EQ(e.MessageText(), "Disk full while accessing " + m_dir.File("d1.tmp") + ".");
    }
}

// Even a failing close leaves the object closed with an empty path, so a second Close does
// nothing.
TEST_F(CFile64Test, Close_OnAClosedObjectDoesNothingAndAFailingCloseRaises) {
    platform::ScopedFaults faults;
    CFile64 file;
    EXPECT_NO_THROW(file.Close());
    ASSERT_EQ(file.CreateTempFile(m_dir.Path(), "c", ".tmp", FALSE), ERROR_SUCCESS);
    platform::InjectFault("close", EIO);
    EXPECT_THROW(file.Close(), CFileException);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetFilePath(), "");
    EXPECT_NO_THROW(file.Close());
}

// Returns the empty string on success, otherwise a message built from the platform error and the
// path.
TEST_F(CFile64Test, OpenWithErrorText_EmptyOnSuccessElseThePlatformText) {
    vxtest::WriteFileBytes(m_dir.File("in.wav"), "RIFF");
    CFile64 file;
    EXPECT_EQ(file.OpenWithErrorText(m_dir.File("in.wav"), CFile::modeRead | CFile::shareDenyWrite), "");
    EXPECT_TRUE(file.IsOpen());
    CFile64 other;
    EXPECT_EQ(other.OpenWithErrorText("no-such.wav", CFile::modeRead | CFile::shareDenyWrite), "no-such.wav was not found.");
    // The document's deny-write open coexists with a second reader but not
    // with an exclusive writer.
    EXPECT_EQ(other.OpenWithErrorText(m_dir.File("in.wav"), CFile::modeRead | CFile::shareDenyWrite), "");
    CFile64 writer;
    EXPECT_EQ(writer.OpenWithErrorText(m_dir.File("in.wav"), CFile::modeReadWrite | CFile::shareExclusive),
              "A sharing violation occurred while accessing " + m_dir.File("in.wav") + ".");
}

TEST_F(CFile64Test, OpenOnAnOpenObject_ClosesTheFirstFile) {
    CFile64 file;
    ASSERT_EQ(file.CreateTempFile(m_dir.Path(), "o", ".tmp", TRUE), ERROR_SUCCESS);
    vxtest::WriteFileBytes(m_dir.File("b"), "0123456789");
    ASSERT_TRUE(file.Open(m_dir.File("b"), CFile::modeRead));
    EXPECT_FALSE(fs::exists(m_dir.File("o1.tmp")));
    EXPECT_EQ(file.GetLength64(), 10u);
}
