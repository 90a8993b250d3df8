/*
 * Paints a picture's blurred alpha in one flat colour: the owned TDropShadow renders an 8-bit
 * mask, and Produce scales the colour's alpha by that mask pixel by pixel.
 */
#include "imaging/zpShadowProducer2.h"

#include "base/zpAssertions.h"
#include "imaging/SysImage.h"
#include "imaging/zvColors.h"
#include "imaging/zvPixelFormat.h"

TShadowProducer::TShadowProducer() : FShadow(MakeRef<TDropShadow>()) {}

void TShadowProducer::SetOnStop(std::function<bool()> stop) {
    // The copy has to come first, because the move on the next line empties stop.
    FOnStop = stop;
    FShadow->OnStop = std::move(stop);
}

TImage* TShadowProducer::Produce(TImage* canvas) {
    auto* bitmap =
        static_cast<TSysBitmap*>(canvas->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
    ZV_ASSERT(bitmap && bitmap->BytesPerPixel() == 4);
    FShadow->SetBlur(BlurFactor);
    FShadow->Render(bitmap);
    TSysBitmap* mask = FShadow->Result();
    ZV_ASSERT(mask->BytesPerPixel() == 1);
    TRef<TSysBitmap> result(CreateSysBitmap(mask->Width, mask->Height, PixelFormatA8R8G8B8));
    const TFColorA color{uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16), uint8_t(Color >> 24)};
    for (int32_t y = 0; y < mask->Height; ++y) {
        const uint8_t* in = mask->Line(y);
        TFColorA* out = result->Line32(y);
        for (int32_t x = 0; x < mask->Width; ++x) {
            out[x] = color;
            // At 255 the colour keeps its own alpha. Otherwise mask 128 with colour alpha 200
            // gives 128 * 200 / 255 = 100.
            if (in[x] != 255)
                out[x].A = uint8_t(in[x] * color.A / 255);
        }
        // Stopping still returns a picture, with the rows below left uncoloured.
        if (FOnStop && FOnStop())
            break;
    }
    return BitmapToImage(result.Detach(), true, canvas->Params.Name);
}
