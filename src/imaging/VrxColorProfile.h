// Colour lookups prepared by the authoring tool and stored in the show beside their picture,
// under "ColorSpaceExe_" + picture name + "].ZVGFX".
#pragma once

#include "imaging/zvColorProfile.h"

class TVrxColorProfile : public TColorProfile {
public:
    TSysBitmap* Lut = nullptr; // owned

    explicit TVrxColorProfile(TSysBitmap* lut) : Lut(lut) {}
    void Dispose() override;
    // Copies Lut whole into the lookup image.
    void Apply(TSysBitmap* bitmap) override;
};

// Opens an entry of the current show (nullptr when missing); the show installs it when it opens
// and clears it when it closes. nullptr: no show is open.
using TShowEntryOpen = TStream* (*)(const WideString& entryName);
extern TShowEntryOpen ShowEntryOpenHook;

// The stored lookup of the named picture, or nullptr.
[[nodiscard]] TColorProfile* LoadVrxColorProfile(TStream* stream, const WideString& name);

void InitVrxColorProfile();
