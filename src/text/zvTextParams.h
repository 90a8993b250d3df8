// The "Text: " key that names a text picture by everything needed to make it, the "VectTxt2: "
// key of its cached vector text, the case markers of the key's lines, and display texts.
#pragma once

#include "base/zpTypes.h"
#include "base/zvStrings.h"
#include "imaging/zvFontParams.h"
#include "text/zvTextProducer2.h"

#include <cstdint>
#include <functional>
#include <string_view>

// "Text: " FontName:Scale:OffsetX:OffsetY:Style:Alignment:FrameScale:LineSpacing:"lines".
WideString FormatTextParams(TStringList* lines, const TTextParams& params);
// Fills the fields the key has (bad numbers take the defaults; Scale and LineSpacing are held
// within the picture size cap) and appends the lines.
void ParseTextParams(std::u16string_view key, TStringList* lines, TTextParams& params);
// "VectTxt2: " FontName:Style:"lines", the lines field copied unchanged.
WideString MakeVectTextKey(std::u16string_view textKey);
// Sets Name and Style and appends the lines.
void ParseVectTextKey(std::u16string_view key, TStringList* lines, TFontParams& font);
// Strips one pair of enclosing double quotes and appends the lines (CR, LF, CR LF or LF CR end one).
void ParseTextLines(std::u16string_view text, TStringList* lines);

WideString FormatStyleList(uint8_t style);
uint8_t ParseStyleList(std::u16string_view text);

// Runs of capitals are enclosed in "<" and ">"; "<" and ">" are doubled. The new list is the caller's.
[[nodiscard]] TStringList* EncodeCaseMarkers(TStringList* lines);
WideString DecodeCaseMarkers(std::u16string_view text);

// (section, key, default) -> display text.
using TTranslateTextHandler =
    std::function<WideString(std::u16string_view section, std::u16string_view key, std::u16string_view defaultText)>;
// Installs a handler (an empty one removes it) and returns the previous one.
TTranslateTextHandler SetTranslateTextHandler(TTranslateTextHandler handler);
// The handler's answer, or the default text when none is installed.
WideString TranslateText(std::u16string_view section, std::u16string_view key, std::u16string_view defaultText);
