// The clipboard of the window layer: an in-process store of formats, opened by one thread at a
// time. Unicode text also goes to and comes from the backend's text clipboard, where it has one.
#pragma once

#include "platform/winUser.h"

#include <cstdint>
#include <vector>

namespace win {

constexpr UINT CF_DIB = 8;
constexpr UINT CF_UNICODETEXT = 13;

// False while another thread holds it open.
bool OpenClipboard(HWND owner);
bool CloseClipboard();
// Only while open.
bool EmptyClipboard();
// Only while open; replaces the format's data. CF_UNICODETEXT is UTF-16 with a terminating zero.
bool SetClipboardData(UINT format, std::vector<uint8_t> data);
// Only while open; nullptr when the format is missing.
const std::vector<uint8_t>* GetClipboardData(UINT format);
bool IsClipboardFormatAvailable(UINT format);
// Counts the changes of the clipboard.
DWORD GetClipboardSequenceNumber();

} // namespace win
