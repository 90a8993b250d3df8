// Pools of scratch render targets of one power-of-two size: a target is lent, drawn into and
// given back instead of freed, so its device render target is made once and reused.
#pragma once

#include "render/Dev3DApp2.h"

class TRenderTargetManager;

class TRenderTargetTexture : public TCustomTexture {
public:
    TRenderTargetManager* Pool = nullptr; // set while the target is lent

    // Kind 2 (with alpha, premultiplied) or 1.
    void Create(T3DScreen* screen, bool alpha, TSize size);
    // Targets are drawn into, never filled from memory.
    void FillLevel0(TSysBitmap*, int32_t) override {}
    void Upload() override {}
};

class TRenderTargetManager : public TRefObject {
public:
    void Create(bool alpha);
    void Dispose() override;

    // Each side rounded up to a power of two; a new size frees the free targets.
    void SetSize(int32_t width, int32_t height);
    // The target returned last, or a new one; its device texture is made at once.
    [[nodiscard]] TRenderTargetTexture* Acquire(T3DScreen* screen);
    // Takes the target back (nothing for nullptr); it must have the pool's size and alpha flag.
    void Release(TRenderTargetTexture* target);
    void Clear();

    TSize Size() const { return FSize; }
    bool Alpha = false;

private:
    TList* FFree = nullptr;
    TSize FSize;
};

// Gives a lent target back to its pool, or frees a target without pool; clears the reference.
void ReleaseRenderTarget(TRenderTargetTexture*& target);
