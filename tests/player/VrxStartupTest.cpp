/*
 * Checks free functions that take a window handle from the command-line words, decide on exclusive
 * full screen and bind the decoding library a single time.
 */
#include "player/VrxStartup.h"

#include "base/zvStrings.h"
#include "media/FFMpegDll.h"
#include "render/DXDev3D.h"

#include <gtest/gtest.h>

namespace {

// Callers pass get() of the returned temporary, which lives until the end of the full expression
// and so through the whole comparison.
TRef<TStringList> Words(std::initializer_list<const char16_t*> words) {
    TRef<TStringList> list = MakeRef<TStringList>();
    for (const char16_t* word : words)
        list->Add(word);
    return list;
}

TEST(Startup, TheLauncherWindowIsTheLastParameterWhenThereAreTwoOrMore) {
    EXPECT_EQ(GetLauncherWindow(Words({u"/opt/vrxviewer", u"-startup", u"12345"}).get()),
              reinterpret_cast<win::HWND>(intptr_t(12345)));
    EXPECT_EQ(GetLauncherWindow(Words({u"/opt/vrxviewer", u"-startup", u"main"}).get()), nullptr);
    EXPECT_EQ(GetLauncherWindow(Words({u"/opt/vrxviewer", u"12345"}).get()), nullptr) << "one parameter";
    EXPECT_EQ(GetLauncherWindow(nullptr), nullptr);
}

TEST(Startup, ExclusiveFullScreenOnlyWithoutCompositionAndWhenTheShowAllows) {
    EXPECT_FALSE(ExclusiveModeFor(true, false));
    EXPECT_FALSE(ExclusiveModeFor(true, true));
    EXPECT_FALSE(ExclusiveModeFor(false, true));
    EXPECT_TRUE(ExclusiveModeFor(false, false));
    EXPECT_FALSE(DecideExclusiveMode(nullptr)) << "composition is always on here";
    EXPECT_FALSE(IsExclusiveAllowed());
    // The flag belongs to no object, so it is set back here for whatever runs later in this
    // process.
    SetExclusiveAllowed(true);
}

TEST(Startup, TheDecodingLibraryIsTheBuiltInOneAndIsBoundOnce) {
    PrepareFFmpegLibrary(nullptr);
    EXPECT_NE(ProgramFFMpegDll(), nullptr);
    const WideString path = CopiedFFmpegPath();
    EXPECT_FALSE(path.empty());
    // A second binding that made another copy would show up as a different path.
    PrepareFFmpegLibrary(nullptr);
    EXPECT_EQ(CopiedFFmpegPath(), path);
}

} // namespace
