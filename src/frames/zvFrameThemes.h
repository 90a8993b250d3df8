// The base of control themes and the focus helpers that tell controls whether to draw focus
// outlines.
#pragma once

#include "frames/zvEvents.h"

class TControlStyles;
class TFrameControl;
class TRootControl;

// A drawer of one control kind, kept in the theme list of its styles.
class TFrameControlTheme : public TRefObject {
public:
    // Appends itself to the styles' theme list, which takes over the reference New gave.
    void Create(TControlStyles* styles);

    TControlStyles* Styles() const { return FStyles; }

private:
    TControlStyles* FStyles = nullptr;
};

// One per root control, kept in the root's attachments; fires event 1 (data: itself) when the
// answer of IsFocusVisible may have changed.
class TFocusHelper : public TEvents {
public:
    static constexpr int32_t kFocusVisibilityChanged = 1;

    void Create(TRootControl* root);
    virtual bool IsFocusVisible();
};

using TFocusHelperFactory = TFocusHelper* (*)(TFrameControl* control);
// The focus helper of the control's root.
extern TFocusHelperFactory FocusHelperFactory;

// The first focus helper among the root's attachments, or a new one appended to them.
TFocusHelper* DefaultFocusHelper(TFrameControl* control);

void InitFrameThemes();
