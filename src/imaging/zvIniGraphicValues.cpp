#include "zvIniGraphicValues.h"

#include "zvByteStringLists.h"
#include "zvIni.h"

namespace {

// The value's fields when there are exactly count of them.
bool ReadFields(const TIniItem* item, int count, TCommaList& fields) {
    TIniItem::GetCommaList(item, ',', fields);
    return fields.Count() == count;
}

float FloatField(const TCommaList& fields, int i, float defaultValue) {
    return float(fields.GetFloat(i, defaultValue));
}

} // namespace

void ReadIniPoint(const TIniItem* item, const TPoint& defaultPoint, TPoint& point) {
    TCommaList fields;
    if (!ReadFields(item, 2, fields)) {
        point = defaultPoint;
        return;
    }
    point = {fields.GetInteger(0, defaultPoint.X), fields.GetInteger(1, defaultPoint.Y)};
}

void ReadIniRGB(const TIniItem* item, TFColor& color, TFColor defaultColor) {
    const uint32_t value = ParseColor(TIniItem::GetValueBytes(item), FColorToARGB(255, defaultColor));
    color = MakeFColor(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value));
}

uint32_t ReadIniColor(const TIniItem* item, uint32_t defaultColor) {
    return ParseColor(TIniItem::GetValueBytes(item), defaultColor);
}

void ReadIniFloatRect(const TIniItem* item, const TFloatRect& defaultRect, TFloatRect& rect) {
    TCommaList fields;
    if (!ReadFields(item, 4, fields)) {
        rect = defaultRect;
        return;
    }
    rect = {FloatField(fields, 0, defaultRect.Left), FloatField(fields, 1, defaultRect.Top),
            FloatField(fields, 2, defaultRect.Right), FloatField(fields, 3, defaultRect.Bottom)};
}

void ReadIniVector(const TIniItem* item, const TVector3& defaultVector, TVector3& vector) {
    TCommaList fields;
    if (!ReadFields(item, 3, fields)) {
        vector = defaultVector;
        return;
    }
    vector = {FloatField(fields, 0, defaultVector.X), FloatField(fields, 1, defaultVector.Y),
              FloatField(fields, 2, defaultVector.Z)};
}
