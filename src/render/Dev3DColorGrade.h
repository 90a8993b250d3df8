// Colour-grade lookup textures: a pixel shader looks every colour of a picture or video frame
// up in one of these. The 3D table (kind 1) is a 32 x 32 x 32 volume texture, any other kind a
// 256 x 16 curves texture. A show object's colour filters run over the table instead of the
// pixels, so one small texture carries any chain of them.
#pragma once

#include "render/Dev3DApp2.h"

#include <functional>

// A colour-filter chain as the lookups run it: it changes the first rows x width entries of a
// 32-bit table (per-channel filters then repeat row 0 over the other rows). The show's object
// filters are handed in through this.
using TColorTableFilter = std::function<void(TSysBitmap* table, int32_t width, int32_t rows)>;

constexpr int32_t kGradeTable3D = 1;

class TCustomColorGradeTexture : public TCustomColoringTexture {
public:
    bool OwnsSource = false;
    TSysBitmap* Source = nullptr; // a 3D table used instead of the identity
    int32_t Kind = kGradeTable3D;
    TColorTableFilter Filter;

    void Create(T3DScreen* screen, int32_t kind);
    void Dispose() override;
    TBaseTexture* GetTexture() override;

    void SetLutBitmap(TSysBitmap* table, bool owns);
    // Rebuilds the device table at once when the screen is ready.
    void SetFilter(TColorTableFilter filter);
    void UpdateLut();

private:
    TSysBitmap* LockBitmap();
    void UnlockBitmap(TSysBitmap* view);
};

// The process-wide YUV-to-RGB table of video frames, made on first use; not owned by callers.
TSysBitmap* GetYuvToRgbLut();

void InitDev3DColorGrade();
void DoneDev3DColorGrade();
