#include "media/MediaUnits.h"

#include "media/winWaveOutDevice.h"

std::span<const TUnit> MediaUnits() {
    static const TUnit kUnits[] = {
        {"winWaveOutDevice", InitWaveOutDevice, DoneWaveOutDevice},
    };
    return kUnits;
}
