/*
 * Finds the display driver's registry key through the device map, overwrites a few values named
 * after the executable and later undoes that. InitDisplayDriverProfiles builds one profile per
 * video device and runs Apply, which records an old value before it writes the new one.
 * DoneDisplayDriverProfiles runs Restore on the profiles in reverse order and frees them. The
 * parallel lists inside a profile carry the state between the two calls, so Restore undoes what
 * the same object applied.
 */
#include "render/DisplayDriverProfile.h"

#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "base/zvRegistry.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

struct TSetting {
    std::u16string_view Suffix;
    std::array<uint8_t, 4> Data;
};

constexpr TSetting kSettings[] = {
    {u":D3DOGL_67207556", {0x00, 0x00, 0x00, 0x00}},
    {u":D3DOGL_70835937", {0x00, 0x00, 0x00, 0x00}},
    {u":D3D_60461791", {0x92, 0x52, 0x92, 0x60}},
};

// The device map gives full kernel paths, but OpenKey wants one relative to HKEY_LOCAL_MACHINE, so
// FindDriverKey cuts this prefix: "\Registry\Machine\System\X" becomes "System\X".
constexpr std::u16string_view kMachinePrefix = u"\\Registry\\Machine\\";

std::unique_ptr<TDisplayDriverProfile> Profiles[2];

// Folds ASCII letters alone, which is enough for the comparisons here; other characters pass
// through unchanged.
WideString Upper(WideString text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
    return text;
}

// Runs step, ignoring any failure (the profile is an optimisation, never a reason to stop).
template <class F> void Quietly(const char* what, F step) {
    try {
        step();
    } catch (...) {
        LogCurrentException(what);
    }
}

} // namespace

TOSVersionInfo CurrentOSVersion() {
    return {};
}

bool TDisplayDriverProfile::FindDriverKey() {
    TRef<TRegistry> registry(New<TRegistry>());
    WideString path;
    if (!registry->OpenKey(win::HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\VIDEO", kRegRead) ||
        !registry->ReadString(FVideoDevice, path))
        return false;
    if (path.size() < kMachinePrefix.size() ||
        Upper(path.substr(0, kMachinePrefix.size())) != Upper(WideString(kMachinePrefix)))
        return false;
    FKeyPath = path.substr(kMachinePrefix.size());
    return !FKeyPath.empty();
}

void TDisplayDriverProfile::Apply(const TOSVersionInfo& os, const WideString& exeName) {
    FExeName = exeName;
    // The version is tested before FindDriverKey, so other systems leave without a registry access
    // and with empty lists, which makes the later Restore a no-op.
    if (!os.WindowsNT || os.MajorVersion != 5 || !FindDriverKey())
        return;
    TRef<TRegistry> registry(New<TRegistry>());
    WideString description;
    if (!registry->OpenKey(win::HKEY_LOCAL_MACHINE, FKeyPath, kRegAllAccess) ||
        !registry->ReadString(u"Device Description", description) ||
        Upper(description).find(u"NVIDIA") == WideString::npos)
        return;
    for (const TSetting& setting : kSettings) {
        // For "player.exe" the first name is "_player.exe:D3DOGL_67207556".
        WideString name = u"_" + FExeName + WideString(setting.Suffix);
        // Stays empty when the value is absent; Restore takes an empty entry as the order to
        // delete.
        TDynByteArray old;
        if (registry->ValueExists(name))
            registry->ReadBinary(name, old);
        // Recorded before the write, so a WriteBinary that throws still leaves an entry for
        // Restore.
        FExeNames.push_back(FExeName);
        FValueNames.push_back(name);
        FSaved.push_back(std::move(old));
        registry->WriteBinary(name, TDynByteArray(setting.Data.begin(), setting.Data.end()));
    }
}

void TDisplayDriverProfile::Restore() {
    if (!FValueNames.empty() && !FKeyPath.empty() && !FExeName.empty()) {
        TRef<TRegistry> registry(New<TRegistry>());
        if (registry->OpenKey(win::HKEY_LOCAL_MACHINE, FKeyPath, kRegAllAccess))
            for (size_t i = 0; i < FValueNames.size(); ++i) {
                if (FExeNames[i] != FExeName)
                    continue;
                if (FSaved[i].empty())
                    registry->DeleteValue(FValueNames[i]);
                else
                    registry->WriteBinary(FValueNames[i], FSaved[i]);
            }
    }
    // Forgetting the entries makes a second Restore do nothing.
    FExeNames.clear();
    FValueNames.clear();
    FSaved.clear();
    FKeyPath.clear();
    FExeName.clear();
}

void InitDisplayDriverProfiles() {
    const char16_t* devices[] = {u"\\Device\\Video0", u"\\Device\\Video1"};
    for (size_t i = 0; i < 2; ++i) {
        Profiles[i] = std::make_unique<TDisplayDriverProfile>(devices[i]);
        // A failed Apply keeps its profile object, so whatever it wrote before failing is still
        // undone at the end.
        Quietly("Display-driver profile",
                [&] { Profiles[i]->Apply(CurrentOSVersion(), ExtractFileName(ProgramFileName())); });
    }
}

void DoneDisplayDriverProfiles() {
    for (auto it = std::rbegin(Profiles); it != std::rend(Profiles); ++it) {
        auto& profile = *it;
        if (profile)
            Quietly("Display-driver profile", [&] { profile->Restore(); });
        profile.reset();
    }
}
