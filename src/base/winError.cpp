/*
 * Keeps a last error code for each thread and translates between three forms of an error: errno
 * values, Windows-style codes and message texts. After a failed system call, SetLastErrorFromErrno
 * looks errno up in one table and stores the code; SysErrorMessage finds the text for a code in
 * the other table. Both tables are constant and searched linearly, and a value missing from them
 * gets a fallback.
 */
#include "base/winError.h"

#include <cerrno>
#include <cstdio>

namespace win {

namespace {
// One copy per thread, starting at 0, so a failure on one thread does not overwrite the code
// another is about to read.
thread_local uint32_t tLastError = 0;

struct TErrorText {
    uint32_t Code;
    const char* Text;
};

const TErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION, "The process cannot access the file because another process has locked a portion of it."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT_ERROR, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

struct TErrnoMap {
    int Errno;
    uint32_t Code;
};

// Several errno values may share a code: EACCES, EPERM and EISDIR all become 5. The search stops
// at the first match, so an errno listed twice would keep its earlier entry.
const TErrnoMap kErrnoMap[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EFAULT, ERROR_NOACCESS},
    {ETIMEDOUT, WAIT_TIMEOUT_ERROR},
};

} // namespace

uint32_t GetLastError() {
    return tLastError;
}
void SetLastError(uint32_t code) {
    tLastError = code;
}

uint32_t ErrorFromErrno(int err) {
    for (const auto& entry : kErrnoMap)
        if (entry.Errno == err)
            return entry.Code;
    return ERROR_INVALID_FUNCTION;
}

uint32_t SetLastErrorFromErrno() {
    // errno must still hold the failed call's value here, as a library call in between may change
    // it.
    uint32_t code = ErrorFromErrno(errno);
    SetLastError(code);
    return code;
}

} // namespace win

std::string SysErrorMessage(uint32_t code) {
    std::string text;
    for (const auto& entry : win::kErrorTexts)
        if (entry.Code == code)
            text = entry.Text;
    // Code 5000 is not in the table and yields "Unknown error 5000"; the longest number has ten
    // digits, so 64 bytes are ample.
    if (text.empty()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "Unknown error %u", code);
        text = buffer;
    }
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise compare as
    // negative and be cut off. For code 2 the loop removes the line feed, the carriage return and
    // then the period, leaving "The system cannot find the file specified".
    while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.'))
        text.pop_back();
    return text;
}
