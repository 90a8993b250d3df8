/*
 * Lends render targets of one size and kind and keeps returned ones for reuse. A target's Pool is
 * set only while it is lent, which lets ReleaseRenderTarget send it back without being told the
 * pool.
 */
#include "render/Dev3DRTPool.h"

#include "base/zpAssertions.h"
#include "base/zvBitUtils.h"

void TRenderTargetTexture::Create(T3DScreen* screen, bool alpha, TSize size) {
    TCustomTexture::Create(screen);
    SetSize(size.Width, size.Height);
    Kind = alpha ? kTexTargetAlpha : kTexTarget;
    Premultiplied = alpha;
}

void TRenderTargetManager::Create(bool alpha) {
    Alpha = alpha;
    FFree = New<TList>();
}

void TRenderTargetManager::Dispose() {
    Clear();
    FreeAndNil(FFree);
    TRefObject::Dispose();
}

void TRenderTargetManager::SetSize(int32_t width, int32_t height) {
    TSize size{int32_t(NextPowerOfTwo(uint32_t(std::max(width, 1)))),
               int32_t(NextPowerOfTwo(uint32_t(std::max(height, 1))))};
    // Free targets of the old size cannot serve the new one. Lent targets must be back before the
    // size changes, or the assertion in Release rejects them. A request of 1920 x 1080 gives 2048
    // x 2048.
    if (size != FSize)
        Clear();
    FSize = size;
}

TRenderTargetTexture* TRenderTargetManager::Acquire(T3DScreen* screen) {
    TRenderTargetTexture* target = FFree->Count()
                                       ? static_cast<TRenderTargetTexture*>(FFree->Extract(FFree->Count() - 1))
                                       : New<TRenderTargetTexture>(screen, Alpha, FSize);
    target->Pool = this;
    target->GetTexture();
    return target;
}

void TRenderTargetManager::Release(TRenderTargetTexture* target) {
    if (!target)
        return;
    ZV_ASSERT_MSG(target->Width == FSize.Width && target->Height == FSize.Height && target->Premultiplied == Alpha,
                  "Render target given back to a pool of another size or kind");
    target->Pool = nullptr;
    FFree->Add(target);
}

void TRenderTargetManager::Clear() {
    if (FFree)
        FFree->ClearAndFree();
}

void ReleaseRenderTarget(TRenderTargetTexture*& target) {
    TRenderTargetTexture* old = target;
    // The caller's pointer is cleared first, so it no longer refers to a target that the pool may
    // lend again.
    target = nullptr;
    if (old && old->Pool)
        old->Pool->Release(old);
    else
        Free(old);
}
