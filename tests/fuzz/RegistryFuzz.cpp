// Registry keys and values in their text forms over any bytes, through the in-memory gate: byte 0
// chooses the value type and whether the gate reads texts as UTF-16 or ANSI bytes, byte 1 where
// the rest splits into a key path (UTF-16 units) and the value's data. A value written reads back
// as the same bytes, its size is theirs, and its text is those bytes as characters, a last NUL
// dropped.
#include "base/zvRegistry.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr size_t kHeader = 2;

class TFuzzGate : public TMemoryRegApiGate {
public:
    bool Wide = true;
    bool IsWide() override { return Wide; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader)
        return 0;
    TFuzzGate* gate = New<TFuzzGate>();
    gate->Wide = (data[0] & 0x80) == 0;
    SetRegApiGate(gate);
    const uint32_t type = data[0] & 7;
    const size_t split = std::min<size_t>(data[1] * 2, size - kHeader);
    const WideString path = FuzzWideText(data + kHeader, split);
    const TDynByteArray value(data + kHeader + split, data + size);

    TRef<TRegistry> registry = MakeRef<TRegistry>();
    if (registry->OpenKey(win::HKEY_CURRENT_USER, path, kRegWrite)) {
        FuzzCheck(registry->WriteValue(u"v", type, uint32_t(value.size()), value.data()), "an open key takes a value");
        registry->CloseKey();
        FuzzCheck(registry->OpenKey(win::HKEY_CURRENT_USER, path, kRegAllAccess), "a written key opens again");
        TDynByteArray back;
        FuzzCheck(registry->ReadBinary(u"v", back) && back == value, "a value reads back as its bytes");
        FuzzCheck(registry->ValueSize(u"v") == int64_t(value.size()), "a value's size is its bytes'");
        WideString text;
        FuzzCheck(registry->ReadString(u"v", text), "a value reads as text");
        if (gate->Wide) {
            WideString units = FuzzWideText(value.data(), value.size());
            if (!units.empty() && units.back() == u'\0')
                units.pop_back();
            FuzzCheck(text == units, "a text is the value's UTF-16 units, a last NUL dropped");
        }
        FuzzCheck(!registry->ValueExists(u"missing") && registry->DeleteValue(u"v") && !registry->ValueExists(u"v"),
                  "a deleted value is gone");
    }
    registry.Reset();
    SetRegApiGate(nullptr);
    return 0;
}
