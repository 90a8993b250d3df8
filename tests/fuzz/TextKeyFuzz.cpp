// "Text: " keys of any text (the input read as UTF-16 units): parsing never fails, Scale and
// LineSpacing stay within the picture cap, and a parsed key written again parses to the same key.
#include "base/zvPictureLimits.h"
#include "tests/fuzz/TextFuzzSupport.h"
#include "text/zvTextParams.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartTextFuzzUnits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WideString key = FuzzWideText(data, size);
    TTextParams params = DefaultTextParams();
    TRef<TStringList> lines(New<TStringList>());
    ParseTextParams(DecodeCaseMarkers(key), lines.get(), params);
    FuzzCheck(std::fabs(params.Scale) <= kMaxPictureSide, "Scale is held to the picture cap");
    FuzzCheck(std::abs(params.LineSpacing) <= 200 * kMaxPictureSide, "LineSpacing is held to the picture cap");
    if (params.FontName.find(u':') != WideString::npos)
        return 0; // a font name with ":" cannot be carried
    WideString written = FormatTextParams(lines.get(), params);
    TTextParams again = DefaultTextParams();
    TRef<TStringList> linesAgain(New<TStringList>());
    ParseTextParams(written, linesAgain.get(), again);
    FuzzCheck(FormatTextParams(linesAgain.get(), again) == written, "a written key parses back to itself");
    TRef<TStringList> encoded(EncodeCaseMarkers(lines.get()));
    for (int32_t i = 0; i < encoded->Count(); ++i)
        FuzzCheck(DecodeCaseMarkers(encoded->Get(i)) == lines->Get(i), "case markers decode to the line");
    MakeVectTextKey(written);
    return 0;
}
