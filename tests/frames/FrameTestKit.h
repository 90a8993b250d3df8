// A frame kind for tests: counts clip changes and invalidations, measures fonts by recording the
// size asked for, and answers a device when one is set on the root.
#pragma once

#include "frames/zvDrawFrames.h"

#include <vector>

class TTestFrame : public TDrawFrame {
public:
    void ClipChanged() override { ++ClipChanges; }
    TDrawFrame* CreateFrame() override { return New<TTestFrame>(); }
    TFrameDevice* GetDevice() override { return Device ? Device : TDrawFrame::GetDevice(); }
    TRef<TTextElement> CreateTextElement(const WideString&, int32_t, int32_t, const TFontParams&, int32_t) override {
        return {};
    }
    void GetFontMetrics(const TFontParams& font, TTextMetrics& metrics) override {
        MeasuredSizes.push_back(font.Size);
        metrics = {};
    }
    void HandlerInvalidated() override { ++Invalidations; }
    void Hide() { SetVisibleFlag(false); }

    int ClipChanges = 0;
    int Invalidations = 0;
    TFrameDevice* Device = nullptr; // not owned
    std::vector<float> MeasuredSizes;
};
