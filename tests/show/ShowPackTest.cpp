#include "tools/showpack/ShowPacker.h"

#include <gtest/gtest.h>

TEST(ShowPacker, RefusesNamesTheDirectoryCannotTellApart) {
    const std::pair<const char16_t*, const char16_t*> clashes[] = {
        {u"C:\\Show\\Pictures\\A.jpg", u"c:\\show\\pictures\\a.JPG"},
        {u"Stra\u00DFe", u"STRA\u00DFE"},
        {u"a[b]", u"a<b>"},
    };
    for (auto [first, second] : clashes) {
        TShowPacker packer;
        packer.AddEntry(first, {}, 0);
        EXPECT_THROW(packer.AddEntry(second, {}, 1), EShowPackError);
    }
    for (const char16_t* name : {u"", u" leading", u"trailing "}) {
        TShowPacker packer;
        EXPECT_THROW(packer.AddEntry(name, {}, 0), EShowPackError);
    }
}
