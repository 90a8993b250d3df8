// The single drawable the engine hands to the draw manager each frame: the leaving slide, the
// arriving slide while a transition runs, and the overlay on top. It picks what is visible at
// the current time and records whether anything changed since the previous frame.
#pragma once

#include "imaging/zvColors.h"
#include "show/zvDrawItem.h"

#include <cstdint>
#include <span>
#include <vector>

class TDrawContainer;
class TFilterParams;
class TVrxFilter;

class TRootItem : public TDrawItem {
public:
    explicit TRootItem(bool fillOutside) : FFillOutside(fillOutside) {}

    // Builds this frame's list; false when nothing can be shown.
    bool Prepare(std::span<TDrawContainer* const> containers, TDrawItem* overlay);
    // The current list becomes the previous one; the transition and both change flags go.
    void Clear();
    // Sets the changed flag when the item differs from the previous frame's at that position.
    void SetItem(int32_t index, TDrawItem* item);
    // Nil outside the list.
    TDrawItem* GetItem(int32_t index) const;
    int32_t Count() const { return int32_t(FItems.size()); }
    void SetFilter(TFilterParams* filter);
    // Paints the area outside the slides in the background colour, when the show asks for it.
    void FillOutside(TDeviceDrawer* drawer);
    TVrxFilter* Transition() const { return FTransition; }
    bool HasTransition() const { return FTransitionFlag; }

    bool IsChanged() override;
    void AfterDraw(TDeviceDrawer* drawer) override;
    // Drawing errors are logged and end the frame where it got to.
    void Draw(TDeviceDrawer* drawer) override;

    TFColor BackgroundColor;
    float UnsharpAmount = 0;

private:
    void DrawFrame(TDeviceDrawer* drawer);

    std::vector<TDrawItem*> FItems;
    std::vector<TDrawItem*> FPrevious;
    bool FFillOutside;
    TVrxFilter* FTransition = nullptr;
    double FTransitionTime = 0;
    bool FTransitionFlag = false;
};
