/*
 * Keeps clipboard contents in memory as raw bytes per format, in one store behind one mutex. A
 * thread opens the clipboard, reads or changes formats, then closes it; the thread id recorded at
 * opening decides who may. Opening also pulls in the backend's text, and setting Unicode text
 * pushes it out.
 */
#include "platform/winClipboard.h"

#include "base/winError.h"
#include "base/zvLog.h"
#include "platform/winBackend.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace win {

namespace {

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

struct TClipboardStore {
    std::mutex Lock;
    // 0 means that nobody has the clipboard open.
    DWORD OpenThread = 0;
    std::map<UINT, std::vector<uint8_t>> Formats;
    DWORD Sequence = 0;
};

TClipboardStore& Store() {
    static TClipboardStore store;
    return store;
}

// Takes no lock itself: the mutex is not recursive, and the callers already hold it.
bool OpenByCaller() {
    if (Store().OpenThread == GetCurrentThreadId())
        return true;
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
}

std::vector<uint8_t> TextBytes(const std::string& utf8) {
    const WideString text = OSTextToWide(utf8);
    // One extra zero unit ends the text: "ab" becomes (2 + 1) * 2 = 6 bytes, the last two zero.
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return bytes;
}

std::string TextOf(const std::vector<uint8_t>& bytes) {
    WideString text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    // Cuts at the first zero unit, which drops the stored terminator; c_str() supplies an end
    // where the data has none.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return WideToOSText(text);
}

// Text copied by another program replaces the stored formats.
void TakeBackendText() {
    std::string text;
    const TWindowBackend& backend = WindowBackend();
    if (!backend.GetClipboardText || !backend.GetClipboardText(text))
        return;
    auto found = Store().Formats.find(CF_UNICODETEXT);
    // Unchanged text must return early, or each opening would drop the other formats and raise the
    // sequence.
    if (found != Store().Formats.end() && TextOf(found->second) == text)
        return;
    Store().Formats.clear();
    Store().Formats[CF_UNICODETEXT] = TextBytes(text);
    Store().Sequence++;
}

} // namespace

bool OpenClipboard(HWND) {
    std::lock_guard lock(Store().Lock);
    const DWORD caller = GetCurrentThreadId();
    // The same thread may open again, but openings are not counted: one close ends them all.
    if (Store().OpenThread && Store().OpenThread != caller) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    Store().OpenThread = caller;
    TakeBackendText();
    return true;
}

bool CloseClipboard() {
    std::lock_guard lock(Store().Lock);
    if (!OpenByCaller())
        return false;
    Store().OpenThread = 0;
    return true;
}

bool EmptyClipboard() {
    std::lock_guard lock(Store().Lock);
    if (!OpenByCaller())
        return false;
    Store().Formats.clear();
    Store().Sequence++;
    return true;
}

bool SetClipboardData(UINT format, std::vector<uint8_t> data) {
    std::lock_guard lock(Store().Lock);
    if (!OpenByCaller())
        return false;
    const TWindowBackend& backend = WindowBackend();
    if (format == CF_UNICODETEXT && backend.SetClipboardText && !backend.SetClipboardText(TextOf(data)))
        WriteLogLine("clipboard: the text could not be given to the system clipboard");
    Store().Formats[format] = std::move(data);
    Store().Sequence++;
    return true;
}

const std::vector<uint8_t>* GetClipboardData(UINT format) {
    std::lock_guard lock(Store().Lock);
    if (!OpenByCaller())
        return nullptr;
    auto found = Store().Formats.find(format);
    // Points into the store, not to a copy, so it is good only until this format is replaced or
    // the formats are cleared.
    return found == Store().Formats.end() ? nullptr : &found->second;
}

bool IsClipboardFormatAvailable(UINT format) {
    std::lock_guard lock(Store().Lock);
    return Store().Formats.count(format) != 0;
}

DWORD GetClipboardSequenceNumber() {
    std::lock_guard lock(Store().Lock);
    return Store().Sequence;
}

} // namespace win
