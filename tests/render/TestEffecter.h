// A stand-in for the transition executor of the 3D drawer: the slide goes into one target of the
// drawer's full-size pool, and the tiles draw the filters' triangles from it with the triangles'
// opacity or brightness.
#pragma once

#include "render/Dev3DRTPool.h"
#include "render/DrawManager3D2.h"
#include "render/zvTriController.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace testeffecter {

class TestEffecter;

// Draws its part of the slide by adding triangles to the screen's shared buffer, so a draw call
// needs BeginDraw before it and EndDraw after it, and the effecter must hold a target by then.
// Coloured and 3D variants are empty, so a filter that relies on them leaves no pixels here.
class TestTile : public TEffTile {
public:
    TestTile(TEffController* owner, const TRect& cell, TestEffecter* effecter)
        : TEffTile(owner, cell, 0, 0), FEffecter(effecter) {}
    void BeginDraw(int32_t, uint8_t) override;
    void DrawTriangles(const TEffTriangle& points) override;
    void DrawColoured(const TEffTriangle&, const TEffColours&) override {}
    void DrawMapped(const TEffTriangle& texture, const TEffTriangle& screen) override;
    void DrawColoured3D(const TEffTriangle3D&, const TEffColours&) override {}
    void DrawMapped3D(const TEffTriangle&, const TEffTriangle3D&) override {}
    void EndDraw() override;

private:
    TestEffecter* FEffecter;
};

class TestController : public TEffController {
public:
    TestEffecter* Effecter = nullptr;
    TRect Clip;
    // The tile copies Effecter as it is made, so the field must be set before the grid asks for
    // tiles; TestEffecter's constructor sees to that.
    TEffTile* CreateTile(const TRect& cell, int32_t, int32_t) override { return New<TestTile>(this, cell, Effecter); }
    TRect GetRect() override { return Clip; }
};

class TestEffecter : public TDrawerEffecter {
public:
    T3DScreen* Screen;
    TRenderTargetManager* Pool;
    TestController* Controller = New<TestController>();
    TRenderTargetTexture* Target = nullptr;
    TRect Rect;
    std::vector<std::string>* Log = nullptr;
    // Acquire adds one even when a target is already held, and Release takes one off only if it
    // finds a target. Two Acquires and one Release therefore leave 1, which lets a test see
    // unpaired calls.
    int32_t Acquired = 0;
    bool Rendering = false; // inside RenderThrough's callback

    TestEffecter(T3DScreen* screen, TRenderTargetManager* pool) : Screen(screen), Pool(pool) {
        Controller->Effecter = this;
    }
    // The target goes back to the pool first, so the pool, which is not owned here, must still be
    // alive at this point.
    void Dispose() override {
        Release();
        Free(Controller);
        TDrawerEffecter::Dispose();
    }
    TRect GetRect() override { return Rect; }
    // Two edges and a count of 1 per axis make one cell over the whole rectangle: (0, 0, 64, 48)
    // gives columns {0, 64} and rows {0, 48}.
    void SetRect(const TRect& rect) override {
        Rect = rect;
        const float columns[] = {float(rect.Left), float(rect.Right)}, rows[] = {float(rect.Top), float(rect.Bottom)};
        Controller->SetGrid(columns, 1, rows, 1);
    }
    void SetClip(const TRect& rect) override { Controller->Clip = rect; }
    void Acquire(bool) override {
        ++Acquired;
        if (!Target)
            Target = Pool->Acquire(Screen);
    }
    void Release() override {
        if (Target)
            --Acquired;
        ReleaseRenderTarget(Target);
    }
    // With a single target there is nothing to exchange, and GetTarget answers the same one for
    // whatever index it gets.
    void SwapTargets() override {}
    TRenderTargetTexture* GetTarget(int32_t) override { return Target; }
    // Runs the callback without redirecting output, so the slide lands on the render target that
    // is current at the call.
    void RenderSlide(const TEffecterRenderCallback& callback, TDeviceDrawer* drawer) override {
        callback(drawer, Rect);
    }
    // Draws the slide into Target, which must have been acquired before, and hands back the
    // controller whose tiles then sample it.
    TEffController* RenderThrough(bool, const TEffecterRenderCallback& callback, TDeviceDrawer* drawer) override {
        if (Log)
            Log->push_back("through");
        Screen->SetRenderTarget(Target);
        // Transparent black, so that parts the slide leaves uncovered do not show an earlier
        // frame.
        Screen->Clear(0x00000000, false);
        Rendering = true;
        callback(drawer, Rect);
        Rendering = false;
        // Output must leave Target before the tiles draw, because Direct3D does not define reading
        // a texture that is also the current render target.
        Screen->SetRenderTarget(nullptr);
        return Controller;
    }
};

inline void TestTile::BeginDraw(int32_t, uint8_t) {
    TCustomTexture* slide[] = {FEffecter->Target};
    FEffecter->Screen->Buffer->BeginBatch(slide, 1);
}

// Texture points in slide pixels, positions in output pixels, one colour per vertex.
inline void AddSlideTriangle(T3DScreen* screen, const TEffTriangle& texture, const TEffTriangle& screenPoints,
                             const std::array<uint32_t, 3>& colours) {
    std::array<TVector3, 3> p;
    std::array<TFloatPoint, 3> tex;
    for (size_t i = 0; i < 3; ++i) {
        p[i] = {screenPoints[i].X, screenPoints[i].Y, 0};
        tex[i] = {texture[i].X, texture[i].Y};
    }
    // One texture coordinate per vertex matches the one-texture batch that BeginDraw opens.
    screen->Buffer->AddTriangle3D(p, 1, colours, {std::span(&tex[0], 1), std::span(&tex[1], 1), std::span(&tex[2], 1)});
}

// Passes the same points as texture and position, so the slide is not displaced, and puts V into
// the alpha of white: 128 gives 0x80FFFFFF. V has to stay within 0..255, since the shift would
// turn 256 into alpha 0.
inline void TestTile::DrawTriangles(const TEffTriangle& points) {
    std::array<uint32_t, 3> c;
    for (size_t i = 0; i < 3; ++i)
        c[i] = uint32_t(points[i].V) << 24 | 0xFFFFFF;
    AddSlideTriangle(FEffecter->Screen, points, points, c);
}

// Here V dims the slide instead of fading it. The multiplication copies it into red, green and
// blue, so 160 gives an opaque 0xFFA0A0A0; a value above 255 would carry into the next channel. V
// comes from the texture points, and that of the screen points is ignored.
inline void TestTile::DrawMapped(const TEffTriangle& texture, const TEffTriangle& screen) {
    std::array<uint32_t, 3> c;
    for (size_t i = 0; i < 3; ++i)
        c[i] = 0xFF000000 | uint32_t(texture[i].V) * 0x010101;
    AddSlideTriangle(FEffecter->Screen, texture, screen, c);
}

// Closes what BeginDraw opened; triangles have to be added between the two.
inline void TestTile::EndDraw() {
    FEffecter->Screen->Buffer->Flush();
}

// Not an owner: it points to the effecter made last and is valid only as long as a reference from
// MakeTestEffecter keeps that object alive.
inline TestEffecter* gLastEffecter = nullptr;

inline TRef<TDrawerEffecter> MakeTestEffecter(T3DScreen* screen, TRenderTargetManager* pool) {
    auto effecter = MakeRef<TestEffecter>(screen, pool);
    gLastEffecter = effecter.get();
    return effecter;
}

} // namespace testeffecter
