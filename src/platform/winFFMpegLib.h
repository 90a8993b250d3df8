// The decoding library over libavformat, libavcodec, libswscale and libswresample, registered as
// the built-in module "ffmpeg.dll" (and "..\Common\FFmpeg.dll") with the table of winFFMpegApi.h.
#pragma once

namespace win::ff {

void InitFFMpegModule();
void DoneFFMpegModule();

} // namespace win::ff
