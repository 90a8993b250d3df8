/*
 * Creates the device texture on demand and fills its table from the CPU. GetTexture makes it under
 * the renderer lock and calls UpdateLut, which locks the texels, writes the source or identity
 * table, runs the filter over it and unlocks. A lost device releases the texture, so the next
 * GetTexture starts again. Separately, one mutex-guarded YUV table lives between
 * InitDev3DColorGrade and DoneDev3DColorGrade.
 */
#include "render/Dev3DColorGrade.h"

#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvColorLut.h"
#include "imaging/zvPixelFormat.h"

#include <mutex>

namespace {

struct TYuvTable {
    std::mutex Lock;
    TSysBitmap* Table = nullptr;
};

TYuvTable* YuvTable = nullptr;

} // namespace

void TCustomColorGradeTexture::Create(T3DScreen* screen, int32_t kind) {
    TCustomColoringTexture::Create(screen);
    Kind = kind;
}

void TCustomColorGradeTexture::Dispose() {
    if (OwnsSource)
        FreeAndNil(Source);
    TCustomColoringTexture::Dispose();
}

void TCustomColorGradeTexture::SetLutBitmap(TSysBitmap* table, bool owns) {
    // The old table is freed only if owned and really replaced, so passing the same bitmap again
    // just changes who owns it. The texture keeps its contents until UpdateLut next runs.
    if (OwnsSource && table != Source)
        Free(Source);
    Source = table;
    OwnsSource = owns;
}

void TCustomColorGradeTexture::SetFilter(TColorTableFilter filter) {
    Filter = std::move(filter);
    // Dropping the texture forces GetTexture past its early return, so the table is refilled with
    // the new filter.
    Release();
    GetTexture();
}

TBaseTexture* TCustomColorGradeTexture::GetTexture() {
    if (Texture || !Screen)
        return Texture;
    {
        auto hold = Screen->LockRenderer();
        if (!Screen->IsRendererReady())
            return nullptr;
        T3DRenderer* renderer = Screen->Renderer;
        if (Kind == kGradeTable3D)
            Texture = renderer->CreateVolumeTexture(kLutSize, kLutSize, kLutSize);
        else
            Texture = renderer->CreateTexture(kTexPicture, kCurvesWidth, kCurvesHeight, false);
    }
    if (!Texture) {
        WriteLogLine("Colour lookup: no device texture");
        return nullptr;
    }
    UpdateLut();
    Texture->OnDeviceLost = [this] { Release(); };
    return Texture;
}

TSysBitmap* TCustomColorGradeTexture::LockBitmap() {
    try {
        if (auto* volume = dynamic_cast<TVolumeTexture*>(Texture))
            return volume->LockBox(0, {0, 0, kLutSize, kLutSize, 0, kLutSize});
        if (auto* plain = dynamic_cast<T3DTexture*>(Texture))
            if (T3DSurface* surface = plain->GetSurface(0))
                return surface->Lock({0, 0, kCurvesWidth, kCurvesHeight}, false);
    } catch (...) {
        LogCurrentException("Colour lookup lock");
    }
    return nullptr;
}

void TCustomColorGradeTexture::UnlockBitmap(TSysBitmap* view) {
    if (!view)
        return;
    if (auto* volume = dynamic_cast<TVolumeTexture*>(Texture))
        volume->UnlockBox(0, view);
    else if (auto* plain = dynamic_cast<T3DTexture*>(Texture)) {
        // Unlock clears the reference it is given, here a local copy, so the caller's own pointer
        // must not be used after this.
        auto* ref = static_cast<TRefBitmap*>(view);
        plain->GetSurface(0)->Unlock(ref);
    }
}

void TCustomColorGradeTexture::UpdateLut() {
    TSysBitmap* view = LockBitmap();
    if (!view) {
        WriteLogLine("Colour lookup: the table could not be locked");
        return;
    }
    bool table3D = Kind == kGradeTable3D;
    if (Source)
        view->Assign(Source);
    else if (table3D)
        FillIdentityLut32(view);
    else
        FillIdentityCurves(view);
    // Curves pass only row 0 with its 256 entries; the 3D table passes all its rows.
    if (Filter)
        table3D ? Filter(view, kLutWidth, kLutHeight) : Filter(view, kCurvesWidth, 1);
    UnlockBitmap(view);
}

TSysBitmap* GetYuvToRgbLut() {
    // Held through the fill, so a second thread cannot get a half-written table.
    std::lock_guard guard(YuvTable->Lock);
    if (!YuvTable->Table) {
        YuvTable->Table = CreateSysBitmap(kLutWidth, kLutHeight, PixelFormatA8R8G8B8);
        FillYuvToRgbLut(YuvTable->Table);
    }
    return YuvTable->Table;
}

void InitDev3DColorGrade() {
    YuvTable = new TYuvTable;
}

void DoneDev3DColorGrade() {
    if (!YuvTable)
        return;
    Free(YuvTable->Table);
    delete YuvTable;
    YuvTable = nullptr;
}
