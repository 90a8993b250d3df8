// Shared by the text fuzz targets: the units they need, and the input read as UTF-16 units.
#pragma once

#include "base/zpTypes.h"
#include "imaging/ImagingUnits.h"
#include "platform/PlatformUnits.h"
#include "tests/fuzz/FuzzSupport.h"
#include "text/TextUnits.h"

inline void StartTextFuzzUnits() {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits()});
}

// Little-endian pairs of bytes; an odd last byte is dropped.
inline WideString FuzzWideText(const uint8_t* data, size_t size) {
    WideString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += char16_t(data[i] | (data[i + 1] << 8));
    return text;
}
