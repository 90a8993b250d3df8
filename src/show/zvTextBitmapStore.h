// The picture of a show text: a bitmap store whose level 0 is the text of a "Text: " key in white
// on a transparent background at the text's scale. Its glyphs come from the show's stored vector
// text and glyph caches; a text the show does not carry is laid out from the installed fonts.
#pragma once

#include "imaging/SysImage.h"
#include "show/zvVrxFileAccessor2.h"
#include "text/zvGlyphCache.h"

class TTextBitmapStore : public TSysBitmapStore {
public:
    TRef<TCachedVectorText> Text;
    TTextParams TextParams; // named apart from the store's own Params

    void Create(const WideString& textKey, TFileAccessor* accessor, TLoadHookFactory factory, void* factoryData,
                TCommonPixelFormat* format);

    TFloatPoint GetTextSize();
    // At the store's scale when scale is 0.
    TFloatRect GetTextBounds(double scale);
    double GetLineHeight();
    // Level 0 is produced; the others are derived. The picture carries its line rectangles as a
    // TRectListWrapper tag.
    void LoadMipLevel(int32_t level, TMipLevelResult& result) override;
};

// The cached vector text record of a "VectTxt2: " key, laid out from the installed fonts.
[[nodiscard]] TRef<TMemoryStream> MakeVectorTextStream(const WideString& vectorTextKey);

// Glyph caches belong to one show: its "ExeGUID" entry names it, else its path. Opening the same
// show again keeps them; another show drops them.
void SetGlyphCacheShow(TFileAccessor* accessor, const WideString& showPath);
