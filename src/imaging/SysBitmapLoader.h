// The image loader of BMP files (".bmp", ".dib").
#pragma once

#include "imaging/zvImage.h"

// A store over the decoded bitmap, or nullptr with the stream set back.
[[nodiscard]] TBitmapStore* LoadBmpStore(TStream* stream, const WideString& name, bool ownsStream,
                                         TLoadHookFactory factory, void* factoryData);

void InitBitmapLoader();
