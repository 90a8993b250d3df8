#include "platform/PlatformUnits.h"

#include "platform/winD3D9Module.h"
#include "platform/winFFMpegLib.h"
#include "platform/winUser.h"
#include "platform/winVorbisDecoder.h"

std::span<const TUnit> PlatformUnits() {
    static const TUnit kUnits[] = {
        {"winWindows", win::InitWindows, win::DoneWindows},
        {"winD3D9", win::d3d::InitD3D9Module, win::d3d::DoneD3D9Module},
        {"winFFMpegLib", win::ff::InitFFMpegModule, win::ff::DoneFFMpegModule},
        {"winVorbisDecoder", win::plugin::InitVorbisDecoder, win::plugin::DoneVorbisDecoder},
    };
    return kUnits;
}
