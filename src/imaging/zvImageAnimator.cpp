/*
 * Blends two pictures into one 32-bit bitmap by weighted addition. SetImage fills a slot with a
 * bitmap and its offset; SetPhase turns the phase into two weights that add up to 256, clears the
 * result and adds both slots to it. SetPhase needs both slots filled, and GetResultImage needs an
 * earlier SetPhase.
 */
#include "imaging/zvImageAnimator.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <cmath>

void TImageAnimator::Dispose() {
    ClearSlot(Slots[0]);
    ClearSlot(Slots[1]);
    // The image goes before the bitmap it wraps.
    FreeAndNil(ResultImage);
    FreeAndNil(ResultBitmap);
    TRefObject::Dispose();
}

void TImageAnimator::ClearSlot(TSlot& slot) {
    // The slot is emptied before anything is freed, so it holds no pointer to a freed object.
    TSlot old = slot;
    slot = {};
    if (old.OwnsBitmap)
        Free(old.Bitmap);
    Free(old.Image);
}

void TImageAnimator::SetImage(int32_t index, TImage* picture, bool handOver, TPoint offset) {
    ZV_ASSERT_MSG(index >= 0 && index <= 1, "TImageAnimator.SetImage: Index must be in [0,1]");
    TSlot& slot = Slots[index];
    ClearSlot(slot);
    slot.Offset = offset;
    if (!picture)
        return;
    TRef<TImage> held = handOver ? TRef<TImage>(picture) : TRef<TImage>::Share(picture);
    if (picture->Params.PixelFormat->HasAlpha) {
        // The store's own level: valid while the store lives, so the slot keeps the picture.
        slot.Bitmap =
            BitmapAs<TDirectBitmap>(picture->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TDirectBitmap::ClassInfo));
        slot.Image = held.Detach();
        return;
    }
    // An opaque picture is copied, so the slot does not depend on the store; the picture is kept
    // only to honour a hand-over.
    slot.Bitmap =
        BitmapAs<TDirectBitmap>(picture->GetBitmap()->CreateCopy(PixelFormatA8R8G8B8, &TDirectBitmap::ClassInfo));
    slot.OwnsBitmap = true;
    if (handOver)
        slot.Image = held.Detach();
}

float TImageAnimator::EffectivePhase(float phase) const {
    double p = std::isnan(phase) || phase < 0 ? 0.0 : double(phase);
    if (Bounce) {
        if (p >= 1)
            p -= std::floor(p);
        // A triangle over each unit: 0.25 gives 0.5, 0.5 gives 1, 0.75 gives 0.5 again.
        p = p >= 0.5 ? 2 - 2 * p : 2 * p;
    } else if (p > 1) {
        p = 1;
    }
    if (Smooth) {
        const double c = 256 * p;
        // Two parabolas that meet at one half: 0.25 gives c = 64 and 32 / 256 = 0.125, 0.75 gives
        // 224 / 256 = 0.875.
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
            // Each product is rounded down, so with weights totalling 256 a channel cannot pass
            // 255: 255 at weight 128 from both slots gives 127 + 127 = 254.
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
    FreeAndNil(ResultImage);
    // AddWeighted adds to what is there, so a reused bitmap must start from zero.
    ResultBitmap->FillRect({0, 0, w, h}, 0);
    // An effective phase of 0.25 gives slot 1 the weight 64 and slot 0 the remaining 192.
    const uint32_t w1 = uint32_t(std::nearbyint(256 * double(EffectivePhase(phase))));
    AddWeighted(Slots[0], 256 - w1);
    AddWeighted(Slots[1], w1);
    ResultImage = BitmapToImageHook(ResultBitmap, false, u"");
}

TImage* TImageAnimator::GetResultImage() {
    ZV_ASSERT(ResultBitmap != nullptr);
    // The copy keeps the returned image unchanged when SetPhase draws into ResultBitmap again.
    return BitmapToImageHook(ResultBitmap->CreateCopy(PixelFormatA8R8G8B8), true, u"");
}
