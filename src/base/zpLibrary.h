// Libraries loaded by file name are bound through a registry of built-in modules: a name maps
// to a table of our own entry points or to a system library opened by its soname. Names compare
// without regard to case, with "\" and "/" alike; a built-in module registered under a bare file
// name ("ffmpeg.dll") also answers for that file name in any folder. Native code from anywhere
// else (a show, the program folder) is never loaded.
#pragma once

#include "base/zpTypes.h"

#include <span>
#include <string>
#include <string_view>

struct TProcEntry {
    const char* Name;
    void* Address;
};

// Registers (or replaces) a module; the entries must outlive the registration. The version is
// the file version's major number in the high 16 bits, the minor in the low (0: none).
void RegisterBuiltinModule(std::u16string_view name, std::span<const TProcEntry> entries, int32_t version = 0);
void RegisterSystemModule(std::u16string_view name, const std::string& soname);
void UnregisterModule(std::u16string_view name);

namespace win {
struct TModule;
using HMODULE = TModule*;
using FARPROC = void*;

FARPROC GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);
} // namespace win

// Makes the executable's folder the current one and gives the one it replaces; false (and no
// change) when the folder cannot be entered. The loader below does not need it: it binds
// registered modules and never searches the current folder.
bool EnterExeDir(WideString& previousFolder);

// The module registered under name (or a bare system soname "lib*.so*"), or nullptr.
win::HMODULE LoadLibraryExeDirW(std::u16string_view name);
win::HMODULE LoadLibraryExeDirA(std::string_view name);
inline win::HMODULE LoadLibraryExeDir(std::u16string_view name) {
    return LoadLibraryExeDirW(name);
}

// The version a registered built-in module was given; -1 for anything else.
int32_t BuiltinModuleVersion(std::u16string_view name);

// True when LoadLibraryExeDirW would bind the name to a registered module.
bool IsModuleAvailable(std::u16string_view name);

void DoneLibrary();
