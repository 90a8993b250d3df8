/*
 * Checks the reported system version, the processor record and the expansion of %NAME% in text.
 */
#include "base/zpSysInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SysInfo, ReportsALaterSystem) {
    EXPECT_EQ(GetWindowsVersion(), 13);
    EXPECT_TRUE(IsWin2000OrLater());
}

TEST(SysInfo, CpuRecordIsFilled) {
    EXPECT_GE(CPUInfo.ProcessorCount, 1);
#if defined(__x86_64__)
    // CPUID gives the vendor as three registers of four characters.
    EXPECT_EQ(CPUInfo.Vendor.size(), 12u);
    // Every x86-64 processor has these.
    EXPECT_EQ(CPUInfo.Features & (kCpuCmov | kCpuMmx | kCpuSse | kCpuSse2), kCpuCmov | kCpuMmx | kCpuSse | kCpuSse2);
#endif
}

TEST(SysInfo, ExpandEnvironment) {
    setenv("VRX_TEST_Var", "value", 1);
    setenv("VRX_EMPTY", "", 1);
    struct Row {
        const char16_t* text;
        const char16_t* expanded;
    };
    // Names match without case. An empty variable vanishes, but an unknown one stays as written,
    // and its closing percent sign can open the next name: that is how "%VRX_UNKNOWN_NAMEvalue"
    // comes about.
    const Row rows[] = {
        {u"a %vrx_test_var% b", u"a value b"},
        {u"%VRX_TEST_VAR%%VRX_TEST_VAR%", u"valuevalue"},
        {u"[%VRX_EMPTY%]", u"[]"},
        {u"%VRX_UNKNOWN_NAME%", u"%VRX_UNKNOWN_NAME%"},
        {u"%VRX_UNKNOWN_NAME%VRX_TEST_VAR%", u"%VRX_UNKNOWN_NAMEvalue"},
        {u"100% sure", u"100% sure"},
        {u"%%", u"%%"},
        {u"", u""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ExpandEnvironment(row.text), row.expanded) << WideToOSText(row.text);
    // The environment is shared with later tests.
    unsetenv("VRX_TEST_Var");
    unsetenv("VRX_EMPTY");
}

} // namespace
