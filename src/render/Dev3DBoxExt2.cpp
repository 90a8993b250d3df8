/*
 * Keeps one opaque white 256 x 256 bitmap and its texture for the drawer's lifetime, and stretches
 * that same square over each parallelogram by scaling its axes.
 */
#include "render/Dev3DBoxExt2.h"

#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"

namespace {

constexpr int32_t kBoxSize = 256;

} // namespace

void TBoxAntiTexture::FillLevel0(TSysBitmap* view, int32_t) {
    view->Draw({0, 0, kBoxSize, kBoxSize}, Bitmap, 0, 0, 0);
}

TBoxAntialiaser::TBoxAntialiaser(T3DScreen* screen) {
    Bitmap = CreateSysBitmap(kBoxSize, kBoxSize, PixelFormatA8R8G8B8);
    Bitmap->FillRect({0, 0, kBoxSize, kBoxSize}, 0xFFFFFFFF);
    Texture = New<TBoxAntiTexture>(screen);
    Texture->Bitmap = Bitmap;
    Texture->SetSize(kBoxSize, kBoxSize);
    Texture->GetTexture();
}

void TBoxAntialiaser::Dispose() {
    // The texture goes first because it holds a plain pointer to Bitmap.
    FreeAndNil(Texture);
    FreeAndNil(Bitmap);
    TRefObject::Dispose();
}

void TBoxAntialiaser::Draw(const TVector3& origin, const TVector3& axisX, uint32_t flags,
                           const std::array<uint32_t, 4>& colors, const TVector3& axisY) {
    // The grid spans 256 units, so each axis is divided by 256: an axisX of length 512 becomes a
    // step of 2 per texel.
    constexpr float kScale = 1.0f / kBoxSize;
    T3DEdgeGrid grid;
    T3DScreen* screen = Texture->Screen;
    screen->BuildEdgeGrid(origin, {0, 0}, grid, flags, {0, 0, float(kBoxSize), float(kBoxSize)},
                          ScaleVector3(axisX, kScale), ScaleVector3(axisY, kScale));
    TCustomTexture* textures[] = {Texture};
    screen->DrawEdgeGrid(textures, kEdgeLeft | kEdgeTop | kEdgeRight | kEdgeBottom, colors, grid, 1);
}
