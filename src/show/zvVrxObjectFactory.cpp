/*
 * Builds the standard object kinds, searches an object tree for its main picture and keeps a
 * colour-grading texture in step with a filter chain. The search goes back through the global
 * finder hook for each child, so a finder installed in front of this one also sees nested objects.
 * A wrapper's SetFilter marks the texture stale, and Prepare later does the device work.
 */
#include "show/zvVrxObjectFactory.h"

#include "show/zvVrxBox.h"
#include "show/zvVrxButton.h"
#include "show/zvVrxImage.h"
#include "show/zvVrxText.h"

#include <typeinfo>

TVrxMainImageFinder VrxMainImageHook = nullptr;

TVrxObject* CreateStandardObject(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props) {
    // The top bit is masked off, so kinds 2 and 130 build the same class.
    switch (kind & 127) {
    case kObjectFrame:
        return New<TVrxFrame>(parent, props);
    case kObjectBox:
        return New<TVrxBox>(parent, props);
    case kObjectImage:
    case kObjectAniImage:
        return New<TVrxImage>(parent, props);
    case kObjectText:
        return New<TVrxText>(parent, props);
    case kObjectButton:
        return New<TVrxButton>(parent, props);
    default:
        return nullptr;
    }
}

TVrxObject* FindMainImageOf(TVrxObject* object, WideString& name, TSize& size) {
    return VrxMainImageHook ? VrxMainImageHook(object, name, size) : nullptr;
}

TVrxObject* FindMainImage(TVrxObject* object, WideString& name, TSize& size) {
    // Texts and buttons are pictures too, but never the main one.
    if (typeid(*object) == typeid(TVrxImage)) {
        auto* image = static_cast<TVrxImage*>(object);
        if (image->ImageIndex() != kNoImageIndex) {
            name = image->ImageName();
            // While the picture is not loaded, size keeps the caller's value.
            if (TImage* picture = image->Picture())
                size = {picture->Params.Width, picture->Params.Height};
            return image;
        }
    }
    for (int i = 0; i < object->ChildCount(); ++i)
        if (TVrxObject* found = FindMainImageOf(object->Child(i), name, size))
            return found;
    return nullptr;
}

// ---- TColorGradeWrapper

void TColorGradeWrapper::Dispose() {
    FTexture.Reset();
    FChain.Reset();
    TRefObject::Dispose();
}

void TColorGradeWrapper::SetFilter(TObjectFilter* chain) {
    TByteString key = FilterChainRevisionKey(chain);
    if (chain != FChain.get()) {
        FChain = TRef<TObjectFilter>::Share(chain);
        FDirty = true;
    } else if (key.View() != FChainKey.View()) {
        // The same head can hold an edited filter; its raised revision shows up in the key.
        FDirty = true;
    }
    FChainKey = std::move(key);
}

void TColorGradeWrapper::Prepare(TDeviceDrawer* drawer, int32_t mode, TSysBitmap* lut) {
    const int32_t kind = mode == 3 ? 1 : 0;
    if (!FTexture || FTexture->Kind() != kind) {
        FTexture = drawer->MakeColorGradeTexture(kind);
        // A new texture needs the chain even if the chain did not change.
        FDirty = true;
    }
    // Without a texture FDirty stays set, so the next call tries again.
    if (!FDirty || !FTexture)
        return;
    if (lut)
        FTexture->SetLutBitmap(lut);
    FTexture->SetFilter(FChain.get());
    FDirty = false;
}

// Overwrites both hooks, so units that chain in front must start later.
void InitVrxObjectFactory() {
    VrxObjectFactoryHook = &CreateStandardObject;
    VrxMainImageHook = &FindMainImage;
}

void DoneVrxObjectFactory() {
    VrxObjectFactoryHook = nullptr;
    VrxMainImageHook = nullptr;
}
