/*
 * Composes button pictures of a wanted width from nine part rectangles and the pictures they name.
 * A style must be loaded before Produce: loading fills the rectangles and takes the art's size
 * from the first state, and Produce copies the parts into a new bitmap, shifts its colours and
 * labels it with its key. The host keeps one producer per style and stamps it with its show number
 * for the process-wide picture cache. Where a picture cannot be made, a text picture with the
 * reason is returned.
 */
#include "text/ButtonGenerator2.h"

#include "base/zpStringUtils.h"
#include "base/zvByteStringLists.h"
#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "base/zvUTF8.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvColors.h"
#include "imaging/zvPixelFormat.h"
#include "text/zvTextProducer2.h"
#include "text/zvTextVectorizer.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

namespace {

const char16_t* const kStateSections[kButtonStates] = {u"NormalState", u"HoverState", u"ClickState"};
const char16_t* const kPartKeys[kButtonParts] = {u"LeftTop", u"Top",        u"RightTop", u"Right", u"RightBottom",
                                                 u"Bottom",  u"LeftBottom", u"Left",     u"Center"};
// Centre and edges come before the corners, so where rectangles overlap the corner's pixels stay
// on top.
const TButtonPart kComposeOrder[kButtonParts] = {bpCenter,  bpTop,      bpBottom,      bpLeft,      bpRight,
                                                 bpLeftTop, bpRightTop, bpRightBottom, bpLeftBottom};

// Part pictures of every style, decoded once per process; keyed by show, style and picture. Made
// and freed by the unit's start and stop, never by static destruction.
std::unordered_map<WideString, TRef<TImage>>* gPartPictures = nullptr;
// Create increments before reading, so hosts count from 1 and 0 is left to producers made without
// one; atomic, so hosts created at the same moment get different numbers.
std::atomic<uint32_t> gShowIds{0};

// The value is a name and four numbers by position: "face,0,0,8,24" gives Left 0, Top 0, Right 8
// and Bottom 24. A missing key leaves an empty name and zeros.
TBtnIniString ReadPart(const TIniFile* ini, const char16_t* section, const char16_t* key) {
    TCommaList fields;
    fields.ParseWide(ini->ReadString(section, key, u""), ',');
    return {fields.GetString(0), fields.GetInteger(1, 0), fields.GetInteger(2, 0), fields.GetInteger(3, 0),
            fields.GetInteger(4, 0)};
}

uint8_t ReadFiltering(const WideString& text) {
    const WideString lower = LowerCase(text);
    if (lower == u"nearest")
        return 0;
    if (lower == u"bilinear")
        return 1;
    return 2;
}

// One axis of a part's copy: destination positions d in [From, To) read source d - Shift, or,
// for a stretched band, all read the one source position Single.
struct TCopyAxis {
    int32_t From = 0, To = 0, Shift = 0;
    int32_t Single = -1;
    int32_t Source(int32_t d) const { return Single >= 0 ? Single : d - Shift; }
};

// The bounds are source positions, the last one excluded: RangeAxis(20, 30, 70) covers
// destinations 90 to 99, and 90 reads source 20.
TCopyAxis RangeAxis(int32_t first, int32_t last, int32_t shift) {
    return {first + shift, last + shift, shift, -1};
}

void CopyPart(TSysBitmap* dst, TSysBitmap* src, const TCopyAxis& columns, const TCopyAxis& rows,
              const TButtonProducer::TStopCallback& stop) {
    // The target range is clamped here and the source position tested below, so a style's
    // rectangle that reaches outside either bitmap just copies less.
    const int32_t x0 = std::max(columns.From, 0), x1 = std::min(columns.To, dst->Width);
    const int32_t y0 = std::max(rows.From, 0), y1 = std::min(rows.To, dst->Height);
    for (int32_t x = x0; x < x1; ++x) {
        const int32_t sx = columns.Source(x);
        if (sx >= 0 && sx < src->Width)
            for (int32_t y = y0; y < y1; ++y) {
                const int32_t sy = rows.Source(y);
                if (sy >= 0 && sy < src->Height)
                    dst->Line32(y)[x] = src->Line32(sy)[sx];
            }
        if (stop && stop())
            return;
    }
}

} // namespace

void TButtonProducer::LoadFromStream(TStream* stream, const WideString& styleName) {
    TRef<TIniFile> ini = MakeRef<TIniFile>();
    // A failed read is only logged; the style is still loaded from whatever the ini holds, with
    // defaults for missing keys.
    if (!ini->LoadFromStream(stream))
        GetLog()->Write(u"Button style not read: " + styleName);
    StyleName = styleName;
    LoadStyle(ini.get());
}

void TButtonProducer::LoadStyle(const TIniFile* ini) {
    ZV_ASSERT(ini);
    for (int32_t s = 0; s < kButtonStates; ++s)
        for (int32_t p = 0; p < kButtonParts; ++p)
            Parts[size_t(s)][size_t(p)] = ReadPart(ini, kStateSections[s], kPartKeys[p]);
    TextColor = ParseColor(TByteString(WideToUTF8(ini->ReadString(u"TextParams", u"Color", u""))), 0) & 0xFFFFFF;
    BtnOffset = float(ini->ReadFloat(u"TextParams", u"BtnOffset", 0));
    BtnMinWidth = float(ini->ReadFloat(u"TextParams", u"BtnMinWidth", 0));
    Filtering = ReadFiltering(ini->ReadString(u"TextParams", u"Filtering", u""));
    // The first state's right and bottom parts give the size for all states, so each part picture
    // of the style must have exactly that size.
    ArtWidth = Parts[0][bpRight].Right;
    ArtHeight = Parts[0][bpBottom].Bottom;
    Loaded = true;
}

TRef<TImage> TButtonProducer::PartPicture(const WideString& name) {
    const WideString key = IntToStr(int32_t(ShowId)) + u":" + StyleName + u"\\" + name;
    auto found = gPartPictures->find(key);
    if (found != gPartPictures->end())
        return found->second;
    TRef<TImage> image = OnPicture ? OnPicture(name) : TRef<TImage>();
    // A failure is not cached, so the picture is asked for again the next time.
    if (image)
        (*gPartPictures)[key] = image;
    return image;
}

TRef<TImage> TButtonProducer::Produce(int32_t state, int32_t width, int32_t hue, int32_t saturation,
                                      int32_t lightness) {
    if (!gPartPictures)
        return MakeTextImage(u"FileOpenError");
    // A state outside 0 to 2 must not index the array; it gets nine nameless, empty parts instead.
    const std::array<TBtnIniString, kButtonParts> parts =
        state >= 0 && state < kButtonStates ? Parts[size_t(state)] : std::array<TBtnIniString, kButtonParts>{};
    if (!IsPictureSizeAllowed(ArtWidth, ArtHeight))
        return MakeTextImage(u"Incorrect Image: " + parts[bpCenter].Name);
    width = std::clamp(width, 1, kMaxPictureSide);
    TRef<TSysBitmap> bitmap(CreateSysBitmap(width, ArtHeight, PixelFormatA8R8G8B8));
    const int32_t innerLeft = parts[bpLeft].Right;
    const int32_t innerTop = parts[bpTop].Bottom;
    // With a right part at 20 to 30 in art 30 wide, a button 100 wide has innerRight 90; dx is
    // then 90 - 20 = 70 and the part lands on columns 90 to 99. Only the width varies, so the rows
    // keep the art's height.
    const int32_t innerRight = width - (parts[bpRight].Right - parts[bpRight].Left);
    const int32_t innerBottom = ArtHeight - (parts[bpBottom].Bottom - parts[bpBottom].Top);
    for (TButtonPart part : kComposeOrder) {
        const TBtnIniString& p = parts[part];
        TRef<TImage> picture = PartPicture(p.Name);
        // The rectangles are coordinates in the whole art, so a picture of another size would be
        // cut at the wrong places.
        if (!picture || picture->Params.Width != ArtWidth || picture->Params.Height != ArtHeight)
            return MakeTextImage(u"Incorrect Image: " + p.Name);
        auto* source =
            BitmapAs<TSysBitmap>(picture->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
        const int32_t dx = innerRight - p.Left, dy = innerBottom - p.Top;
        // The band repeats source column p.Left across the inner width, and is empty when the
        // width leaves no room between the side parts.
        const TCopyAxis band{innerLeft, innerRight, 0, p.Left};
        const TCopyAxis innerRows = RangeAxis(innerTop, innerBottom, 0);
        TCopyAxis columns, rows;
        switch (part) {
        case bpCenter:
            columns = band, rows = innerRows;
            break;
        case bpTop:
            columns = band, rows = RangeAxis(p.Top, p.Bottom, 0);
            break;
        case bpBottom:
            columns = band, rows = RangeAxis(p.Top, p.Bottom, dy);
            break;
        case bpLeft:
            columns = RangeAxis(p.Left, p.Right, 0), rows = innerRows;
            break;
        case bpRight:
            columns = RangeAxis(p.Left, p.Right, dx), rows = innerRows;
            break;
        case bpLeftTop:
            columns = RangeAxis(p.Left, p.Right, 0), rows = RangeAxis(p.Top, p.Bottom, 0);
            break;
        case bpRightTop:
            columns = RangeAxis(p.Left, p.Right, dx), rows = RangeAxis(p.Top, p.Bottom, 0);
            break;
        case bpRightBottom:
            columns = RangeAxis(p.Left, p.Right, dx), rows = RangeAxis(p.Top, p.Bottom, dy);
            break;
        case bpLeftBottom:
            columns = RangeAxis(p.Left, p.Right, 0), rows = RangeAxis(p.Top, p.Bottom, dy);
            break;
        }
        CopyPart(bitmap.get(), source, columns, rows, OnStop);
    }
    // Done on the finished copy, not on the cached part pictures, so one cached set serves all
    // shades.
    if (hue != 0 || saturation != 0 || lightness != 0)
        AdjustHSL(bitmap.get(), {0, 0, width, ArtHeight}, nullptr, hue, saturation, lightness);
    const WideString key = MakeButtonKey(StyleName, state, width, hue, saturation, lightness);
    return TRef<TImage>(BitmapToImageHook(bitmap.Detach(), true, key));
}

TRef<TImage> TButtonProducer::MakeTextImage(const WideString& text) {
    constexpr uint32_t kYellow = 0xFFFFFF00, kBlue = 0xFF0000FF;
    GetLog()->Write(u"Button " + StyleName + u": " + text);
    if (!CreateVectorizer()) {
        TRef<TSysBitmap> patch(CreateSysBitmap(1, 1, PixelFormatA8R8G8B8));
        patch->FillRect({0, 0, 1, 1}, kBlue);
        return TRef<TImage>(BitmapToImageHook(patch.Detach(), true, text));
    }
    TRef<TStringList> lines = MakeRef<TStringList>();
    lines->Add(text);
    TRef<TTextProducer> producer = MakeRef<TTextProducer>();
    producer->SetText(CreateSimpleVectorText(DefaultFontParams(), lines.get()).Detach(), true);
    return producer->Produce(kYellow, kBlue, 1);
}

void TButtonProducerHost::Create() {
    FShowId = ++gShowIds;
}

// The host's list owns the result. Callbacks are copied when a producer is made, so changing the
// host's afterwards does not reach existing ones; a new producer has no style loaded yet.
TButtonProducer* TButtonProducerHost::GetProducer(const WideString& styleName) {
    for (auto it = FProducers.rbegin(); it != FProducers.rend(); ++it)
        if ((*it)->StyleName == styleName)
            return it->get();
    TRef<TButtonProducer> producer = MakeRef<TButtonProducer>();
    producer->StyleName = styleName;
    producer->ShowId = FShowId;
    producer->OnPicture = OnPicture;
    producer->OnStop = OnStop;
    FProducers.push_back(producer);
    return producer.get();
}

// The style is written as is and the parser splits at colons, so a style name must hold none if
// the key is to be read back.
WideString MakeButtonKey(const WideString& style, int32_t state, int32_t width, int32_t hue, int32_t saturation,
                         int32_t lightness) {
    return u"Button: " + style + u":" + IntToStr(state) + u":" + IntToStr(width) + u":" + IntToStr(hue) + u":" +
           IntToStr(saturation) + u":" + IntToStr(lightness);
}

TButtonKey ParseButtonKey(const WideString& key) {
    // The first 8 characters, the length of "Button: ", are skipped without a check. The added
    // colon closes the last piece, so "Button: Glass:1:120:0:0:0" yields "Glass", 1, 120 and three
    // zeros.
    const WideString rest = (key.size() > 8 ? key.substr(8) : WideString()) + u":";
    std::vector<WideString> pieces;
    for (size_t start = 0, colon; (colon = rest.find(u':', start)) != WideString::npos; start = colon + 1)
        pieces.push_back(rest.substr(start, colon - start));
    // A short key is padded with empty pieces, which read as 0; pieces after the sixth are
    // ignored.
    pieces.resize(std::max<size_t>(pieces.size(), 6));
    return {pieces[0],
            StrToIntDef(pieces[1], 0),
            StrToIntDef(pieces[2], 0),
            StrToIntDef(pieces[3], 0),
            StrToIntDef(pieces[4], 0),
            StrToIntDef(pieces[5], 0)};
}

void InitButtonGenerator() {
    gPartPictures = new std::unordered_map<WideString, TRef<TImage>>();
}

void DoneButtonGenerator() {
    // The pointer is cleared before the map is freed, so a later Produce returns a text picture
    // instead of touching it.
    delete std::exchange(gPartPictures, nullptr);
}
