// The explicit start-up and shutdown order of the units. Each library lists its units in the
// order they start; a TUnitRunner starts the lists it is given and stops them in reverse.
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

struct TUnit {
    const char* Name;
    void (*Initialize)();
    void (*Finalize)();
};

std::span<const TUnit> BaseUnits();

class TUnitRunner {
public:
    explicit TUnitRunner(std::initializer_list<std::span<const TUnit>> lists)
        : TUnitRunner(std::span<const std::span<const TUnit>>(lists.begin(), lists.size())) {}
    explicit TUnitRunner(std::span<const std::span<const TUnit>> lists);
    ~TUnitRunner();
    TUnitRunner(const TUnitRunner&) = delete;
    TUnitRunner& operator=(const TUnitRunner&) = delete;

private:
    void StopAll();
    std::vector<const TUnit*> FStarted;
};
