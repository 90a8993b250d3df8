/*
 * Checks the pool that lends render targets of a single size and takes them back for reuse. Each
 * test begins a scene, sets the pool's size, acquires targets and returns them through
 * ReleaseRenderTarget, which also nulls the caller's pointer. At the end the scene is closed and
 * the pool freed.
 */
#include "render/Dev3DRTPool.h"
#include "base/zpExceptions.h"
#include "tests/render/Render3DTestKit.h"

#include <gtest/gtest.h>

using namespace render3dtest;

namespace {

class Dev3DRTPoolTest : public ScreenFixture {};

TEST_F(Dev3DRTPoolTest, SizesRoundUpAndOnlyANewSizeDropsTheFreeTargets) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    auto* pool = New<TRenderTargetManager>(true);
    pool->SetSize(800, 600);
    // Each side goes up to a power of two by itself, so 800 x 600 becomes 1024 x 1024 and 1100 x
    // 600 below becomes 2048 x 1024.
    EXPECT_EQ(pool->Size(), (TSize{1024, 1024}));
    TRenderTargetTexture* target = pool->Acquire(Screen);
    EXPECT_NE(target->Texture, nullptr);
    EXPECT_EQ(target->Kind, kTexTargetAlpha);
    EXPECT_TRUE(target->Premultiplied);
    ReleaseRenderTarget(target);
    // Rounds to 1024 x 1024 again, so the size of the pool does not change.
    pool->SetSize(1000, 1000);
    TRenderTargetTexture* same = pool->Acquire(Screen);
    EXPECT_EQ(same->Width, 1024);
    ReleaseRenderTarget(same);
    pool->SetSize(1100, 600);
    EXPECT_EQ(pool->Size(), (TSize{2048, 1024}));
    TRenderTargetTexture* fresh = pool->Acquire(Screen);
    EXPECT_EQ(fresh->Width, 2048);
    ReleaseRenderTarget(fresh);
    Screen->EndScene(false);
    Free(pool);
}

TEST_F(Dev3DRTPoolTest, TargetsComeBackLastReturnedFirst) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    auto* pool = New<TRenderTargetManager>(false);
    pool->SetSize(64, 64);
    TRenderTargetTexture* a = pool->Acquire(Screen);
    TRenderTargetTexture* b = pool->Acquire(Screen);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Kind, kTexTarget);
    // Copies for the comparisons below, since releasing nulls a and b.
    TRenderTargetTexture* first = a;
    TRenderTargetTexture* second = b;
    ReleaseRenderTarget(a);
    ReleaseRenderTarget(b);
    EXPECT_EQ(a, nullptr);
    TRenderTargetTexture* again = pool->Acquire(Screen);
    EXPECT_EQ(again, second);
    TRenderTargetTexture* then = pool->Acquire(Screen);
    EXPECT_EQ(then, first);
    ReleaseRenderTarget(again);
    ReleaseRenderTarget(then);
    Screen->EndScene(false);
    Free(pool);
}

TEST_F(Dev3DRTPoolTest, ATargetOfAnotherSizeIsRefused) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    auto* pool = New<TRenderTargetManager>(false);
    pool->SetSize(64, 64);
    // Made outside the pool at 128 x 128. The pool refuses it, so it still belongs to the test,
    // which frees it.
    auto* stranger = New<TRenderTargetTexture>(Screen, false, TSize{128, 128});
    EXPECT_THROW(pool->Release(stranger), EAbort);
    Free(stranger);
    Screen->EndScene(false);
    Free(pool);
}

TEST_F(Dev3DRTPoolTest, ALostDeviceKeepsThePooledTargetsWhichMakeTheirTextureAgain) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    auto* pool = New<TRenderTargetManager>(false);
    pool->SetSize(64, 64);
    TRenderTargetTexture* target = pool->Acquire(Screen);
    TRenderTargetTexture* kept = target;
    ReleaseRenderTarget(target);
    // Makes the Present inside EndScene(true) report a lost device.
    Control->InjectFault("Present", D3DERR_DEVICELOST);
    Screen->EndScene(true);
    // The target object stays in the pool and gives up only its texture; the next Acquire has to
    // create that anew.
    EXPECT_EQ(kept->Texture, nullptr);
    ASSERT_TRUE(Screen->BeginScene());
    TRenderTargetTexture* again = pool->Acquire(Screen);
    EXPECT_EQ(again, kept);
    EXPECT_NE(again->Texture, nullptr);
    ReleaseRenderTarget(again);
    Screen->EndScene(false);
    Free(pool);
}

} // namespace
