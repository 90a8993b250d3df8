// TImageAnimator mixes two pictures for a phase between 0 and 1 (a crossfade between two states
// of a control), optionally eased in and out and bouncing back over each unit of phase.
#pragma once

#include "base/SysObj2.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvImage.h"

#include <cstdint>

class TImageAnimator : public TRefObject {
public:
    struct TSlot {
        // Held while the slot uses the store's bitmap or the picture was handed over.
        TImage* Image = nullptr;
        TDirectBitmap* Bitmap = nullptr; // "A8R8G8B8"
        bool OwnsBitmap = false;
        TPoint Offset;
    };
    TSlot Slots[2];
    TDirectBitmap* ResultBitmap = nullptr; // "A8R8G8B8", owned
    TImage* ResultImage = nullptr;         // wraps ResultBitmap without owning it; owned
    TPoint ResultOrigin;
    bool Smooth = false;
    bool Bounce = false;

    void Dispose() override;
    // Puts the picture at offset into slot index (0 or 1). With handOver the slot takes the
    // caller's reference and releases it when cleared.
    void SetImage(int32_t index, TImage* picture, bool handOver, TPoint offset);
    // Renders the mix of both slots for the phase into ResultBitmap and ResultImage.
    void SetPhase(float phase);
    // The phase after clamping, bouncing and easing.
    float EffectivePhase(float phase) const;
    // A copy of the result in a new image that owns it.
    TImage* GetResultImage();

private:
    void ClearSlot(TSlot& slot);
    void AddWeighted(const TSlot& slot, uint32_t weight);
};
