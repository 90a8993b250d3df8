#include "app/AppUnits.h"
#include "base/zpUnits.h"
#include "imaging/ImagingUnits.h"
#include "media/MediaUnits.h"
#include "platform/PlatformUnits.h"
#include "platform/sdl/SDLUnits.h"
#include "player/PlayerUnits.h"
#include "player/VrxStartup.h"
#include "render/RenderUnits.h"
#include "show/ShowUnits.h"
#include "text/TextUnits.h"

int main(int, char**) {
    TUnitRunner units({BaseUnits(), PlatformUnits(), SDLUnits(), ImagingUnits(), TextUnits(), ShowUnits(),
                       RenderUnits(), AppUnits(), MediaUnits(), PlayerUnits()});
    return PlayerMain();
}
