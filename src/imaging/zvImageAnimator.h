// TImageAnimator mixes two pictures for a phase between 0 and 1 (a crossfade between two states
// of a control), optionally eased in and out and bouncing back over each unit of phase.
#pragma once

#include "SysObj2.h"
#include "zvBitmap.h"

#include <cstdint>

class TImageAnimator : public TRefObject {
public:
    struct TSlot {
        TDirectBitmap* Bitmap = nullptr; // "A8R8G8B8"
        bool OwnsBitmap = false;
        TPoint Offset;
    };
    TSlot Slots[2];
    TDirectBitmap* ResultBitmap = nullptr; // "A8R8G8B8", owned
    TPoint ResultOrigin;
    bool Smooth = false;
    bool Bounce = false;

    void Dispose() override;
    // Clears slot index (0 or 1) and puts an "A8R8G8B8" bitmap at offset into it; with ownsBitmap
    // the slot frees it when cleared.
    void SetImageBitmap(int32_t index, TDirectBitmap* bitmap, bool ownsBitmap, TPoint offset);
    // Renders the mix of both slots for the phase into ResultBitmap.
    void SetPhase(float phase);
    // The phase after clamping, bouncing and easing.
    float EffectivePhase(float phase) const;

private:
    void ClearSlot(TSlot& slot);
    void AddWeighted(const TSlot& slot, uint32_t weight);
};
