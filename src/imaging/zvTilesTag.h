// The tag that describes a frame atlas: the frames of an animated picture laid out side by side
// in one bitmap, with their timing. The frame-atlas loader fills it and attaches it to the atlas
// store; the show objects that play the atlas read it from the store's tags.
#pragma once

#include "base/SysObj2.h"
#include "base/zvByteString.h"

#include <cstdint>

class TBitmapStore;

class TTilesTag : public TRefObject {
public:
    int32_t TileCount = 0;
    int32_t Columns = 0;
    int32_t Rows = 0;
    int32_t TileWidth = 0;
    int32_t TileHeight = 0;
    int32_t Duration = 0;     // ms, all frames
    int32_t AverageDelay = 0; // ms, Duration div TileCount
    TByteString Delays;       // each frame's delay in ms, decimal, separated by ","
    int32_t LoopCount = 0;

    // Appends the tag to the store's tags (the store takes a reference of its own); nil: no store.
    void Create(TBitmapStore* store);
};
