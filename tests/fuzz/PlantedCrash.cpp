// A target that reads through a null pointer on the input "crash", started like every target:
// fuzz-smoke runs it first to prove that the fuzz build reports a fault and keeps its input.
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static volatile int* planted = nullptr;
    if (size == 5 && std::memcmp(data, "crash", 5) == 0)
        return *planted;
    return 0;
}
