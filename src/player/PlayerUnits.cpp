/*
 * Names the player's units with the functions that start and stop them, and puts that list behind
 * those of the other libraries.
 */
#include "player/PlayerUnits.h"

#include "app/AppUnits.h"
#include "frames/FramesUnits.h"
#include "imaging/ImagingUnits.h"
#include "media/MediaUnits.h"
#include "platform/PlatformUnits.h"
#include "platform/sdl/SDLUnits.h"
#include "render/RenderUnits.h"
#include "show/ShowUnits.h"
#include "text/TextUnits.h"

#include "player/NavBar2.h"
#include "player/VideoNavBar.h"
#include "player/VrxScreenSaver.h"
#include "player/zvVrxMusicLoader2.h"

std::span<const TUnit> PlayerUnits() {
    // VideoNavBar has to follow NavBar2: its factory answers only for "video" and passes other
    // names to the factory that was installed before it.
    static const TUnit kUnits[] = {
        {"zvVrxMusicLoader2", nullptr, DoneMusicLoader},
        {"NavBar2", InitNavBar, DoneNavBar},
        {"VideoNavBar", InitVideoNavBar, DoneVideoNavBar},
        {"VrxScreenSaver", InitScreenSaver, DoneScreenSaver},
    };
    return kUnits;
}

std::span<const std::span<const TUnit>> ProgramUnits() {
    // Static, so the returned span stays valid.
    static const std::span<const TUnit> kLists[] = {BaseUnits(),   PlatformUnits(), SDLUnits(),    ImagingUnits(),
                                                    TextUnits(),   ShowUnits(),     RenderUnits(), AppUnits(),
                                                    FramesUnits(), MediaUnits(),    PlayerUnits()};
    return kLists;
}
