/*
 * Holds the switches a test sets and device code consults: planned failures, a lost flag, a memory
 * budget and a call log. One mutex guards them, taken afresh by each method, so two calls in a row
 * are not one atomic step.
 */
#include "platform/winD3D9Control.h"

#include <utility>

namespace win::d3d {

void TD3DControl::InjectFault(const std::string& call, HRESULT result, int32_t count) {
    std::lock_guard guard(FLock);
    FFaults[call] = {result, count};
}

void TD3DControl::SetDeviceLost(bool lost) {
    std::lock_guard guard(FLock);
    // Just the step from lost to restored asks for a reset; passing false while not lost changes
    // nothing.
    if (FLost && !lost)
        FNeedsReset = true;
    FLost = lost;
}

bool TD3DControl::DeviceLost() {
    std::lock_guard guard(FLock);
    return FLost;
}

void TD3DControl::SetVideoMemoryBudget(int64_t bytes) {
    std::lock_guard guard(FLock);
    FBudget = bytes;
}

int64_t TD3DControl::VideoMemoryUsed() {
    std::lock_guard guard(FLock);
    return FUsed;
}

void TD3DControl::SetLogging(bool on) {
    std::lock_guard guard(FLock);
    FLogging = on;
}

std::vector<std::string> TD3DControl::TakeLog() {
    std::lock_guard guard(FLock);
    return std::exchange(FLog, {});
}

HRESULT TD3DControl::Enter(const char* call) {
    std::lock_guard guard(FLock);
    if (FLogging)
        FLog.emplace_back(call);
    auto it = FFaults.find(call);
    if (it == FFaults.end())
        return D3D_OK;
    HRESULT result = it->second.first;
    // With count 2, the first call leaves 1, and the second reaches 0 and removes the fault.
    if (--it->second.second <= 0)
        FFaults.erase(it);
    return result;
}

void TD3DControl::Note(const std::string& line) {
    std::lock_guard guard(FLock);
    if (FLogging)
        FLog.push_back(line);
}

bool TD3DControl::Reserve(int64_t bytes) {
    std::lock_guard guard(FLock);
    // Check and booking share one lock, so two threads cannot both take the last bytes.
    if (FBudget >= 0 && FUsed + bytes > FBudget)
        return false;
    FUsed += bytes;
    return true;
}

void TD3DControl::Unreserve(int64_t bytes) {
    std::lock_guard guard(FLock);
    FUsed -= bytes;
}

bool TD3DControl::NeedsReset() {
    std::lock_guard guard(FLock);
    return FNeedsReset;
}

void TD3DControl::ClearNeedsReset() {
    std::lock_guard guard(FLock);
    FNeedsReset = false;
}

} // namespace win::d3d
