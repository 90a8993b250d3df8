// Helpers for the 3D device suites: an engine on the recording fake or on OpenGL with a memory
// frame sink, a GUI event list that the test pumps by hand, and a draw device on a window of the
// null backend.
#pragma once

#include "base/zvEventList.h"
#include "platform/winD3D9Control.h"
#include "render/DXDev3D.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace render3dtest {

using namespace win::d3d;

// Posted events wait until Pump fires them on the calling (GUI) thread.
class TManualEventList : public TPostEventList {
public:
    TManualEventList() : TPostEventList(kDefaultBucketCount, 0) {}
    void Post(int32_t eventId, TRefObject* data) override {
        std::lock_guard guard(FLock);
        FQueue.emplace_back(eventId, data);
    }
    bool Send(int32_t eventId, TRefObject* data) override {
        Post(eventId, data);
        return true;
    }
    // Fires and frees every queued event; answers how many.
    int32_t Pump() {
        std::vector<std::pair<int32_t, TRefObject*>> queue;
        {
            std::lock_guard guard(FLock);
            queue.swap(FQueue);
        }
        for (auto [id, data] : queue) {
            Fire(this, id, data);
            Free(data);
        }
        return int32_t(queue.size());
    }
    void Dispose() override {
        Pump();
        TPostEventList::Dispose();
    }

private:
    std::mutex FLock;
    std::vector<std::pair<int32_t, TRefObject*>> FQueue;
};

inline TManualEventList* CurrentEvents = nullptr;

class TMemorySink : public IPresentSink {
public:
    HWND Window = nullptr;
    std::vector<uint32_t> Pixels;
    int32_t Width = 0, Height = 0, Frames = 0;
    void PresentFrame(HWND window, const RECT&, const uint32_t* pixels, int32_t width, int32_t height) override {
        Window = window;
        Pixels.assign(pixels, pixels + size_t(width) * size_t(height));
        Width = width;
        Height = height;
        ++Frames;
    }
};

class EngineFixture : public testing::Test {
protected:
    std::shared_ptr<TD3DControl> Control = std::make_shared<TD3DControl>();
    TMemorySink Sink;
    MessageRecorder Windows{u"T3DTestWindow"};
    TManualEventList* Events = nullptr;
    T3DEngine9* Engine = nullptr;
    TDrawDevice* Device = nullptr;

    void SetUp() override {
        Events = New<TManualEventList>();
        CurrentEvents = Events;
        Set3DGuiHooks({[]() -> TPostEventList* { return CurrentEvents; }, nullptr});
        SetExclusiveAllowed(true);
    }
    void TearDown() override {
        Free(Device);
        Free(Engine);
        Events->Pump();
        Set3DGuiHooks({});
        CurrentEvents = nullptr;
        Free(Events);
        SetExclusiveAllowed(true);
    }

    // Skips the test when OpenGL cannot start here.
    void Open(TD3DBackend backend, TRect bounds = {0, 0, 64, 48}) {
        if (backend == TD3DBackend::OpenGL && !OpenGLUnavailableReason().empty())
            GTEST_SKIP() << "OpenGL cannot be brought up here: " << OpenGLUnavailableReason();
        Engine = New<T3DEngine9>(CreateDirect3D9(backend, Control, &Sink));
        Device = New<TDrawDevice>(Windows.Create(win::WS_OVERLAPPEDWINDOW, nullptr, {0, 0, 200, 200}));
        Device->SetBounds(bounds, {0, 0}, false);
    }

    T3DRendererParams Params(int32_t adapter = 0) {
        T3DRendererParams params;
        EXPECT_TRUE(Engine->GetDisplayMode(params.Mode, adapter));
        params.Adapter = adapter;
        return params;
    }

    T3DRenderer9* MakeRenderer() { return static_cast<T3DRenderer9*>(Engine->CreateRenderer(Device, Params())); }
};

} // namespace render3dtest

#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "render/Dev3DApp2.h"

namespace render3dtest {

// A picture texture of one colour.
class TSolidTexture : public TCustomTexture {
public:
    uint32_t Color = 0xFFFFFFFF;
    int32_t Fills = 0;
    void FillLevel0(TSysBitmap* view, int32_t) override {
        ++Fills;
        view->FillRect({0, 0, view->Width, view->Height}, Color);
    }
};

// A screen on a draw device whose engine is the process engine over the chosen backend.
class ScreenFixture : public testing::Test {
protected:
    std::shared_ptr<TD3DControl> Control = std::make_shared<TD3DControl>();
    TMemorySink Sink;
    MessageRecorder Windows{u"T3DScreenWindow"};
    TManualEventList* Events = nullptr;
    TDrawDevice* Device = nullptr;
    T3DScreen* Screen = nullptr;

    void SetUp() override {
        Events = New<TManualEventList>();
        CurrentEvents = Events;
        Set3DGuiHooks({[]() -> TPostEventList* { return CurrentEvents; }, nullptr});
    }
    void TearDown() override {
        Free(Screen);
        Free(Device);
        Events->Pump();
        ResetEngine();
        SelectDirect3DBackend(TD3DBackend::OpenGL);
        Set3DGuiHooks({});
        CurrentEvents = nullptr;
        Free(Events);
    }
    // The next GetEngine makes a new engine on the selected backend.
    static void ResetEngine() {
        DoneDev3DCore();
        InitDev3DCore();
    }

    // Skips the test when OpenGL cannot start here.
    void Open(TD3DBackend backend, TRect bounds = {0, 0, 64, 48}) {
        if (backend == TD3DBackend::OpenGL && !OpenGLUnavailableReason().empty())
            GTEST_SKIP() << "OpenGL cannot be brought up here: " << OpenGLUnavailableReason();
        SelectDirect3DBackend(backend, Control, &Sink);
        ResetEngine();
        Device = New<TDrawDevice>(Windows.Create(win::WS_OVERLAPPEDWINDOW, nullptr, {0, 0, 200, 200}));
        Device->SetBounds(bounds, {0, 0}, false);
        Screen = New<T3DScreen>();
        Screen->SetDevice(Device);
    }

    // The back buffer's pixels after the frame.
    std::vector<uint32_t> ReadBack() {
        T3DSurface* back = nullptr;
        EXPECT_TRUE(Screen->Renderer && Screen->Renderer->GetBackBuffer(back));
        if (!back)
            return {};
        int32_t w = 0, h = 0;
        back->GetSize(w, h);
        TSysBitmap* bitmap = CreateSysBitmap(w, h, PixelFormatA8R8G8B8);
        EXPECT_TRUE(back->ReadToBitmap(bitmap));
        std::vector<uint32_t> pixels(size_t(w) * size_t(h));
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(&pixels[size_t(y) * size_t(w)], bitmap->Line(y), size_t(w) * 4);
        Free(bitmap);
        return pixels;
    }
};

} // namespace render3dtest
