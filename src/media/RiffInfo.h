// The RIFF/WAVE chunk walker: finds the format and the data chunk of a WAVE file.
#pragma once

#include "base/zvStream.h"
#include "media/MusicTypes.h"

class TRiffInfo {
public:
    bool Parse(TStream* stream, TMediaInfo& info);

private:
    // Walks the chunks from position on to the one with the id; its body and size come back.
    bool FindChunk(const char* id, int64_t& position, int64_t& body, uint32_t& size);
    bool ReadFormat(int64_t body, uint32_t size, TMediaInfo& info);

    TStream* FStream = nullptr;
    int64_t FSize = 0;
};
