/*
 * Tests the making of button pictures of a requested width from nine-part art, which a style text
 * describes section by section. The test art stores its column class, row and a picture tag in the
 * colour channels, so a result pixel tells which art pixel it came from. The fixture's host serves
 * the art by name through OnPicture; Style loads a text into a named producer, and Produce then
 * makes the picture for a state and width. The last test covers the text key that holds the same
 * values.
 */
#include "text/ButtonGenerator2.h"

#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// A 6 x 4 picture whose pixel tells its column class and row; columns 2 and 3 are alike, so
// the stretched centre band reproduces it at the art width.
int32_t ColumnClass(int32_t x) {
    return x == 3 ? 2 : x;
}

// The column class lands in B, the row in G and the tag in R, which is how the tests read them
// back.
TRef<TImage> ArtPicture(int32_t width, int32_t height, uint8_t tag) {
    TRef<TSysBitmap> b(CreateSysBitmap(width, height, PixelFormatA8R8G8B8));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            b->Line32(y)[x] = {uint8_t(ColumnClass(x)), uint8_t(y), tag, 255};
    return TRef<TImage>(BitmapToImage(b.Detach(), true, u"art"));
}

// Rectangles are left,top,right,bottom with right and bottom exclusive: RightTop 4,0,6,1 takes
// columns 4 and 5 of row 0. The side parts are two columns wide. Top takes just column 2, which is
// enough because column 3 has the same class.
std::string StateSection(const char* name, const char* picture, const char* center = "2,1,4,3") {
    const std::string p = picture;
    return std::string("[") + name + "]\n" + "LeftTop=" + p + ",0,0,2,1\nTop=" + p + ",2,0,3,1\nRightTop=" + p +
           ",4,0,6,1\nRight=" + p + ",4,1,6,3\nRightBottom=" + p + ",4,3,6,4\nBottom=" + p +
           ",2,3,4,4\nLeftBottom=" + p + ",0,3,2,4\nLeft=" + p + ",0,1,2,3\nCenter=" + p + "," + center + "\n";
}

TRef<TMemoryStream> StyleStream(const std::string& text) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    stream->WriteData(text.data(), int32_t(text.size()));
    // Writing leaves the position at the end, so the stream is rewound for the loader.
    stream->SetPosition(0);
    return stream;
}

class ButtonTest : public testing::Test {
protected:
    ButtonTest() {
        Pictures[u"art"] = ArtPicture(6, 4, 1);
        Pictures[u"hover"] = ArtPicture(6, 4, 2);
        // One column narrower than the 6 x 4 art that the rectangles of StateSection cover.
        Pictures[u"wrong"] = ArtPicture(5, 4, 3);
        Host = MakeRef<TButtonProducerHost>();
        Host->OnPicture = [this](const WideString& name) {
            auto it = Pictures.find(name);
            // An unknown name gives an empty reference, and find adds no entry for it.
            return it == Pictures.end() ? TRef<TImage>() : it->second;
        };
    }

    TButtonProducer* Style(const std::string& text, const WideString& name = u"aqua") {
        TButtonProducer* producer = Host->GetProducer(name);
        producer->LoadFromStream(StyleStream(text).get(), name);
        return producer;
    }

    // The result is a plain pointer into the image, so the caller must hold the image while
    // reading pixels.
    static TSysBitmap* Level0(TImage* image) {
        return BitmapAs<TSysBitmap>(image->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
    }

    std::map<WideString, TRef<TImage>> Pictures;
    TRef<TButtonProducerHost> Host;
};

const std::string kStyle = StateSection("NormalState", "art") + StateSection("HoverState", "hover") +
                           StateSection("ClickState", "art") + "[TextParams]\nColor=#FF0000\nFiltering=bilinear\n";

TEST_F(ButtonTest, WidthsMapColumnsOntoTheArt) {
    TButtonProducer* producer = Style(kStyle);
    EXPECT_EQ(producer->ArtWidth, 6);
    EXPECT_EQ(producer->ArtHeight, 4);
    EXPECT_EQ(producer->Filtering, 1);
    // At width 9 the ends keep art columns 0,1 and 4,5, and the 9 - 4 = 5 columns between them are
    // stretched from class 2.
    const struct {
        int32_t Width;
        std::vector<int32_t> Source; // art column of each result column
    } cases[] = {
        {6, {0, 1, 2, 2, 4, 5}},
        {9, {0, 1, 2, 2, 2, 2, 2, 4, 5}},
    };
    for (const auto& c : cases) {
        TRef<TImage> image = producer->Produce(0, c.Width, 0, 0, 0);
        ASSERT_TRUE(image);
        TSysBitmap* b = Level0(image.get());
        ASSERT_EQ(b->Width, c.Width);
        ASSERT_EQ(b->Height, 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < c.Width; ++x)
                EXPECT_EQ(b->Line32(y)[x], (TFColorA{uint8_t(c.Source[size_t(x)]), uint8_t(y), 1, 255}))
                    << c.Width << ": " << x << "," << y;
    }
    EXPECT_EQ(producer->Produce(0, 6, 0, 0, 0)->Params.Name, u"Button: aqua:0:6:0:0:0");
}

// Width 3 is less than the 2 + 2 columns of the sides. The right part starts at 3 - 2 = 1 and puts
// art columns 4 and 5 over columns 1 and 2, so just column 0 still shows the left part.
TEST_F(ButtonTest, NarrowButtonOverlapsTheSidesWithinTheBitmap) {
    TRef<TImage> image = Style(kStyle)->Produce(0, 3, 0, 0, 0);
    TSysBitmap* b = Level0(image.get());
    ASSERT_EQ(b->Width, 3);
    EXPECT_EQ(b->Line32(1)[0].B, 0);
    EXPECT_EQ(b->Line32(1)[1].B, 4); // the right part drawn over the left one
    EXPECT_EQ(b->Line32(1)[2].B, 5);
}

TEST_F(ButtonTest, HoverStateUsesItsOwnPictures) {
    TRef<TImage> image = Style(kStyle)->Produce(1, 6, 0, 0, 0);
    // State 1 reads HoverState, whose picture has tag 2 in R.
    EXPECT_EQ(Level0(image.get())->Line32(2)[3].R, 2);
}

TEST_F(ButtonTest, WronglySizedPictureGivesTheErrorPicture) {
    // Logging and capture start before the style is loaded, so messages from loading and from
    // producing are both caught.
    LogToDebugOutput log;
    DebugCapture capture;
    TRef<TImage> image = Style(StateSection("NormalState", "wrong"))->Produce(0, 6, 0, 0, 0);
    ASSERT_TRUE(image);
    const auto lines = capture.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Incorrect Image: wrong") != std::string::npos;
    }));
}

TEST_F(ButtonTest, RectanglesBeyondThePictureAreClipped) {
    // This centre reaches past the 6 x 4 art on all four sides.
    const std::string style = StateSection("NormalState", "art", "-9,-5,600,300");
    TRef<TImage> image = Style(style)->Produce(0, 700, 0, 0, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(Level0(image.get())->Width, 700);
    // A negative width still has to give a picture.
    EXPECT_TRUE(Style(style)->Produce(0, -5, 0, 0, 0));
}

TEST_F(ButtonTest, ShowsWithTheSameStyleNameKeepTheirOwnPictures) {
    // The first host makes the same key beforehand, so a picture shared between hosts by name
    // would show tag 1 below instead of 9.
    EXPECT_TRUE(Style(kStyle)->Produce(0, 6, 0, 0, 0));
    TRef<TButtonProducerHost> other = MakeRef<TButtonProducerHost>();
    other->OnPicture = [](const WideString&) { return ArtPicture(6, 4, 9); };
    TButtonProducer* producer = other->GetProducer(u"aqua");
    producer->LoadFromStream(StyleStream(kStyle).get(), u"aqua");
    EXPECT_EQ(Level0(producer->Produce(0, 6, 0, 0, 0).get())->Line32(0)[0].R, 9);
}

TEST(ButtonKeyTest, KeysRoundTrip) {
    const TButtonKey key = ParseButtonKey(u"Button: aqua:1:120:30:0:0");
    EXPECT_EQ(key.Style, u"aqua");
    EXPECT_EQ(key.State, 1);
    EXPECT_EQ(key.Width, 120);
    EXPECT_EQ(key.Hue, 30);
    EXPECT_EQ(MakeButtonKey(u"aqua", 1, 120, 30, 0, 0), u"Button: aqua:1:120:30:0:0");
    // The state is not a number and the later fields are absent: the style is kept and the state
    // falls back to 0.
    const TButtonKey bad = ParseButtonKey(u"Button: x:a");
    EXPECT_EQ(bad.Style, u"x");
    EXPECT_EQ(bad.State, 0);
}

} // namespace
