/*
 * Supplies a fixed table of platform units, each a name with its start and stop functions. The
 * table order is the start-up order, so a unit that relies on another one must stand below it.
 */
#include "platform/PlatformUnits.h"

#include "platform/winD3D9Module.h"
#include "platform/winDSoundModule.h"
#include "platform/winDialogs.h"
#include "platform/winDisplay.h"
#include "platform/winFFMpegLib.h"
#include "platform/winGdiFonts.h"
#include "platform/winPngLib.h"
#include "platform/winUser.h"
#include "platform/winUxTheme.h"
#include "platform/winVorbisDecoder.h"
#include "platform/winWmaDecoder.h"

std::span<const TUnit> PlatformUnits() {
    // Static storage is needed because the returned span points at these entries and owns nothing;
    // a plain local array would be gone once the function returns.
    static const TUnit kUnits[] = {
        {"winDisplay", win::InitDisplay, win::DoneDisplay},
        {"winGdiFonts", win::InitGdiFonts, win::DoneGdiFonts},
        {"winWindows", win::InitWindows, win::DoneWindows},
        {"winDialogs", win::InitDialogs, win::DoneDialogs},
        {"winUxTheme", win::InitUxTheme, win::DoneUxTheme},
        {"winD3D9", win::d3d::InitD3D9Module, win::d3d::DoneD3D9Module},
        {"winDSound", win::ds::InitDSoundModule, win::ds::DoneDSoundModule},
        {"winFFMpegLib", win::ff::InitFFMpegModule, win::ff::DoneFFMpegModule},
        {"winVorbisDecoder", win::plugin::InitVorbisDecoder, win::plugin::DoneVorbisDecoder},
        {"winWmaDecoder", win::plugin::InitWmaDecoder, win::plugin::DoneWmaDecoder},
        {"winPngLib", win::plugin::InitPngLib, win::plugin::DonePngLib},
    };
    return kUnits;
}
