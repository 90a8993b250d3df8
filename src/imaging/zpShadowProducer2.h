// Colouring of a shadow: the blurred alpha of a canvas picture in one colour.
#pragma once

#include "imaging/DropShadow2.h"
#include "imaging/zvImage.h"

class TShadowProducer : public TRefObject {
public:
    TShadowProducer();

    uint32_t Color = 0xFFFFFFFF; // ARGB
    double BlurFactor = 0;
    TDropShadow* Shadow() const { return FShadow.get(); }
    void SetOnStop(std::function<bool()> stop);

    // The "A8R8G8B8" picture of the canvas's blurred alpha in the colour, named as the canvas.
    [[nodiscard]] TImage* Produce(TImage* canvas);

private:
    TRef<TDropShadow> FShadow;
    std::function<bool()> FOnStop;
};
