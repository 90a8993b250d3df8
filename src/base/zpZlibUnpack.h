// Whole inflation of a raw-deflate stream in one call (zlib's inflateBack with a 32 KiB window).
#pragma once

#include "base/SysObj2.h"
#include "base/zvStream.h"

class TInflator : public TRefObject {
public:
    static constexpr int32_t kBufferSize = 32768;

    // Inflates the raw-deflate data at the input's position and appends it to the output; zlib
    // errors raise EZDecompressionError, an input that ends early "buffer error".
    void Inflate(TStream* input, TMemoryStream* output);
};
