// The slide loader thread and the message it sends to the engine.
#pragma once

#include "base/SysObj2.h"

#include <array>
#include <cstdint>
#include <span>

class TDrawContainer;

// The current slides, handed to the engine by a send (the loader waits until it was taken).
// The containers are references the slide cache keeps alive until the send has returned.
class TSlideData : public TRefObject {
public:
    static constexpr int kMaxSlides = 3;
    // More than three containers fail an assertion.
    explicit TSlideData(std::span<TDrawContainer* const> slides);

    std::span<TDrawContainer* const> Slides() const { return {FSlides.data(), size_t(FCount)}; }
    int32_t Count() const { return FCount; }

private:
    std::array<TDrawContainer*, kMaxSlides> FSlides{};
    int32_t FCount = 0;
};
