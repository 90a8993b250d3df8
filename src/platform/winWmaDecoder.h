// The built-in Windows Media audio decoder plug-in, registered as "vrxwma.dll", over the decoding
// library's table (FFmpeg's ASF demuxer and WMA decoders). The Windows Media runtime it needs,
// "Wmasf.dll" and "WmvCore.dll", stands for FFmpeg's libavformat and libavcodec.
#pragma once

namespace win::plugin {

void InitWmaDecoder();
void DoneWmaDecoder();

} // namespace win::plugin
