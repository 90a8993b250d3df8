/*
 * Sets the control creation hooks to placeholders that raise an assertion with the hook's name,
 * and supplies the default caption filter. The hooks are null until InitStdFrameControls runs, and
 * that call overwrites whatever they hold, so real factories must be installed after it.
 */
#include "frames/zvStdFrameControls.h"

#include "base/zpAssertions.h"

TCaptionTextFilter CaptionTextFilter = nullptr;
TAllocFrameControl AllocFrameButton = nullptr;
TAllocFrameControl AllocFrameScrollBar = nullptr;
TAllocFrameControl _AllocFrameCheckBox = nullptr;
TAllocFrameControl _AllocFrameRadioButton = nullptr;
TAllocFrameControl _AllocFrameSpeedButton = nullptr;
TAllocFrameControl _AllocFrameProgressBar = nullptr;

namespace {

template <const char* Name> TFrameControl* NotAssigned(TDrawFrame*, TControlStyles*) {
    AssertFailed(std::string(Name) + " not Assigned", __FILE__, __LINE__);
}

// Named arrays, because a string literal can't be a template argument; each gives NotAssigned an
// instantiation with the plain function signature the hooks need.
constexpr char kButton[] = "AllocFrameButton";
constexpr char kScrollBar[] = "AllocFrameScrollBar";
constexpr char kCheckBox[] = "_AllocFrameCheckBox";
constexpr char kRadioButton[] = "_AllocFrameRadioButton";
constexpr char kSpeedButton[] = "_AllocFrameSpeedButton";
constexpr char kProgressBar[] = "_AllocFrameProgressBar";

} // namespace

void StripAmpersands(const WideString& text, WideString& result) {
    // Clearing comes first, so text and result must be different strings.
    result.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // A single ampersand at the very end has no character to keep and is dropped.
            if (++i >= text.size())
                break;
        }
        result.push_back(text[i]);
    }
}

void InitStdFrameControls() {
    CaptionTextFilter = StripAmpersands;
    AllocFrameButton = NotAssigned<kButton>;
    AllocFrameScrollBar = NotAssigned<kScrollBar>;
    _AllocFrameCheckBox = NotAssigned<kCheckBox>;
    _AllocFrameRadioButton = NotAssigned<kRadioButton>;
    _AllocFrameSpeedButton = NotAssigned<kSpeedButton>;
    _AllocFrameProgressBar = NotAssigned<kProgressBar>;
}
