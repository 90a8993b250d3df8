/*
 * Gathers processor facts once into a global record and expands environment references on demand.
 * InitSysInfo must run before the record is read; until then it holds zeros and an empty vendor.
 * Expansion reads the live environment on each lookup and keeps no copy.
 */
#include "base/zpSysInfo.h"

#include "base/zvCaseFolding.h"

#include <algorithm>
#include <thread>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <cstring>
#endif

extern char** environ;

TCPUInfo CPUInfo;

namespace {

#if defined(__i386__) || defined(__x86_64__)
void ReadCpuid(TCPUInfo& info) {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || eax == 0)
        return;
    char vendor[12];
    // CPUID leaf 0 returns the vendor name in the register order EBX, EDX, ECX.
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    info.Vendor.assign(vendor, 12);
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    // Only the four-bit base fields are taken: a signature of 0x306A9 gives family 6 and model 10.
    info.Family = uint8_t((eax >> 8) & 0xF);
    info.Model = uint8_t((eax >> 4) & 0xF);
    const struct {
        unsigned Bit;
        uint8_t Flag;
    } standard[] = {{15, kCpuCmov}, {23, kCpuMmx}, {25, kCpuSse}, {26, kCpuSse2}},
      extended[] = {{22, kCpuMmxExt}, {31, kCpu3DNow}, {30, kCpu3DNowExt}};
    for (auto [bit, flag] : standard)
        if (edx & (1u << bit))
            info.Features |= flag;
    // Without the extended leaf the standard flags already set remain.
    if (__get_cpuid_max(0x80000000, nullptr) <= 0x80000000 || !__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        return;
    for (auto [bit, flag] : extended)
        if (edx & (1u << bit))
            info.Features |= flag;
}
#else
void ReadCpuid(TCPUInfo&) {}
#endif

// The value of the environment variable name (compared without case), or false.
bool LookupEnvironment(std::u16string_view name, WideString& value) {
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Splitting at the first "=" keeps later ones in the value.
        size_t equals = text.find('=');
        if (equals != text.npos && SameTextFolded(OSTextToWide(text.substr(0, equals)), name)) {
            value = OSTextToWide(text.substr(equals + 1));
            return true;
        }
    }
    return false;
}

} // namespace

uint8_t GetWindowsVersion() {
    return kOSKindLater;
}

bool IsWin2000OrLater() {
    return GetWindowsVersion() >= 7;
}

WideString ExpandEnvironment(std::u16string_view text) {
    WideString result;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find(u'%', i);
        size_t close = open == text.npos ? text.npos : text.find(u'%', open + 1);
        if (close == text.npos) {
            result.append(text.substr(i));
            break;
        }
        result.append(text.substr(i, open - i));
        WideString value;
        if (close > open + 1 && LookupEnvironment(text.substr(open + 1, close - open - 1), value)) {
            result += value;
            i = close + 1;
        } else {
            // An unknown reference stays; its closing "%" may open the next one.
            result.append(text.substr(open, close - open));
            // With X unknown, "%X%PATH%" first copies "%X", then expands PATH. Inserted values are
            // not scanned again.
            i = close;
        }
    }
    return result;
}

void InitSysInfo() {
    // The reset matters on a repeated call, because ReadCpuid only adds feature bits.
    CPUInfo = TCPUInfo();
    // The library may report 0 when the count is unknown, and the field holds at most 255.
    CPUInfo.ProcessorCount = uint8_t(std::clamp(std::thread::hardware_concurrency(), 1u, 255u));
    ReadCpuid(CPUInfo);
}
