// JPEG header walking: the segments of chosen markers in file order, and the image-resource blocks
// of a Photoshop APP13 segment.
#pragma once

#include "base/zpExceptions.h"
#include "base/zvStream.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

ZV_DECLARE_EXCEPTION(EInvalidJPEGHeader, Exception);

struct TJPEGSegment {
    uint8_t Marker = 0;
    int64_t Offset = 0; // of the marker in the file
    std::string Data;   // without marker and length
};

using TJPEGMarkers = std::bitset<256>;

class TJPEGHeaderParser {
public:
    static constexpr uint8_t kSOS = 0xDA;
    static constexpr uint8_t kEOI = 0xD9;
    static constexpr uint8_t kAPP13 = 0xED;

    // The stream (not owned) must start with SOI, else EInvalidJPEGHeader "JPEG header is not valid".
    TJPEGHeaderParser(TStream* stream, TJPEGMarkers wanted);
    // Makes the next wanted segment current; false after EOI, at the end, or at a length that does
    // not fit the bytes left.
    bool MoveNext();
    const TJPEGSegment& Current() const { return FCurrent; }

private:
    bool ReadByte(uint8_t& byte);
    bool ScanToEOI();

    TStream* FStream;
    TJPEGMarkers FWanted;
    int64_t FPosition;
    TJPEGSegment FCurrent;
    bool FDone = false;
};

// One image resource of an APP13 segment.
struct TAdobeBlock {
    std::string Signature;
    uint16_t ID = 0;
    std::string Name;
    std::string Data;
};

// An APP13 segment of "Photoshop 3.0" (with its zero byte) or "Adobe_Photoshop2.5:" resources.
bool IsAdobeApp13(const TJPEGSegment& segment);
// The resource blocks after the header, up to the first one that does not fit; none for another segment.
std::vector<TAdobeBlock> AdobeBlocks(const TJPEGSegment& segment);
// ID 0x0404 with data longer than 4 bytes that starts with 0x1C.
bool IsIPTCBlock(const TAdobeBlock& block);
