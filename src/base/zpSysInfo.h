// Where the program runs: the OS kind, the processor and the environment.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

// The OS kind: always a system later than Windows 8.
constexpr uint8_t kOSKindLater = 13;
uint8_t GetWindowsVersion();
bool IsWin2000OrLater();

// CPU feature flags.
constexpr uint8_t kCpuCmov = 1;
constexpr uint8_t kCpuMmx = 2;
constexpr uint8_t kCpuMmxExt = 4;
constexpr uint8_t kCpuSse = 8;
constexpr uint8_t kCpuSse2 = 16;
constexpr uint8_t kCpu3DNow = 32;
constexpr uint8_t kCpu3DNowExt = 64;

struct TCPUInfo {
    std::string Vendor; // up to 12 characters
    uint8_t Features = 0;
    uint8_t ProcessorCount = 0;
    uint8_t Family = 0;
    uint8_t Model = 0;
};
// Filled when the system-information unit starts.
extern TCPUInfo CPUInfo;

// Expands "%NAME%" from the environment (names without regard to case); unknown references stay.
WideString ExpandEnvironment(std::u16string_view text);

void InitSysInfo();
