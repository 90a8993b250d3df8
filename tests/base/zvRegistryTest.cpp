/*
 * Checks TRegistry, and the gate it reaches the registry through, against a registry held in
 * memory. The fixture installs that gate with SetRegApiGate before each of its tests and fills one
 * key; TearDown passes null, which puts the system gate back. The tests then either open a key
 * through TRegistry and read or change its values, or call the gate directly to list and delete
 * keys.
 */
#include "base/zvRegistry.h"
#include "base/winError.h"

#include <gtest/gtest.h>

namespace {

const WideString kVideo = u"HARDWARE\\DEVICEMAP\\VIDEO";

// Installs an in-memory registry holding one key with a few values.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        FGate = New<TMemoryRegApiGate>();
        SetRegApiGate(FGate);
        win::HKEY key;
        ASSERT_TRUE(FGate->CreateKey(win::HKEY_LOCAL_MACHINE, kVideo, key, win::KEY_ALL_ACCESS));
        // The array includes the closing NUL, so sizeof passes 15 characters, 30 bytes; ReadString
        // has to drop the last one.
        const char16_t withNul[] = u"\\Device\\Video0";
        FGate->SetValue(key, u"\\Device\\Video0", sizeof withNul, reinterpret_cast<const uint8_t*>(withNul),
                        win::REG_SZ);
        // Stored as 4 bytes with no NUL: a reader that cut the last character unasked would return
        // "a" instead of "ab".
        const char16_t noNul[] = {u'a', u'b'};
        FGate->SetValue(key, u"NoTerminator", sizeof noNul, reinterpret_cast<const uint8_t*>(noNul), win::REG_SZ);
        FGate->SetValue(key, u"Empty", 0, nullptr, win::REG_SZ);
        FGate->CloseKey(key);
    }
    void TearDown() override { SetRegApiGate(nullptr); }
    TMemoryRegApiGate* FGate = nullptr;
};

} // namespace

TEST_F(Registry, ReadsStringsWithoutTheirTerminator) {
    auto reg = MakeRef<TRegistry>();
    ASSERT_TRUE(reg->OpenKey(win::HKEY_LOCAL_MACHINE, u"hardware\\devicemap\\video", kRegRead));
    WideString text = u"old";
    EXPECT_TRUE(reg->ReadString(u"\\device\\video0", text));
    EXPECT_EQ(text, u"\\Device\\Video0");
    EXPECT_TRUE(reg->ReadString(u"NoTerminator", text));
    EXPECT_EQ(text, u"ab") << "a last character that is not NUL stays";
    EXPECT_TRUE(reg->ReadString(u"Empty", text));
    EXPECT_EQ(text, u"");
    EXPECT_FALSE(reg->ReadString(u"Missing", text));
    EXPECT_EQ(text, u"");
    // Sizes are in bytes, so two UTF-16 characters make 4. A missing value answers -1 because 0 is
    // the size of an existing empty value.
    EXPECT_EQ(reg->ValueSize(u"NoTerminator"), 4);
    EXPECT_EQ(reg->ValueSize(u"Missing"), -1);
    EXPECT_FALSE(reg->WriteBinary(u"x", {1})) << "opened for reading";
}

TEST_F(Registry, WritesBinaryValuesAndDeletesThem) {
    auto reg = MakeRef<TRegistry>();
    ASSERT_TRUE(reg->OpenKey(win::HKEY_LOCAL_MACHINE, kVideo, kRegAllAccess));
    EXPECT_TRUE(reg->WriteBinary(u"Profile", {}));
    EXPECT_TRUE(reg->ValueExists(u"Profile"));
    EXPECT_EQ(reg->ValueSize(u"Profile"), 0);
    EXPECT_TRUE(reg->WriteBinary(u"Profile", {1, 2, 3}));
    TDynByteArray bytes;
    EXPECT_TRUE(reg->ReadBinary(u"Profile", bytes));
    EXPECT_EQ(bytes, (TDynByteArray{1, 2, 3}));
    EXPECT_TRUE(reg->DeleteValue(u"PROFILE"));
    EXPECT_FALSE(reg->ValueExists(u"Profile"));
    // The failed read also has to empty the array, which still holds the three bytes of the read
    // above.
    EXPECT_FALSE(reg->ReadBinary(u"Profile", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(reg->DeleteValue(u"Profile"));
}

TEST_F(Registry, EverythingFailsWithoutAnOpenKey) {
    auto reg = MakeRef<TRegistry>();
    EXPECT_FALSE(reg->OpenKey(win::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing", kRegRead));
    EXPECT_FALSE(reg->IsOpen());
    WideString text;
    TDynByteArray bytes;
    EXPECT_FALSE(reg->ReadString(u"a", text));
    EXPECT_FALSE(reg->ReadBinary(u"a", bytes));
    EXPECT_FALSE(reg->WriteBinary(u"a", {1}));
    EXPECT_FALSE(reg->WriteValue(u"a", win::REG_DWORD, 0, nullptr));
    EXPECT_FALSE(reg->DeleteValue(u"a"));
    EXPECT_FALSE(reg->ValueExists(u"a"));
    EXPECT_EQ(reg->ValueSize(u"a"), -1);
    // The key exists in the fixture, so it is the mode alone that makes this call fail.
    EXPECT_FALSE(reg->OpenKey(win::HKEY_LOCAL_MACHINE, kVideo, 3)) << "no such mode";
}

TEST_F(Registry, KeyNamesGrowTheirBuffer) {
    win::HKEY root, key;
    ASSERT_TRUE(FGate->CreateKey(win::HKEY_CURRENT_USER, u"Software", root, win::KEY_ALL_ACCESS));
    WideString longName(300, u'k');
    ASSERT_TRUE(FGate->CreateKey(root, u"short", key, win::KEY_READ));
    ASSERT_TRUE(FGate->CreateKey(root, longName, key, win::KEY_READ));
    WideString name;
    // Names come in order of creation: the long name starts with k and would precede "short" if
    // they were sorted.
    EXPECT_TRUE(FGate->EnumKeyName(root, 0, name));
    EXPECT_EQ(name, u"short");
    EXPECT_TRUE(FGate->EnumKeyName(root, 1, name));
    EXPECT_EQ(name, longName);
    // The error code lets a caller that counts the index up tell the end of the list from a real
    // failure.
    EXPECT_FALSE(FGate->EnumKeyName(root, 2, name));
    EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
    EXPECT_FALSE(FGate->DeleteKey(root, u"missing"));
    EXPECT_TRUE(FGate->DeleteKey(root, u"SHORT"));
}

// A plain TEST, because the fixture would put the memory gate in place of the system one.
TEST(RegistryDefault, TheSystemGateFindsNothing) {
    SetRegApiGate(nullptr);
    auto reg = MakeRef<TRegistry>();
    EXPECT_FALSE(reg->OpenKey(win::HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\VIDEO", kRegRead));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RegApiGate().IsWide());
}
