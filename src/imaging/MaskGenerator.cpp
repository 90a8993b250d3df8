/*
 * Draws grey masks, white inside and fading to black at the edge, as an ellipse or a rounded
 * rectangle, and converts their settings to and from a text key. RenderMask checks the settings,
 * lets TMaskRenderer fill a 24-bit bitmap row by row and wraps it in an image that carries the
 * key. MaskPixel supplies the fade for both shapes from a distance, an outer radius and a fade
 * width. The order of the key's pieces is shared by MakeMaskKey and ParseMaskKey, which must
 * change together.
 */
#include "imaging/MaskGenerator.h"

#include "base/zpAssertions.h"
#include "base/zvByteString.h"
#include "base/zvPictureLimits.h"
#include "base/zvUTF8.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr char16_t kPrefix[] = u"PresetedMask:";
constexpr int32_t kDefaultSide = 512;

// The pieces of a key after its prefix, cut at each ":", leading spaces skipped.
std::vector<TByteString> KeyPieces(std::u16string_view key, size_t prefix) {
    // The added ":" closes the last piece, so the loop needs no special case for it. The min keeps
    // substr from throwing on a key shorter than the prefix.
    std::string text = WideToUTF8(key.substr(std::min(prefix, key.size()))) + ":";
    std::vector<TByteString> pieces;
    for (size_t start = 0, end; (end = text.find(':', start)) != text.npos; start = end + 1) {
        size_t first = std::min(text.find_first_not_of(' ', start), end);
        pieces.emplace_back(std::string_view(text).substr(first, end - first));
    }
    return pieces;
}

// Asks the stop function once per row, so a stop leaves the remaining rows undrawn. The function
// is held by reference and must outlive the renderer.
class TMaskRenderer {
public:
    TMaskRenderer(TSysBitmap* bitmap, const std::function<bool()>& stop)
        : FBitmap(bitmap), FStop(stop), FWidth(bitmap->Width), FHeight(bitmap->Height) {}

    void Ellipse(float feather) {
        float cx = float(FWidth - 1) / 2, cy = float(FHeight - 1) / 2;
        // Fade width in pixels: a 512 x 512 mask with feather 50 gives 256 * 50 / 100 = 128.
        float f = float(std::min(FWidth / 2, FHeight / 2)) * feather / 100;
        for (int32_t y = 0; y < FHeight; ++y) {
            for (int32_t x = 0; x < FWidth; ++x) {
                // Scaling the vertical distance by width / height turns the ellipse into a circle
                // of radius cx, so one distance serves both axes.
                float dx = float(x) - cx, dy = (float(y) - cy) * float(FWidth) / float(FHeight);
                Set(x, y, MaskPixel(f, cx, std::sqrt(dx * dx + dy * dy)));
            }
            if (Stopped())
                return;
        }
    }

    void RoundRect(float feather, float radius) {
        int32_t m = std::min(FWidth / 2, FHeight / 2);
        // Capped at half the shorter side, so the top and bottom bands cannot overlap. Radius 50
        // on 512 x 512 gives r = 128; radius 0 leaves no bands and a fully white mask.
        int32_t r = int32_t(float(m) * std::clamp(radius, 0.0f, 100.0f) / 100);
        // The added 1 keeps a fade of at least one pixel at feather 0.
        float f = float(r) * feather / 100 + 1;
        for (int32_t y = 0; y < r; ++y)
            if (!BandRow(y, r, r, f))
                return;
        for (int32_t y = FHeight - r; y < FHeight; ++y)
            if (!BandRow(y, r, FHeight - r - 1, f))
                return;
        float cx = float(FWidth - 1) / 2;
        for (int32_t y = r; y < FHeight - r; ++y) {
            for (int32_t x = 0; x < FWidth; ++x) {
                bool edge = x < r || x >= FWidth - r;
                Set(x, y, edge ? MaskPixel(f, cx, std::fabs(float(x) - cx)) : 255);
            }
            if (Stopped())
                return;
        }
    }

private:
    // A row of the top or bottom band: corner quarter discs around (r, centreY) and (w - r - 1, centreY).
    bool BandRow(int32_t y, int32_t r, int32_t centreY, float f) {
        float cy = float(FHeight - 1) / 2;
        for (int32_t x = 0; x < FWidth; ++x) {
            if (x < r || x >= FWidth - r) {
                int32_t dx = x - (x < r ? r : FWidth - r - 1), dy = y - centreY;
                Set(x, y, MaskPixel(f, float(r), std::sqrt(float(dx * dx + dy * dy))));
            } else {
                Set(x, y, MaskPixel(f, cy, std::fabs(float(y) - cy)));
            }
        }
        return !Stopped();
    }
    void Set(int32_t x, int32_t y, uint8_t v) {
        // Three bytes per pixel, matching the PixelFormatR8G8B8 bitmap made in RenderMask.
        uint8_t* p = FBitmap->Line(y) + 3 * x;
        p[0] = p[1] = p[2] = v;
    }
    bool Stopped() const { return FStop && FStop(); }

    TSysBitmap* FBitmap;
    const std::function<bool()>& FStop;
    int32_t FWidth, FHeight;
};

} // namespace

uint8_t MaskPixel(float f, float r, float d) {
    // A hard edge, which also avoids dividing by zero below.
    if (f <= 0)
        return d <= r ? 255 : 0;
    if (d < r - f)
        return 255;
    if (d > r)
        return 0;
    float t = (d - (r - f)) / f;
    // Two parabolas joined at t = 0.5 ease both ends of the fade. With f = 4, r = 10 and d = 7, t
    // is 0.25 and eased 0.125, so the result is 255 - 32 = 223.
    float eased = t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    return uint8_t(255 - std::nearbyint(eased * 255));
}

WideString MakeMaskKey(const TMaskParams& params) {
    return kPrefix + IntToStr(params.Width) + u":" + IntToStr(params.Height) + u":" + IntToStr(params.Kind) + u":" +
           FloatToStr(16, params.Feather) + u":" + FloatToStr(16, params.Radius);
}

void ParseMaskKey(std::u16string_view key, TMaskParams& params) {
    // The prefix is skipped by its length and not compared; the - 1 leaves out the terminating
    // zero.
    std::vector<TByteString> pieces = KeyPieces(key, std::size(kPrefix) - 1);
    // A short key is padded with empty pieces so that the five indexes below exist.
    pieces.resize(std::max<size_t>(pieces.size(), 5));
    params.Width = std::clamp(pieces[0].ToIntDef(kDefaultSide), 1, kMaxPictureSide);
    params.Height = std::clamp(pieces[1].ToIntDef(kDefaultSide), 1, kMaxPictureSide);
    int32_t kind = pieces[2].ToIntDef(0);
    params.Kind = kind == kMaskEllipse ? kMaskEllipse : kMaskRoundRect;
    params.Feather = float(pieces[3].ToFloatDef(0, INT32_MAX, 0));
    params.Radius = float(pieces[4].ToFloatDef(0, INT32_MAX, 0));
}

TImage* TMaskGenerator::RenderMask(const TMaskParams& params) {
    ZV_ASSERT(params.Kind == kMaskRoundRect || params.Kind == kMaskEllipse);
    // Comes before the bitmap is created, so an unacceptable size is caught before memory is taken
    // for it.
    CheckPictureSize(params.Width, params.Height);
    TRef<TSysBitmap> bitmap(CreateSysBitmap(params.Width, params.Height, PixelFormatR8G8B8));
    TMaskRenderer renderer(bitmap.get(), OnStop);
    if (params.Kind == kMaskEllipse)
        renderer.Ellipse(params.Feather);
    else
        renderer.RoundRect(params.Feather, params.Radius);
    // Detach gives up this function's hold on the bitmap. A stop ends only the drawing: an image
    // still comes back, under the same key as a finished one.
    return BitmapToImage(bitmap.Detach(), true, MakeMaskKey(params));
}
