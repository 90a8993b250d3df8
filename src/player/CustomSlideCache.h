// What the slide loader calls on the show's slide cache and its slide producer. The show's
// cache reaches the player through this.
#pragma once

#include "base/SysObj2.h"
#include "base/zvMethodRef.h"
#include "imaging/zvGeometry.h"
#include "player/CustomDrawContainer.h"

#include <cstdint>
#include <functional>
#include <span>

class TVrxSource;

class TCustomSlideCache : public TRefObject {
public:
    // (cache, the containers held now): after every removal and insertion, on the loader thread.
    using TChangedEvent = TMethodRef<TCustomSlideCache*, std::span<TCustomDrawContainer* const>>;

    // Drops containers outside the window around time, then produces at most one missing one;
    // 1 when one was produced.
    virtual int32_t Update(double time) = 0;
    // The producer's output window and scale mode (cover or fit) with its scale percentages.
    virtual void Configure(TSize window, bool cover, float horizontalScale, float verticalScale) = 0;
    // The producer's slide rectangle centred in the window and clipped to it; false when empty.
    virtual bool GetSlideRect(TRect& rect) = 0;

    TChangedEvent OnChanged;
};

// Makes the cache (with its producer) over a source for a window of slides.
using TSlideCacheFactory = std::function<TCustomSlideCache*(TVrxSource* source, int32_t window)>;
