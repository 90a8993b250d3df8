/*
 * Reads a box's size, fill mode and colours from its property block and draws them as one quad in
 * space. DrawSelf builds the fill record anew from the fields and the current opacity, so a change
 * to either shows at the next draw.
 */
#include "show/zvVrxBox.h"

#include "base/zvIni.h"
#include "imaging/zvColors.h"

#include <algorithm>

namespace {

// The position of a name here becomes FFillMode, which then indexes kFillKinds, so both tables and
// the kBox constants must keep one order.
constexpr std::u16string_view kFillModeNames[] = {u"Solid", u"HGradient", u"VGradient", u"TLBRGradient",
                                                  u"TRBLGradient"};
constexpr uint8_t kFillKinds[] = {kFillSolid, kFillHGradient, kFillVGradient, kFillTLBRGradient, kFillTRBLGradient};

TIniItem* Key(TVrxObjectProps* props, std::u16string_view name) {
    return props && props->Block() ? props->Block()->FindItem(name) : nullptr;
}

// Alpha 128 with colour FF0000 gives 0x80FF0000. Without the clamp, an alpha of 300 would lose its
// top bit in the shift and come out as 44.
uint32_t ColorWithAlpha(TVrxObjectProps* props, std::u16string_view color, std::u16string_view alpha) {
    const uint32_t rgb = ParseColor(TIniItem::GetValueBytes(Key(props, color)), 0) & 0xFFFFFF;
    const int32_t a = std::clamp(TIniItem::GetInteger(Key(props, alpha), 255), 0, 255);
    return uint32_t(a) << 24 | rgb;
}

} // namespace

void TVrxBox::ReadProperties() {
    TVrxObjectProps* props = Props();
    TCommaList size;
    TIniItem::GetCommaList(Key(props, u"Size"), ',', size);
    SetSize(float(size.GetInteger(0, 0)), float(size.GetInteger(1, 0)));
    FFillMode = uint8_t(TIniItem::GetEnumIndex(Key(props, u"FillMode"), kFillModeNames, kBoxSolid, true));
    FColor1 = ColorWithAlpha(props, u"Color1", u"Alpha1");
    FColor2 = ColorWithAlpha(props, u"Color2", u"Alpha2");
    FAntialiased = TIniItem::GetBoolean(Key(props, u"Antialiased"), false);
    TVrxObject::ReadProperties();
}

TQuadFill TVrxBox::FillRecord() {
    TQuadFill fill;
    std::fill(std::begin(fill.EdgeAntialias), std::end(fill.EdgeAntialias), FAntialiased);
    // A mode beyond the table falls to its last entry instead of reading past the end.
    fill.Kind = kFillKinds[std::min<size_t>(FFillMode, std::size(kFillKinds) - 1)];
    fill.Color1 = FColor1;
    fill.Color2 = FFillMode == kBoxSolid ? FColor1 : FColor2;
    fill.Opacity = float(GetOpacity());
    return fill;
}

void TVrxBox::DrawSelf(TDeviceDrawer* drawer) {
    const uint8_t alpha1 = uint8_t(FColor1 >> 24), alpha2 = uint8_t(FColor2 >> 24);
    // A solid box ignores the second colour, so its first alpha decides; a gradient is skipped
    // only when both ends are fully transparent.
    if (Size().X <= 0 || Size().Y <= 0 || GetOpacity() <= 0.00196 ||
        (FFillMode == kBoxSolid ? alpha1 == 0 : alpha1 == 0 && alpha2 == 0))
        return;
    const std::array<TVector3, 4> corners = CornerPoints();
    FLastFill = FillRecord();
    drawer->DrawFilledQuad3D(corners[0], {}, Vector3Delta(corners[0], corners[1]), Vector3Delta(corners[0], corners[3]),
                             FLastFill);
}
