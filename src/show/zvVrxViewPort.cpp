/*
 * Finds a viewport's stencil and content again on each draw and passes the pair to the drawer with
 * the opacity. Objects of these kinds come from a factory hooked in front of the one already
 * installed, so InitVrxViewPort must run before they are created. DoneVrxViewPort puts the
 * previous hook back, which also drops a factory chained later unless that one was undone first.
 */
#include "show/zvVrxViewPort.h"

#include "base/zvIni.h"
#include "base/zvLog.h"

namespace {

TVrxObjectFactory PreviousFactory = nullptr;

} // namespace

void TVrxViewPort::Draw(TDeviceDrawer* drawer) {
    // Cleared first so that no pointer from an earlier draw survives; if several children share a
    // kind, the last one wins.
    FStencil = nullptr;
    FContent = nullptr;
    for (int i = 0; i < ChildCount(); ++i) {
        TVrxObject* child = Child(i);
        if (auto* stencil = dynamic_cast<TVrxMaskStencil*>(child))
            FStencil = stencil;
        else if (auto* content = dynamic_cast<TVrxMaskContent*>(child))
            FContent = content;
    }
    if (!FStencil || !FContent)
        return;
    if (WouldDraw()) {
        try {
            DrawSelf(drawer);
        } catch (...) {
            LogCurrentException("Drawing a viewport");
        }
    }
    // Also reached when nothing was drawn or drawing raised; only a missing stencil or content
    // skips it.
    SaveState(false);
}

void TVrxViewPort::DrawSelf(TDeviceDrawer* drawer) {
    drawer->DrawMasked(FStencil, FContent, FTilePattern, GetOpacity());
}

void TVrxViewPort::ReadProperties() {
    TCommaList size;
    TIniItem::GetCommaList(FindKey(u"Size"), ',', size);
    SetSize(float(size.GetInteger(0, 0)), float(size.GetInteger(1, 0)));
    TVrxObject::ReadProperties();
}

void TVrxMaskPart::ReadProperties() {
    TVrxObject::ReadProperties();
    FTranspForClick = TIniItem::GetBoolean(FindKey(u"TranspForClick"), true);
    if (Parent())
        SetSize(Parent()->Size().X, Parent()->Size().Y);
}

TVrxObject* CreateViewportObject(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props) {
    switch (kind) {
    case kObjectViewport:
        return New<TVrxViewPort>(parent, props);
    case kObjectMaskStencil:
        return New<TVrxMaskStencil>(parent, props);
    case kObjectMaskContent:
        return New<TVrxMaskContent>(parent, props);
    default:
        return PreviousFactory ? PreviousFactory(kind, parent, props) : nullptr;
    }
}

void InitVrxViewPort() {
    PreviousFactory = VrxObjectFactoryHook;
    VrxObjectFactoryHook = &CreateViewportObject;
}

void DoneVrxViewPort() {
    VrxObjectFactoryHook = PreviousFactory;
    PreviousFactory = nullptr;
}
