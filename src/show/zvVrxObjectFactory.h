// The object factory, the main-image finder and colour grading. Two global hooks let the object
// tree make objects and find the slide's main picture without the base knowing the object kinds:
// each unit that adds kinds chains its function in front of the one installed before it at
// start-up. The colour-grade wrapper turns a key frame's colour-filter chain into a device lookup
// texture and rebuilds it only when the chain or one of its filters changes.
#pragma once

#include "show/zvVrxObjectFilters.h"
#include "show/zvVrxObjects4.h"

// Names the main picture under an object: its file name and, when loaded, its size.
using TVrxMainImageFinder = TVrxObject* (*)(TVrxObject* object, WideString& name, TSize& size);
// The finder in use; nil finds nothing.
extern TVrxMainImageFinder VrxMainImageHook;

// Frames, boxes, pictures, texts and buttons; nil for any other kind.
TVrxObject* CreateStandardObject(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props);
// An exact picture object with a main-image index, else the first found under its children.
TVrxObject* FindMainImage(TVrxObject* object, WideString& name, TSize& size);

// Asks the finder hook; nil without one.
TVrxObject* FindMainImageOf(TVrxObject* object, WideString& name, TSize& size);

class TColorGradeWrapper : public TRefObject {
public:
    void Create(TObjectFilter* chain) { SetFilter(chain); }
    void Dispose() override;

    void SetFilter(TObjectFilter* chain);
    // Makes the texture of the mode's kind (3: a 3D lookup volume, else a curves table) through
    // the drawer and, when the chain changed, hands it the lookup bitmap and the chain.
    void Prepare(TDeviceDrawer* drawer, int32_t mode, TSysBitmap* lut);

    TColorGradeTexture* Texture() const { return FTexture.get(); }
    const TByteString& ChainKey() const { return FChainKey; }

private:
    TRef<TColorGradeTexture> FTexture;
    TByteString FChainKey;
    TRef<TObjectFilter> FChain;
    bool FDirty = false;
};

// Installs the standard factory and main-image finder.
void InitVrxObjectFactory();
void DoneVrxObjectFactory();
