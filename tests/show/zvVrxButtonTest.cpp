/*
 * Builds small slides holding one button and checks which style it picks, how its face is sized,
 * how its caption is adjusted and which face picture each state shows. Project text goes through
 * Build into an object tree under Root, At lays the tree out, and the tests read the button or
 * record what drawing it asks for. Style folders are written to the temporary directory before the
 * tree is built, because the button picks its style from what is there.
 */
#include "show/zvVrxButton.h"
#include "base/zvUTF8.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/show/ButtonStyle.h"
#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Every kind other than kObjectText becomes a button, so a new object kind in these slides needs a
// branch here first.
TVrxObject* MakeObject(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props) {
    if (kind == kObjectText)
        return New<TVrxText>(parent, props);
    return New<TVrxButton>(parent, props);
}

class ButtonObjectTest : public ObjectTreeTest {
protected:
    ButtonObjectTest() {
        // The factory hook is global and has to be in place before Build turns project text into
        // objects.
        VrxObjectFactoryHook = &MakeObject;
        Host = MakeRef<TVrxSlideHost>(
            CreateDiskFileAccessor().get(), true, Dir.wide() + u"/",
            [] {
                return TSize{1600, 900};
            },
            [](TViewRecord& view) {
                view.Camera = {0, 0, -1000};
            },
            [](const WideString&) { return nullptr; }, TVrxSlideHost::TEffectResourceProc{});
    }
    void Style(const std::string& name) { WriteButtonStyle(Dir, name); }
    // A button with an optional caption text.
    TVrxButton* Button(const std::string& keys, const std::string& caption = "") {
        // An empty caption adds no text block at all, so the button then has no caption object,
        // rather than one with empty text.
        const std::string text = caption.empty() ? "" : Block("T", "Text", caption + KeyPoint("Time=0\n"));
        Build(Block("Container", "Root",
                    KeyPoint("Time=0\n") + Block("B", "Button", keys + KeyPoint("Time=0\n") + text)));
        At(10000);
        // The pointer is borrowed from the tree in Root. The next call builds a new tree, so don't
        // keep it across calls.
        return static_cast<TVrxButton*>(Root->Child(0));
    }

    TempDir Dir;
};

TEST_F(ButtonObjectTest, StyleComesFromItsFolderElseTheDefault) {
    Style("glass");
    Style("aqua");
    struct Case {
        std::string Theme, Expected;
    };
    // The fallback goes to "aqua" by name, not to the first folder written, which is "glass". A
    // name with path parts is refused even when it would resolve to an existing folder, as
    // "glass/../glass" does.
    for (const Case& c :
         {Case{"glass", "glass"}, Case{"missing", "aqua"}, Case{"../glass", "aqua"}, Case{"glass/../glass", "aqua"}}) {
        TVrxButton* button = Button("Theme=" + c.Theme + "\n");
        EXPECT_EQ(button->Theme(), UTF8ToWide(c.Expected)) << c.Theme;
        ASSERT_TRUE(button->Picture()) << c.Theme;
        EXPECT_EQ(button->FaceHeight(), 30);
    }
}

TEST_F(ButtonObjectTest, WithoutAnyStyleThereIsNoFace) {
    TVrxButton* button = Button("Theme=missing\n");
    EXPECT_FALSE(button->Picture());
    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    EXPECT_TRUE(drawer.Of("DrawImage3D").empty());
}

TEST_F(ButtonObjectTest, FaceWidthFollowsTheCaption) {
    Style("aqua");
    // Without caption: the larger of the face height and the style's minimum width (150 % of 30).
    EXPECT_EQ(Button("")->FaceWidth(), 45);
    const int32_t shortWidth = Button("", "Text=Hi\n")->FaceWidth();
    const int32_t longWidth = Button("", "Text=\"A much longer caption\"\n")->FaceWidth();
    // A short caption may still fit within the minimum width, so equality with 45 is allowed here;
    // the long one must be strictly wider.
    EXPECT_GE(shortWidth, 45);
    EXPECT_GT(longWidth, shortWidth);
    EXPECT_EQ(Root->Child(0)->Size().X, float(longWidth));
}

TEST_F(ButtonObjectTest, CaptionKeepsItsFirstLineAndTheStyleInset) {
    Style("aqua");
    // The project text holds a backslash and an n, which its reader turns into line breaks; the
    // button then cuts the caption to the first of the three lines.
    TVrxButton* button = Button("", "Text=\"First\\nSecond\\nThird\"\n");
    TVrxText* caption = button->Caption();
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->Button(), button);
    ASSERT_EQ(caption->Lines()->Count(), 1);
    EXPECT_EQ(caption->Lines()->Get(0), u"First");
    EXPECT_TRUE(caption->TranspForClick());
    EXPECT_FALSE(caption->Shadow().Enabled);
    // The slide text gives the caption's key frame a time and no scale, so the 80 was put there by
    // the button from its style.
    EXPECT_FLOAT_EQ(caption->Props()->KeyFrame(0)->Value(kFieldScaleX), 80);
    EXPECT_EQ(caption->TextKey().empty(), false);
}

TEST_F(ButtonObjectTest, StatesSwitchBetweenFacesUploadedWhenPrepared) {
    Style("aqua");
    TVrxButton* button = Button("");
    RecordingDrawer drawer;
    Root->PrepareDevice(&drawer);
    const auto uploads = drawer.Of("PrepareImage");
    // The upload order matters below: the faces of states 1 and 2 come first and the normal face
    // last.
    ASSERT_EQ(uploads.size(), 3u);
    TImage* normal = button->Picture();
    EXPECT_EQ(uploads[2].Image, normal);
    button->SetState(1);
    // The state's face is read after a new layout pass, so keep At between SetState and Picture.
    At(10000);
    EXPECT_EQ(button->Picture(), uploads[0].Image);
    button->SetState(2);
    At(10000);
    EXPECT_EQ(button->Picture(), uploads[1].Image);
    button->SetState(0);
    At(10000);
    EXPECT_EQ(button->Picture(), normal);
    Root->PrepareDevice(&drawer);
    // The recorder keeps its earlier calls, so a total still at 3 means the second preparation
    // uploaded nothing again.
    EXPECT_EQ(drawer.Of("PrepareImage").size(), 3u);
}

TEST_F(ButtonObjectTest, ScaleYIsTheHeightInPercentOfTheParent) {
    Style("aqua");
    Build(Block("Container", "Root",
                KeyPoint("Time=0\n") + Block("B", "Button", KeyPoint("Time=0\nScaleX=20\nScaleY=20\n"))));
    At(10000);
    const auto corners = Root->Child(0)->CornerPoints();
    // 20 % of the slide's 900 world units.
    EXPECT_NEAR(corners[3].Y - corners[0].Y, 180, 0.01);
}

} // namespace
