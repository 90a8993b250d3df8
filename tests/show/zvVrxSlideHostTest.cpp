/*
 * Checks how a slide host answers picture names: generated pictures such as effect buffers, masks,
 * shadows and sized text placeholders, and names that give no picture. The fixture joins the host
 * to a disk accessor rooted in a temporary folder, so a name can go to the host directly or
 * through the accessor's own load. Tests that look at pixels first copy the result to a 32-bit
 * bitmap and then read single lines of it.
 */
#include "imaging/ShadowGenerator2.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "show/zvVrxObjects4.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

namespace {

class SlideHostTest : public testing::Test {
protected:
    SlideHostTest() {
        Accessor = CreateDiskFileAccessor();
        Accessor->SetBaseFolder(Dir.wide() + u"/");
        Host = MakeRef<TVrxSlideHost>(
            Accessor.get(), true, u"",
            [] {
                return TSize{640, 360};
            },
            [](TViewRecord&) {}, [](const WideString&) { return nullptr; },
            [this](int index) {
                // Answers each index with the same 4 x 2 picture, so the 800 x 450 results
                // expected below cannot come from the size of the file.
                Indices.push_back(index);
                return Accessor->LoadImage(Dir.wide("small.bmp"));
            });
        Host->DesignSize = {800, 450};
        // The first channel rises 0, 60, 120, 180 from left to right, which gives the mask test a
        // black column 0 and a brightest column 3.
        Dir.write("small.bmp", MakeBmp24(4, 2, [](int32_t x, int32_t) { return BmpPixel{uint8_t(x * 60), 0, 0}; }));
    }

    // Declared first, so it is destroyed last and the folder outlives the accessor and the host.
    TempDir Dir;
    TRef<TFileAccessor> Accessor;
    TRef<TVrxSlideHost> Host;
    std::vector<int> Indices;
};

TEST_F(SlideHostTest, GeneratedNamesGivePicturesOfTheirSize) {
    struct Case {
        std::u16string Name;
        int32_t Width, Height; // 0 x 0: no picture
    };
    const Case cases[] = {
        {u"SlideEffectBuffer1, 640, 360", 640, 360}, {u"EffectResource3, 800, 450", 800, 450},
        {u"EffectResource12, 800, 450", 800, 450},   {u"EffectResourceX", 0, 0},
        {u"TextWithSize:200:50:Missing", 200, 50},   {u"TextWithSize:0:50:Missing", 0, 0},
        {u"PresetedMask:64:32:0:10:10", 64, 32},     {u"Unknown: thing", 0, 0},
        {u"button: lower case prefix", 0, 0},
    };
    for (const Case& c : cases) {
        TRef<TImage> image = Host->ResolveImageName(c.Name);
        if (c.Width == 0) {
            EXPECT_FALSE(image) << std::string(c.Name.begin(), c.Name.end());
            continue;
        }
        ASSERT_TRUE(image) << std::string(c.Name.begin(), c.Name.end());
        EXPECT_EQ(image->Params.Width, c.Width);
        EXPECT_EQ(image->Params.Height, c.Height);
    }
    // Every digit of an effect resource's index counts.
    EXPECT_EQ(Indices, (std::vector<int>{3, 12}));
}

TEST_F(SlideHostTest, TextAndShadowNamesGivePicturesButtonsNeedALoadedStyle) {
    EXPECT_TRUE(Host->ResolveImageName(u"Text: anything at all"));
    TShadowParams shadow;
    shadow.SourceRect = {0, 0, 20, 10};
    shadow.Blur = 2;
    EXPECT_TRUE(Host->ResolveImageName(MakeShadowKey(shadow)));
    EXPECT_FALSE(Host->ResolveImageName(MakeButtonKey(u"aqua", 0, 100, 0, 0, 0)));
}

TEST_F(SlideHostTest, SizedTextPlaceholderInsetsItsInnerRectangle) {
    TRef<TImage> image = Host->ResolveImageName(u"TextWithSize:200:50:Missing");
    ASSERT_TRUE(image);
    TRef<TSysBitmap> bitmap(static_cast<TSysBitmap*>(image->GetBitmap()->CreateCopy(PixelFormatA8R8G8B8)));
    // The rim is 170 and the inner rectangle 100. With an inset of one pixel, (0, 0) and the last
    // pixel (199, 49) lie on the rim and (1, 1) just inside it.
    EXPECT_EQ(bitmap->Line32(0)[0].R, 170);
    EXPECT_EQ(bitmap->Line32(1)[1].R, 100); // round(50 x 0.02) = 1
    EXPECT_EQ(bitmap->Line32(49)[199].R, 170);
}

TEST_F(SlideHostTest, SizedTextPlaceholderWritesItsTextCentredInTheMiddleBand) {
    TRef<TImage> image = Host->ResolveImageName(u"TextWithSize:400:200:Missing");
    ASSERT_TRUE(image);
    TRef<TSysBitmap> bitmap(static_cast<TSysBitmap*>(image->GetBitmap()->CreateCopy(PixelFormatA8R8G8B8)));
    // Light ink on the dark inner rectangle: only within 20 % of the height about the middle
    // and within 90 % of the width.
    int inked = 0;
    // At this height the inset is 200 x 0.02 = 4 pixels, so the scan leaves out the rim, whose 170
    // would count as ink.
    for (int32_t y = 4; y < 196; ++y)
        for (int32_t x = 4; x < 396; ++x)
            if (bitmap->Line32(y)[x].R > 100) {
                ++inked;
                // 20 % of 200 is a band from 80 to 120, and 90 % of 400 runs from 20 to 380; each
                // limit allows one pixel more.
                EXPECT_GE(y, 79);
                EXPECT_LE(y, 121);
                EXPECT_GE(x, 19);
                EXPECT_LE(x, 381);
            }
    EXPECT_GT(inked, 100);
}

TEST_F(SlideHostTest, MaskOfAnOpaquePictureFollowsItsBrightness) {
    // Registered with the source, the host answers the accessor's own loads.
    TRef<TImage> mask = Accessor->LoadImage(u"Mask: " + Dir.wide("small.bmp"));
    ASSERT_TRUE(mask);
    TRef<TSysBitmap> bitmap(static_cast<TSysBitmap*>(mask->GetBitmap()->CreateCopy(PixelFormatA8R8G8B8)));
    EXPECT_LT(bitmap->Line32(0)[0].A, bitmap->Line32(0)[3].A);
    EXPECT_EQ(bitmap->Line32(0)[0].A, 0);
}

} // namespace
