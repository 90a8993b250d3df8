#include "zvImageAnimator.h"

#include "zpAssertions.h"

#include <algorithm>
#include <cmath>

void TImageAnimator::Dispose() {
    ClearSlot(Slots[0]);
    ClearSlot(Slots[1]);
    FreeAndNil(ResultBitmap);
    TRefObject::Dispose();
}

void TImageAnimator::ClearSlot(TSlot& slot) {
    TDirectBitmap* bitmap = slot.Bitmap;
    const bool owned = slot.OwnsBitmap;
    slot = {};
    if (owned)
        Free(bitmap);
}

void TImageAnimator::SetImageBitmap(int32_t index, TDirectBitmap* bitmap, bool ownsBitmap, TPoint offset) {
    ZV_ASSERT_MSG(index >= 0 && index <= 1, "TImageAnimator.SetImage: Index must be in [0,1]");
    ZV_ASSERT(!bitmap || bitmap->Format == PixelFormatA8R8G8B8);
    ClearSlot(Slots[index]);
    Slots[index] = {bitmap, ownsBitmap, offset};
}

float TImageAnimator::EffectivePhase(float phase) const {
    double p = std::isnan(phase) || phase < 0 ? 0.0 : double(phase);
    if (Bounce) {
        if (p >= 1)
            p -= std::floor(p);
        p = p >= 0.5 ? 2 - 2 * p : 2 * p;
    } else if (p > 1) {
        p = 1;
    }
    if (Smooth) {
        const double c = 256 * p;
        p = c >= 128 ? (256 - (256 - c) * (256 - c) / 128) / 256 : (c * c / 128) / 256;
    }
    return float(p);
}

void TImageAnimator::AddWeighted(const TSlot& slot, uint32_t weight) {
    if (weight == 0)
        return;
    const int32_t dx = slot.Offset.X - ResultOrigin.X, dy = slot.Offset.Y - ResultOrigin.Y;
    for (int32_t y = 0; y < slot.Bitmap->Height; ++y) {
        const TFColorA* s = slot.Bitmap->Rows32[size_t(y)].data();
        TFColorA* d = ResultBitmap->Rows32[size_t(y + dy)].data() + dx;
        for (int32_t x = 0; x < slot.Bitmap->Width; ++x) {
            d[x].B = uint8_t(d[x].B + weight * s[x].B / 256);
            d[x].G = uint8_t(d[x].G + weight * s[x].G / 256);
            d[x].R = uint8_t(d[x].R + weight * s[x].R / 256);
            d[x].A = uint8_t(d[x].A + weight * s[x].A / 256);
        }
    }
}

void TImageAnimator::SetPhase(float phase) {
    ZV_ASSERT_MSG(Slots[0].Bitmap && Slots[1].Bitmap, "TImageAnimator.SetPhase: Images not Set");
    TRect bounds = EmptyIntRect;
    for (const TSlot& slot : Slots)
        bounds = {std::min(bounds.Left, slot.Offset.X), std::min(bounds.Top, slot.Offset.Y),
                  std::max(bounds.Right, slot.Offset.X + slot.Bitmap->Width),
                  std::max(bounds.Bottom, slot.Offset.Y + slot.Bitmap->Height)};
    ResultOrigin = {bounds.Left, bounds.Top};
    const int32_t w = bounds.Right - bounds.Left, h = bounds.Bottom - bounds.Top;
    if (!ResultBitmap || ResultBitmap->Width != w || ResultBitmap->Height != h) {
        FreeAndNil(ResultBitmap);
        ResultBitmap = New<TDirectBitmap>(w, h, PixelFormatA8R8G8B8);
    }
    ResultBitmap->FillRect({0, 0, w, h}, 0);
    const uint32_t w1 = uint32_t(std::nearbyint(256 * double(EffectivePhase(phase))));
    AddWeighted(Slots[0], 256 - w1);
    AddWeighted(Slots[1], w1);
}
