// The 3D screen: the renderer of one draw device through lost devices and window changes, the
// frame, viewport and camera, a stack of render targets, clearing, and coloured, textured and
// edge-smoothed quads in 3D. Positions are output pixels (x right, y down, z away from the
// viewer); colours are 32-bit ARGB. The device objects its users hold (vertex buffers, textures,
// colour lookups, shaders) register with the screen, which drops their device data when the
// renderer goes; they make it again on their next use.
#pragma once

#include "render/Dev3DCore.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

class TSysBitmap;
class T3DScreen;

struct T3DCameraState {
    TRect Viewport;
    float MinDepth = 0, MaxDepth = 1;
    TRect View;
    TRect Clip;
    double InvViewWidth = 0, InvViewHeight = 0;
};

// 4 x 4 points, index = row x 4 + column, row 0 at the top; 5, 6, 9 and 10 are the quad's
// corners, the others a one-pixel border around it.
struct T3DEdgeGrid {
    std::array<TVector3, 16> Points{};
    std::array<TFloatPoint, 16> TexCoords{};
};

// Edge flags of an edge grid.
constexpr uint32_t kEdgeLeft = 1;
constexpr uint32_t kEdgeTop = 2;
constexpr uint32_t kEdgeRight = 4;
constexpr uint32_t kEdgeBottom = 8;

// Red, green and blue become Trunc(alpha x channel / 255); alpha stays.
uint32_t PremultiplyColor(uint32_t color);
// The smallest power of two not below size, at least 32; 0 for a size of 0 or less.
int32_t TextureExtent(int32_t size);
// Both A8R8G8B8: a 2 x 2 box average when the destination is exactly half, else bilinear.
void HalveBitmap(TSysBitmap* source, TSysBitmap* dest);

class TCustomTexture;

// Batches triangles and draws them with up to seven textures.
class TVertexBuffer : public TRefObject {
public:
    T3DScreen* Screen = nullptr;
    T3DVertexList* List = nullptr;
    int32_t Capacity = 0;
    int32_t Limit = 0;
    int32_t Count = 0;
    std::vector<TCustomTexture*> Textures;
    std::vector<T3DVertex> Vertices;
    bool ForceModulate = false;

    void Create(T3DScreen* screen);
    void Dispose() override;
    void Reserve(int32_t triangles, int32_t texturePairs);
    void BeginBatch(std::span<TCustomTexture* const> textures, int32_t count);
    // Positions in clip space; tex: pair 0 of each vertex.
    void AddTriangle(const std::array<TVector3, 3>& p, const std::array<uint32_t, 3>& c,
                     const std::array<TFloatPoint, 3>& tex);
    void SetTexturePair(int32_t pair, const std::array<TFloatPoint, 3>& tex);
    // Positions in pixels; coords[v][i]: the picture coordinates of vertex v for texture i.
    void AddTriangle3D(const std::array<TVector3, 3>& p, int32_t textureCount, const std::array<uint32_t, 3>& c,
                       const std::array<std::span<const TFloatPoint>, 3>& coords);
    void Flush();
    void Release();
};

// A picture-sized texture whose device texture is made on demand and filled from memory.
class TCustomTexture : public TRefObject {
public:
    T3DScreen* Screen = nullptr;
    T3DTexture* Texture = nullptr;
    uint8_t Kind = kTexPicture;
    int32_t Width = 0, Height = 0;
    int32_t ExtentWidth = 0, ExtentHeight = 0;
    double InvExtentWidth = 0, InvExtentHeight = 0;
    bool Mipmapped = false;
    float LodBias = 0;
    bool MipRequested = false;
    bool Premultiplied = false;
    bool PointSampling = false;
    uint8_t Opacity = 255;

    void Create(T3DScreen* screen);
    void Dispose() override;
    virtual T3DTexture* GetTexture();
    virtual bool SetSize(int32_t width, int32_t height);
    // Writes the picture into the locked level-0 view.
    virtual void FillLevel0(TSysBitmap* view, int32_t level) = 0;
    virtual void Upload();
    virtual void Release();
    virtual void Preload();

    void SetKind(uint8_t kind);
    void SetMipmapped(bool flag);
    void SetPremultiplied(bool flag);
    // Locks a rectangle of a level, in texel rows from the top, clipped to the extent; false when
    // nothing is left or the lock gave no view.
    bool LockLevel(const TRect& rect, TRefBitmap*& view, int32_t level);
    void MapTexCoord(T3DVertex& vertex, int32_t pair, float x, float y) const;
    TFloatPoint MapTexCoord(const TFloatPoint& point) const;

private:
    // Makes the device texture while the renderer is ready; false when it is not. A failure's
    // result code goes to result.
    bool CreateDeviceTexture(uint8_t& result);
    void RetryAfterReleasingPictures();
};

// The base of the colour lookups.
class TCustomColoringTexture : public TRefObject {
public:
    T3DScreen* Screen = nullptr;
    TBaseTexture* Texture = nullptr;

    void Create(T3DScreen* screen);
    void Dispose() override;
    virtual TBaseTexture* GetTexture() = 0;
    void Release();
};

// A shader's byte code and its device shader, made again after every new renderer.
class TShader : public TRefObject {
public:
    T3DScreen* Screen = nullptr;
    TByteString Code;
    bool Vertex = false;
    T3DShader* DeviceShader = nullptr;

    void Create(T3DScreen* screen, const TByteString& code, bool vertex);
    void Dispose() override;
    void Release();
    void Renew();
};

// Lives in the draw device's resources; tells the screen when the draw device goes.
class TDeviceKilledMessenger : public TRefObject {
public:
    T3DScreen* Screen = nullptr;
    explicit TDeviceKilledMessenger(T3DScreen* screen) : Screen(screen) {}
    void Dispose() override;
};

// One entry of the render-target stack; a target whose device texture failed has no surface
// and discards what is drawn into it.
class TRenderTargetWrapper : public TRefObject {
public:
    TPoint Origin;
    T3DSurface* Surface = nullptr; // not owned
    TSize Size;
    TRenderTargetWrapper(TPoint origin, T3DSurface* surface, TSize size)
        : Origin(origin), Surface(surface), Size(size) {}
};

// The 3D screen of one draw device (see above).
class T3DScreen : public TRefObject {
public:
    T3DRenderer* Renderer = nullptr;
    TDrawDevice* DrawDevice = nullptr;
    T3DCameraState Camera;
    TRect OutputRect;
    bool FullScreen = false;
    int32_t Adapter = 0;
    win::HWND Window = nullptr;
    TPoint TargetOrigin;
    TVertexBuffer* Buffer = nullptr;
    TList* Targets = nullptr; // TRenderTargetWrapper, the back buffer at the bottom
    TList* Objects = nullptr; // registered device objects, not owned; edited and walked under ObjectsLock
    // Pictures prepared on the slide loader register here while the engine thread makes and walks
    // its own objects. Taken before the device lock, never under it.
    std::mutex ObjectsLock;
    TDeviceKilledMessenger* Messenger = nullptr;
    float OffsetX = 0, OffsetY = 0, ScaleX = 1, ScaleY = 1, ViewWidth = 0, ViewHeight = 0;
    bool Ready = false;
    TNotifyEvent OnDeviceLost;

    T3DScreen();
    void Dispose() override;

    void SetDevice(TDrawDevice* device);
    void InitRenderer();
    bool IsRendererReady() const;
    // The device lock, under which the renderer is replaced. A thread other than the engine's
    // holds it from its readiness check to its last use of Renderer.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> LockRenderer() const;
    bool BeginScene();
    bool EndScene(bool present);
    void ReleaseRenderer();
    void ReleaseDeviceObjects();
    void DetachDevice();
    // Drops the renderer and every device object, then forgets the draw device.
    void CloseDevice();

    void SetViewport(const TRect& rect, float minDepth, float maxDepth);
    void SetViewportRect(const TRect& rect, float minDepth, float maxDepth);
    void SetCamera(float offsetX, float offsetY, float width, float height, float viewWidth, float viewHeight);
    void GetCameraState(T3DCameraState& state) const { state = Camera; }
    void SetCameraState(const T3DCameraState& state);
    void SetRenderTargetAt(TCustomTexture* texture, int32_t x, int32_t y);
    void SetRenderTarget(TCustomTexture* texture) { SetRenderTargetAt(texture, 0, 0); }
    int32_t GetTargetDepth() const { return Targets->Count(); }
    void GetOutputRect(TRect& rect);
    void GetClipRect(TRect& rect) const;
    int32_t OutputWidth() const { return OutputRect.Right - OutputRect.Left; }
    int32_t OutputHeight() const { return OutputRect.Bottom - OutputRect.Top; }
    // Ready and the current target keeps what is drawn.
    bool CanDraw() const;

    void Clear(uint32_t color, bool depth);
    void FillRect(uint32_t color, const TRect& rect);
    // Triangles (P0, P1, P3) and (P1, P2, P3) with a colour per corner.
    void DrawColorQuad(const std::array<TVector3, 4>& p, const std::array<uint32_t, 4>& c);
    void DrawQuad3D(std::span<TCustomTexture* const> textures, const std::array<uint32_t, 4>& c,
                    std::span<const TFloatRect> rects, const TVector3& u, const TVector3& v, const TFloatPoint& anchor,
                    const TVector3& origin, int32_t count);
    void DrawRenderTarget(TCustomTexture* texture, const TVector3& origin, const TFloatRect& rect, const TVector3& u,
                          const TVector3& v, const TFloatPoint& anchor);
    void BuildEdgeGrid(const TVector3& origin, const TFloatPoint& anchor, T3DEdgeGrid& grid, uint32_t flags,
                       const TFloatRect& rect, const TVector3& u, const TVector3& v);
    void DrawEdgeGrid(std::span<TCustomTexture* const> textures, uint32_t flags, const std::array<uint32_t, 4>& c,
                      const T3DEdgeGrid& grid, int32_t count);

    TVector3 ToClipSpace(const TVector3& point) const;
    TFloatPoint ProjectPoint(const TVector3& point, const TVector3& camera) const;
    TVector3 UnprojectPoint(const TFloatPoint& point, const TVector3& planeOrigin, const TVector3& edge1,
                            const TVector3& edge2, const TVector3& camera) const;

    void Register(TRefObject* object);
    void Unregister(TRefObject* object);

private:
    TRect TargetRectFor(TDrawDevice* device) const;
    void MoveMessenger(TDrawDevice* device);
    void FreeTargets();
    void PushTarget(TPoint origin, T3DSurface* surface, TSize size);
    void ApplyTarget();
};
