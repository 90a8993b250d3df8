#include "render/RenderUnits.h"

#include "render/DXDev3D.h"
#include "render/Dev3DColorGrade.h"
#include "render/Dev3DCore.h"
#include "render/DisplayDriverProfile.h"

std::span<const TUnit> RenderUnits() {
    static const TUnit kUnits[] = {
        {"Dev3DCore", InitDev3DCore, DoneDev3DCore},
        {"DXDev3D", InitDXDev3D, DoneDXDev3D},
        {"Dev3DColorGrade", InitDev3DColorGrade, DoneDev3DColorGrade},
        {"DisplayDriverProfile", InitDisplayDriverProfiles, DoneDisplayDriverProfiles},
    };
    return kUnits;
}
