/*
 * Builds preview thumbnails: it takes a mip level suited to the box, works out the fitted size,
 * and resamples into a new DIB. Pictures that keep their transparency go through ResizeRect32 into
 * 32 bits; the others are drawn bilinearly into 24 bits.
 */
#include "imaging/winImageUtils.h"

#include "base/zpAssertions.h"
#include "imaging/SysBilinearDrawer.h"
#include "imaging/SysResizeRect.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <cmath>

// The smaller ratio wins: 400 x 200 in a 100 x 100 box gives 0.25 and 0.5, so 100 x 50. Source
// sides must not be zero. The minimum keeps rounding inside the box.
TSize FitSize(int32_t sourceWidth, int32_t sourceHeight, int32_t boxWidth, int32_t boxHeight) {
    const double e = double(boxWidth) / sourceWidth, f = double(boxHeight) / sourceHeight;
    if (e >= f)
        return {std::min(boxWidth, int32_t(std::nearbyint(sourceWidth * f))), boxHeight};
    return {boxWidth, std::min(boxHeight, int32_t(std::nearbyint(e * sourceHeight)))};
}

TRef<TFastDIB> MakeThumbnail(TImage* image, int32_t boxWidth, int32_t boxHeight, bool opaqueBackground,
                             bool neverEnlarge, uint32_t backgroundColor) {
    ZV_ASSERT(boxWidth >= 1 && boxHeight >= 1);
    if (!image)
        return {};
    const int32_t level = GetMipLevelForSize({image->Params.Width, image->Params.Height}, boxWidth, boxHeight);
    const bool alpha = image->Params.PixelFormat && image->Params.PixelFormat->HasAlpha;
    auto* source = static_cast<TSysBitmap*>(
        image->Store->GetLevelBitmap(level, alpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8, &TSysBitmap::ClassInfo));
    if (!source)
        return {};
    TSize size = FitSize(source->Width, source->Height, boxWidth, boxHeight);
    if (neverEnlarge && source->Width < size.Width && source->Height < size.Height)
        size = source->Size();
    // Extreme shapes can round to nothing: 1000 x 1 in a 10 x 10 box gives height 0, raised to 1
    // here.
    size = {std::max(size.Width, 1), std::max(size.Height, 1)};

    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    const bool opaque = opaqueBackground || !alpha;
    dib->SetSize(size.Width, size.Height, opaque ? 24 : 32);
    TRef<TSysBitmap> view(dib->CreateBitmap(false));
    const TRect all{0, 0, size.Width, size.Height};
    if (!opaque) {
        ResizeRect32(view.get(), source, all, {0, 0, source->Width, source->Height}, backgroundColor & 0xFFFFFF);
        return dib;
    }
    // The background must be in place before a picture with alpha is drawn over it.
    if (alpha)
        view->FillRect(all, backgroundColor | 0xFF000000u);
    TRef<TBilinearDrawer> drawer = MakeRef<TBilinearDrawer>(8, 8);
    drawer->SetSource(source);
    drawer->SetTransform(all, {0, 0}, {float(size.Width) / float(source->Width), 0},
                         {0, float(size.Height) / float(source->Height)});
    drawer->Draw(view.get());
    return dib;
}
