// Helpers over the object tree of the project text (object blocks with a name and a type) shared
// by the slides, the video objects, the transition catalogue and the soundtrack. Object names,
// types and clip GUIDs compare without regard to letter case.
#pragma once

#include "base/zpTypes.h"
#include "base/zvByteStringLists.h"
#include "base/zvIni.h"
#include "imaging/zvTilesTag.h"

#include <cstdint>
#include <string_view>

// The first child object of type "VideoClip" whose "ClipGUID" is the GUID; nil when none.
TIniObject* FindVideoClip(const TIniList* list, std::u16string_view clipGuid);
// The first child object of type "Root"; when there is none, a new "Container" of type "Root"
// is appended to the list. Nil only for a nil list.
TIniObject* GetRootContainer(TIniList* list);
// Whether a "Video" object of the clip (of any clip for an empty GUID) lies in the tree below
// the list; "KeyPoint" objects are skipped with their children.
bool ContainsVideoClip(const TIniList* list, std::u16string_view clipGuid);
// The start (ms) of the first slide whose section holds the clip: 0 for the first slide, else
// the previous slide's end time; -1 when no slide holds it or the project lacks "Main" or "Times".
double GetClipStartTime(const TIniFile* project, std::u16string_view clipGuid);

// "<number>:<name>".
WideString MakeObjectPathKey(std::u16string_view name, int32_t number);
// Everything after the first ":"; empty when there is none.
WideString TextAfterFirstColon(std::u16string_view text);
// The value of the first "name:value" field whose name is exactly that name; empty when none.
WideString FindFieldValue(const TCommaList& fields, std::u16string_view name);
