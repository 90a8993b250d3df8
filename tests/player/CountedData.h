// A message data object that counts how often it was freed.
#pragma once

#include "base/SysObj2.h"

#include <atomic>

class CountedData : public TRefObject {
public:
    explicit CountedData(std::atomic<int>* freed, int value = 0) : Value(value), FFreed(freed) {}
    void Dispose() override {
        ++*FFreed;
        TRefObject::Dispose();
    }
    const int Value;

private:
    std::atomic<int>* FFreed;
};
