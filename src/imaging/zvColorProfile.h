// Colour profiles attached to loaded pictures, and the registry of the loaders that find them.
// A profile rewrites a colour lookup image (32 x 1024 pixels, R8G8B8) that the renderer then
// applies to the picture on the device.
#pragma once

#include "base/zvStream.h"
#include "imaging/SysBitmap.h"

#include <span>

class TColorProfile : public TRefObject {
public:
    virtual void Apply(TSysBitmap* bitmap) = 0;
};

// nullptr when the loader has no profile for the picture.
using TColorProfileLoad = TColorProfile* (*)(TStream* stream, const WideString& name);

// An empty extension list accepts every name; extensions are kept as given, with their ".".
void RegisterColorProfileLoader(TColorProfileLoad load, std::span<const WideString> extensions);
// The first profile a loader accepting the name finds, from the stream's position (nullptr:
// the named file is opened for the search); nullptr with the "noicc" switch or no loader.
[[nodiscard]] TColorProfile* LoadColorProfile(TStream* stream, const WideString& name);

// The "noicc" switch of the command line, noted by the main routine.
void SetNoIccSwitch(bool on);
bool NoIccSwitch();

void DoneColorProfileLoaders();
