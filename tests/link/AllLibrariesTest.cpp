// Every library of src/ in one program, started in the player's order: a second definition of
// any function, or a unit that cannot start next to the others, fails here first.
#include "app/AppUnits.h"
#include "app/zvApplication.h"
#include "base/zpUnits.h"
#include "base/zvPictureLimits.h"
#include "frames/FramesUnits.h"
#include "frames/zvFrameControls.h"
#include "imaging/ImagingUnits.h"
#include "imaging/winScreen.h"
#include "media/MediaUnits.h"
#include "media/WaveOutDevice.h"
#include "platform/PlatformUnits.h"
#include "platform/sdl/SDLUnits.h"
#include "platform/sdl/winSDLBackend.h"
#include "platform/sdl/winSDLSound.h"
#include "platform/winGdi.h"
#include "platform/winUser.h"
#include "render/Dev3DCore.h"
#include "render/RenderUnits.h"
#include "show/ShowUnits.h"
#include "show/zvCalc.h"
#include "text/TextUnits.h"
#include "text/zvSvgUtils.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(AllLibraries, StartTogetherAndAnswerFromOneDisplay) {
    // The runner is a named local, so it lives until the last check; a temporary would be gone at
    // the end of its own statement.
    TUnitRunner units({BaseUnits(), PlatformUnits(), SDLUnits(), ImagingUnits(), TextUnits(), ShowUnits(),
                       RenderUnits(), AppUnits(), FramesUnits(), MediaUnits()});
    EXPECT_TRUE(IsPictureSizeAllowed(16384, 16384));
    // The system metric and the screen object are two ways to the same display, so their widths
    // have to agree.
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CXSCREEN), GetScreen()->GetScreenSize().Width);
    // This test sets no window backend itself, and the bounds expected here are a fixed 1920 x
    // 1080 at the origin.
    EXPECT_EQ(GetMonitorBounds(GetScreen()->GetMonitor(0)), (TRect{0, 0, 1920, 1080}));
    // A null window asks for the whole screen's context, which is given back below with the same
    // null window.
    win::HDC screen = win::GetDC(nullptr);
    EXPECT_EQ(win::GetDeviceCaps(screen, win::BITSPIXEL), GetScreen()->ColorDepth());
    win::ReleaseDC(nullptr, screen);
    // The string_view makes this a comparison of text; two plain char pointers would be compared
    // by address.
    EXPECT_EQ(std::string_view(win::SDLWindowBackend().Name), "sdl");
    TPath path;
    EXPECT_EQ(ParseSvgPath("M 0 0 L 10 10", path), 0);
    EXPECT_EQ(CalcCommandName(0), "load");
    T3DCap cap;
    EXPECT_TRUE(FindCapName(u"Vendor", cap));
    // Starting the units does not create an application object, so the pointer is still null.
    EXPECT_EQ(Application(), nullptr);
    EXPECT_NE(ControlStyles, nullptr);
    EXPECT_EQ(std::string_view(win::ds::SDLSoundBackend().Name), "sdl");
    // The factory is called without a null check, so this line also needs the media units to have
    // installed it.
    EXPECT_FALSE(WaveOutDeviceFactory()->IsReady()) << "no sound device was chosen";
}

} // namespace
