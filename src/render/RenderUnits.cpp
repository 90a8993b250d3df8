#include "render/RenderUnits.h"

#include "render/DXDev3D.h"
#include "render/Dev3DColorGrade.h"
#include "render/Dev3DCore.h"
#include "render/Dev3DEffects2.h"
#include "render/DisplayDriverProfile.h"
#include "render/UnsharpShaders.h"
#include "render/VideoShaders.h"

std::span<const TUnit> RenderUnits() {
    static const TUnit kUnits[] = {
        // The device lock and the unit state of the Direct3D 9 layer outlive the engine, which
        // the core frees when it stops.
        {"DXDev3D", InitDXDev3D, DoneDXDev3D},
        {"Dev3DCore", InitDev3DCore, DoneDev3DCore},
        {"Dev3DColorGrade", InitDev3DColorGrade, DoneDev3DColorGrade},
        {"DisplayDriverProfile", InitDisplayDriverProfiles, DoneDisplayDriverProfiles},
        {"UnsharpShaders", InitUnsharpShaders, DoneUnsharpShaders},
        {"VideoShaders", InitVideoShaders, DoneVideoShaders},
        {"Dev3DEffects2", InitDev3DEffects2, DoneDev3DEffects2},
    };
    return kUnits;
}
