// Control themes in their styles' list and the default focus helper.
#include "frames/zvFrameThemes.h"
#include "frames/zvFrameControls.h"
#include "tests/frames/FrameTestKit.h"

#include <gtest/gtest.h>

namespace {

// Constructing a theme with a styles object is enough to enter it in that object's list.
TEST(FrameThemes, AThemeJoinsItsStylesAndGoesWithThem) {
    TControlStyles* styles = New<TControlStyles>();
    auto* theme = New<TFrameControlTheme>(styles);
    ASSERT_EQ(styles->GetThemeList()->Count(), 1);
    EXPECT_EQ(styles->GetThemeList()->Get(0), theme);
    EXPECT_EQ(theme->Styles(), styles);
    EXPECT_EQ(theme->RefCount(), 1) << "the list holds the only reference";
    // The theme gets no Free of its own, since its one reference is the list's to release.
    Free(styles);
}

TEST(FrameThemes, EachRootHasOneFocusHelperAmongItsAttachments) {
    EXPECT_EQ(FocusHelperFactory, &DefaultFocusHelper);
    auto* root = New<TRootControl>(New<TTestFrame>());
    auto* child = New<TFrameControl>(root->NewChildFrame());
    // Asking through the child first shows that the helper lands on the root, not on the frame
    // passed in.
    TFocusHelper* helper = FocusHelperFactory(child);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(FocusHelperFactory(root), helper);
    EXPECT_TRUE(helper->IsFocusVisible());
    // Two calls but one attachment: the second reused the first's helper.
    EXPECT_EQ(root->GetAttachments()->Count(), 1);
    Free(root);
    FlushDeferredFrees();
}

} // namespace
