// A draw manager that records the calls the player makes on it.
#pragma once

#include "player/FrameDrawer.h"

#include <string>
#include <vector>

// Answers the player's drawing calls with fixed results and keeps a text log instead of a picture:
// items, unsharp, outside fill, filtered transitions and the after-draw filter are appended to
// Calls in call order, so a test can compare the sequence of a frame. The other drawing calls
// leave no trace. Item names in the log come from the NameOf hook, while renderer readiness and
// the screen rectangle are plain fields for the test to set.
class FakeFrameDrawer : public TFrameDrawer {
public:
    bool IsReady() override { return true; }
    bool IsEffectPass() override { return false; }
    bool DrawItem(TDrawItem* item) override {
        Calls.push_back("item " + Name(item));
        return true;
    }
    bool Present() override { return true; }
    TRect GetOutputRect() override { return ScreenRect; }
    void Close() override {}
    void SetFixedSize(const TSize&) override {}
    void DrawFlushQuad() override {}
    void Clear(uint32_t, int32_t) override {}
    void FillRect(uint32_t, const TRect&) override {}
    // Silent, unlike the overload that takes a TVrxFilter: a transition drawn through this one
    // does not appear in Calls.
    void DrawTransition(TDrawItem*, TDrawItem*, TFilterParams*) override {}
    void DrawLine3D(const TFloatPoint&, const TFloatPoint&, uint32_t) override {}
    bool ReadPixels(TBitmap*) override { return false; }
    void PrepareImage(TImage*, const TImageDrawParams&) override {}
    void ReleaseImage(TImage*) override {}
    void DrawImage3D(TImage*, const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&, const TFloatRect&,
                     const TImageDrawParams&) override {}
    void DrawFilledQuad3D(const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&,
                          const TQuadFill&) override {}
    void DrawBorder3D(const TVector3&, const TFloatPoint&, const TFloatPoint&, const TFloatPoint&, uint32_t, float,
                      bool) override {}

    // Counts repeated calls for the same device too. RendererReady stays as it was, so a test that
    // needs a ready renderer sets it itself.
    void InitDeviceObjects(TDrawDevice* device) override {
        BoundDevice = device;
        ++Inits;
    }
    bool IsRendererReady() override { return RendererReady; }
    TRect GetScreenRect() override { return ScreenRect; }
    void SetOnDeviceLost(TNotifyEvent handler) override { OnDeviceLost = std::move(handler); }
    void BeginUnsharp() override { Calls.push_back("begin unsharp"); }
    // The cast drops the fraction: an amount of 2.7 is logged as "end unsharp 2".
    void EndUnsharp(float amount) override { Calls.push_back("end unsharp " + std::to_string(int(amount))); }
    void FillOutsideClip(uint32_t color) override { Calls.push_back("fill outside " + std::to_string(color)); }
    void DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, TVrxFilter*) override {
        Calls.push_back("transition " + Name(outgoing) + " " + Name(incoming));
    }
    void AfterDrawFilter(TRefObject*) override { Calls.push_back("after draw filter"); }

    // Test items name themselves through this hook.
    static inline std::string (*NameOf)(TDrawItem*) = nullptr;
    // NameOf is static, so a hook set by one test stays set for later fakes.
    static std::string Name(TDrawItem* item) { return NameOf ? NameOf(item) : "?"; }

    std::vector<std::string> Calls;
    TDrawDevice* BoundDevice = nullptr;
    int Inits = 0;
    bool RendererReady = false;
    TRect ScreenRect;
    TNotifyEvent OnDeviceLost;
};
