// MPEG audio frame headers, Xing and VBRI headers, and the reader that finds a stream's first
// frame, its length and its duration.
#pragma once

#include "base/zvStream.h"
#include "media/MusicTypes.h"

#include <cstdint>

struct TMpegHeader {
    uint8_t Bytes[4] = {};
    int Version = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int Layer = 0;   // 1, 2 or 3
    int Protection = 0;
    int BitRateIndex = 0;
    int SampleRateIndex = 0;
    int Padding = 0;
    int Private = 0;
    int ChannelMode = 0; // 3 mono
    int ModeExtension = 0;
    int Copyright = 0;
    int Original = 0;
    int Emphasis = 0;
    int BitRate = 0; // kbit/s
    int SampleRate = 0;
    int FrameLength = 0; // bytes
    int SamplesPerFrame = 0;

    bool IsMpeg1() const { return Version == 3; }
    int Channels() const { return ChannelMode == 3 ? 1 : 2; }
};

// Decodes four header bytes; false when they are no valid frame header.
bool ParseMpegHeader(const uint8_t* bytes, TMpegHeader& header);
// The length of an ID3v2 tag at the start of a file (10 bytes given), 0 when there is none.
int64_t Id3v2Length(const uint8_t* first10);

struct TVbrHeader {
    bool Found = false;
    char Tag[4] = {}; // "Xing" or "VBRI"
    uint32_t Frames = 0;
    uint32_t Bytes = 0;
    uint8_t Quality = 0;
    char Encoder[8] = {}; // Xing only
};

class TMpegInfo {
public:
    // Fills the record from the stream; bitRate (bits per second) overrides the header's when not 0.
    bool Parse(TStream* stream, TMediaInfo& info, uint32_t bitRate);
    // Positions the stream at the frame that plays at ms; returns the ms between the target and
    // the frame reached (positive when the file ended before it).
    static int32_t SeekTime(TStream* stream, int32_t ms, const TMediaInfo& info);

    TMpegHeader Header;
    TVbrHeader Vbr;
    int64_t AudioBytes = 0;
    int64_t FirstFrame = 0;

private:
    void ReadVbrHeader(TStream* stream);
};
