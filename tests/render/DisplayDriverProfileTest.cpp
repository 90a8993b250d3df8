/*
 * Checks a profile that writes driver settings for one program into the registry and later puts
 * the old values back. The profile finds the driver key in two steps: the device map names a path
 * for the device, and the description under that path decides whether the adapter is the right
 * kind. The fixture swaps in a registry held in memory, so each test starts empty and builds the
 * keys it needs. Apply comes before Restore, and SavedCount tells how many values Apply put aside.
 */
#include "render/DisplayDriverProfile.h"
#include "base/zvRegistry.h"

#include <gtest/gtest.h>

namespace {

const WideString kDriverKey = u"SYSTEM\\CurrentControlSet\\Control\\Video\\{1234}\\0000";
// The name is an underscore, the program name given to Apply, a colon and the setting, so other
// programs keep their values.
const WideString kValue = u"_player.exe:D3D_60461791";

// Makes the key under the machine hive.
void CreateKey(const WideString& path) {
    win::HKEY key = 0;
    ASSERT_TRUE(RegApiGate().CreateKey(win::HKEY_LOCAL_MACHINE, path, key, win::KEY_ALL_ACCESS));
    RegApiGate().CloseKey(key);
}

class DisplayDriverProfileTest : public testing::Test {
protected:
    // Put in place before a profile or helper touches the registry, so the tests never write to
    // that of the machine.
    void SetUp() override { SetRegApiGate(new TMemoryRegApiGate); }
    void TearDown() override { SetRegApiGate(nullptr); }

    void AddAdapter(const WideString& device, const WideString& key, const WideString& description) {
        // Runs again for a second adapter. The key may exist already and must keep the entries
        // made before.
        CreateKey(u"HARDWARE\\DEVICEMAP\\VIDEO");
        CreateKey(key);
        TRef<TRegistry> r(New<TRegistry>());
        ASSERT_TRUE(r->OpenKey(win::HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\VIDEO", kRegWrite));
        // The device map stores the full kernel path; the key is opened below without that prefix,
        // relative to the machine hive.
        WideString path = u"\\Registry\\Machine\\" + key;
        // The size is in bytes and includes the closing null: a path of 10 characters takes (10 +
        // 1) x 2 = 22.
        r->WriteValue(device, win::REG_SZ, uint32_t((path.size() + 1) * 2),
                      reinterpret_cast<const uint8_t*>(path.c_str()));
        ASSERT_TRUE(r->OpenKey(win::HKEY_LOCAL_MACHINE, key, kRegWrite));
        r->WriteValue(u"Device Description", win::REG_SZ, uint32_t((description.size() + 1) * 2),
                      reinterpret_cast<const uint8_t*>(description.c_str()));
    }
    bool Read(const WideString& key, const WideString& name, TDynByteArray& data) {
        TRef<TRegistry> r(New<TRegistry>());
        // Each step guards the next, so a missing key or value answers false and data keeps what
        // it held.
        return r->OpenKey(win::HKEY_LOCAL_MACHINE, key, kRegRead) && r->ValueExists(name) && r->ReadBinary(name, data);
    }
    void Write(const WideString& key, const WideString& name, const TDynByteArray& data) {
        TRef<TRegistry> r(New<TRegistry>());
        ASSERT_TRUE(r->OpenKey(win::HKEY_LOCAL_MACHINE, key, kRegWrite));
        r->WriteBinary(name, data);
    }
};

TEST_F(DisplayDriverProfileTest, WritesForTheRunAndPutsTheOldValuesBack) {
    AddAdapter(u"\\Device\\Video0", kDriverKey, u"NVIDIA GeForce");
    // One setting exists beforehand and the others do not, so Restore has to handle both cases.
    Write(kDriverKey, u"_player.exe:D3DOGL_67207556", {1, 2, 3, 4});
    TDisplayDriverProfile profile(u"\\Device\\Video0");
    profile.Apply({true, 5}, u"player.exe");
    EXPECT_EQ(profile.SavedCount(), 3u);
    TDynByteArray data;
    ASSERT_TRUE(Read(kDriverKey, kValue, data));
    EXPECT_EQ(data, (TDynByteArray{0x92, 0x52, 0x92, 0x60}));
    ASSERT_TRUE(Read(kDriverKey, u"_player.exe:D3DOGL_67207556", data));
    EXPECT_EQ(data, (TDynByteArray{0, 0, 0, 0}));
    // A value that was there gets its old bytes back; one that was not is deleted, since leaving
    // zeros would still be a setting.
    profile.Restore();
    EXPECT_FALSE(Read(kDriverKey, kValue, data)); // did not exist before
    ASSERT_TRUE(Read(kDriverKey, u"_player.exe:D3DOGL_67207556", data));
    EXPECT_EQ(data, (TDynByteArray{1, 2, 3, 4}));
}

TEST_F(DisplayDriverProfileTest, OtherSystemsAndAdaptersAreLeftAlone) {
    AddAdapter(u"\\Device\\Video0", kDriverKey, u"NVIDIA GeForce");
    AddAdapter(u"\\Device\\Video1", u"SYSTEM\\Other", u"Another adapter");
    TDynByteArray data;
    // Versions other than the {true, 5} used elsewhere, including the running system's own, must
    // leave the registry untouched.
    for (TOSVersionInfo os : {TOSVersionInfo{true, 6}, TOSVersionInfo{false, 4}, CurrentOSVersion()}) {
        TDisplayDriverProfile profile(u"\\Device\\Video0");
        profile.Apply(os, u"player.exe");
        EXPECT_EQ(profile.SavedCount(), 0u);
        EXPECT_FALSE(Read(kDriverKey, kValue, data));
    }
    TDisplayDriverProfile other(u"\\Device\\Video1");
    // The version is right this time, so it is the description alone that keeps the values from
    // being written.
    other.Apply({true, 5}, u"player.exe");
    EXPECT_EQ(other.SavedCount(), 0u);
    EXPECT_FALSE(Read(u"SYSTEM\\Other", kValue, data));
}

TEST_F(DisplayDriverProfileTest, EachDeviceKeepsItsOwnKey) {
    AddAdapter(u"\\Device\\Video0", kDriverKey, u"nvidia one");
    AddAdapter(u"\\Device\\Video1", u"SYSTEM\\Second", u"NVIDIA two");
    // Both are active at once and the descriptions differ in case. Each has to match and restore
    // under its own key.
    TDisplayDriverProfile first(u"\\Device\\Video0"), second(u"\\Device\\Video1");
    first.Apply({true, 5}, u"player.exe");
    second.Apply({true, 5}, u"player.exe");
    // The machine prefix is cut off, which leaves a path that opens under that hive.
    EXPECT_EQ(second.KeyPath(), u"SYSTEM\\Second");
    TDynByteArray data;
    EXPECT_TRUE(Read(u"SYSTEM\\Second", kValue, data));
    second.Restore();
    first.Restore();
    EXPECT_FALSE(Read(u"SYSTEM\\Second", kValue, data));
    EXPECT_FALSE(Read(kDriverKey, kValue, data));
}

TEST_F(DisplayDriverProfileTest, AKeyOutsideTheMachineHiveIsIgnored) {
    CreateKey(u"HARDWARE\\DEVICEMAP\\VIDEO");
    TRef<TRegistry> r(New<TRegistry>());
    ASSERT_TRUE(r->OpenKey(win::HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\VIDEO", kRegWrite));
    // Written by hand because AddAdapter always puts the machine prefix in front. With another
    // hive no key is taken and nothing is written.
    WideString path = u"\\Registry\\User\\X";
    r->WriteValue(u"\\Device\\Video0", win::REG_SZ, uint32_t((path.size() + 1) * 2),
                  reinterpret_cast<const uint8_t*>(path.c_str()));
    TDisplayDriverProfile profile(u"\\Device\\Video0");
    profile.Apply({true, 5}, u"player.exe");
    EXPECT_EQ(profile.SavedCount(), 0u);
    EXPECT_TRUE(profile.KeyPath().empty());
}

} // namespace
