// The five entries of a decoder plug-in ("vrxogg.dll", "vrxwma.dll"). The plug-in reads the
// program's stream through the callback table and hands decoded 16-bit PCM, with the channels
// and rate that GetMediaInfo reported, to the write function.
#pragma once

#include "platform/winMMSystem.h"
#include "platform/winStreamCallbacks.h"

#include <cstdint>

namespace win::plugin {

using TWriteProc = void (*)(void* userData, const void* pcm, int32_t byteCount);
using TDecoderHandle = void*;

// The low byte of the result tells whether the plug-in recognises the file.
using TGetMediaInfo = int32_t (*)(void* stream, const TStreamCallbacks* callbacks, uint32_t* durationMs,
                                  uint32_t* dataOffset, WAVEFORMATEX* format);
using TCreateDecoder = TDecoderHandle (*)(void* stream, const TStreamCallbacks* callbacks, int32_t reserved,
                                          void* userData, TWriteProc write);
using TDestroyDecoder = int32_t (*)(TDecoderHandle decoder);
using TDecode = int32_t (*)(TDecoderHandle decoder);
// The plug-in leaves the position it reached in the variable.
using TSetPosition = int32_t (*)(TDecoderHandle decoder, int32_t* positionMs);

} // namespace win::plugin
