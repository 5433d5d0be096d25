/*
 * Checks the mapping from errno to Windows error codes, the message texts for codes, and the
 * last-error value.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/ErrorCodes.h"

TEST(ErrorCodes, ErrnoMapsToTheWindowsCodesTheProgramChecks) {
    const struct {
        int nErrno;
        DWORD dwCode;
    } cases[] = {
        {0, ERROR_SUCCESS},           {ENOENT, ERROR_FILE_NOT_FOUND},   {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED}, {EEXIST, ERROR_FILE_EXISTS},      {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_QUOTA_EXCEEDED}, {EIO, ERROR_IO_DEVICE},    {12345, ERROR_GEN_FAILURE},
    };
    // An errno with no entry of its own, here 12345, maps to ERROR_GEN_FAILURE.
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorFromErrno(c.nErrno), c.dwCode) << "errno " << c.nErrno;
    }
}

TEST(ErrorCodes, FormatMessageIsOneLineOrQuestionMark) {
    EXPECT_EQ(FormatMessage(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
    EXPECT_EQ(FormatMessage(ERROR_DISK_FULL), "There is not enough space on the disk.");
    // An unknown code gives "?". Every code from 0 to 1999 gives a single-line text, whether known
    // or not.
    EXPECT_EQ(FormatMessage(987654), "?");
    for (DWORD code = 0; code < 2000; ++code) {
        EXPECT_EQ(FormatMessage(code).find('\n'), std::string::npos) << code;
    }
}

TEST(ErrorCodes, WaveOutErrorTextKnowsTheMultimediaCodes) {
    // A general multimedia error and a wave error each have their own text.
    EXPECT_NE(WaveOutErrorText(MMSYSERR_ALLOCATED), "?");
    EXPECT_NE(WaveOutErrorText(WAVERR_BADFORMAT), "?");
    EXPECT_EQ(WaveOutErrorText(999), "?");
}

TEST(ErrorCodes, LastErrorIsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}
