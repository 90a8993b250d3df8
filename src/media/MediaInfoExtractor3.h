// What a sound file is: RIFF/WAVE and MPEG audio by our own readers, anything else through the
// media-info hook (decoder plug-ins, then the decoding library).
#pragma once

#include "base/zvStream.h"
#include "media/MusicTypes.h"

// extension: the file name's, with any "?n" suffix still attached (".avi?2").
using TMediaInfoHook = bool (*)(TStream* stream, const WideString& extension, TMediaInfo& info);

// Clears the record and fills it; false when the file is not recognised.
bool ExtractMediaInfo(TStream* stream, const WideString& extension, TMediaInfo& info);

// The hook that start-up fills with PluginMediaInfo.
extern TMediaInfoHook MediaInfoHook;
bool PluginMediaInfo(TStream* stream, const WideString& extension, TMediaInfo& info);

void InitMediaInfoExtractor();
void DoneMediaInfoExtractor();
