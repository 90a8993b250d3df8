// The decoding library over libavformat, libavcodec, libswscale and libswresample, registered as
// the built-in module "ffmpeg.dll" (and "..\Common\FFmpeg.dll") with the table of winFFMpegApi.h.
#pragma once

#include "base/zpLibrary.h"

#include <span>

namespace win::ff {

// The library's named entries.
std::span<const TProcEntry> DecodingLibraryEntries();

void InitFFMpegModule();
void DoneFFMpegModule();

} // namespace win::ff
