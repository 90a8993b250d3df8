/*
 * Ties themes to their styles object and lets all controls under one root share a single focus
 * helper, which is looked up in the root's attachments and created on first demand.
 * FocusHelperFactory is null until InitFrameThemes has run, so that call must come before any use
 * of it.
 */
#include "frames/zvFrameThemes.h"

#include "base/zvLists.h"
#include "frames/zvFrameControls.h"

TFocusHelperFactory FocusHelperFactory = nullptr;

namespace {

constexpr int32_t kFocusHelperBuckets = 16;

} // namespace

void TFrameControlTheme::Create(TControlStyles* styles) {
    FStyles = styles;
    styles->GetThemeList()->Add(this);
}

void TFocusHelper::Create(TRootControl* root) {
    TEvents::Create(root, kFocusHelperBuckets);
}

bool TFocusHelper::IsFocusVisible() {
    return true;
}

TFocusHelper* DefaultFocusHelper(TFrameControl* control) {
    TRootControl* root = RootControlOf(control);
    TList* attachments = root->GetAttachments();
    // The search takes its start from index and leaves the match's position there for Get.
    int32_t index = 0;
    if (attachments->FindByClass<TFocusHelper>(index))
        return static_cast<TFocusHelper*>(attachments->Get(index));
    auto* helper = New<TFocusHelper>(root);
    attachments->Add(helper);
    return helper;
}

void InitFrameThemes() {
    FocusHelperFactory = DefaultFocusHelper;
}
