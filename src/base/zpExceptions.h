// The exception class tree, run-time errors, formatted messages and the exception report.
#pragma once

#include "base/winError.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>

// The run-time class name of an object of the system (namespaces dropped).
std::string ClassNameOf(const std::type_info& type);

// One argument of FormatStr: an integer, a pointer or a text.
class TFormatArg {
public:
    template <class T>
    requires std::is_integral_v<T> TFormatArg(T value) : FKind(kInt), FInt(int64_t(value)) {}
    TFormatArg(const void* value) : FKind(kPointer), FInt(int64_t(reinterpret_cast<intptr_t>(value))) {}
    TFormatArg(const char* value) : FKind(kText), FText(value ? value : "") {}
    TFormatArg(std::string_view value) : FKind(kText), FText(value) {}
    TFormatArg(const std::string& value) : FKind(kText), FText(value) {}

    bool IsText() const { return FKind == kText; }
    int64_t AsInt() const { return FKind == kText ? 0 : FInt; }
    std::string_view AsText() const { return FText; }

private:
    enum Kind { kInt, kPointer, kText } FKind;
    int64_t FInt = 0;
    std::string_view FText;
};

// printf-style formatting (d i u x X c s p and %%, with flags, width and precision), cut to 2047 characters.
std::string FormatStr(std::string_view pattern, std::initializer_list<TFormatArg> args);

class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    Exception(std::string_view pattern, std::initializer_list<TFormatArg> args) : FMessage(FormatStr(pattern, args)) {}

    const char* what() const noexcept override { return Message().c_str(); }
    virtual const std::string& Message() const { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    std::string ClassName() const { return ClassNameOf(typeid(*this)); }

protected:
    mutable std::string FMessage;
};

#define ZV_DECLARE_EXCEPTION(Name, Base)                                                                               \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
    }

ZV_DECLARE_EXCEPTION(EAbort, Exception);

ZV_DECLARE_EXCEPTION(EHeapException, Exception);
ZV_DECLARE_EXCEPTION(EOutOfMemory, EHeapException);
ZV_DECLARE_EXCEPTION(EInvalidPointer, EHeapException);

class EInOutError : public Exception {
public:
    EInOutError(std::string message, int32_t code) : Exception(std::move(message)), ErrorCode(code) {}
    int32_t ErrorCode = 0;
};

class EExternal : public Exception {
public:
    using Exception::Exception;
    const void* ExceptionRecord = nullptr;
};
ZV_DECLARE_EXCEPTION(EExternalException, EExternal);
ZV_DECLARE_EXCEPTION(EIntError, EExternal);
ZV_DECLARE_EXCEPTION(EDivByZero, EIntError);
ZV_DECLARE_EXCEPTION(ERangeError, EIntError);
ZV_DECLARE_EXCEPTION(EIntOverflow, EIntError);
ZV_DECLARE_EXCEPTION(EMathError, EExternal);
ZV_DECLARE_EXCEPTION(EInvalidOp, EMathError);
ZV_DECLARE_EXCEPTION(EZeroDivide, EMathError);
ZV_DECLARE_EXCEPTION(EOverflow, EMathError);
ZV_DECLARE_EXCEPTION(EUnderflow, EMathError);
ZV_DECLARE_EXCEPTION(EAccessViolation, EExternal);
ZV_DECLARE_EXCEPTION(EPrivilege, EExternal);
ZV_DECLARE_EXCEPTION(EStackOverflow, EExternal);
ZV_DECLARE_EXCEPTION(EControlC, EExternal);
ZV_DECLARE_EXCEPTION(EInvalidCast, Exception);
ZV_DECLARE_EXCEPTION(EVariantError, Exception);
ZV_DECLARE_EXCEPTION(EAssertionFailed, Exception);
ZV_DECLARE_EXCEPTION(EAbstractError, Exception);
ZV_DECLARE_EXCEPTION(EIntfCastError, Exception);
ZV_DECLARE_EXCEPTION(ESafecallException, Exception);

class EOSError : public Exception {
public:
    EOSError(std::string message, int32_t code) : Exception(std::move(message)), ErrorCode(code) {}
    int32_t ErrorCode = 0;
};

// Base of the system's own error families. Raised without a text, it carries
// "Zorvek Exception: " and its own class name in double quotes.
class TCommonException : public Exception {
public:
    TCommonException() : FDefaultMessage(true) {}
    using Exception::Exception;
    const std::string& Message() const override;
    virtual void SetDefaultMessage() const;

private:
    mutable bool FDefaultMessage = false;
};

ZV_DECLARE_EXCEPTION(EStreamError, TCommonException);
ZV_DECLARE_EXCEPTION(EStreamReadError, EStreamError);
ZV_DECLARE_EXCEPTION(EStreamWriteError, EStreamError);
ZV_DECLARE_EXCEPTION(EStreamSeekError, EStreamError);
// A file-system error with its Win32 code; without a text the message is the system's text for the code,
// and without a code the calling thread's last error is taken.
class EFileError : public Exception {
public:
    EFileError() : EFileError(win::GetLastError()) {}
    explicit EFileError(uint32_t code) : EFileError(SysErrorMessage(code), code) {}
    EFileError(std::string message, uint32_t code) : Exception(std::move(message)), ErrorCode(int32_t(code)) {}
    int32_t ErrorCode = 0;
};
ZV_DECLARE_EXCEPTION(EFileOpenError, EFileError);
ZV_DECLARE_EXCEPTION(EFileSeekError, EFileError);
ZV_DECLARE_EXCEPTION(EFileReadError, EFileError);
ZV_DECLARE_EXCEPTION(EFileWriteError, EFileError);
ZV_DECLARE_EXCEPTION(EFileAccessError, EFileError);
ZV_DECLARE_EXCEPTION(EFolderError, EFileError);
ZV_DECLARE_EXCEPTION(EFolderAccessDenied, EFolderError);
ZV_DECLARE_EXCEPTION(EFolderNotFound, EFolderError);
ZV_DECLARE_EXCEPTION(EThreadError, TCommonException);
ZV_DECLARE_EXCEPTION(EMutexTakeOwnershipError, EThreadError);
ZV_DECLARE_EXCEPTION(EConvertError, TCommonException);

// Run-time error numbers of the error table.
constexpr int kRunErrorOutOfMemory = 1;
constexpr int kRunErrorInvalidPointer = 2;
constexpr int kRunErrorDivByZero = 3;

// Raises the exception of a run-time error: 1 and 2 the preallocated heap errors, 3..24 the
// table's class and message, any other number an EInOutError for that I/O code.
[[noreturn]] void RunError(int number);
[[noreturn]] void RaiseInOutError(int code);
// The run-time error number for a system exception code (STATUS_...); 22 for unknown codes.
int RunErrorOfSystemCode(uint32_t code);
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseOSError(int32_t code);
[[noreturn]] void AbstractError();

// The exception being handled on this thread (nullptr when none, or not an std::exception).
const std::exception* CurrentExceptObject();
const void* CurrentExceptAddr();

// Report text "Exception <Class>  in module <module> at <address>.\r\n<message>.\r\n", cut to size characters.
std::string ExceptionMessageText(const std::exception* object, const void* address, size_t size = 1024);
void ShowException(const std::exception* object, const void* address);
[[noreturn]] void FatalException(const std::exception* object, const void* address);

// When set, ShowException writes to standard error instead of the debugger output and a message box.
void SetConsoleProcess(bool console);

void InitExceptions();
void DoneExceptions();
