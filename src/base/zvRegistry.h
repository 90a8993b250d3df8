// Registry access: a replaceable gate over the registry functions and TRegistry, one open key
// with typed reads and writes. This system has no registry of its own: the installed gate
// answers "not found" to everything; TMemoryRegApiGate keeps keys and values in memory.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace win {

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
constexpr HKEY HKEY_USERS = 0x80000003;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005;

constexpr uint32_t KEY_QUERY_VALUE = 0x1;
constexpr uint32_t KEY_SET_VALUE = 0x2;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

} // namespace win

// Each operation answers True on success and leaves the Win32 code in the thread's last error.
class TRegApiGate : public TRefObject {
public:
    virtual bool IsWide();
    // nameLength: in, the buffer's room in characters; out, the name's length (or the room needed).
    virtual bool EnumKey(win::HKEY key, uint32_t index, uint32_t& nameLength, char16_t* nameBuffer);
    bool EnumKeyName(win::HKEY key, uint32_t index, WideString& name);
    virtual bool CreateKey(win::HKEY root, const WideString& path, win::HKEY& key, uint32_t access);
    virtual bool DeleteKey(win::HKEY key, const WideString& name);
    virtual bool OpenKey(win::HKEY root, const WideString& path, win::HKEY& key, uint32_t access);
    virtual bool CloseKey(win::HKEY key);
    virtual bool SaveKey(win::HKEY key, const WideString& fileName);
    virtual bool EnumValue(win::HKEY key, uint32_t index, WideString& name, uint32_t& type, uint8_t* data,
                           uint32_t& size);
    virtual bool DeleteValue(win::HKEY key, const WideString& name);
    // A null data pointer asks for the size only.
    virtual bool QueryValue(win::HKEY key, const WideString& name, uint32_t& size, uint8_t* data, uint32_t& type);
    virtual bool SetValue(win::HKEY key, const WideString& name, uint32_t size, const uint8_t* data, uint32_t type);
};

// Keys and values in memory; names compare without case.
class TMemoryRegApiGate : public TRegApiGate {
public:
    bool EnumKey(win::HKEY key, uint32_t index, uint32_t& nameLength, char16_t* nameBuffer) override;
    bool CreateKey(win::HKEY root, const WideString& path, win::HKEY& key, uint32_t access) override;
    bool DeleteKey(win::HKEY key, const WideString& name) override;
    bool OpenKey(win::HKEY root, const WideString& path, win::HKEY& key, uint32_t access) override;
    bool CloseKey(win::HKEY key) override;
    bool EnumValue(win::HKEY key, uint32_t index, WideString& name, uint32_t& type, uint8_t* data,
                   uint32_t& size) override;
    bool DeleteValue(win::HKEY key, const WideString& name) override;
    bool QueryValue(win::HKEY key, const WideString& name, uint32_t& size, uint8_t* data, uint32_t& type) override;
    bool SetValue(win::HKEY key, const WideString& name, uint32_t size, const uint8_t* data, uint32_t type) override;

private:
    struct TValue {
        WideString Name;
        uint32_t Type = 0;
        TDynByteArray Data;
    };
    struct TNode {
        WideString Name;
        std::vector<TValue> Values;
        std::vector<std::shared_ptr<TNode>> Keys;
    };
    struct THandle {
        std::shared_ptr<TNode> Node;
        uint32_t Access = 0;
    };
    // The open key with the given rights, or nullptr (last error set).
    TNode* Open(win::HKEY key, uint32_t rights);
    std::shared_ptr<TNode> Walk(win::HKEY root, const WideString& path, bool create);
    win::HKEY AddHandle(std::shared_ptr<TNode> node, uint32_t access);

    std::map<win::HKEY, std::shared_ptr<TNode>> FRoots;
    std::map<win::HKEY, THandle> FHandles;
    win::HKEY FNextHandle = 1;
};

// The global gate, made on first use.
TRegApiGate& RegApiGate();
// Installs a gate, which the unit then owns (nullptr: a new default gate).
void SetRegApiGate(TRegApiGate* gate);

// Modes of TRegistry::OpenKey.
constexpr int kRegRead = 0;
constexpr int kRegWrite = 1;
constexpr int kRegAllAccess = 2;

class TRegistry : public TRefObject {
public:
    void Dispose() override;
    bool OpenKey(win::HKEY root, const WideString& path, int mode);
    void CloseKey();
    // -1 when no key is open or the value cannot be queried.
    int64_t ValueSize(const WideString& name);
    bool ReadString(const WideString& name, WideString& text);
    bool ReadBinary(const WideString& name, TDynByteArray& bytes);
    bool WriteValue(const WideString& name, uint32_t type, uint32_t size, const uint8_t* data);
    bool WriteBinary(const WideString& name, const TDynByteArray& bytes);
    bool DeleteValue(const WideString& name);
    bool ValueExists(const WideString& name);
    bool IsOpen() const { return FOpen; }

private:
    win::HKEY FKey = 0;
    bool FOpen = false;
};

void DoneRegistry();
