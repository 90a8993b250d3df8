/*
 * Checks the clipboard object against the raw data that lies on the clipboard. Put and Held open
 * the clipboard directly and move plain bytes, so the tests can inspect what SetText and SetBitmap
 * store and can offer damaged pictures to GetDib. The clipboard is shared by all tests, and so it
 * is cleared before each one.
 */
#include "app/winClipbrd.h"
#include "imaging/zvImage.h"
#include "platform/winClipboard.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace win;

namespace {

class ClipboardTest : public testing::Test {
protected:
    void SetUp() override { clipboard->Clear(); }
    // Puts raw data on the clipboard.
    static void Put(UINT format, std::vector<uint8_t> data) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        SetClipboardData(format, std::move(data));
        CloseClipboard();
    }
    static std::vector<uint8_t> Held(UINT format) {
        EXPECT_TRUE(OpenClipboard(nullptr));
        const std::vector<uint8_t>* data = GetClipboardData(format);
        // Copied before the clipboard is closed, as the data belongs to the clipboard. A format
        // that is not there gives an empty vector.
        std::vector<uint8_t> copy = data ? *data : std::vector<uint8_t>();
        CloseClipboard();
        return copy;
    }
    TClipboard* clipboard = WinClipboard();
};

} // namespace

TEST_F(ClipboardTest, HasTextComparesTheStartOfTheText) {
    // The held text must be at least as long as the text looked for: "ab" does not start with
    // "abc". Ignoring case also covers letters outside ASCII.
    struct Case {
        const char16_t* Held;
        const char16_t* Text;
        bool IgnoreCase;
        bool Expected;
    } cases[] = {
        {u"abcdef", u"abc", false, true},  {u"ab", u"abc", false, false},         {u"ABCdef", u"abc", true, true},
        {u"ABCdef", u"abc", false, false}, {u"\u00C4bc", u"\u00E4b", true, true},
    };
    for (const Case& c : cases) {
        clipboard->SetText(c.Held);
        EXPECT_EQ(clipboard->HasText(c.Text, c.IgnoreCase), c.Expected)
            << WideToOSText(c.Held) << " / " << WideToOSText(c.Text);
    }
}

TEST_F(ClipboardTest, AnEmptyTextIsStillText) {
    clipboard->SetText(u"");
    // The two bytes are the closing zero of the UTF-16 text, so the format is present even without
    // a character.
    EXPECT_EQ(Held(CF_UNICODETEXT), (std::vector<uint8_t>{0, 0}));
    // Filled beforehand to show that an empty text replaces the old value.
    WideString text = u"old";
    clipboard->GetText(text);
    EXPECT_EQ(text, u"");
    clipboard->SetText(u"Hello");
    clipboard->GetText(text);
    EXPECT_EQ(text, u"Hello");
}

TEST_F(ClipboardTest, APalettePictureHasAColourTable) {
    TRef<TDibBitmap> bitmap(CreateDibBitmap(5, 3, 8));
    ASSERT_TRUE(clipboard->SetBitmap(bitmap.get(), u"grey"));
    const std::vector<uint8_t> data = Held(CF_DIB);
    // Five pixels of one byte each are padded to a multiple of four, which gives 8. With a 40-byte
    // header and 256 colours of 4 bytes (1064), the block has 1064 + 24 = 1088 bytes.
    const size_t rowBytes = 8;
    EXPECT_EQ(data.size(), 1064 + rowBytes * 3);
    EXPECT_EQ(clipboard->Name, u"grey");
}

TEST_F(ClipboardTest, PicturesComeBackAsImages) {
    EXPECT_EQ(clipboard->GetImage(), nullptr) << "nothing on the clipboard";
    TRef<TDibBitmap> bitmap(CreateDibBitmap(4, 2, 24));
    bitmap->DIB->Pixels[0] = 0x7F;
    ASSERT_TRUE(clipboard->SetBitmap(bitmap.get(), u"shot"));
    TRef<TImage> image(clipboard->GetImage());
    ASSERT_TRUE(image);
    TRef<TFastDIB> dib(New<TFastDIB>());
    ASSERT_TRUE(CopyImageToDib(image.get(), dib.get()));
    EXPECT_EQ(dib->Width(), 4);
    EXPECT_EQ(dib->Height, 2);
}

TEST_F(ClipboardTest, APictureLargerThanItsBlockIsRefused) {
    // Announces 100 rows of 300 bytes, 30000 in all, while the block carries 64 bytes after the
    // header.
    BITMAPINFOHEADER header{40, 100, 100, 1, 24, BI_RGB, 100 * 300, 0, 0, 0, 0};
    std::vector<uint8_t> block(40 + 64);
    std::memcpy(block.data(), &header, 40);
    Put(CF_DIB, block);
    TRef<TFastDIB> dib(New<TFastDIB>());
    EXPECT_FALSE(clipboard->GetDib(dib.get()));
    // Zero is allowed for uncompressed pictures, so the size must now come from the width, height
    // and depth: 100 * 3 bytes a row, times 100 rows.
    header.biSizeImage = 0;
    std::memcpy(block.data(), &header, 40);
    Put(CF_DIB, block);
    EXPECT_FALSE(clipboard->GetDib(dib.get())) << "the rows the size gives are missing too";
}

TEST_F(ClipboardTest, TheChangeStampFollowsChanges) {
    TByteString before, after;
    clipboard->GetChangeStamp(before);
    clipboard->SetText(u"x");
    clipboard->GetChangeStamp(after);
    EXPECT_NE(before.View(), after.View());
}
