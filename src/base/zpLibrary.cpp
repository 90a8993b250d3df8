#include "base/zpLibrary.h"

#include "base/zpStringUtils.h"
#include "base/zvCaseFolding.h"
#include "base/zvFileAPI.h"
#include "base/zvFileUtils.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <vector>

struct win::TModule {
    std::string Key; // the name case-folded, with "\" separators
    bool Registered = false;
    std::span<const TProcEntry> Entries;
    std::string Soname; // empty for a built-in module
    void* Handle = nullptr;
    int Loads = 0;
    int32_t Version = 0;
};

namespace {

// Modules are never deleted before the unit ends, so a handle stays valid after its
// module has been unregistered.
std::mutex gLock;
std::vector<std::unique_ptr<win::TModule>> gModules;

std::string ModuleKey(std::u16string_view name) {
    WideString key = CaseFold(name);
    std::replace(key.begin(), key.end(), u'/', u'\\');
    return WideToOSText(key);
}

win::TModule* FindModule(const std::string& key) {
    for (auto& module : gModules)
        if (module->Key == key)
            return module.get();
    return nullptr;
}

win::TModule& ModuleFor(std::u16string_view name) {
    std::string key = ModuleKey(name);
    if (win::TModule* module = FindModule(key))
        return *module;
    gModules.push_back(std::make_unique<win::TModule>());
    gModules.back()->Key = key;
    return *gModules.back();
}

// A bare soname ("libz.so.1"), which the dynamic loader finds only among the system's libraries.
bool IsSystemSoname(const std::string& key) {
    return key.starts_with("lib") && key.find('\\') == key.npos &&
           (key.ends_with(".so") || key.find(".so.") != key.npos);
}

// A module registered under a bare file name also answers for that name in any folder, so that a
// copy written out to a temporary folder still binds our own module.
win::TModule* FindModuleOrBareName(const std::string& key) {
    win::TModule* module = FindModule(key);
    size_t slash = key.rfind('\\');
    if ((module && module->Registered) || slash == key.npos)
        return module;
    win::TModule* bare = FindModule(key.substr(slash + 1));
    return bare && bare->Registered && bare->Soname.empty() ? bare : module;
}

} // namespace

void RegisterBuiltinModule(std::u16string_view name, std::span<const TProcEntry> entries, int32_t version) {
    std::lock_guard lock(gLock);
    win::TModule& module = ModuleFor(name);
    module.Registered = true;
    module.Entries = entries;
    module.Soname.clear();
    module.Version = version;
}

int32_t BuiltinModuleVersion(std::u16string_view name) {
    std::lock_guard lock(gLock);
    win::TModule* module = FindModuleOrBareName(ModuleKey(name));
    return module && module->Registered && module->Soname.empty() && module->Version > 0 ? module->Version : -1;
}

void RegisterSystemModule(std::u16string_view name, const std::string& soname) {
    std::lock_guard lock(gLock);
    win::TModule& module = ModuleFor(name);
    module.Registered = true;
    module.Entries = {};
    module.Soname = soname;
    module.Version = 0;
}

void UnregisterModule(std::u16string_view name) {
    std::lock_guard lock(gLock);
    if (win::TModule* module = FindModule(ModuleKey(name)))
        module->Registered = false;
}

bool EnterExeDir(WideString& previousFolder) {
    const WideString folder = ProgramFolder();
    const WideString current = FileAPI().GetCurrentDirectory();
    if (folder.empty() || !FileAPI().SetCurrentDirectory(folder))
        return false;
    previousFolder = current;
    return true;
}

win::HMODULE LoadLibraryExeDirW(std::u16string_view name) {
    std::lock_guard lock(gLock);
    std::string key = ModuleKey(name);
    win::TModule* module = FindModuleOrBareName(key);
    if ((!module || !module->Registered) && IsSystemSoname(key)) {
        module = &ModuleFor(name);
        module->Registered = true;
        module->Soname = key;
    }
    if (!module || !module->Registered)
        return nullptr;
    if (!module->Soname.empty() && !module->Handle) {
        // A system library stays mapped once loaded (RTLD_NODELETE): unloading one such as FFmpeg's would
        // unload its dependencies too and lose their static state, which they never free.
        module->Handle = dlopen(module->Soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module->Handle)
            return nullptr;
    }
    ++module->Loads;
    return module;
}

bool IsModuleAvailable(std::u16string_view name) {
    std::lock_guard lock(gLock);
    std::string key = ModuleKey(name);
    win::TModule* module = FindModuleOrBareName(key);
    return (module && module->Registered) || IsSystemSoname(key);
}

win::HMODULE LoadLibraryExeDirA(std::string_view name) {
    return LoadLibraryExeDirW(AnsiToWide(name, 1, int(name.size())));
}

win::FARPROC win::GetProcAddress(HMODULE module, const char* name) {
    std::lock_guard lock(gLock);
    if (!module || !name || module->Loads == 0)
        return nullptr;
    if (module->Handle)
        return dlsym(module->Handle, name);
    for (const TProcEntry& entry : module->Entries)
        if (std::strcmp(entry.Name, name) == 0)
            return entry.Address;
    return nullptr;
}

bool win::FreeLibrary(HMODULE module) {
    std::lock_guard lock(gLock);
    if (!module || module->Loads == 0)
        return false;
    if (--module->Loads == 0 && module->Handle) {
        dlclose(module->Handle);
        module->Handle = nullptr;
    }
    return true;
}

void DoneLibrary() {
    std::lock_guard lock(gLock);
    for (auto& module : gModules)
        if (module->Handle)
            dlclose(module->Handle);
    gModules.clear();
}
