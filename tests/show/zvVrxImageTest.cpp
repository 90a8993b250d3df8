/*
 * Checks picture objects through what they ask of a drawer: which part of the source is drawn,
 * with which record, and with which border, shadow and colour grading. The fixture writes small
 * bitmaps to a temporary folder, Picture builds a slide with one picture and lays it out, and Draw
 * records the calls made for that slide. Sizes and source rectangles are in picture pixels. Layout
 * has to come before drawing, and building another slide replaces the tree with its objects, so
 * results are checked before the next Picture call.
 */
#include "show/zvVrxImage.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvColorProfile.h"
#include "imaging/zvPixelFormat.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/imaging/JpegTestUtils.h"
#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

namespace {

// Ignores the kind, so whatever object the slide text names through this hook becomes a picture.
TVrxObject* MakeImage(uint8_t, TVrxObject* parent, TVrxObjectProps* props) {
    return New<TVrxImage>(parent, props);
}

class ImageObjectTest : public ObjectTreeTest {
protected:
    ImageObjectTest() {
        VrxObjectFactoryHook = &MakeImage;
        // The red ramp stays within a byte: the last column gives 39 * 6 = 234.
        Dir.write("pic.bmp", MakeBmp24(40, 20, [](int32_t x, int32_t) { return BmpPixel{uint8_t(x * 6), 90, 0}; }));
        const std::vector<uint8_t> jpeg = MakeJpeg(JpegFixture{});
        Dir.write("photo.jpg", std::string(jpeg.begin(), jpeg.end()));
        Dir.write("atlas.bmp", MakeBmp24(80, 40, [](int32_t, int32_t) { return BmpPixel{200, 0, 0}; }));
    }
    // One picture object on the slide with the given keys, laid out at slide-local time t.
    TVrxImage* Picture(const std::string& keys, double t = 0) {
        // The keys stand before the key point and so belong to the object, not to its key frame.
        // They must end with a line break, or the key point would run into the last value.
        Build(Block("Container", "Root", KeyPoint("Time=0\n") + Block("P", "Image", keys + KeyPoint("Time=0\n"))));
        // The slide starts at 10000 on the show's clock, so t counts from the moment the slide
        // appears.
        At(10000 + t);
        return static_cast<TVrxImage*>(Root->Child(0));
    }
    std::string Name(const std::string& file) { return "ImageName=" + Dir.path(file) + "\n"; }
    // What drawing the slide asked of the drawer.
    std::vector<TRecordedDraw> Draw(const char* call = "DrawImage3D") {
        // A new recorder per call, so calling Draw twice, once per kind of call, doesn't add up
        // the results.
        RecordingDrawer drawer;
        drawer.DrawItem(Root.get());
        return drawer.Of(call);
    }

    TempDir Dir;
};

void ExpectRect(const TFloatRect& r, float left, float top, float right, float bottom) {
    EXPECT_FLOAT_EQ(r.Left, left);
    EXPECT_FLOAT_EQ(r.Top, top);
    EXPECT_FLOAT_EQ(r.Right, right);
    EXPECT_FLOAT_EQ(r.Bottom, bottom);
}

TEST_F(ImageObjectTest, PlainPictureDrawsItsWholeSourceWithTheDefaultRecord) {
    TVrxImage* image = Picture(Name("pic.bmp"));
    EXPECT_EQ(image->Size().X, 40);
    EXPECT_EQ(image->Size().Y, 20);
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    ExpectRect(draws[0].Source, 0, 0, 40, 20);
    const TImageDrawParams& r = draws[0].Record;
    EXPECT_TRUE(r.Filtering);
    EXPECT_FLOAT_EQ(r.Opacity, 100);
    EXPECT_EQ(r.FilterMode, 2);
    EXPECT_EQ(r.TintColor, 0xFFFFFFu);
    EXPECT_FALSE(r.Atlas);
    EXPECT_EQ(r.AtlasColumns, 1);
    EXPECT_FLOAT_EQ(r.MipBias, 0);
    // The pivot sits in the middle of the picture.
    EXPECT_FLOAT_EQ(draws[0].Offset.X, 20);
    EXPECT_FLOAT_EQ(draws[0].Offset.Y, 10);
    // Fitted into the 800 x 450 design at twice the size: 20 world units per picture pixel.
    EXPECT_NEAR(draws[0].AxisX.X, 40, 1e-4);
}

TEST_F(ImageObjectTest, JpegPictureWithCropAndMask) {
    // The four numbers are percentages cut from left, top, right and bottom. Of 64 x 48 pixels, 25
    // % off each side leaves columns 16 to 48, and 50 % off the bottom leaves rows 0 to 24.
    TVrxImage* image = Picture(Name("photo.jpg") + "EnableCrop=1\nCropRect=25,0,25,50\n");
    EXPECT_FLOAT_EQ(image->Size().X, 32);
    EXPECT_FLOAT_EQ(image->Size().Y, 24);
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    ExpectRect(draws[0].Source, 16, 0, 48, 24);
    EXPECT_EQ(draws[0].Image, image->Picture());
    // An opaque photograph restored to alpha: its brightness becomes the alpha.
    TVrxImage* mask = Picture(Name("photo.jpg") + "RestoreAlpha=1\n");
    ASSERT_TRUE(mask->Picture());
    // A copy in a format with alpha, owned by the test, so its pixels can be read whatever format
    // the mask picture has.
    TRef<TSysBitmap> bitmap(static_cast<TSysBitmap*>(mask->Picture()->GetBitmap()->CreateCopy(PixelFormatA8R8G8B8)));
    // The photograph is darker at its top left than at its bottom right, so the alpha must rise
    // the same way.
    EXPECT_LT(bitmap->Line32(0)[0].A, bitmap->Line32(47)[63].A);
}

TEST_F(ImageObjectTest, FilteringNearestChangesOnlyTheFilterMode) {
    Picture(Name("pic.bmp") + "Filtering=Nearest\nMipLodBias=0.25\n");
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Record.FilterMode, 0);
    EXPECT_TRUE(draws[0].Record.Filtering);
    EXPECT_FLOAT_EQ(draws[0].Record.MipBias, 0.25f);
}

TEST_F(ImageObjectTest, CropNeedsExactlyFourNumbers) {
    struct Case {
        std::string Crop;
        float Left, Top, Right, Bottom;
    };
    // 10 % of 40 x 20 is 4 pixels across and 2 down, which leaves 4, 2, 36, 18. With three numbers
    // the crop is ignored as a whole, even though EnableCrop is set.
    for (const Case& c : {Case{"10,10,10,10", 4, 2, 36, 18}, Case{"10,10,10", 0, 0, 40, 20}}) {
        TVrxImage* image = Picture(Name("pic.bmp") + "EnableCrop=1\nCropRect=" + c.Crop + "\n");
        const auto draws = Draw();
        ASSERT_EQ(draws.size(), 1u) << c.Crop;
        ExpectRect(draws[0].Source, c.Left, c.Top, c.Right, c.Bottom);
        // The object shrinks to the cropped part, so its layout size is 36 - 4 = 32 and not 40.
        EXPECT_FLOAT_EQ(image->Size().X, c.Right - c.Left) << c.Crop;
    }
}

TEST_F(ImageObjectTest, BorderIsDrawnAroundThePicture) {
    TVrxImage* image = Picture(Name("pic.bmp") + "EnableBorder=1\nBorderWidth=10\nBorderColor=#FF0000\n");
    // 10 % of the picture height on each side.
    EXPECT_FLOAT_EQ(image->Size().X, 44);
    EXPECT_FLOAT_EQ(image->Size().Y, 24);
    const auto borders = Draw("DrawBorder3D");
    ASSERT_EQ(borders.size(), 1u);
    // The mask leaves the alpha byte out, so the check is about the colour alone.
    EXPECT_EQ(borders[0].Color & 0xFFFFFF, 0xFF0000u);
    EXPECT_FLOAT_EQ(borders[0].Source.Left, 2);
    EXPECT_EQ(Draw()[0].Record.BorderColor & 0xFFFFFF, 0xFF0000u);
}

TEST_F(ImageObjectTest, AtlasWalksItsFramesThenStaysOnTheLast) {
    const std::string keys =
        Name("atlas.bmp") + "AnimEnable=1\nAnimColumns=4\nAnimRows=2\nAnimCount=6\nAnimInterval=100\nAnimRepCount=2\n";
    // Six of the eight cells are used. At 650 the step is 6, which wraps to frame 0 of the second
    // round; at 1150 step 11 gives frame 5. Two rounds end at 2 * 6 * 100 = 1200 ms, and from then
    // on the last frame stays.
    const std::pair<double, int> times[] = {{0, 0},   {50, 0},   {150, 1},  {550, 5},
                                            {650, 0}, {1150, 5}, {1250, 5}, {5000, 5}};
    for (auto [t, frame] : times)
        EXPECT_EQ(Picture(keys, t)->CurrentFrame(), frame) << "at " << t;
    TVrxImage* image = Picture(keys, 150);
    // One cell, not the whole atlas, sets the size: 80 / 4 columns = 20.
    EXPECT_FLOAT_EQ(image->Size().X, 20);
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    // Cell 1 of the framed atlas: one gutter pixel per cell before it and around it.
    ExpectRect(draws[0].Source, 23, 1, 43, 21);
    EXPECT_FALSE(draws[0].Record.Filtering);
    EXPECT_TRUE(draws[0].Record.Atlas);
    EXPECT_EQ(draws[0].Record.AtlasColumns, 4);
    EXPECT_EQ(draws[0].Record.AtlasRows, 2);
}

TEST_F(ImageObjectTest, DegenerateAtlasSettingsShowTheFirstFrame) {
    // An interval, column number or frame count of 0 would otherwise end in a division by zero. At
    // 750 ms a working animation would be well past frame 0, so the 0 is not there by accident.
    for (const std::string keys : {"AnimColumns=4\nAnimRows=2\nAnimInterval=0\n", "AnimColumns=0\nAnimRows=-3\n",
                                   "AnimColumns=4\nAnimRows=2\nAnimCount=0\n"}) {
        TVrxImage* image = Picture(Name("atlas.bmp") + "AnimEnable=1\n" + keys, 750);
        EXPECT_EQ(image->CurrentFrame(), 0) << keys;
        EXPECT_GE(image->Animation().Columns, 1);
    }
}

TEST_F(ImageObjectTest, RestoreAlphaLoadsAMaskPicture) {
    TVrxImage* image = Picture(Name("pic.bmp") + "RestoreAlpha=1\n");
    ASSERT_TRUE(image->Picture());
    // The prefix shows that a separate mask picture was loaded, not the plain file.
    EXPECT_EQ(image->Picture()->Params.Name.substr(0, 6), u"Mask: ");
}

TEST_F(ImageObjectTest, PreparedAndReleasedOnTheDrawer) {
    TVrxImage* image = Picture(Name("pic.bmp"));
    RecordingDrawer drawer;
    Root->PrepareDevice(&drawer);
    Root->ReleaseDeviceResources(&drawer);
    ASSERT_EQ(drawer.Calls.size(), 2u);
    EXPECT_EQ(drawer.Calls[0].Call, "PrepareImage");
    EXPECT_EQ(drawer.Calls[0].Image, image->Picture());
    EXPECT_EQ(drawer.Calls[1].Call, "ReleaseImage");
    // The recorder adds up its calls, so it is emptied before checking that a drawer that isn't
    // ready gets none.
    drawer.Calls.clear();
    drawer.Ready = false;
    Root->PrepareDevice(&drawer);
    EXPECT_TRUE(drawer.Calls.empty());
}

TEST_F(ImageObjectTest, NothingIsDrawnAtZeroOpacityOrWithoutPicture) {
    // Two reasons for drawing nothing side by side: P has a picture but no opacity, Q names no
    // picture at all.
    Build(Block("Container", "Root",
                KeyPoint("Time=0\n") + Block("P", "Image", Name("pic.bmp") + KeyPoint("Time=0\nOpacity=0\n")) +
                    Block("Q", "Image", KeyPoint("Time=0\n"))));
    At(10000);
    EXPECT_TRUE(Draw().empty());
}

TEST_F(ImageObjectTest, AShadowIsDrawnUnderThePictureInItsColourAndOpacity) {
    TVrxImage* image = Picture(Name("pic.bmp") + "ShadowEnable=1\nShadowColor=#FF0000\nShadowOpacity=50\n");
    ASSERT_TRUE(image->ShadowPicture());
    const auto draws = Draw();
    // The shadow must be the first of the two calls, since what is drawn later lies on top.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Image, image->ShadowPicture()->Image());
    EXPECT_EQ(draws[0].Image->Params.Name.substr(0, 8), u"Shadow: ");
    // The shadow's colour arrives as the tint of its draw call, and its opacity of 50 is separate
    // from the picture's.
    EXPECT_EQ(draws[0].Record.TintColor, 0xFF0000u);
    EXPECT_FLOAT_EQ(draws[0].Record.Opacity, 50);
    EXPECT_EQ(draws[1].Image, image->Picture());

    // The shadow is prepared and released with the picture.
    RecordingDrawer drawer;
    Root->PrepareDevice(&drawer);
    Root->ReleaseDeviceResources(&drawer);
    EXPECT_EQ(drawer.Of("PrepareImage").size(), 2u);
    ASSERT_EQ(drawer.Of("ReleaseImage").size(), 2u);
    // The picture is released first and its shadow second.
    EXPECT_EQ(drawer.Of("ReleaseImage")[1].Image, image->ShadowPicture()->Image());
}

TEST_F(ImageObjectTest, AnAnimatedZoomKeepsItsShadow) {
    Build(Block("Container", "Root",
                KeyPoint("Time=0\n") + Block("P", "Image",
                                             Name("pic.bmp") + "ShadowEnable=1\n" + KeyPoint("Time=0\nZoom=100\n") +
                                                 KeyPoint("Time=1000\nZoom=200\n"))));
    At(10000);
    auto* image = static_cast<TVrxImage*>(Root->Child(0));
    TShadow* shadow = image->ShadowPicture();
    ASSERT_NE(shadow, nullptr);
    At(10500);
    // The same pointer as before the zoom moved: the shadow is kept and not made again for a new
    // zoom value.
    EXPECT_EQ(image->ShadowPicture(), shadow);
    EXPECT_LT(FloatRectWidth(image->DrawSource()), 40) << "the zoom shows less of the picture";
}

TEST_F(ImageObjectTest, ColourFiltersOfTwoKeyFramesGradeByTheFraction) {
    const std::string levels = "object Levels:Filter\nid={L}\nMin=10\nMax=200\nend\n";
    const std::string invert = "object Invert:Filter\nid={I}\nend\n";
    // The filters sit inside the key points, so each key frame has its own. The picture between
    // them is a blend of two gradings.
    Build(Block(
        "Container", "Root",
        KeyPoint("Time=0\n") +
            Block("P", "Image", Name("pic.bmp") + KeyPoint("Time=0\n" + levels) + KeyPoint("Time=1000\n" + invert))));
    At(10250);
    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    const auto draws = drawer.Of("DrawImage3D");
    ASSERT_EQ(draws.size(), 1u);
    const TImageDrawParams& r = draws[0].Record;
    EXPECT_EQ(r.ColorMode, 2) << "curves tables";
    // 250 of the 1000 ms between the key frames have passed, so the second grading has a share of
    // 0.25.
    EXPECT_DOUBLE_EQ(r.ColorFraction, 0.25);
    ASSERT_EQ(drawer.GradeTextures.size(), 2u);
    // TextureA belongs to the earlier key frame and TextureB to the later one; swapping them would
    // run the blend backwards.
    EXPECT_EQ(r.TextureA, drawer.GradeTextures[0]);
    EXPECT_EQ(r.TextureB, drawer.GradeTextures[1]);
    EXPECT_EQ(drawer.GradeTextures[0]->FilterSets, 1);

    // The next pass reuses the textures; the fraction moving is a layout change.
    At(10500);
    EXPECT_TRUE(Root->Child(0)->IsChanged());
    drawer.DrawItem(Root.get());
    EXPECT_EQ(drawer.GradeTextures.size(), 2u);
    // Still 1 after the second draw: the tables depend on the filters, not on time, so moving
    // between key frames must not fill them again.
    EXPECT_EQ(drawer.GradeTextures[0]->FilterSets, 1);
    // Index 1 is the second pass, because the recorder still holds the first one.
    EXPECT_DOUBLE_EQ(drawer.Of("DrawImage3D")[1].Record.ColorFraction, 0.5);
}

TEST_F(ImageObjectTest, WithoutFiltersNothingIsGraded) {
    Picture(Name("pic.bmp"));
    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    EXPECT_EQ(drawer.Of("DrawImage3D")[0].Record.ColorMode, 0);
    // Without filters or a profile no grading texture may even be created.
    EXPECT_TRUE(drawer.GradeTextures.empty());
}

// Marks the red channel of the lookup, so that the test sees the profile was applied.
class MarkingProfile : public TColorProfile {
public:
    void Apply(TSysBitmap* bitmap) override { bitmap->Line24(0)[0].R = 77; }
};

TEST_F(ImageObjectTest, APictureWithAColourProfileGradesThroughItsLookup) {
    // Loaded before the slide is built and held until the end, so the object gets an image with
    // the same Store, and with it the tag added below.
    TRef<TImage> cached = Host->Accessor()->LoadImage(Dir.wide("pic.bmp"));
    ASSERT_TRUE(cached);
    cached->Store->GetTags()->Add(New<MarkingProfile>());
    TVrxImage* image = Picture(Name("pic.bmp"));
    // Stops here if the Store isn't shared, because the profile would then hang on a picture the
    // object never sees.
    ASSERT_EQ(image->Picture()->Store, cached->Store) << "the accessor's decoded picture";
    TSysBitmap* lut = image->GetColorLookup();
    ASSERT_TRUE(lut);
    // The lookup is 32 slices of 32 x 32 entries stacked in one column, hence a height of 32 * 32
    // = 1024.
    EXPECT_EQ(lut->Width, 32);
    EXPECT_EQ(lut->Height, 1024);
    EXPECT_EQ(lut->Line24(0)[0].R, 77);
    // Red runs along the row, from 0 to 255 over 32 pixels. The first pixel would be 0 without the
    // profile's mark of 77; the last keeps its plain value.
    EXPECT_EQ(lut->Line24(0)[31].R, 255) << "the identity elsewhere";

    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    // Copied by value because the vector returned by Of is gone after this statement.
    const TImageDrawParams r = drawer.Of("DrawImage3D")[0].Record;
    EXPECT_EQ(r.ColorMode, 1) << "a lookup volume";
    ASSERT_EQ(drawer.GradeTextures.size(), 1u) << "one key frame";
    EXPECT_EQ(drawer.GradeTextures[0]->TextureKind, 1);
    EXPECT_EQ(drawer.GradeTextures[0]->LutSets, 1);
}

} // namespace
