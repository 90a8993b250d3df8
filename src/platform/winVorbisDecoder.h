// The built-in Ogg Vorbis decoder plug-in over libvorbisfile, registered as "vrxogg.dll".
#pragma once

namespace win::plugin {

void InitVorbisDecoder();
void DoneVorbisDecoder();

} // namespace win::plugin
