// The keys that name generated pictures ("Shadow: ", "PresetedMask:", "Button: "), the first
// byte choosing the key and the rest read as UTF-16 units after its prefix: any key parses, a
// parsed key written again is stable from its first writing on, and the shadow and mask
// pictures it names are made within the picture cap (or refused as too large).
#include "base/zpExceptions.h"
#include "base/zvPictureLimits.h"
#include "imaging/ImagingUnits.h"
#include "imaging/MaskGenerator.h"
#include "imaging/ShadowGenerator2.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "tests/fuzz/FuzzSupport.h"
#include "text/ButtonGenerator2.h"

namespace {

// Pictures above this many pixels are parsed but not made: the cap lets a side reach 16384, and
// a blur pads the shadow's canvas by two and a half times its factor on each side.
constexpr double kRenderedPixels = double(1 << 20);

// The pixels of the blurred canvas the shadow generator would make.
double ShadowPixels(const TShadowParams& params) {
    const TFloatRect& r = params.SourceRect;
    float width = r.Right - r.Left + 2 * params.MarginX;
    float height = r.Bottom - r.Top + 2 * params.MarginY;
    if (!(width >= 1) || !(height >= 1))
        return 1;
    const double border = 5.0 * params.Blur / ReduceShadowSize(width, height) + 2;
    return (width + border) * (height + border);
}

TRef<TImage> SourcePicture(const WideString& name) {
    TRef<TSysBitmap> bitmap(CreateSysBitmap(8, 6, PixelFormatA8R8G8B8));
    return TRef<TImage>(BitmapToImage(bitmap.Detach(), true, name));
}

void CheckPicture(TImage* image, const char* what) {
    FuzzCheck(image && image->GetBitmap(), what);
    FuzzCheck(image->GetBitmap()->Width <= kMaxPictureSide && image->GetBitmap()->Height <= kMaxPictureSide,
              "a generated picture stays within the cap");
}

void Shadow(const WideString& key) {
    TShadowParams params;
    ParseShadowKey(key, params);
    const WideString written = MakeShadowKey(params);
    TShadowParams again;
    ParseShadowKey(written, again);
    FuzzCheck(MakeShadowKey(again) == written, "a written shadow key is stable");
    if (!(ShadowPixels(params) <= kRenderedPixels))
        return;
    TRef<TShadowGenerator> generator = MakeRef<TShadowGenerator>();
    try {
        TRef<TImage> image(generator->MakeShadowImage(params, SourcePicture));
        CheckPicture(image.get(), "every shadow key makes a picture");
    } catch (const EPictureSizeError&) {
        // a blur border beyond the cap is refused as too large a picture
    }
}

void Mask(const WideString& key) {
    TMaskParams params;
    ParseMaskKey(key, params);
    FuzzCheck(params.Width > 0 && params.Height > 0 && params.Width <= kMaxPictureSide &&
                  params.Height <= kMaxPictureSide,
              "mask sides stay within the cap");
    const WideString written = MakeMaskKey(params);
    TMaskParams again;
    ParseMaskKey(written, again);
    FuzzCheck(MakeMaskKey(again) == written, "a written mask key is stable");
    if (double(params.Width) * params.Height > kRenderedPixels)
        return;
    TRef<TMaskGenerator> generator = MakeRef<TMaskGenerator>();
    TRef<TImage> image(generator->RenderMask(params));
    CheckPicture(image.get(), "every mask key makes a picture");
}

void Button(const WideString& key) {
    const TButtonKey parsed = ParseButtonKey(key);
    const WideString written =
        MakeButtonKey(parsed.Style, parsed.State, parsed.Width, parsed.Hue, parsed.Saturation, parsed.Lightness);
    const TButtonKey again = ParseButtonKey(written);
    FuzzCheck(MakeButtonKey(again.Style, again.State, again.Width, again.Hue, again.Saturation, again.Lightness) ==
                  written,
              "a written button key is stable");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), ImagingUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const WideString rest = FuzzWideText(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        Shadow(u"Shadow: " + rest);
        break;
    case 1:
        Mask(u"PresetedMask:" + rest);
        break;
    default:
        Button(u"Button: " + rest);
        break;
    }
    return 0;
}
