// The player's main form and its helpers: the command-line readers, the show file's resolution,
// the slide arithmetic that the actions seek by, and the form that opens the show, routes keys,
// mouse buttons and the wheel into actions and carries every action out.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

class TCommandsStorage;
class TStringList;
class TVrxSource;

// One of the raw command-line words equals the text exactly.
bool HasRawArgument(TStringList* words, std::u16string_view text);
// Value number index of the switch (its name lowered first); false when the switch or the value
// is missing.
bool GetSwitchValue(TCommandsStorage* store, std::u16string_view name, int32_t index, WideString& value);
bool GetCommandLineValue(std::u16string_view name, int32_t index, WideString& value);
// The value of "slide", else of "time" (isTime then set), less 1; 0 for a value that is no
// integer or not above 0.
int32_t GetStartPosition(TCommandsStorage* store, bool& isTime);
bool SameFileName(std::u16string_view a, std::u16string_view b);
// Paths go to the file layer with "/" between their parts.
WideString NormalizePathDelimiters(const WideString& path);
// The file to open for a show file name: a bundle folder ".app" gives its stored show.
WideString ResolveShowPath(const WideString& file);
// The text when it begins with one of the prefixes (any letter case), else the first prefix + text.
WideString EnsurePrefix(std::initializer_list<std::u16string_view> prefixes, const WideString& text);

// Slide arithmetic over a show; times in ms.
bool IsEndIndex(const TVrxSource* source, int32_t index);
// The slide's start, 1 ms later when it has no transition-in (so the previous slide is not shown).
int32_t SlideStartTime(const TVrxSource* source, int32_t index);
int32_t FindSlideByName(const TVrxSource* source, const WideString& name);
// The next slide's start after t; paused, behind its transition-in (the paused picture shows the
// slide complete).
int32_t NextSlideTime(const TVrxSource* source, double t, bool paused);
// The previous slide's picture after its transition; one more back when that was entered less
// than 500 ms before t.
int32_t PrevSlideTime(const TVrxSource* source, double t);
