// The readers of single ini values and show texts over any bytes: numbers, colours, points,
// rectangles, vectors, font styles, comma lists, sized-text names, hexadecimal digits and GUIDs.
// Whole numbers and GUIDs read back from the text they are written as.
#include "base/zpStringUtils.h"
#include "base/zvByteStringLists.h"
#include "base/zvIni.h"
#include "base/zvIniValues.h"
#include "imaging/ImagingUnits.h"
#include "imaging/zvColors.h"
#include "imaging/zvIniGraphicValues.h"
#include "platform/PlatformUnits.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Writes go to a fresh item, so the fuzzed one keeps its bytes for the readers that run after
// this. The first reads fall back to 7 and the read-backs to 0: if a written 7 failed to parse, it
// would come back as 0 and fail the check.
void ReadNumbers(TIniItem* item) {
    const int32_t integer = TIniItem::GetInteger(item, 7);
    const int64_t int64 = TIniItem::GetInt64(item, 7);
    const double number = TIniItem::GetFloat(item, 7);
    TIniItem::GetBoolean(item, false);
    TRef<TIniItem> copy = MakeRef<TIniItem>();
    TIniItem::SetInteger(copy.get(), integer);
    FuzzCheck(TIniItem::GetInteger(copy.get(), 0) == integer, "an integer reads back");
    TIniItem::SetInt64(copy.get(), int64);
    FuzzCheck(TIniItem::GetInt64(copy.get(), 0) == int64, "a 64-bit integer reads back");
    // The float's read-back is not compared, unlike the whole numbers'; the calls run only to
    // exercise writing and parsing.
    TIniItem::SetFloat(copy.get(), number);
    TIniItem::GetFloat(copy.get(), 0);
    FloatToText(number);
}

// No result is checked here, so only a fault inside a reader can fail the run.
void ReadGraphicValues(TIniItem* item) {
    TPoint point;
    ReadIniPoint(item, TPoint{}, point);
    TFColor color;
    ReadIniRGB(item, color, TFColor{});
    ReadIniColor(item, 0);
    TFloatRect rect;
    ReadIniFloatRect(item, TFloatRect{}, rect);
    TVector3 vector;
    ReadIniVector(item, TVector3{}, vector);
    ReadIniFontStyle(item);
    TCommaList list;
    TIniItem::GetCommaList(item, ',', list);
}

void ReadTexts(const WideString& text) {
    std::array<int32_t, 2> numbers{};
    WideString rest;
    ParseTextWithSize(text, numbers, rest);
    StrToIntDef(text, 0);
    TGUID guid, again;
    // The parsed values are compared, not the texts, so the input may spell a GUID differently
    // from GuidToString.
    if (StringToGuid(text, guid))
        FuzzCheck(StringToGuid(GuidToString(guid), again) && again == guid, "a GUID reads back");
    uint32_t value = 0;
    // The text may be shorter than the digits asked for: three characters cannot supply eight.
    for (int digits : {2, 4, 8})
        HexToInt(text, 1, digits, value);
    WideTextToColor(text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TByteString bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    TRef<TIniItem> item = MakeRef<TIniItem>();
    // The bytes become the value directly, without passing through the ini loader, and an empty
    // input gives an empty value.
    item->SetValueBytes(bytes);
    ReadNumbers(item.get());
    ReadGraphicValues(item.get());
    ParseColor(bytes, 0);
    ReadTexts(TIniItem::GetString(item.get()));
    return 0;
}
