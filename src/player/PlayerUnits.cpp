#include "player/PlayerUnits.h"

#include "player/zvVrxMusicLoader2.h"

std::span<const TUnit> PlayerUnits() {
    static const TUnit kUnits[] = {
        {"zvVrxMusicLoader2", nullptr, DoneMusicLoader},
    };
    return kUnits;
}
