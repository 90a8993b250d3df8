#include "player/PlayerUnits.h"

#include "player/VrxScreenSaver.h"
#include "player/zvVrxMusicLoader2.h"

std::span<const TUnit> PlayerUnits() {
    static const TUnit kUnits[] = {
        {"zvVrxMusicLoader2", nullptr, DoneMusicLoader},
        {"VrxScreenSaver", InitScreenSaver, DoneScreenSaver},
    };
    return kUnits;
}
