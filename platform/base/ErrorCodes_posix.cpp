/*
 * Maps errno values to the Windows numbering, and Windows-numbered codes to their texts, through
 * fixed tables scanned from the top. It also keeps a per-thread last error with an optional detail
 * sentence. FormatMessage and WaveOutErrorText share one lookup over separate tables. The
 * last-error calls read and write two thread_local variables, so each thread sees only its own
 * failures. SetLastError clears the detail, SetLastErrorWithDetail replaces it, and LastErrorText
 * prefers it over the table text.
 */
#include "platform/base/ErrorCodes.h"

#include <cerrno>

namespace {

// Several errno values may share one code (ENFILE and EMFILE both give ERROR_TOO_MANY_OPEN_FILES),
// so the mapping cannot be run backwards.
struct ErrnoRow {
    int nErrno;
    DWORD dwCode;
};

// The one place where errno meets the Windows numbering.
constexpr ErrnoRow kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {EPERM, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ESRCH, ERROR_FILE_NOT_FOUND},
    {EINTR, ERROR_GEN_FAILURE},
    {EIO, ERROR_IO_DEVICE},
    {ENXIO, ERROR_FILE_NOT_FOUND},
    {E2BIG, ERROR_INVALID_PARAMETER},
    {EBADF, ERROR_INVALID_HANDLE},
    {EAGAIN, ERROR_BUSY},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EFAULT, ERROR_INVALID_PARAMETER},
    {EBUSY, ERROR_BUSY},
    {EEXIST, ERROR_FILE_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENODEV, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EFBIG, ERROR_DISK_FULL},
    {ENOSPC, ERROR_DISK_FULL},
    {ESPIPE, ERROR_SEEK},
    {EROFS, ERROR_WRITE_PROTECT},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ERANGE, ERROR_ARITHMETIC_OVERFLOW},
    {EDEADLK, ERROR_LOCK_VIOLATION},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOLCK, ERROR_LOCK_VIOLATION},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_INVALID_NAME},
    {EOVERFLOW, ERROR_ARITHMETIC_OVERFLOW},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {ECONNREFUSED, ERROR_FILE_NOT_FOUND},
    {EDQUOT, ERROR_DISK_QUOTA_EXCEEDED},
};

// pszText points at a string literal, so a row owns nothing and the tables can be constexpr.
struct TextRow {
    DWORD dwCode;
    const char* pszText;
};

// Read only by FormatMessage; the lookup stops at the first row whose code matches, so row order
// matters only if a code appears twice.
constexpr TextRow kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_SEEK, "The drive cannot locate a specific area or track on the disk."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_OPEN_FAILED, "The system cannot open the device or file specified."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
    {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT,
     "The registry is corrupted. The structure of one of the files containing registry data is corrupted."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_DISK_QUOTA_EXCEEDED, "The disk quota has been exceeded."},
    {ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command."},
};

// A separate numbering from the system codes: MMSYSERR_ALLOCATED and ERROR_TOO_MANY_OPEN_FILES are
// both 4, so each code must be looked up in the table of its own kind.
constexpr TextRow kWaveOutTexts[] = {
    {MMSYSERR_NOERROR, "The command was successful."},
    {MMSYSERR_ERROR, "Undefined external error."},
    {MMSYSERR_BADDEVICEID, "A device ID has been used that is out of range for your system."},
    {MMSYSERR_NOTENABLED, "The driver was not enabled."},
    {MMSYSERR_ALLOCATED,
     "The specified device is already in use.  Wait until it is free, and then try again."},
    {MMSYSERR_INVALHANDLE, "The specified device handle is invalid."},
    {MMSYSERR_NODRIVER, "There is no driver installed on your system."},
    {MMSYSERR_NOMEM,
     "There is not enough memory available for this task.  Quit one or more applications to increase available memory, and then try again."},
    {MMSYSERR_NOTSUPPORTED,
     "This function is not supported.  Use the Capabilities function to determine which functions and messages the driver supports."},
    {MMSYSERR_BADERRNUM, "An error number was specified that is not defined in the system."},
    {MMSYSERR_INVALFLAG, "An invalid flag was passed to a system function."},
    {MMSYSERR_INVALPARAM, "An invalid parameter was passed to a system function."},
    {MMSYSERR_HANDLEBUSY, "The device is busy in another thread.  Try again later."},
    {MMSYSERR_NODRIVERCB, "The driver did not give a callback."},
    {WAVERR_BADFORMAT,
     "The specified format is not supported or cannot be translated.  Use the Capabilities function to determine the supported formats."},
    {WAVERR_STILLPLAYING, "Cannot perform this operation while media data is still playing.  Reset the device, or wait until the data is finished playing."},
    {WAVERR_UNPREPARED, "The wave header was not prepared.  Use the Prepare function to prepare the header, and then try again."},
    {WAVERR_SYNC, "Cannot open the device without using the WAVE_ALLOWSYNC flag.  Use the flag, and then try again."},
};

// N is deduced from the array reference, so the scan covers exactly the table's rows; the first
// match wins, and a code with no row gives "?".
template <std::size_t N>
std::string LookUp(const TextRow (&table)[N], DWORD dwCode) {
    for (const TextRow& row : table) {
        if (row.dwCode == dwCode) return row.pszText;
    }
    return "?";
}

// thread_local, so one thread's failure never overwrites another's code; each thread starts at
// ERROR_SUCCESS.
thread_local DWORD t_dwLastError = ERROR_SUCCESS;
// Empty means no detail; LastErrorText relies on that to fall back to the table text.
thread_local std::string t_lastErrorDetail;

}  // namespace

// Linear scan of kErrnoTable; for example, ENOSPC and EFBIG both return ERROR_DISK_FULL, and errno
// 0 finds its own row and returns ERROR_SUCCESS.
DWORD ErrorFromErrno(int nErrno) {
    for (const ErrnoRow& row : kErrnoTable) {
        if (row.nErrno == nErrno) return row.dwCode;
    }
    // For example, EILSEQ has no row and lands here, as would a negative value.
    return ERROR_GEN_FAILURE;
}

// A code without a row, such as 1000, gives "?".
std::string FormatMessage(DWORD dwCode) { return LookUp(kSystemTexts, dwCode); }

// Only the multimedia table is searched, so WAVERR_BADFORMAT (32) gives the bad-format text here,
// while FormatMessage(32) would give the sharing-violation text.
std::string WaveOutErrorText(MMRESULT nCode) { return LookUp(kWaveOutTexts, nCode); }

DWORD GetLastError() { return t_dwLastError; }

void SetLastError(DWORD dwCode) {
    t_dwLastError = dwCode;
    // Clearing here keeps an old sentence from being shown beside a newer, unrelated code.
    t_lastErrorDetail.clear();
}

void SetLastErrorWithDetail(DWORD dwCode, const std::string& detail) {
    t_dwLastError = dwCode;
    // An empty detail behaves just like SetLastError, because LastErrorText only tests whether the
    // detail is empty.
    t_lastErrorDetail = detail;
}

// Returns a copy, which stays valid after a later call changes this thread's detail.
std::string GetLastErrorDetail() { return t_lastErrorDetail; }

// For example, after SetLastErrorWithDetail with a sentence, that sentence is returned; after
// SetLastError(ERROR_ACCESS_DENIED), "Access is denied." is returned.
std::string LastErrorText() { return t_lastErrorDetail.empty() ? FormatMessage(t_dwLastError) : t_lastErrorDetail; }
