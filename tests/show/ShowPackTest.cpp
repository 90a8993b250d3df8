/*
 * Checks which entry names the packer refuses, and that a folder packed into a file on disk can be
 * opened and searched again with the player's unpacker.
 */
#include "tools/showpack/ShowPacker.h"

#include "show/zvVrxUnpack.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ShowPacker, RefusesNamesTheDirectoryCannotTellApart) {
    // The first two pairs differ only in letter case and the third only in its kind of brackets,
    // yet each counts as one name. The first name of a pair must be accepted, since an exception
    // from it would escape and fail the test.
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

TEST(ShowPacker, AFolderIsPackedUnderItsRelativeNames) {
    TempDir dir;
    std::filesystem::create_directories(dir.path("show/pics"));
    dir.write("show/Project.vrx", "[Main]\n");
    dir.write("show/pics/b.jpg", "bb");
    dir.write("show/a.png", "a");
    TShowPacker packer;
    packer.AddFolder(dir.wide("show"), 1);
    packer.SaveToFile(dir.wide("show.vxshow"), TArchiveForm::WholeFile);
    TRef<TVrxUnpack> reader = MakeRef<TVrxUnpack>(dir.wide("show.vxshow"));
    ASSERT_TRUE(reader->IsOpen());
    for (const char16_t* name : {u"Project.vrx", u"pics/b.jpg", u"a.png"}) {
        int64_t position = 0, size = 0;
        uint8_t method = 0;
        EXPECT_TRUE(reader->FindEntry(name, position, size, method)) << WideToOSText(name);
    }
    // A missing folder is an error, not an empty show.
    EXPECT_THROW(packer.AddFolder(dir.wide("missing"), 1), EShowPackError);
}
