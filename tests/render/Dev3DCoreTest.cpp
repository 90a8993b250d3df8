/*
 * Drives a draw device together with the renderers and resources it lists, then a name lookup, a
 * choice among monitor rectangles and the cached engine. A renderer joins the device's list when
 * it is constructed and hears of changed bounds through BoundsChanged. Either side may be freed
 * first, so the tests on lifetime hold raw pointers and free them in a chosen order, while the
 * others use TRef. The engine test swaps a global factory and has to put it back for whatever runs
 * later in the process.
 */
#include "render/Dev3DCore.h"
#include "tests/render/IdleRenderer.h"

#include <gtest/gtest.h>

namespace {

// A renderer that only counts bounds notifications.
class TCountingRenderer : public IdleRenderer {
public:
    // Points at a counter owned by the test, which must outlive the renderer.
    int* Notified;
    TCountingRenderer(TDrawDevice* device, int* notified) : IdleRenderer(device), Notified(notified) {}
    void BoundsChanged() override { ++*Notified; }
};

struct TBoundsCase {
    const char* Name;
    TRect Old, New;
    TPoint OldOrigin, NewOrigin;
    bool OldFull, NewFull;
    int Expected; // notifications per renderer
};

class DrawDeviceBounds : public testing::TestWithParam<TBoundsCase> {};

TEST_P(DrawDeviceBounds, NotifiesEveryRendererOnlyOnChange) {
    const TBoundsCase& c = GetParam();
    TRef<TDrawDevice> device = MakeRef<TDrawDevice>(nullptr);
    // Set before the renderers exist, so this first change is not counted and the counters show
    // the second SetBounds alone.
    device->SetBounds(c.Old, c.OldOrigin, c.OldFull);
    int first = 0, second = 0;
    TRef<TCountingRenderer> a = MakeRef<TCountingRenderer>(device.get(), &first);
    TRef<TCountingRenderer> b = MakeRef<TCountingRenderer>(device.get(), &second);
    device->SetBounds(c.New, c.NewOrigin, c.NewFull);
    EXPECT_EQ(first, c.Expected);
    EXPECT_EQ(second, c.Expected);
    EXPECT_EQ(device->FullScreen, c.NewFull);
}

// Two empty rectangles count as equal even when their coordinates differ, as 0 x 10 at (0, 0)
// against zero width at (3, 3). Going from empty to 1 x 1 is a change.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawDeviceBounds,
    testing::Values(TBoundsCase{"SameAll", {0, 0, 10, 10}, {0, 0, 10, 10}, {5, 5}, {5, 5}, false, false, 0},
                    TBoundsCase{"OtherEmptyRect", {0, 0, 0, 10}, {3, 3, 3, 1}, {5, 5}, {5, 5}, false, false, 0},
                    TBoundsCase{"NewOrigin", {0, 0, 10, 10}, {0, 0, 10, 10}, {5, 5}, {6, 5}, false, false, 1},
                    TBoundsCase{"NewRect", {0, 0, 10, 10}, {0, 0, 11, 10}, {5, 5}, {5, 5}, false, false, 1},
                    TBoundsCase{"NewFlag", {0, 0, 10, 10}, {0, 0, 10, 10}, {5, 5}, {5, 5}, false, true, 1},
                    TBoundsCase{"EmptyToFilled", {0, 0, 0, 0}, {0, 0, 1, 1}, {5, 5}, {5, 5}, false, false, 1}),
    [](const testing::TestParamInfo<TBoundsCase>& info) { return std::string(info.param.Name); });

TEST(DrawDevice, ScreenRectIsBoundsSizeAtOrigin) {
    TRef<TDrawDevice> device = MakeRef<TDrawDevice>(nullptr);
    // The size is 110 - 10 = 100 by 70 - 20 = 50; placed at the origin (300, 400) it ends at (400,
    // 450).
    device->SetBounds({10, 20, 110, 70}, {300, 400}, false);
    EXPECT_EQ(device->GetScreenRect(), (TRect{300, 400, 400, 450}));
    EXPECT_TRUE(device->IsActive());
}

// A resource that records its disposal.
class TProbeResource : public TRefObject {
public:
    bool* Gone;
    explicit TProbeResource(bool* gone) : Gone(gone) {}
    void Dispose() override {
        *Gone = true;
        TRefObject::Dispose();
    }
};

TEST(DrawDevice, FreedBeforeItsRendererDetachesIt) {
    int notified = 0;
    bool resourceGone = false;
    TDrawDevice* device = New<TDrawDevice>(nullptr);
    device->Resources->Add(New<TProbeResource>(&resourceGone));
    TCountingRenderer* renderer = New<TCountingRenderer>(device, &notified);
    EXPECT_EQ(device->Renderers->IndexOf(renderer), 0);
    // Disposes the resources in the device's list but only clears the renderer's DrawDevice, so
    // the renderer is still alive for the checks below.
    Free(device);
    EXPECT_TRUE(resourceGone);
    EXPECT_EQ(renderer->DrawDevice, nullptr);
    Free(renderer); // must not reach the freed device
}

TEST(DrawDevice, RendererLeavesTheListWhenFreed) {
    int notified = 0;
    TRef<TDrawDevice> device = MakeRef<TDrawDevice>(nullptr);
    TCountingRenderer* renderer = New<TCountingRenderer>(device.get(), &notified);
    // The renderer has to take itself out of the list, or the device would later notify a freed
    // object.
    Free(renderer);
    EXPECT_EQ(device->Renderers->Count(), 0);
}

TEST(Dev3DCore, CapNamesIgnoreCase) {
    struct {
        std::u16string_view Name;
        bool Known;
        T3DCap Cap;
    } cases[] = {
        {u"pixelshaderversion", true, T3DCap::PixelShaderVersion},
        {u"PixelShaderVersion", true, T3DCap::PixelShaderVersion},
        {u"MAXTEXWIDTH", true, T3DCap::MaxTexWidth},
        {u"maxTexHeight", true, T3DCap::MaxTexHeight},
        {u"MaxAnisotropy", true, T3DCap::MaxAnisotropy},
        {u"Raster", true, T3DCap::Raster},
        {u"VENDOR", true, T3DCap::Vendor},
        {u"vendorid", false, T3DCap::Vendor},
        {u"", false, T3DCap::Vendor},
    };
    for (const auto& c : cases) {
        T3DCap cap = T3DCap::Vendor;
        EXPECT_EQ(FindCapName(c.Name, cap), c.Known);
        // The found value is compared for known names alone; what a failed lookup leaves in cap is
        // not laid down here.
        if (c.Known) {
            EXPECT_EQ(cap, c.Cap);
        }
    }
}

TEST(Dev3DCore, BestOverlapPrefersLargestThenLowerIndex) {
    const TRect monitors[] = {{0, 0, 100, 100}, {100, 0, 200, 100}, {200, 0, 300, 100}};
    // 50 x 10 pixels lie on monitor 1 and 60 x 10 on monitor 2; one line below, monitor 2 gets
    // only 40 x 10 and loses.
    EXPECT_EQ(BestOverlapIndex({150, 10, 260, 20}, monitors), 2);
    EXPECT_EQ(BestOverlapIndex({150, 10, 240, 20}, monitors), 1);
    EXPECT_EQ(BestOverlapIndex({50, 0, 150, 10}, monitors), 0); // tie
    // Without any overlap the answer is index 0, so the caller still gets a valid monitor.
    EXPECT_EQ(BestOverlapIndex({500, 500, 600, 600}, monitors), 0);
    EXPECT_EQ(BestOverlapIndex({210, 0, 220, 5}, monitors), 2);
}

int FactoryCalls = 0;
T3DEngine* NilFactory() {
    ++FactoryCalls;
    return nullptr;
}

TEST(Dev3DCore, EngineFactoryNilIsAskedOnce) {
    T3DEngineFactoryFunc saved = T3DEngineFactory;
    // Done and Init forget an engine asked for earlier; otherwise GetEngine might answer without
    // calling NilFactory and the count would stay 0.
    DoneDev3DCore();
    InitDev3DCore();
    T3DEngineFactory = NilFactory;
    FactoryCalls = 0;
    EXPECT_EQ(GetEngine(), nullptr);
    EXPECT_EQ(GetEngine(), nullptr);
    EXPECT_EQ(FactoryCalls, 1);
    // The real factory goes back before the second reset, so neither NilFactory nor its remembered
    // null reaches later tests.
    T3DEngineFactory = saved;
    DoneDev3DCore();
    InitDev3DCore();
}

} // namespace
