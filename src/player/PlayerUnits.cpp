#include "player/PlayerUnits.h"

#include "player/NavBar2.h"
#include "player/VideoNavBar.h"
#include "player/VrxScreenSaver.h"
#include "player/zvVrxMusicLoader2.h"

std::span<const TUnit> PlayerUnits() {
    static const TUnit kUnits[] = {
        {"zvVrxMusicLoader2", nullptr, DoneMusicLoader},
        {"NavBar2", InitNavBar, DoneNavBar},
        {"VideoNavBar", InitVideoNavBar, DoneVideoNavBar},
        {"VrxScreenSaver", InitScreenSaver, DoneScreenSaver},
    };
    return kUnits;
}
