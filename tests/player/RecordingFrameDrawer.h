// A draw manager over a 3D screen without a device: it records the frames and the calls the
// player makes, and the test decides when its renderer is usable.
#pragma once

#include "render/Dev3DApp2.h"
#include "render/Dev3DCore.h"
#include "render/zvDrawManager2.h"
#include "show/zvVrxSlide.h"
#include "tests/render/IdleRenderer.h"

#include <cstdio>
#include <string>
#include <vector>

class RecordingFrameDrawer : public TDeviceDrawer {
public:
    RecordingFrameDrawer() : Screen(MakeRef<T3DScreen>()) {
        OnDraw = [](TDeviceDrawer*, TDrawItem*, int32_t) {};
    }
    ~RecordingFrameDrawer() override = default; // a test fake may live on the stack

    // A usable renderer, or none: dropping it tells the screen's owner that the device was lost.
    void SetRendererReady(bool ready) {
        if (ready && !Screen->Renderer)
            Screen->Renderer = New<IdleRenderer>();
        else if (!ready && Screen->Renderer)
            Screen->ReleaseRenderer();
    }

    // A top-level draw opens a frame: what the item asks of the drawer, its own items by name.
    bool DrawItem(TDrawItem* item) override {
        if (NestingLevel() == 0)
            Frames.emplace_back();
        else if (NestingLevel() == 1)
            Record("item " + Name(item));
        return TDeviceDrawer::DrawItem(item);
    }
    void DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, TFilterParams*) override {
        Record("transition " + Name(outgoing) + " " + Name(incoming));
    }
    void BeginUnsharp() override { Record("begin unsharp"); }
    void EndUnsharp(float amount) override { Record("end unsharp " + std::to_string(int(amount))); }
    void FillRect(uint32_t colour, const TRect&) override { Record("fill " + Hex(colour)); }
    void Clear(uint32_t colour, int32_t) override { Record("clear " + Hex(colour)); }
    void InitDeviceObjects(TDrawDevice* device) override {
        BoundDevice = device;
        ++Inits;
    }
    void ReleaseImage(TImage*) override {}
    void PrepareImage(TImage*, const TImageDrawParams&) override {}

    bool IsReady() override { return true; }
    bool Present() override { return true; }
    TRect GetOutputRect() override { return Screen->OutputRect; }
    void Close() override {}
    void SetFixedSize(const TSize&) override {}
    void DrawFlushQuad() override {}
    void DrawLine3D(const TFloatPoint&, const TFloatPoint&, uint32_t) override {}
    // The frame reads back (as a blank picture) when the test says so.
    bool ReadPixels(TBitmap*) override { return Readable; }
    void DrawImage3D(TImage*, const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&, const TFloatRect&,
                     const TImageDrawParams&) override {}
    void DrawFilledQuad3D(const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&,
                          const TQuadFill&) override {}
    void DrawBorder3D(const TVector3&, const TFloatPoint&, const TFloatPoint&, const TFloatPoint&, uint32_t, float,
                      bool) override {}

    // Slides are named by their index in the show (the empty slide before the show starts before
    // 0); other items through this hook.
    static inline std::string (*NameOf)(TDrawItem*) = nullptr;
    static std::string Name(TDrawItem* item) {
        if (auto* slide = dynamic_cast<TVrxSlide*>(item))
            return slide->GetSlideTime(kSlideStart) < 0 ? "empty slide"
                                                        : "slide " + std::to_string(slide->GetSlideIndex());
        return NameOf ? NameOf(item) : "?";
    }
    static std::string Hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", v);
        return text;
    }

    std::vector<std::vector<std::string>> Frames;
    TRef<T3DScreen> Screen;
    TDrawDevice* BoundDevice = nullptr;
    int Inits = 0;
    bool Readable = false;

private:
    void Record(std::string call) {
        if (Frames.empty())
            Frames.emplace_back();
        Frames.back().push_back(std::move(call));
    }
};
