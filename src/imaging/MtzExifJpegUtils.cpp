/*
 * Walks the marker segments of a JPEG and the resource blocks inside a Photoshop segment.
 * TJPEGHeaderParser checks the start of the stream once, then each MoveNext resumes at FPosition,
 * jumps over unwanted segments by their length and loads the data of a wanted one. Since it seeks
 * first, the stream may be moved between calls. TAdobeApp13Enumerator works on its own copy of the
 * segment data and so does not depend on the parser moving on.
 */
#include "imaging/MtzExifJpegUtils.h"

#include <string_view>

namespace {

// The explicit length keeps the closing zero byte, at which a plain literal conversion would stop.
constexpr std::string_view kPhotoshop3("Photoshop 3.0\0", 14);
constexpr std::string_view kPhotoshop25("Adobe_Photoshop2.5:");

// These markers have no length field, so the two bytes after them must not be read as one.
bool IsStandalone(uint8_t marker) {
    return marker < 2 || (marker >= 0xD0 && marker <= 0xD9);
}

uint32_t BigEndianAt(std::string_view data, size_t at, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = value << 8 | uint8_t(data[at + i]);
    return value;
}

} // namespace

TJPEGHeaderParser::TJPEGHeaderParser(TStream* stream, TJPEGMarkers wanted) : FStream(stream), FWanted(wanted) {
    uint8_t soi[2] = {};
    FStream->SetPosition(0);
    if (FStream->Read(soi, 2, 2, 0) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
        throw EInvalidJPEGHeader("JPEG header is not valid");
    FPosition = 2;
}

bool TJPEGHeaderParser::ReadByte(uint8_t& byte) {
    return FStream->Read(&byte, 1, 1, 0) == 1;
}

bool TJPEGHeaderParser::MoveNext() {
    FCurrent.Reset();
    if (FDone)
        return false;
    FStream->SetPosition(FPosition);
    uint8_t byte;
    while (ReadByte(byte) && byte == 0xFF) {
        uint8_t marker;
        // JPEG allows extra FF fill bytes before a marker: FF FF ED is read as marker ED.
        do {
            if (!ReadByte(marker))
                return FDone = true, false;
        } while (marker == 0xFF);
        int64_t at = FStream->GetPosition();
        uint32_t length = 0;
        if (!IsStandalone(marker)) {
            uint8_t bytes[2];
            // The length counts its own two bytes, so 2 is the minimum and a length of 16 leaves
            // 14 bytes of data.
            if (FStream->Read(bytes, 2, 2, 0) != 2 || (length = uint32_t(bytes[0] << 8 | bytes[1])) < 2 ||
                length - 2 > FStream->GetSize() - FStream->GetPosition())
                break;
        }
        if (FWanted[marker]) {
            FCurrent = MakeRef<TFoundJPEGSegment>();
            FCurrent->Marker = marker;
            FCurrent->Offset = at - 2;
            if (length > 2) {
                FCurrent->Data.resize(length - 2);
                FStream->Read(FCurrent->Data.data(), int32_t(length - 2), int32_t(length - 2), 0);
            }
            FPosition = FStream->GetPosition();
            return true;
        }
        // Tested after the wanted check, so that a requested EOI or SOS is still reported.
        if (marker == kEOI)
            break;
        if (marker == kSOS)
            return ScanToEOI();
        // Standalone markers have length 0 here, and the unsigned subtraction would wrap without
        // the condition.
        FStream->SetPosition(FStream->GetPosition() + (length > 2 ? length - 2 : 0));
    }
    FDone = true;
    return false;
}

// The entropy-coded data ends at FF D9; FF followed by any other byte is skipped.
bool TJPEGHeaderParser::ScanToEOI() {
    // Set before the scan, so the next MoveNext ends whether or not EOI is found. When EOI is not
    // wanted the image data is not read.
    FDone = true;
    if (!FWanted[kEOI])
        return false;
    uint8_t byte;
    while (ReadByte(byte)) {
        uint8_t next;
        if (byte != 0xFF || !ReadByte(next))
            continue;
        if (next == kEOI) {
            FCurrent = MakeRef<TFoundJPEGSegment>();
            FCurrent->Marker = kEOI;
            FCurrent->Offset = FStream->GetPosition() - 2;
            return true;
        }
    }
    return false;
}

bool TUserJPEGSegment::IsAdobeApp13() const {
    // 19 is the length of the longer header, so at least one byte follows either of them.
    std::string_view data = Data;
    return Marker == TJPEGHeaderParser::kAPP13 && data.size() > 19 &&
           (data.starts_with(kPhotoshop3) || data.starts_with(kPhotoshop25));
}

TAdobeApp13Enumerator TUserJPEGSegment::GetAdobeBlocks() const {
    return TAdobeApp13Enumerator(this);
}

TAdobeApp13Enumerator::TAdobeApp13Enumerator(const TUserJPEGSegment* segment) : FData(segment->Data) {
    std::string_view data = FData;
    // Starting at the end makes the first MoveNext answer false.
    if (!segment->IsAdobeApp13())
        FPosition = data.size();
    else
        FPosition = data.starts_with(kPhotoshop3) ? kPhotoshop3.size() : kPhotoshop25.size();
}

bool TAdobeApp13Enumerator::MoveNext() {
    std::string_view data = FData;
    FCurrent = {};
    // The fixed parts take 12 bytes: signature 4, ID 2, shortest name field 2, size 4. The length
    // test comes first because the unsigned subtraction would wrap on shorter data.
    if (data.size() < 12 || FPosition >= data.size() - 12)
        return false;
    size_t nameLength = uint8_t(data[FPosition + 6]);
    // The length byte counts too: an empty name takes 2 bytes, a name of 3 takes 4 and a name of 4
    // takes 6.
    size_t nameField = (1 + nameLength + 1) & ~size_t(1); // padded to an even total
    size_t sizeAt = FPosition + 6 + nameField;
    if (sizeAt + 4 > data.size())
        return false;
    size_t size = BigEndianAt(data, sizeAt, 4);
    // The check above guarantees that this subtraction does not wrap.
    if (size > data.size() - sizeAt - 4)
        return false;
    FCurrent.Signature = std::string(data.substr(FPosition, 4));
    FCurrent.ID = uint16_t(BigEndianAt(data, FPosition + 4, 2));
    FCurrent.Name = std::string(data.substr(FPosition + 7, nameLength));
    FCurrent.Data = std::string(data.substr(sizeAt + 4, size));
    // Odd data is followed by a pad byte, so 5 bytes advance by 6. The position may then pass the
    // end, which the next call treats as finished.
    FPosition = sizeAt + 4 + ((size + 1) & ~size_t(1));
    return true;
}

bool IsIPTCBlock(const TAdobeBlock& block) {
    return block.ID == 0x0404 && block.Data.size() > 4 && uint8_t(block.Data[0]) == 0x1C;
}
