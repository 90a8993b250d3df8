/*
 * Converts shadow parameters to and from a text key and renders the shadow they describe.
 * MakeShadowImage sizes a canvas from the rectangle and its margins, shrinks it through
 * ReduceShadowSize, fills it with a base alpha and puts a picture, a solid rectangle or a gradient
 * on it. The canvas then goes to FProducer, which is kept between calls and gets its blur, colour
 * and contour set again before each Produce. Rectangle, margins and blur stay in unreduced units
 * in the parameters, so each use on the canvas divides them by the reduction factor s.
 */
#include "imaging/ShadowGenerator2.h"

#include "base/zpAssertions.h"
#include "base/zpDebug.h"
#include "base/zvByteString.h"
#include "base/zvPictureLimits.h"
#include "base/zvUTF8.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr char16_t kPrefix[] = u"Shadow: ";
constexpr float kMaxCanvasPixels = 700000;
constexpr float kMaxCanvasSide = 10000;
constexpr float kGenericPixels = 40000;

WideString Decimal(uint32_t value) {
    return AsciiToWide(std::to_string(value));
}

uint8_t ByteOr(const TByteString& piece, uint8_t fallback) {
    // The default of -1 lies outside the byte range, so unreadable text takes the same way to the
    // fallback as 256 does.
    int64_t value = piece.ToInt64Def(0, INT32_MAX, -1);
    return value >= 0 && value <= 255 ? uint8_t(value) : fallback;
}

uint32_t CountOr0(const TByteString& piece) {
    int64_t value = piece.ToInt64Def(0, INT32_MAX, 0);
    return value >= 0 && value <= int64_t(UINT32_MAX) ? uint32_t(value) : 0;
}

// A number beyond the range of a float reads as 0, as text that is no number does: written again
// it would be "inf", which reads as 0.
float FloatOr0(const TByteString& piece) {
    const float value = float(piece.ToFloatDef(0, INT32_MAX, 0));
    return std::isfinite(value) ? value : 0;
}

float Width(const TFloatRect& rect) {
    return rect.Right - rect.Left;
}

float Height(const TFloatRect& rect) {
    return rect.Bottom - rect.Top;
}

// Saturates: a key's rectangle may lie far outside any picture.
int32_t RoundInt(float value) {
    // Clamped as double because a float cannot hold INT32_MAX exactly; it would round up to a
    // value that does not fit. In the default rounding mode halves go to the even neighbour: 2.5
    // gives 2, 3.5 gives 4.
    return int32_t(std::clamp(double(std::nearbyint(value)), double(INT32_MIN), double(INT32_MAX)));
}

// Replaces pixels instead of blending. Right and Bottom are exclusive, parts beside the bitmap are
// cut off, and an empty or inverted rectangle draws nothing.
void FillRect(TSysBitmap* bitmap, const TRect& rect, uint8_t alpha) {
    for (int32_t y = std::max(rect.Top, 0); y < std::min(rect.Bottom, bitmap->Height); ++y)
        for (int32_t x = std::max(rect.Left, 0); x < std::min(rect.Right, bitmap->Width); ++x)
            bitmap->Line32(y)[x] = {0, 0, 0, alpha};
}

// A transparent 1 x 1 picture for a key that cannot make a shadow.
TImage* EmptyShadow(const WideString& name) {
    TRef<TSysBitmap> bitmap(CreateSysBitmap(1, 1, PixelFormatA8R8G8B8));
    bitmap->Line32(0)[0] = {255, 255, 255, 0};
    return BitmapToImage(bitmap.Detach(), true, name);
}

bool Finite(const TShadowParams& p) {
    for (float v :
         {p.SourceRect.Left, p.SourceRect.Top, p.SourceRect.Right, p.SourceRect.Bottom, p.MarginX, p.MarginY, p.Blur})
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

// The order of the 13 fields must match the indexes in ParseShadowKey. The name comes last because
// it may contain colons itself.
WideString MakeShadowKey(const TShadowParams& p) {
    WideString key = kPrefix;
    for (float v : {p.SourceRect.Left, p.SourceRect.Top, p.SourceRect.Right, p.SourceRect.Bottom, p.MarginX, p.MarginY})
        key += FloatToStr(2, v) + u":";
    key += Decimal(p.FillAlpha) + u":" + FloatToStr(16, p.Blur) + u":";
    for (uint32_t v : {p.SpreadIndex, uint32_t(p.GradientKind), uint32_t(p.AlphaFrom), uint32_t(p.AlphaTo), p.MipLevel})
        key += Decimal(v) + u":";
    return key + p.ImageName;
}

void ParseShadowKey(std::u16string_view key, TShadowParams& params) {
    // The prefix is cut off by its length without being compared; the -1 leaves out the
    // terminating zero that std::size counts.
    std::u16string_view text = key.substr(std::min<size_t>(std::size(kPrefix) - 1, key.size()));
    std::vector<TByteString> pieces;
    size_t start = 0;
    for (int i = 0; i < 13; ++i) {
        // When no colon is left, the piece runs to the end of the text and start stays there, so
        // the remaining pieces come out empty and take their fallbacks.
        size_t end = std::min(text.find(u':', start), text.size());
        pieces.emplace_back(WideToUTF8(text.substr(start, end - start)));
        start = std::min(end + 1, text.size());
    }
    params.SourceRect = {FloatOr0(pieces[0]), FloatOr0(pieces[1]), FloatOr0(pieces[2]), FloatOr0(pieces[3])};
    params.MarginX = FloatOr0(pieces[4]);
    params.MarginY = FloatOr0(pieces[5]);
    params.FillAlpha = ByteOr(pieces[6], 255);
    params.Blur = FloatOr0(pieces[7]);
    params.SpreadIndex = CountOr0(pieces[8]);
    params.GradientKind = ByteOr(pieces[9], 8);
    params.AlphaFrom = ByteOr(pieces[10], 0);
    params.AlphaTo = ByteOr(pieces[11], 0);
    params.MipLevel = CountOr0(pieces[12]);
    // Everything after the 13th colon, further colons included. Shadow3D and RectangleOnly keep
    // what the caller had in them.
    params.ImageName = WideString(text.substr(start));
}

// Blurs of 2.0 and 2.0005 count as equal, 2.0 and 2.002 do not; the other numbers must match
// exactly.
bool SameShadowParams(const TShadowParams& a, const TShadowParams& b) {
    const TFloatRect &r = a.SourceRect, &s = b.SourceRect;
    return r.Left == s.Left && r.Top == s.Top && r.Right == s.Right && r.Bottom == s.Bottom && a.MarginX == b.MarginX &&
           a.MarginY == b.MarginY && a.FillAlpha == b.FillAlpha && a.SpreadIndex == b.SpreadIndex &&
           a.AlphaFrom == b.AlphaFrom && a.AlphaTo == b.AlphaTo && a.GradientKind == b.GradientKind &&
           a.MipLevel == b.MipLevel && a.RectangleOnly == b.RectangleOnly && std::fabs(a.Blur - b.Blur) < 0.001f;
}

void NormalizeGenericShadow(TShadowParams& params) {
    ZV_ASSERT(params.SourceRect.Left == 0 && params.SourceRect.Top == 0);
    // With the origin at 0, Right and Bottom are the width and height. A 300 x 300 rectangle with
    // margins of 50 covers 160000 pixels, so a is 0.5 and the result is 150 x 150 with margins of
    // 25, a 200 x 200 canvas. The area including margins must be above zero.
    float a = std::sqrt(kGenericPixels / ((params.SourceRect.Right + 2 * params.MarginX) *
                                          (params.SourceRect.Bottom + 2 * params.MarginY)));
    params.SourceRect.Right = std::nearbyint(params.SourceRect.Right * a);
    params.SourceRect.Bottom = std::nearbyint(params.SourceRect.Bottom * a);
    params.MarginX = std::nearbyint(params.MarginX * a);
    params.MarginY = std::nearbyint(params.MarginY * a);
}

// 2000 x 1000 is halved once to 1000 x 500 and answers 2. 40000 x 10 passes the area limit but is
// halved twice for its long side, to 10000 x 2.5, and answers 4. A short side can thus fall below
// one pixel, which the caller has to round up. The bound on s keeps it within int32_t.
int32_t ReduceShadowSize(float& width, float& height) {
    int32_t s = 1;
    // Finite sizes leave both loops within 300 halvings.
    while (width * height > kMaxCanvasPixels && s < (1 << 30))
        width /= 2, height /= 2, s *= 2;
    while ((width > kMaxCanvasSide || height > kMaxCanvasSide) && s < (1 << 30))
        width /= 2, height /= 2, s *= 2;
    return s;
}

void FillShadowGradient(TSysBitmap* canvas, const TShadowParams& p, const std::function<bool()>& stop) {
    const int32_t w = canvas->Width, h = canvas->Height;
    // An unknown kind leaves the canvas as it was, with its base fill.
    if (p.GradientKind > 8)
        return;
    for (int32_t r = h - 1; r >= 0; --r) {
        TFColorA* row = canvas->Line32(r);
        for (int32_t x = 0; x < w; ++x) {
            int32_t n = 0, d = 1;
            // n / d is the share of the way from AlphaFrom to AlphaTo. Kinds 0 to 3 run diagonally
            // over w + h, 4 and 5 across the rows, 6 and 7 across the columns. The default keeps n
            // at 0, which gives AlphaFrom everywhere.
            switch (p.GradientKind) {
            case 0:
                n = x + r, d = w + h;
                break;
            case 1:
                n = w - x + r - 1, d = w + h;
                break;
            case 2:
                n = w + h - x - r - 2, d = w + h;
                break;
            case 3:
                n = x + h - 1 - r, d = w + h;
                break;
            case 4:
                n = h - 1 - r, d = h;
                break;
            case 5:
                n = r, d = h;
                break;
            case 6:
                n = x, d = w;
                break;
            case 7:
                n = w - x - 1, d = w;
                break;
            default:
                n = 0;
                break;
            }
            // n stays below d, so AlphaTo itself is approached but not reached: kind 6 on a width
            // of 4 from 0 to 200 gives 0, 50, 100, 150. The difference is signed, which lets the
            // alpha fall as well. The base fill is replaced, also in the margins.
            row[x] = {0, 0, 0, uint8_t(p.AlphaFrom + (int32_t(p.AlphaTo) - int32_t(p.AlphaFrom)) * n / d)};
        }
        // Rows are filled from the highest index down, so a stop leaves the low rows with their
        // earlier content.
        if (stop && stop())
            return;
    }
}

TShadowGenerator::TShadowGenerator(std::function<bool()> stop)
    : FProducer(MakeRef<TShadowProducer>()), FStop(std::move(stop)) {
    // Takes FStop because the stop parameter has already been moved from. The producer thus asks
    // the same callback as the gradient loop.
    FProducer->SetOnStop(FStop);
}

// width and height are the reduced canvas size, while the rectangle and margins in p are still
// unreduced.
void TShadowGenerator::DrawPicture(TSysBitmap* canvas, const TShadowParams& p, const TShadowImageLoader& loader,
                                   int32_t s, float width, float height) {
    TRef<TImage> image = loader(p.ImageName);
    auto* level = image ? static_cast<TSysBitmap*>(image->Store->GetLevelBitmap(
                              int32_t(p.MipLevel), PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo))
                        : nullptr;
    const TRect cropRect{RoundInt(p.SourceRect.Left), RoundInt(p.SourceRect.Top), RoundInt(p.SourceRect.Right),
                         RoundInt(p.SourceRect.Bottom)};
    // A key names its picture and rectangle as a show stores them: a missing picture, or a
    // rectangle beside it, leaves the shadow without a silhouette.
    TRect clipped;
    if (!level || !ClipRectToSize(cropRect, level->Size(), clipped)) {
        DebugOutput(u"Shadow picture missing or outside its rectangle: " + p.ImageName);
        return;
    }
    TRef<TSysBitmap> crop(TRefBitmap::CreateOnRect(cropRect, false, level));
    const bool margins = p.MarginX != 0 || p.MarginY != 0;
    const float fs = float(s);
    // Without margins the silhouette fills the whole canvas and is drawn straight into it. With
    // margins it gets a bitmap of the reduced rectangle size first and is placed inside them at
    // the end.
    TRef<TSysBitmap> target =
        margins
            ? TRef<TSysBitmap>(CreateSysBitmap(std::max(1, RoundInt(Width(p.SourceRect) / fs)),
                                               std::max(1, RoundInt(Height(p.SourceRect) / fs)), PixelFormatA8R8G8B8))
            : TRef<TSysBitmap>::Share(canvas);
    if (s == 1) {
        target->Draw({0, 0, target->Width, target->Height}, crop.get(), 0, 0, 0);
    } else {
        TRef<TSysBitmap> step = TRef<TSysBitmap>::Share(crop.get());
        // Makes all halvings but the last, which goes into target: s = 8 needs two bitmaps in
        // between, at a half and a quarter of the crop, and s = 2 needs none. A side that would
        // shift down to 0 is kept at 1.
        for (int32_t i = 1; (1 << i) < s; ++i) {
            TRef<TSysBitmap> half(
                CreateSysBitmap(std::max(1, crop->Width >> i), std::max(1, crop->Height >> i), PixelFormatA8R8G8B8));
            HalveBitmap32(step.get(), half.get());
            step = half;
        }
        HalveBitmap32(step.get(), target.get());
    }
    if (margins) {
        // A canvas 400 wide with s = 1 and MarginX 50 leaves columns 50 to 350 for the picture.
        TRect inner{RoundInt(p.MarginX / fs), RoundInt(p.MarginY / fs), RoundInt(width - p.MarginX / fs),
                    RoundInt(height - p.MarginY / fs)};
        canvas->Draw(inner, target.get(), 0, 0, 0);
    }
}

TImage* TShadowGenerator::MakeShadowImage(const TShadowParams& params, const TShadowImageLoader& loader) {
    // Built before the reduction, so the name describes the requested shadow and not the smaller
    // canvas.
    const WideString key = MakeShadowKey(params);
    float width = Width(params.SourceRect) + 2 * params.MarginX;
    float height = Height(params.SourceRect) + 2 * params.MarginY;
    // Written as a negated comparison so that a NaN is refused too. Inverted rectangles and large
    // negative margins also end here.
    if (!Finite(params) || !(width >= 1) || !(height >= 1))
        return EmptyShadow(key);
    const int32_t s = ReduceShadowSize(width, height);
    // The halved sides are fractions, and a thin shadow could round to 0 without the lower limit.
    TRef<TSysBitmap> canvas(
        CreateSysBitmap(std::max(1, RoundInt(width)), std::max(1, RoundInt(height)), PixelFormatA8R8G8B8));
    FillRect(canvas.get(), {0, 0, canvas->Width, canvas->Height}, params.FillAlpha);
    // A named picture takes precedence over the alpha pair. Without one, full alpha at both ends
    // gives a solid rectangle inside the margins, where FillAlpha stays around it; any other pair
    // gives a gradient over the whole canvas.
    if (params.ImageName != kNoShadowImage) {
        DrawPicture(canvas.get(), params, loader, s, width, height);
    } else if (params.AlphaFrom == 255 && params.AlphaTo == 255) {
        const float fs = float(s);
        FillRect(canvas.get(),
                 {RoundInt(params.MarginX / fs), RoundInt(params.MarginY / fs), RoundInt(width - params.MarginX / fs),
                  RoundInt(height - params.MarginY / fs)},
                 255);
    } else {
        FillShadowGradient(canvas.get(), params, FStop);
    }
    TRef<TImage> canvasImage(BitmapToImage(canvas.Detach(), true, key));
    // The canvas is s times smaller, so the blur shrinks with it: a Blur of 12 at s = 4 becomes 3.
    FProducer->BlurFactor = params.Blur / float(s);
    FProducer->Color = 0xFFFFFFFF;
    // Limited before the cast, since an index above INT32_MAX would otherwise turn negative.
    FProducer->Shadow()->Contour.LoadPreset(int32_t(std::min<uint32_t>(params.SpreadIndex, INT32_MAX)));
    return FProducer->Produce(canvasImage.get());
}
