// Windows-style error codes and the calling thread's last error, with our own message table.
#pragma once

#include <cstdint>
#include <string>

namespace win {

constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_OUTOFMEMORY = 14;
constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_WRITE_PROTECT = 19;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BROKEN_PIPE = 109;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_BAD_PATHNAME = 161;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t WAIT_TIMEOUT_ERROR = 258;
constexpr uint32_t ERROR_DIRECTORY = 267;
constexpr uint32_t ERROR_NOACCESS = 998;
constexpr uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;

// Exception codes of system faults.
constexpr uint32_t STATUS_ACCESS_VIOLATION = 0xC0000005;
constexpr uint32_t STATUS_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr uint32_t STATUS_FLOAT_DENORMAL_OPERAND = 0xC000008D;
constexpr uint32_t STATUS_FLOAT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr uint32_t STATUS_FLOAT_INEXACT_RESULT = 0xC000008F;
constexpr uint32_t STATUS_FLOAT_INVALID_OPERATION = 0xC0000090;
constexpr uint32_t STATUS_FLOAT_OVERFLOW = 0xC0000091;
constexpr uint32_t STATUS_FLOAT_STACK_CHECK = 0xC0000092;
constexpr uint32_t STATUS_FLOAT_UNDERFLOW = 0xC0000093;
constexpr uint32_t STATUS_INTEGER_DIVIDE_BY_ZERO = 0xC0000094;
constexpr uint32_t STATUS_INTEGER_OVERFLOW = 0xC0000095;
constexpr uint32_t STATUS_PRIVILEGED_INSTRUCTION = 0xC0000096;
constexpr uint32_t STATUS_STACK_OVERFLOW = 0xC00000FD;
constexpr uint32_t STATUS_CONTROL_C_EXIT = 0xC000013A;

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The Win32 code for an errno value (ERROR_INVALID_FUNCTION when there is no closer one).
uint32_t ErrorFromErrno(int err);
// Sets the last error from errno and returns it.
uint32_t SetLastErrorFromErrno();

} // namespace win

// The message of an error code, without trailing blanks, line breaks or periods.
std::string SysErrorMessage(uint32_t code);
