// The EXIF reader: a fixed set of tags of the first IFD and of the EXIF IFD in a JPEG file's APP1
// segment, as texts and numbers for the text macros.
#pragma once

#include "base/zvStream.h"

#include <cstdint>

class TExif {
public:
    WideString Description;
    WideString Make;
    WideString Model;
    uint8_t Orientation = 0;
    WideString Copyright;
    bool HasExif = false;
    WideString DateTime;
    WideString DateTimeOriginal;  // captured
    WideString DateTimeDigitized; // digitised
    WideString UserComment;
    WideString ExposureTime; // "1/250 seconds"
    WideString FocalLength;  // "50/1 mm"
    WideString FNumber;      // "2.8"
    WideString ShutterSpeed; // "1/256 seconds"
    WideString Aperture;
    WideString MaxAperture;
    uint8_t ExposureProgram = 0;
    int32_t PixelWidth = 0;
    int32_t PixelHeight = 0;
    int32_t XResolution = 0;
    int32_t YResolution = 0;
    uint8_t MeteringMode = 0;
    uint8_t LightSource = 0;
    uint8_t Flash = 0;
    int16_t ISOSpeed = 0;
    WideString Software;
    WideString Artist;
    WideString CompressedBitsPerPixel;
    int32_t ExifOffset = 0;
    bool BigEndian = false;

    // Clears every field and reads what the stream's JPEG header holds; never raises, and keeps
    // what was read before an error.
    void LoadFromStream(TStream* stream);
    void Clear() { *this = TExif(); }

    WideString OrientationName() const;
    WideString ExposureProgramName() const;
    WideString MeteringModeName() const;
    WideString LightSourceName() const;
    WideString FlashName() const;
};
