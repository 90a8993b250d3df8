// The display-driver profile: on Windows NT 5 systems with an NVIDIA adapter, three settings of
// the display driver are written for the player's executable while it runs and put back when
// it ends, for each of the first two display devices. Other systems read and write nothing.
#pragma once

#include "base/zpTypes.h"
#include "base/zvLists.h"

#include <string_view>
#include <vector>

// The platform as the profile asks for it.
struct TOSVersionInfo {
    bool WindowsNT = true;
    uint32_t MajorVersion = 10;
};

// The version of the system the player runs on: never NT 5 here.
TOSVersionInfo CurrentOSVersion();

class TDisplayDriverProfile {
public:
    // videoDevice: the value name under "HARDWARE\DEVICEMAP\VIDEO" ("\Device\Video0").
    explicit TDisplayDriverProfile(std::u16string_view videoDevice) : FVideoDevice(videoDevice) {}

    // Writes the settings when the system and the adapter ask for them, keeping the old values.
    void Apply(const TOSVersionInfo& os, const WideString& exeName);
    // Puts every saved value back, deleting those that did not exist; then forgets them.
    void Restore();

    const WideString& KeyPath() const { return FKeyPath; }
    size_t SavedCount() const { return FValueNames.size(); }

private:
    bool FindDriverKey();
    WideString FVideoDevice;
    WideString FKeyPath;
    WideString FExeName;
    std::vector<WideString> FExeNames;
    std::vector<WideString> FValueNames;
    std::vector<TDynByteArray> FSaved; // empty: the value did not exist
};

void InitDisplayDriverProfiles();
void DoneDisplayDriverProfiles();
