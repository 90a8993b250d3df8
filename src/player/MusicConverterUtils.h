// The audio of a slide's video objects, as extra items of the slide's own sound.
#pragma once

#include "player/MusicConverterUnit.h"

class TVRXEffectManager;

// The clips of the slide section that play sound: not muted, at normal speed and not animated
// pictures. Clip files marked to be read from disk get the prefix "LoadFromDisk:".
void CollectClipAudio(TIniFile* project, TVRXEffectManager* effects, TIniSection* slide, TExtraMusicItems& extras);

inline constexpr std::u16string_view kLoadFromDiskPrefix = u"LoadFromDisk:";
