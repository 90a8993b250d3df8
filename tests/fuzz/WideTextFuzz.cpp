// Folding keys and comparisons of any wide text (the input read as UTF-16 units, split in two at
// the first zero unit): comparing is antisymmetric, a text equals itself, and a folding key is
// never shorter than the text.
#include "tests/fuzz/TextFuzzSupport.h"
#include "text/zvWideStringUtils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartTextFuzzUnits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WideString text = FuzzWideText(data, size);
    size_t split = text.find(u'\0');
    WideString a = text.substr(0, split), b = split == WideString::npos ? WideString() : text.substr(split + 1);
    int32_t ab = CompareWideRanges(a, 1, int32_t(a.size()), b, 1, int32_t(b.size()));
    int32_t ba = CompareWideRanges(b, 1, int32_t(b.size()), a, 1, int32_t(a.size()));
    FuzzCheck(ab + ba == 2, "comparing is antisymmetric");
    FuzzCheck(WideTextEquals(a, a), "a text equals itself");
    FuzzCheck(FoldWideString(a).size() >= a.size(), "folding only adds separated marks");
    return 0;
}
