#include "render/RenderUnits.h"

#include "render/Dev3DCore.h"

std::span<const TUnit> RenderUnits() {
    static const TUnit kUnits[] = {
        {"Dev3DCore", InitDev3DCore, DoneDev3DCore},
    };
    return kUnits;
}
