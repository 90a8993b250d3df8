/*
 * Turns run-time error numbers and system codes into typed exceptions, and unhandled exceptions
 * and processor signals into a written report. RunError and the Raise functions throw;
 * ExceptionMessageText builds the report and ShowException delivers it according to the console
 * setting. InitExceptions must run first: it creates the two shared heap errors and installs the
 * terminate handler and, without AddressSanitizer, the signal handlers, which report through
 * ShowException as well.
 */
#include "base/zpExceptions.h"

#include "base/winError.h"
#include "base/zpDebug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <memory>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

// AddressSanitizer reports a fault itself (and under a fuzzer keeps the input that caused it), so the
// fault handler below stays out of its way. GCC names it with a macro, clang answers
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VRX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRX_SANITIZED 1
#endif
#endif
#ifndef VRX_SANITIZED
#define VRX_SANITIZED 0
#endif

namespace {

bool gConsoleProcess = false;
// Both are null outside the span from InitExceptions to DoneExceptions. Each throw hands out the
// same object, so a handler that calls SetMessage on it changes the text of later throws too.
std::exception_ptr gOutOfMemory;
std::exception_ptr gInvalidPointer;

struct TRunErrorRow {
    int Number;
    const char* Message;
};

// The numbers run from 3 to 24 without a gap, which the range test in RunError relies on;
// RunErrorText answers any other number with an empty text.
const TRunErrorRow kRunErrors[] = {
    {3, "Division by zero"},
    {4, "Range check error"},
    {5, "Integer overflow"},
    {6, "Invalid floating point operation"},
    {7, "Floating point division by zero"},
    {8, "Floating point overflow"},
    {9, "Floating point underflow"},
    {10, "Invalid class typecast"},
    {11, "Access violation"},
    {12, "Privileged instruction"},
    {13, "Control-C hit"},
    {14, "Stack overflow"},
    {15, "Invalid variant type conversion"},
    {16, "Invalid variant operation"},
    {17, "Variant method calls not supported"},
    {18, "Error creating variant or safe array"},
    {19, "Invalid argument"},
    {20, "Variant or safe array index out of bounds"},
    {21, "Assertion failed"},
    {22, "External exception %x"},
    {23, "Interface not supported"},
    {24, "Exception in safecall method"},
};

const char* RunErrorText(int number) {
    for (const auto& row : kRunErrors)
        if (row.Number == number)
            return row.Message;
    return "";
}

[[noreturn]] void ThrowRunError(int number, std::string message) {
    // A number added to the table needs its own case here, or it is thrown as ESafecallException
    // like 24.
    switch (number) {
    case 3:
        throw EDivByZero(std::move(message));
    case 4:
        throw ERangeError(std::move(message));
    case 5:
        throw EIntOverflow(std::move(message));
    case 6:
        throw EInvalidOp(std::move(message));
    case 7:
        throw EZeroDivide(std::move(message));
    case 8:
        throw EOverflow(std::move(message));
    case 9:
        throw EUnderflow(std::move(message));
    case 10:
        throw EInvalidCast(std::move(message));
    case 11:
        throw EAccessViolation(std::move(message));
    case 12:
        throw EPrivilege(std::move(message));
    case 13:
        throw EControlC(std::move(message));
    case 14:
        throw EStackOverflow(std::move(message));
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        throw EVariantError(std::move(message));
    case 21:
        throw EAssertionFailed(std::move(message));
    case 22:
        throw EExternalException(std::move(message));
    case 23:
        throw EIntfCastError(std::move(message));
    default:
        throw ESafecallException(std::move(message));
    }
}

std::string HexText(uint64_t value, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buffer;
}

std::string BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string ProgramBaseName() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    path[n] = 0;
    return BaseName(path);
}

// Formats one conversion of FormatStr.
std::string FormatOne(char conv, const std::string& flags, int width, int precision, const TFormatArg* arg) {
    std::string spec = "%" + flags;
    if (width >= 0)
        spec += std::to_string(width);
    if (precision >= 0)
        spec += "." + std::to_string(precision);
    // FormatStr caps width and precision at 1024, so padding and digits fit in here; snprintf cuts
    // a longer text to 2047 characters.
    char buffer[2048];
    switch (conv) {
    case 's': {
        // The argument's view need not end in a zero, hence the copy. A number passed to %s prints
        // as empty text, just as a text passed to %d prints as 0.
        std::string text(arg ? arg->AsText() : std::string_view());
        std::snprintf(buffer, sizeof buffer, (spec + "s").c_str(), text.c_str());
        break;
    }
    case 'c':
        std::snprintf(buffer, sizeof buffer, (spec + "c").c_str(), int(arg ? arg->AsInt() : 0));
        break;
    case 'p':
        std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(arg ? arg->AsInt() : 0));
        break;
    // These print the low 32 bits only: -1 under %x gives ffffffff, while %d below keeps all 64
    // bits.
    case 'u':
    case 'x':
    case 'X':
        std::snprintf(buffer, sizeof buffer, (spec + "ll" + conv).c_str(),
                      static_cast<unsigned long long>(uint32_t(arg ? arg->AsInt() : 0)));
        break;
    default:
        std::snprintf(buffer, sizeof buffer, (spec + "lld").c_str(), static_cast<long long>(arg ? arg->AsInt() : 0));
        break;
    }
    return buffer;
}

std::string ModuleAndOffset(const void* address, uint64_t& offset) {
    Dl_info info{};
    // An offset from the load base stays the same wherever the loader places the module. A null
    // address, or one in no loaded module, falls through to the raw address and the program's own
    // name.
    if (address && dladdr(address, &info) && info.dli_fname && info.dli_fbase) {
        offset = uint64_t(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase));
        return BaseName(info.dli_fname);
    }
    offset = uint64_t(reinterpret_cast<uintptr_t>(address));
    return ProgramBaseName();
}

// A processor fault cannot be recovered from here: report it as the matching exception and stop.
[[maybe_unused]] void FaultHandler(int sig, siginfo_t* info, void* context) {
    uint32_t code = win::STATUS_ACCESS_VIOLATION;
    if (sig == SIGFPE)
        code = info->si_code == FPE_INTDIV ? win::STATUS_INTEGER_DIVIDE_BY_ZERO : win::STATUS_FLOAT_INVALID_OPERATION;
    else if (sig == SIGILL)
        code = win::STATUS_PRIVILEGED_INSTRUCTION;
    int number = RunErrorOfSystemCode(code);
    std::string message = RunErrorText(number);
    if (number == 11) {
        bool write = false;
        const void* faultAddress = nullptr;
#if defined(__x86_64__)
        const auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
        // Bit 1 of the x86 page-fault error code is set for a write. REG_RIP is the instruction
        // that faulted, while si_addr below is the memory it tried to reach. Other processors
        // report address 0 and "Read".
        write = (registers[REG_ERR] & 2) != 0;
        faultAddress = reinterpret_cast<const void*>(registers[REG_RIP]);
#else
        (void)context;
#endif
        message = FormatStr("Access violation at address %p. %s of address %p",
                            {faultAddress, write ? "Write" : "Read", info->si_addr});
    }
    EExternal report(message);
    ShowException(&report, nullptr);
    signal(SIGABRT, SIG_DFL);
    std::abort();
}

// An unhandled std::exception is reported and ends the process with status 1; for EAbort
// ShowException stays silent, but the status is the same. Anything else, or no exception, aborts.
void TerminateHandler() {
    const std::exception* object = CurrentExceptObject();
    if (object) {
        ShowException(object, CurrentExceptAddr());
        std::_Exit(1);
    }
    std::abort();
}

} // namespace

std::string ClassNameOf(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    size_t template_start = name.find('<');
    // The search ends at the first '<', so that a "::" inside template arguments is not taken for
    // the class's own: a::B<c::D> gives B<c::D>.
    size_t colon = name.rfind("::", template_start);
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string FormatStr(std::string_view pattern, std::initializer_list<TFormatArg> args) {
    std::string out;
    // Arguments hold only a view of their text, so the strings behind them must live until this
    // returns; temporaries written in the call do.
    const TFormatArg* next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        size_t j = i + 1;
        std::string flags;
        while (j < pattern.size() && std::strchr("-+ #0", pattern[j]))
            flags += pattern[j++];
        int width = -1, precision = -1;
        for (; j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9'; ++j)
            width = (width < 0 ? 0 : width * 10) + (pattern[j] - '0');
        if (j < pattern.size() && pattern[j] == '.')
            for (precision = 0, ++j; j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9'; ++j)
                precision = precision * 10 + (pattern[j] - '0');
        while (j < pattern.size() && (pattern[j] == 'l' || pattern[j] == 'h'))
            ++j;
        // A specifier cut off by the end of the pattern is dropped: "50%" gives "50".
        if (j >= pattern.size())
            break;
        char conv = pattern[j];
        i = j;
        if (conv == '%') {
            out += '%';
            continue;
        }
        if (!std::strchr("diuxXcsp", conv)) {
            out += conv;
            continue;
        }
        // Arguments are used up in order; once they run out, null makes FormatOne print 0 or
        // nothing.
        const TFormatArg* arg = next != args.end() ? next++ : nullptr;
        out += FormatOne(conv, flags, std::min(width, 1024), std::min(precision, 1024), arg);
    }
    if (out.size() > 2047)
        out.resize(2047);
    return out;
}

const std::string& TCommonException::Message() const {
    // The default text is built on first use because typeid in the base constructor would not yet
    // name the derived class. The flag is cleared first, so a SetDefaultMessage override that
    // reads Message does not recurse.
    if (FDefaultMessage) {
        FDefaultMessage = false;
        SetDefaultMessage();
    }
    return FMessage;
}

void TCommonException::SetDefaultMessage() const {
    FMessage = "Zorvek Exception: \"" + ClassName() + "\"";
}

void RunError(int number) {
    if (number == kRunErrorOutOfMemory && gOutOfMemory)
        std::rethrow_exception(gOutOfMemory);
    if (number == kRunErrorInvalidPointer && gInvalidPointer)
        std::rethrow_exception(gInvalidPointer);
    if (number >= 3 && number <= 24)
        ThrowRunError(number, RunErrorText(number));
    // Numbers outside 3..24 arrive here, and so do 1 and 2 while their prepared objects do not
    // exist.
    RaiseInOutError(number);
}

// The codes have their own meaning: 3 is an invalid filename here but division by zero in
// RunError. RunError(100) does get here and gives "Read beyond end of file".
void RaiseInOutError(int code) {
    static const TRunErrorRow kIoErrors[] = {
        {2, "File not found"},          {3, "Invalid filename"},          {4, "Too many open files"},
        {5, "File access denied"},      {100, "Read beyond end of file"}, {101, "Disk full"},
        {106, "Invalid numeric input"},
    };
    for (const auto& row : kIoErrors)
        if (row.Number == code)
            throw EInOutError(row.Message, code);
    throw EInOutError(FormatStr("I/O error %d", {code}), code);
}

// Each result lies in 3..22, so it can go straight to RunError or RunErrorText. Denormal operands
// count as underflow, inexact results and stack checks as invalid operations.
int RunErrorOfSystemCode(uint32_t code) {
    switch (code) {
    case win::STATUS_INTEGER_DIVIDE_BY_ZERO:
        return 3;
    case win::STATUS_ARRAY_BOUNDS_EXCEEDED:
        return 4;
    case win::STATUS_INTEGER_OVERFLOW:
        return 5;
    case win::STATUS_FLOAT_INEXACT_RESULT:
    case win::STATUS_FLOAT_INVALID_OPERATION:
    case win::STATUS_FLOAT_STACK_CHECK:
        return 6;
    case win::STATUS_FLOAT_DIVIDE_BY_ZERO:
        return 7;
    case win::STATUS_FLOAT_OVERFLOW:
        return 8;
    case win::STATUS_FLOAT_UNDERFLOW:
    case win::STATUS_FLOAT_DENORMAL_OPERAND:
        return 9;
    case win::STATUS_ACCESS_VIOLATION:
        return 11;
    case win::STATUS_PRIVILEGED_INSTRUCTION:
        return 12;
    case win::STATUS_CONTROL_C_EXIT:
        return 13;
    case win::STATUS_STACK_OVERFLOW:
        return 14;
    default:
        return 22;
    }
}

void RaiseOSError(int32_t code) {
    if (code == 0)
        throw EOSError("A call to an OS function failed", 0);
    throw EOSError(FormatStr("System Error.  Code: %d.\r\n%s", {code, SysErrorMessage(uint32_t(code))}), code);
}

void RaiseLastOSError() {
    RaiseOSError(int32_t(win::GetLastError()));
}

void AbstractError() {
    throw EAbstractError("Abstract Error");
}

const std::exception* CurrentExceptObject() {
    // This reference ends with the function, so the returned pointer is good only while the
    // exception is still being handled. Rethrowing is how the typed object behind an exception_ptr
    // is reached.
    std::exception_ptr current = std::current_exception();
    if (!current)
        return nullptr;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// No throw address is recorded, so a report made with this result names the program and shows
// 00000000.
const void* CurrentExceptAddr() {
    return nullptr;
}

std::string ExceptionMessageText(const std::exception* object, const void* address, size_t size) {
    uint64_t offset = 0;
    std::string module = ModuleAndOffset(address, offset);
    std::string className = object ? ClassNameOf(typeid(*object)) : "";
    std::string text = "Exception " + className + "  in module " + module + " at " + HexText(offset, 8);
    // Without an object the text ends after the address, and the class name before it is blank.
    if (object)
        text += ".\r\n" + std::string(object->what()) + ".\r\n";
    if (text.size() > size)
        text.resize(size);
    return text;
}

void ShowException(const std::exception* object, const void* address) {
    // EAbort ends work without a report. A null object passes this test and is still reported.
    if (dynamic_cast<const EAbort*>(object))
        return;
    std::string text = ExceptionMessageText(object, address);
    if (gConsoleProcess) {
        // Pending standard output goes out first, so that the report follows it on a shared
        // terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\r\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    // Where the debugger output is standard error, the box's text reaches it already.
    if (!DebugOutputIsStandardError())
        DebugOutput(std::string_view(text));
    ShowMessageBox(text, "Application Error", MB_TASKMODAL | MB_ICONERROR);
}

void FatalException(const std::exception* object, const void* address) {
    ShowException(object, address);
    // _Exit runs no destructors or atexit handlers, so nothing of the program's own cleanup
    // follows the report.
    std::_Exit(1);
}

void SetConsoleProcess(bool console) {
    gConsoleProcess = console;
}

void InitExceptions() {
    // Made ahead of time, so that raising either error later need not build a message or a new
    // exception object.
    gOutOfMemory = std::make_exception_ptr(EOutOfMemory("Out of memory"));
    gInvalidPointer = std::make_exception_ptr(EInvalidPointer("Invalid pointer operation"));
    std::set_terminate(TerminateHandler);
#if !VRX_SANITIZED
    struct sigaction action {};
    action.sa_sigaction = FaultHandler;
    // SA_RESETHAND restores the default action on entry, so a second fault of the same kind inside
    // FaultHandler ends the process instead of entering it again. SA_SIGINFO supplies the two
    // extra arguments the handler reads.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigaction(sig, &action, nullptr);
#endif
}

void DoneExceptions() {
    // Only the heap errors are released; the terminate and signal handlers stay installed.
    gOutOfMemory = nullptr;
    gInvalidPointer = nullptr;
}
