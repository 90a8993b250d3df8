// The command-line splitter and the switch store over any text (the input read as UTF-16
// little-endian units). No word keeps a double quote; every word but the empty ones is filed,
// a word beginning "-" as a switch the store then finds, any other as a parameter.
#include "base/zpStringUtils.h"
#include "base/zvCommandLine.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WideString text = FuzzWideText(data, size);
    TRef<TStringList> words = MakeRef<TStringList>();
    TRef<TCommandsStorage> store = MakeRef<TCommandsStorage>();
    ParseCommandLine(text, words.get(), store.get());
    int32_t parameters = 0;
    for (int32_t i = 0; i < words->Count(); ++i) {
        const WideString word = words->Get(i);
        FuzzCheck(word.find(u'"') == WideString::npos, "no word keeps a double quote");
        if (!word.empty() && word[0] == u'-')
            FuzzCheck(store->FindCommand(LowerCase(std::u16string_view(word).substr(1))) != nullptr,
                      "every switch is found");
        else if (!word.empty())
            ++parameters;
    }
    int32_t filed = 0;
    for (int32_t b = 0; b < store->BucketCount(); ++b)
        for (TKeyItem* item = store->Bucket(b) ? store->Bucket(b)->Oldest() : nullptr; item; item = item->Newer())
            filed += item->Count();
    FuzzCheck(filed == parameters, "every parameter word is filed once");
    return 0;
}
