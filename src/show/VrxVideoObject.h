// The video object of a slide (kind "Video"): a clip of the project's "Tracks" section or a file
// of its own, decoded ahead by the extractor its shared wrapper holds, mapped from slide time to
// video time and drawn as a textured parallelogram through the drawer's video drawing. A missing
// or unplayable file shows a placeholder picture that names it.
#pragma once

#include "imaging/BorderGenerator.h"
#include "show/zvShadow.h"
#include "show/zvVrxExtractorWrapper.h"
#include "show/zvVrxObjects4.h"

constexpr uint8_t kDeinterlaceAuto = 0;
constexpr uint8_t kDeinterlaceWave = 1;
constexpr uint8_t kDeinterlaceBobEven = 2;
constexpr uint8_t kDeinterlaceBobOdd = 3;

class TVrxVideo : public TVrxObject {
public:
    static constexpr double kPrefetchRate = 60;

    void Dispose() override;
    // Gives back the frame held since the pass's draw.
    void AfterDraw(TDeviceDrawer* drawer) override;
    void DrawSelf(TDeviceDrawer* drawer) override;
    void ReadProperties() override;
    void SetTime(double t, bool recursive) override;
    void SetDefaults() override;
    TFloatPoint GetNaturalSize() override;
    void SendTimeMessage(TDeviceDrawer* drawer, double slideTime) override;
    void ReleaseDeviceResources(TDeviceDrawer* drawer) override;
    // The device's YUV-to-RGB lookup for YUV frames; nil for RGB frames and without a source.
    TSysBitmap* GetColorLookup() override;

    void BindExtractorWrapper();
    void ReleaseExtractorWrapper();
    TExtractorWrapper* Wrapper() const { return FWrapper; }
    TVideoClip2* Clip() const { return FClip; }
    const WideString& ClipGUID() const { return FClipGUID; }

    WideString GetFileName() const;
    void SetFileName(const WideString& name);
    void SetLoadFromDisk(bool flag);
    void SetDuration(double ms);
    void SetStartVideoTime(double ms);
    void SetAntialiasedBorder(bool flag);
    void SetBorderParams(const TBorderParams& params);

    double Duration() const;
    double StartVRXTime() const;
    double StartVideoTime() const;
    double FPSMultiplier() const;
    // The position in the video at slide-local time t, in ms.
    double VideoTimeAt(double t);
    double CurrentVideoTime();
    // The drawer's field choice at this pass: 0 none, 1 and 2 the two fields.
    uint8_t DeinterlaceMode(bool firstHalf) const;

    void UpdateVideoLayout();
    // Makes the rectangle shadow again when the object's size or shadow keys changed.
    void UpdateShadow();
    TShadow* ShadowPicture() const { return FShadowPicture.get(); }
    double AspectFactor() const { return FAspectFactor; }
    const TFloatPoint& DrawnSize() const { return FDrawnSize; }
    uint8_t DeinterlaceType() const { return FDeinterlaceType; }
    TImage* Placeholder() const { return FPlaceholder.get(); }
    int32_t ImageIndex() const { return FImageIndex; }
    const TExtractedFrame& HeldFrame() const { return FHeld; }

private:
    TFloatPoint TextureOffset(float sx, float sy) const;
    void DrawShadow(TDeviceDrawer* drawer);

    TVideoClip2* FClip = nullptr; // belongs to the wrapper
    WideString FClipGUID;
    double FDuration = 10000;
    double FStartVRXTime = 0;
    double FStartVideoTime = 0;
    double FFPSMultiplier = 1;
    bool FMute = false;
    TExtractorWrapper* FWrapper = nullptr; // one reference, released through the host's list
    TRef<TShadow> FShadowPicture;
    uint8_t FDeinterlaceType = kDeinterlaceAuto;
    bool FAntialiasedBorder = true;
    TVideoChroma FChroma;
    int32_t FImageIndex = -2147483647;
    TExtractedFrame FHeld;
    TRef<TImage> FPlaceholder;
    double FAspectFactor = 1;
    bool FWaitForConvert = false;
    TBorderParams FBorder;
    TFloatPoint FBorderOffset;
    TFloatPoint FDrawnSize;
    TFloatRect FVideoSource; // in frame pixels
};

// Makes TVrxVideo for kind 7 and hands other kinds to the factory installed before.
TVrxObject* CreateVideoObject(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props);
// A video object with a main-video index names its file and, with a source, its size; any other
// object goes to the finder installed before.
TVrxObject* FindMainVideo(TVrxObject* object, WideString& name, TSize& size);
// Lays out again every video of the tree that shows the clip (or stands for the object) of the
// key, or carries the main-video index when that is not none.
void ResetVideos(TVrxObject* object, const WideString& key, int32_t index);
// Installs both in front of the hooks installed before.
void InitVideoObject();
