#include "player/zvVrxSlideLoader2.h"

#include "base/zpAssertions.h"

#include <algorithm>

TSlideData::TSlideData(std::span<TDrawContainer* const> slides) {
    ZV_ASSERT(slides.size() <= kMaxSlides);
    FCount = int32_t(slides.size());
    std::copy(slides.begin(), slides.end(), FSlides.begin());
}
