// JPEG header walking: the segments of chosen markers in file order, and the image-resource blocks
// of a Photoshop APP13 segment.
#pragma once

#include "base/SysObj2.h"
#include "base/zpExceptions.h"
#include "base/zvStream.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

ZV_DECLARE_EXCEPTION(EInvalidJPEGHeader, Exception);

struct TAdobeBlock;
class TAdobeApp13Enumerator;

// A segment's marker and its data (without marker and length).
class TUserJPEGSegment : public TRefObject {
public:
    uint8_t Marker = 0;
    std::string Data;

    // An APP13 segment of "Photoshop 3.0" (with its zero byte) or "Adobe_Photoshop2.5:" resources.
    bool IsAdobeApp13() const;
    // The resource blocks after the header; none for another segment.
    [[nodiscard]] TAdobeApp13Enumerator GetAdobeBlocks() const;
};

// A segment as the header walk found it.
class TFoundJPEGSegment : public TUserJPEGSegment {
public:
    int64_t Offset = 0; // of the marker in the file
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
    // Nil before the first and after the last wanted segment.
    const TFoundJPEGSegment* Current() const { return FCurrent.get(); }

private:
    bool ReadByte(uint8_t& byte);
    bool ScanToEOI();

    TStream* FStream;
    TJPEGMarkers FWanted;
    int64_t FPosition;
    TRef<TFoundJPEGSegment> FCurrent;
    bool FDone = false;
};

// One image resource of an APP13 segment.
struct TAdobeBlock {
    std::string Signature;
    uint16_t ID = 0;
    std::string Name;
    std::string Data;
};

// Walks the resource blocks of a segment, up to the first one that does not fit its data.
class TAdobeApp13Enumerator {
public:
    explicit TAdobeApp13Enumerator(const TUserJPEGSegment* segment);
    // The next block becomes current; false at the end.
    bool MoveNext();
    const TAdobeBlock& Current() const { return FCurrent; }

private:
    std::string FData;
    size_t FPosition;
    TAdobeBlock FCurrent;
};

// ID 0x0404 with data longer than 4 bytes that starts with 0x1C.
bool IsIPTCBlock(const TAdobeBlock& block);
