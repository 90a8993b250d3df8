/*
 * Builds and draws one frame from the slides whose time has come and the overlay. Prepare runs
 * first: it moves the old list aside, and SetItem and SetFilter compare the new one with it, which
 * is what IsChanged answers from. Draw and AfterDraw then walk the same list. The items are plain
 * pointers, so their owners must keep them alive until the next Prepare or Clear.
 */
#include "player/RootItem.h"

#include "base/zvLog.h"
#include "render/zvDrawFilter.h"
#include "show/zvVrxSlideUtils3.h"
#include "show/zvVrxTypes2.h"

#include <algorithm>

namespace {

double Now(const TDrawContainer* c) {
    return c->Timing ? c->Timing->GetTime() : 0;
}

} // namespace

bool TRootItem::Prepare(std::span<TDrawContainer* const> containers, TDrawItem* overlay) {
    Clear();
    if (containers.empty()) {
        SetFilter(nullptr);
        return false;
    }
    // The search runs from the back, so the latest slide already started wins: with starts 0, 10
    // and 20 and clocks at 15 it stops at index 1.
    int32_t i = int32_t(containers.size()) - 1;
    while (i >= 0 && Now(containers[i]) < containers[i]->SlideTiming.Start)
        --i;
    if (i < 0)
        return false;
    TDrawContainer* current = containers[i];
    int32_t first = i;
    if (i > 0 && current->Transition) {
        TDrawContainer* leaving = containers[i - 1];
        double t = Now(leaving);
        if (t >= leaving->SlideTiming.Start && t <= leaving->SlideTiming.VisibleUntil)
            first = i - 1;
    }
    for (int32_t k = first; k < i; ++k)
        containers[k]->SetTime(Now(containers[k]));
    // Held at the end of its visible time, so a slide that has run out keeps its last state.
    current->SetTime(std::min(Now(current), current->SlideTiming.VisibleUntil));

    // A transition needs both of its slides; with one of them missing what exists is drawn.
    TDrawItem* leaving = first == i - 1 ? containers[first]->Slide.get() : nullptr;
    // DrawFrame relies on this order: leaving slide, arriving slide, overlay last.
    if (leaving && current->Slide && current->Transition->Effect) {
        SetItem(0, leaving);
        SetItem(1, current->Slide.get());
        SetItem(2, overlay);
        SetFilter(current->Transition);
        FTransitionFlag = true;
    } else {
        SetItem(0, leaving ? leaving : current->Slide.get());
        SetItem(1, overlay);
        SetFilter(nullptr);
        FTransitionFlag = false;
    }
    return true;
}

void TRootItem::Clear() {
    FPrevious = std::move(FItems);
    FItems.clear();
    FTransition = nullptr;
    FTransitionFlag = false;
    FChanged = false;
    FLayoutChanged = false;
}

void TRootItem::SetItem(int32_t index, TDrawItem* item) {
    if (index >= Count())
        FItems.resize(index + 1, nullptr);
    FItems[index] = item;
    // A position the previous frame did not have counts as nil, so adding a nil overlay there is
    // no change.
    TDrawItem* previous = index < int32_t(FPrevious.size()) ? FPrevious[index] : nullptr;
    if (item != previous)
        FChanged = true;
}

TDrawItem* TRootItem::GetItem(int32_t index) const {
    return index >= 0 && index < Count() ? FItems[index] : nullptr;
}

void TRootItem::SetFilter(TFilterParams* filter) {
    auto* transition = dynamic_cast<TVrxFilter*>(filter);
    // During a transition the items stay the same from frame to frame; only the moved time shows
    // that the picture differs. Clear leaves FTransitionTime alone for this comparison.
    if (transition && transition->LocalTime != FTransitionTime)
        FChanged = true;
    FTransitionTime = transition ? transition->LocalTime : 0;
    FTransition = transition;
}

void TRootItem::FillOutside(TDeviceDrawer* drawer) {
    if (FFillOutside)
        drawer->FillOutsideClip(BackgroundColor.B, BackgroundColor.G, BackgroundColor.R);
}

bool TRootItem::IsChanged() {
    return FChanged || FLayoutChanged ||
           std::any_of(FItems.begin(), FItems.end(), [](TDrawItem* item) { return item && item->IsChanged(); });
}

void TRootItem::AfterDraw(TDeviceDrawer* drawer) {
    for (TDrawItem* item : FItems)
        if (item)
            item->AfterDraw(drawer);
    if (FTransition && FTransition->DrawFilter)
        FTransition->DrawFilter->AfterDraw(drawer);
}

void TRootItem::Draw(TDeviceDrawer* drawer) {
    try {
        DrawFrame(drawer);
    } catch (...) {
        LogCurrentException("TRootItem.Draw");
    }
}

void TRootItem::DrawFrame(TDeviceDrawer* drawer) {
    if (FItems.empty())
        return;
    bool unsharp = UnsharpAmount > 0;
    if (unsharp)
        drawer->BeginUnsharp();
    // The last entry is the overlay. It is drawn after EndUnsharp, so sharpening touches the
    // slides only.
    size_t last = FItems.size() - 1;
    size_t k = 0;
    if (FTransition && FItems.size() >= 2) {
        drawer->DrawTransition(FItems[0], FItems[1], FTransition);
        k = 2;
    }
    for (; k < last; ++k)
        if (FItems[k])
            drawer->DrawItem(FItems[k]);
    if (unsharp)
        drawer->EndUnsharp(UnsharpAmount);
    if (FItems[last])
        drawer->DrawItem(FItems[last]);
    else
        FillOutside(drawer);
}
