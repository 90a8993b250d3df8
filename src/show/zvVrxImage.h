// The picture object of a slide (kinds "Image" and "AniImage"): one picture of the show, loaded by
// name through the slide host and the file accessor, cropped and framed, or a frame atlas walked
// through time, drawn as a textured quad. Texts and buttons derive from it.
#pragma once

#include "imaging/BorderGenerator.h"
#include "imaging/ImageAnimation.h"
#include "show/zvShadow.h"
#include "show/zvVrxObjects4.h"

#include <climits>

constexpr int32_t kNoImageIndex = -2147483647;

class TVrxImage : public TVrxObject {
public:
    void Dispose() override;
    bool IsChanged() override;
    void UpdateLayout(bool recursive) override;
    void DrawSelf(TDeviceDrawer* drawer) override;
    void ReadProperties() override;
    void SetDefaults() override;
    TFloatPoint GetNaturalSize() override;
    void PrepareDevice(TDeviceDrawer* drawer) override;
    void ReleaseDeviceResources(TDeviceDrawer* drawer) override;
    void SaveState(bool recursive) override;
    TSysBitmap* GetColorLookup() override { return FColorLookup.get(); }

    virtual void FillDrawParams(TDeviceDrawer* drawer, TImageDrawParams& record);
    // Loads the picture when none is loaded.
    virtual void LoadImage();
    virtual float GetOpacityValue() { return float(GetOpacity()); }

    // Setters mark the object changed; a new name, restore-alpha flag or animation switch keeps
    // the old picture until the new one is loaded.
    void SetImageName(const WideString& name);
    void SetRestoreAlpha(bool value);
    void SetAntialiased(bool value);
    void SetFiltering(uint8_t value);
    void SetMipBias(float value);
    void SetBorderParams(const TBorderParams& params);
    void SetAnimation(const TImageAnimationParams& params);

    TImage* Picture() const { return FPicture.get(); }
    const WideString& ImageName() const { return FImageName; }
    const TBorderParams& BorderParams() const { return FBorder; }
    const TImageAnimationParams& Animation() const { return FAnimation; }
    bool Animated() const { return FAnimation.Enable != 0; }
    int32_t ImageIndex() const { return FImageIndex; }
    // On an effect slide: 1 shows the outgoing slide, 2 the incoming one; other values neither.
    int32_t SlideResourceRole() const { return FEffectBufferIndex; }
    int32_t MipLevel() const { return FMipLevel; }
    // The atlas frame shown at the current slide-local time.
    int32_t CurrentFrame();
    // The part of the picture drawn now, in picture pixels.
    TFloatRect DrawSource();
    TShadow* ShadowPicture() const { return FShadowPicture.get(); }

protected:
    // The 24-bit colour the picture is tinted with; white for plain pictures.
    virtual uint32_t TintColor() { return 0xFFFFFF; }
    // The object size and source rectangle of the loaded picture.
    void UpdateSourceRect();
    // The crop layout of the animated zoom and offsets, and the mip level for the on-screen size.
    void UpdateCropLayout();
    void DropPicture();
    // The shadow's key blur for the mip level, and the size its distance is measured in.
    virtual float ShadowBlurScale(int32_t level);
    virtual float ShadowSizeMeasure();
    // Whether the whole picture (or its first atlas cell) casts the shadow, without border.
    virtual bool ShadowOfWholePicture() { return Animated(); }
    // Makes the shadow again when its parameters changed; only with the shadow on and a picture.
    void UpdateShadow();
    // The shadow under the picture drawn with the axes (per drawn pixel) and the offset.
    void DrawShadow(TDeviceDrawer* drawer, const TVector3& axisX, const TVector3& axisY, const TFloatPoint& offset);
    void PrepareShadow(TDeviceDrawer* drawer);

    TRef<TShadow> FShadowPicture;
    bool FShadowRebuild = true;
    TRef<TImage> FPicture;
    TRef<TImage> FPreviousPicture;
    WideString FPictureKey;        // the name the picture was loaded by
    TRef<TSysBitmap> FColorLookup; // from the picture's colour profile
    WideString FImageName;
    int32_t FEffectBufferIndex = 0;
    bool FRestoreAlpha = false;
    bool FAntialiased = true;
    uint8_t FFiltering = 2;
    int32_t FMipLevel = 0;
    float FMipBias = -0.5f;
    TSize FPictureSize;
    int32_t FSavedFrame = 0;
    int32_t FImageIndex = kNoImageIndex;
    TFloatRect FPictureSource; // inside the crop
    int32_t FLeastMipLevel = -1;
    TImageAnimationParams FAnimation;
    TBorderParams FBorder;
    TBorderParams FLayoutBorder;
    TFloatPoint FBorderOffset;
    TFloatPoint FDrawnSize;
};
