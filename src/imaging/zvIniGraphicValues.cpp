/*
 * Turns the text of an ini item into points, colours, rectangles and vectors. The comma-separated
 * kinds first check the field count: a wrong count gives the whole default, while a single
 * unreadable field takes only its own default. Colours go through ParseColor as one value.
 */
#include "imaging/zvIniGraphicValues.h"

#include "base/zvByteStringLists.h"
#include "base/zvIni.h"

#include <array>

namespace {

// The value's fields when there are exactly count of them.
bool ReadFields(const TIniItem* item, int count, TCommaList& fields) {
    TIniItem::GetCommaList(item, ',', fields);
    return fields.Count() == count;
}

// Exactly N float fields, each with its default when it does not read; else the defaults.
template <size_t N> std::array<float, N> ReadFloatFields(const TIniItem* item, const std::array<float, N>& defaults) {
    TCommaList fields;
    if (!ReadFields(item, int(N), fields))
        return defaults;
    std::array<float, N> values;
    for (size_t i = 0; i < N; ++i)
        values[i] = float(fields.GetFloat(int(i), defaults[i]));
    return values;
}

} // namespace

void ReadIniPoint(const TIniItem* item, const TPoint& defaultPoint, TPoint& point) {
    TCommaList fields;
    // With the default 5,7 the text "12" gives 5,7, while "12,x" gives 12,7.
    if (!ReadFields(item, 2, fields)) {
        point = defaultPoint;
        return;
    }
    point = {fields.GetInteger(0, defaultPoint.X), fields.GetInteger(1, defaultPoint.Y)};
}

void ReadIniRGB(const TIniItem* item, TFColor& color, TFColor defaultColor) {
    // The default gets alpha 255 to fit the ARGB value ParseColor works with; the alpha byte is
    // dropped again below, so 0xFF204060 yields 0x20, 0x40 and 0x60.
    const uint32_t value = ParseColor(TIniItem::GetValueBytes(item), FColorToARGB(255, defaultColor));
    color = MakeFColor(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value));
}

uint32_t ReadIniColor(const TIniItem* item, uint32_t defaultColor) {
    // Unlike ReadIniRGB, this keeps the alpha byte.
    return ParseColor(TIniItem::GetValueBytes(item), defaultColor);
}

void ReadIniFloatRect(const TIniItem* item, const TFloatRect& defaultRect, TFloatRect& rect) {
    // The defaults must stand in the order of the text fields, since they are matched by index.
    const auto v = ReadFloatFields<4>(item, {defaultRect.Left, defaultRect.Top, defaultRect.Right, defaultRect.Bottom});
    rect = {v[0], v[1], v[2], v[3]};
}

void ReadIniVector(const TIniItem* item, const TVector3& defaultVector, TVector3& vector) {
    const auto v = ReadFloatFields<3>(item, {defaultVector.X, defaultVector.Y, defaultVector.Z});
    vector = {v[0], v[1], v[2]};
}
