/*
 * Serves registry calls through one global gate that can be swapped. The default gate fails its
 * key and value operations; the in-memory gate keeps a tree of nodes, where Walk finds or creates
 * a node by path, AddHandle turns it into a numbered handle with access rights, and later calls go
 * through Open, which checks both. TRegistry holds one such handle and passes its reads and writes
 * to whatever gate is installed at that moment. Results travel as a bool plus the thread's last
 * error, so a gate method ends in Fail or Succeed.
 */
#include "base/zvRegistry.h"

#include "base/winError.h"
#include "base/zpStringUtils.h"
#include "base/zvCaseFolding.h"

#include <algorithm>
#include <cstring>

namespace {

TRegApiGate* gGate = nullptr;

// Room in characters for the first try of EnumKeyName, and the size from which it stops retrying.
constexpr uint32_t kFirstNameRoom = 260;
constexpr uint32_t kLargestNameRoom = 16384;

bool Fail(uint32_t code) {
    win::SetLastError(code);
    return false;
}

bool Succeed() {
    win::SetLastError(win::ERROR_SUCCESS);
    return true;
}

bool IsRootKey(win::HKEY key) {
    return key == win::HKEY_CLASSES_ROOT || key == win::HKEY_CURRENT_USER || key == win::HKEY_LOCAL_MACHINE ||
           key == win::HKEY_USERS || key == win::HKEY_CURRENT_CONFIG;
}

// The named entry of a list of keys or values, compared without case.
template <class T> auto FindNamed(std::vector<T>& items, const WideString& name) {
    return std::find_if(items.begin(), items.end(), [&](const T& item) {
        // Key lists hold pointers to nodes while value lists hold the values themselves, so the
        // member is reached in two ways.
        if constexpr (requires { item->Name; })
            return SameTextFolded(item->Name, name);
        else
            return SameTextFolded(item.Name, name);
    });
}

// Copies a value into a caller's buffer: without a buffer only the size; a buffer too small
// gives ERROR_MORE_DATA and the size needed.
bool CopyOut(const TDynByteArray& value, uint8_t* data, uint32_t& size) {
    uint32_t needed = uint32_t(value.size());
    if (data && size < needed) {
        size = needed;
        return Fail(win::ERROR_MORE_DATA);
    }
    // An empty value skips the copy, as its data pointer may be null.
    if (data && needed)
        std::memcpy(data, value.data(), needed);
    size = needed;
    return Succeed();
}

} // namespace

// ---- the default gate: there is no registry

bool TRegApiGate::IsWide() {
    return true;
}

bool TRegApiGate::EnumKey(win::HKEY, uint32_t, uint32_t&, char16_t*) {
    return Fail(win::ERROR_FILE_NOT_FOUND);
}

// Retries EnumKey with a larger buffer while it reports ERROR_MORE_DATA. In the memory gate a name
// of 300 characters fails with room 260, reports 300, and fits on the second try with room 301.
bool TRegApiGate::EnumKeyName(win::HKEY key, uint32_t index, WideString& name) {
    uint32_t room = kFirstNameRoom;
    for (;;) {
        WideString buffer(room, u'\0');
        uint32_t length = room;
        if (EnumKey(key, index, length, buffer.data())) {
            name = buffer.substr(0, std::min(length, room));
            return true;
        }
        if (win::GetLastError() != win::ERROR_MORE_DATA || room >= kLargestNameRoom)
            return false;
        // The extra one is for the terminating NUL. A reported length that would not enlarge the
        // buffer leads straight to the largest size, so the room grows each round and the loop
        // ends.
        room = length + 1 > room ? length + 1 : kLargestNameRoom;
    }
}

bool TRegApiGate::CreateKey(win::HKEY, const WideString&, win::HKEY&, uint32_t) {
    return Fail(win::ERROR_ACCESS_DENIED);
}

bool TRegApiGate::DeleteKey(win::HKEY, const WideString&) {
    return Fail(win::ERROR_FILE_NOT_FOUND);
}

bool TRegApiGate::OpenKey(win::HKEY, const WideString&, win::HKEY&, uint32_t) {
    return Fail(win::ERROR_FILE_NOT_FOUND);
}

bool TRegApiGate::CloseKey(win::HKEY) {
    return Fail(win::ERROR_INVALID_HANDLE);
}

// The in-memory gate does not override this, so saving fails there as well.
bool TRegApiGate::SaveKey(win::HKEY, const WideString&) {
    return Fail(win::ERROR_NOT_SUPPORTED);
}

bool TRegApiGate::EnumValue(win::HKEY, uint32_t, WideString&, uint32_t&, uint8_t*, uint32_t&) {
    return Fail(win::ERROR_FILE_NOT_FOUND);
}

bool TRegApiGate::DeleteValue(win::HKEY, const WideString&) {
    return Fail(win::ERROR_FILE_NOT_FOUND);
}

bool TRegApiGate::QueryValue(win::HKEY, const WideString&, uint32_t&, uint8_t*, uint32_t&) {
    return Fail(win::ERROR_FILE_NOT_FOUND);
}

bool TRegApiGate::SetValue(win::HKEY, const WideString&, uint32_t, const uint8_t*, uint32_t) {
    return Fail(win::ERROR_FILE_NOT_FOUND);
}

// ---- the in-memory gate

TMemoryRegApiGate::TNode* TMemoryRegApiGate::Open(win::HKEY key, uint32_t rights) {
    // Root keys are not in the handle table; to work on a root's own values, open it with an empty
    // path first.
    auto it = FHandles.find(key);
    if (it == FHandles.end()) {
        Fail(win::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // All requested rights must be present, and rights of 0 accept any open handle. KEY_WRITE
    // (0x20006) lacks KEY_QUERY_VALUE (0x1), so a key opened for writing cannot be queried.
    if ((it->second.Access & rights) != rights) {
        Fail(win::ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return it->second.Node.get();
}

// Follows the path from a root or an open handle, one part per backslash. Returns null for an
// unknown handle, or for a missing part when create is false; an empty path gives the starting
// node itself.
std::shared_ptr<TMemoryRegApiGate::TNode> TMemoryRegApiGate::Walk(win::HKEY root, const WideString& path, bool create) {
    std::shared_ptr<TNode> node;
    if (IsRootKey(root)) {
        // A root comes into being on first use, even when it is only opened, so opening a bare
        // root succeeds.
        auto& slot = FRoots[root];
        if (!slot)
            slot = std::make_shared<TNode>();
        node = slot;
    } else {
        auto it = FHandles.find(root);
        if (it == FHandles.end())
            return nullptr;
        node = it->second.Node;
    }
    for (size_t pos = 0; pos < path.size();) {
        // Without a further backslash, find gives npos and min turns it into the end of the path;
        // pos then passes the end and the loop stops.
        size_t end = std::min(path.find(u'\\', pos), path.size());
        WideString part = path.substr(pos, end - pos);
        pos = end + 1;
        // Leading, doubled and trailing backslashes yield empty parts, which are skipped.
        if (part.empty())
            continue;
        auto child = FindNamed(node->Keys, part);
        if (child == node->Keys.end()) {
            if (!create)
                return nullptr;
            node->Keys.push_back(std::make_shared<TNode>(TNode{part, {}, {}}));
            // push_back may move the list, so the iterator is taken anew.
            child = node->Keys.end() - 1;
        }
        node = *child;
    }
    return node;
}

win::HKEY TMemoryRegApiGate::AddHandle(std::shared_ptr<TNode> node, uint32_t access) {
    // Handles count up from 1 and are not reused after closing. Each open gets its own, with its
    // own rights, even for the same node.
    win::HKEY handle = FNextHandle++;
    FHandles[handle] = {std::move(node), access};
    return handle;
}

bool TMemoryRegApiGate::EnumKey(win::HKEY key, uint32_t index, uint32_t& nameLength, char16_t* nameBuffer) {
    TNode* node = Open(key, 0);
    if (!node)
        return false;
    if (index >= node->Keys.size())
        return Fail(win::ERROR_NO_MORE_ITEMS);
    const WideString& name = node->Keys[index]->Name;
    // The buffer also needs the terminating NUL: a name of 5 characters needs room for 6, while
    // the length handed back stays 5.
    if (nameLength <= name.size()) {
        nameLength = uint32_t(name.size());
        return Fail(win::ERROR_MORE_DATA);
    }
    std::copy(name.begin(), name.end(), nameBuffer);
    nameBuffer[name.size()] = u'\0';
    nameLength = uint32_t(name.size());
    return Succeed();
}

bool TMemoryRegApiGate::CreateKey(win::HKEY root, const WideString& path, win::HKEY& key, uint32_t access) {
    std::shared_ptr<TNode> node = Walk(root, path, true);
    // With create set, Walk fails for an unknown handle alone, hence this error code.
    if (!node)
        return Fail(win::ERROR_INVALID_HANDLE);
    key = AddHandle(node, access);
    return Succeed();
}

bool TMemoryRegApiGate::DeleteKey(win::HKEY key, const WideString& name) {
    TNode* node = Open(key, win::KEY_SET_VALUE);
    if (!node)
        return false;
    // The name is matched against direct children and is not split into a path.
    auto child = FindNamed(node->Keys, name);
    if (child == node->Keys.end())
        return Fail(win::ERROR_FILE_NOT_FOUND);
    // A key with subkeys stays; its values do not prevent deletion.
    if (!(*child)->Keys.empty())
        return Fail(win::ERROR_ACCESS_DENIED);
    // Handles already open on the child share its node, so they keep working on the detached key
    // until closed.
    node->Keys.erase(child);
    return Succeed();
}

bool TMemoryRegApiGate::OpenKey(win::HKEY root, const WideString& path, win::HKEY& key, uint32_t access) {
    std::shared_ptr<TNode> node = Walk(root, path, false);
    if (!node)
        return Fail(win::ERROR_FILE_NOT_FOUND);
    key = AddHandle(node, access);
    return Succeed();
}

bool TMemoryRegApiGate::CloseKey(win::HKEY key) {
    return FHandles.erase(key) ? Succeed() : Fail(win::ERROR_INVALID_HANDLE);
}

bool TMemoryRegApiGate::EnumValue(win::HKEY key, uint32_t index, WideString& name, uint32_t& type, uint8_t* data,
                                  uint32_t& size) {
    TNode* node = Open(key, win::KEY_QUERY_VALUE);
    if (!node)
        return false;
    // The index is the position in the list: deleting a value moves the later ones down by one.
    if (index >= node->Values.size())
        return Fail(win::ERROR_NO_MORE_ITEMS);
    const TValue& value = node->Values[index];
    name = value.Name;
    type = value.Type;
    return CopyOut(value.Data, data, size);
}

bool TMemoryRegApiGate::DeleteValue(win::HKEY key, const WideString& name) {
    TNode* node = Open(key, win::KEY_SET_VALUE);
    if (!node)
        return false;
    auto it = FindNamed(node->Values, name);
    if (it == node->Values.end())
        return Fail(win::ERROR_FILE_NOT_FOUND);
    node->Values.erase(it);
    return Succeed();
}

bool TMemoryRegApiGate::QueryValue(win::HKEY key, const WideString& name, uint32_t& size, uint8_t* data,
                                   uint32_t& type) {
    TNode* node = Open(key, win::KEY_QUERY_VALUE);
    if (!node)
        return false;
    auto it = FindNamed(node->Values, name);
    if (it == node->Values.end())
        return Fail(win::ERROR_FILE_NOT_FOUND);
    // Set before the copy, so a query for the size alone also learns the type.
    type = it->Type;
    return CopyOut(it->Data, data, size);
}

bool TMemoryRegApiGate::SetValue(win::HKEY key, const WideString& name, uint32_t size, const uint8_t* data,
                                 uint32_t type) {
    TNode* node = Open(key, win::KEY_SET_VALUE);
    if (!node)
        return false;
    // A null pointer stores an empty value, whatever size says.
    TDynByteArray bytes(data, data + (data ? size : 0));
    auto it = FindNamed(node->Values, name);
    if (it == node->Values.end())
        node->Values.push_back({name, type, std::move(bytes)});
    else
        *it = {name, type, std::move(bytes)};
    return Succeed();
}

// ---- the global gate

TRegApiGate& RegApiGate() {
    if (!gGate)
        gGate = New<TRegApiGate>();
    return *gGate;
}

void SetRegApiGate(TRegApiGate* gate) {
    // The new gate is in place before the old one is freed. Handles do not carry over between
    // gates, so close open keys before a swap.
    TRegApiGate* old = gGate;
    gGate = gate;
    Free(old);
}

void DoneRegistry() {
    // A later call of RegApiGate would make a fresh default gate, so close the keys before this.
    FreeAndNil(gGate);
}

// ---- TRegistry

void TRegistry::Dispose() {
    CloseKey();
    TRefObject::Dispose();
}

bool TRegistry::OpenKey(win::HKEY root, const WideString& path, int mode) {
    static const uint32_t kAccess[] = {win::KEY_READ, win::KEY_WRITE, win::KEY_ALL_ACCESS};
    TRegApiGate& gate = RegApiGate();
    // The previous key is closed first, so a failed open or a bad mode leaves no key open.
    CloseKey();
    // The mode indexes kAccess below, so it must be checked before use.
    if (mode < kRegRead || mode > kRegAllAccess)
        return false;
    FOpen = gate.OpenKey(root, path, FKey, kAccess[mode]);
    return FOpen;
}

void TRegistry::CloseKey() {
    // Makes a second close harmless; Dispose and OpenKey call this without checking.
    if (!FOpen)
        return;
    RegApiGate().CloseKey(FKey);
    FOpen = false;
    FKey = 0;
}

int64_t TRegistry::ValueSize(const WideString& name) {
    uint32_t size = 0, type = 0;
    // The null data pointer asks for the size alone. The wider result type keeps -1 apart from any
    // 32-bit size, and 0 means an empty value that exists.
    if (!FOpen || !RegApiGate().QueryValue(FKey, name, size, nullptr, type))
        return -1;
    return size;
}

bool TRegistry::ReadBinary(const WideString& name, TDynByteArray& bytes) {
    bytes.clear();
    int64_t size = ValueSize(name);
    if (size < 0)
        return false;
    bytes.resize(size_t(size));
    uint32_t got = uint32_t(size), type = 0;
    // The value may change between the two queries. If it grew, the gate reports too little room
    // and the read fails with bytes empty; if it shrank, the resize below cuts the rest.
    if (!RegApiGate().QueryValue(FKey, name, got, bytes.data(), type)) {
        bytes.clear();
        return false;
    }
    bytes.resize(std::min<size_t>(got, bytes.size()));
    return true;
}

// The text of a value; its terminating NUL goes, a last character that is not NUL stays.
bool TRegistry::ReadString(const WideString& name, WideString& text) {
    text.clear();
    TDynByteArray bytes;
    if (!ReadBinary(name, bytes))
        return false;
    if (RegApiGate().IsWide()) {
        // Characters are stored low byte first and an odd last byte is dropped. Bytes 41 00 42 00
        // 00 00 give A, B and NUL, and the text becomes AB.
        text.resize(bytes.size() / 2);
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    } else {
        text = AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 1,
                          int(bytes.size()));
    }
    if (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return true;
}

bool TRegistry::WriteValue(const WideString& name, uint32_t type, uint32_t size, const uint8_t* data) {
    // The gate takes size, data, type in that order; type and size share one integer type, so the
    // compiler would not notice a swap.
    return FOpen && RegApiGate().SetValue(FKey, name, size, data, type);
}

bool TRegistry::WriteBinary(const WideString& name, const TDynByteArray& bytes) {
    return WriteValue(name, win::REG_BINARY, uint32_t(bytes.size()), bytes.data());
}

bool TRegistry::DeleteValue(const WideString& name) {
    return FOpen && RegApiGate().DeleteValue(FKey, name);
}

bool TRegistry::ValueExists(const WideString& name) {
    // An empty value counts as existing; a value that cannot be queried, for lack of rights say,
    // counts as absent.
    return ValueSize(name) >= 0;
}
