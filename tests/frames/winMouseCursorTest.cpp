/*
 * Takes cursors from file bytes and from images through to window-system handles and back to
 * pixels. CursorFile builds a file in memory, the fixture writes it to a temporary directory, and
 * LoadCursorByName or CursorFromImage turns a source into an id. GetCursorHandle resolves that id,
 * and GetCursorPicture reads the handle back for comparison. The ids live in a table that outlasts
 * a single test, so the fixture empties it after each one; the expected first id depends on that.
 */
#include "frames/winMouseCursor.h"

#include "base/zvUTF8.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelFormat.h"
#include "platform/winUser.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// Appends the low size bytes of value, lowest byte first, so Put(b, 22, 4) gives 22, 0, 0, 0. The
// size must not exceed 4, because a shift by 32 bits or more is undefined.
void Put(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// A 2 x 2 cursor file with 32-bit pixels and the hot spot (1, 0), written field by field.
std::vector<uint8_t> CursorFile(uint16_t bits) {
    std::vector<uint8_t> b;
    Put(b, 0, 2), Put(b, 2, 2), Put(b, 1, 2);                                 // reserved, type 2 (cursor), one image
    Put(b, 2, 1), Put(b, 2, 1), Put(b, 0, 1), Put(b, 0, 1);                   // 2 x 2, no palette, reserved
    // The image data takes 40 bytes of header, 16 of pixels (4 x 4 bytes) and 8 of mask, 64 in
    // all. It starts at 22, after the 6-byte file header and one 16-byte directory entry.
    Put(b, 1, 2), Put(b, 0, 2), Put(b, 40 + 16 + 8, 4), Put(b, 22, 4);        // hot spot, size, offset
    // The height of 4 counts two colour rows and two mask rows. The bits argument changes this
    // field alone; the pixels that follow stay 32-bit.
    Put(b, 40, 4), Put(b, 2, 4), Put(b, 4, 4), Put(b, 1, 2), Put(b, bits, 2); // header over twice the height
    // Six zero words bring the 16 header bytes written so far up to the 40 that the header
    // declares.
    for (int i = 0; i < 6; ++i)
        Put(b, 0, 4);
    // Bottom row first: the bottom row is green, the top row red with half alpha.
    Put(b, 0xFF00FF00, 4), Put(b, 0xFF00FF00, 4), Put(b, 0x80FF0000, 4), Put(b, 0x80FF0000, 4);
    Put(b, 0, 4), Put(b, 0, 4); // the mask rows
    return b;
}

class CursorTest : public testing::Test {
protected:
    void TearDown() override { ClearCursors(); }
    WideString Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before a test can load the file.
        std::ofstream(dir.path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return UTF8ToWide(dir.path(name));
    }
    TempDir dir;
};

TEST_F(CursorTest, AFileCursorLoadsOnceByName) {
    const WideString name = Write("hand.cur", CursorFile(32));
    const int32_t id = LoadCursorByName(name);
    EXPECT_GE(id, kFirstTableCursor);
    // With the file gone, the second load can give the same id only from the table.
    std::remove(dir.path("hand.cur").c_str());
    EXPECT_EQ(LoadCursorByName(name), id) << "the second call does not read the file";
    win::TCursorPicture picture;
    ASSERT_TRUE(win::GetCursorPicture(GetCursorHandle(id), picture));
    EXPECT_EQ(picture.Width, 2);
    EXPECT_EQ(picture.HotSpot, (win::POINT{1, 0}));
    // The picture comes back top row first, so the red row leads although the file stores the
    // green one first.
    EXPECT_EQ(picture.Pixels, (std::vector<uint32_t>{0x80FF0000, 0x80FF0000, 0xFF00FF00, 0xFF00FF00}));
}

TEST_F(CursorTest, NamesThatCannotBeLoadedGiveTheArrowsId) {
    struct Case {
        const char* name;
        WideString cursor;
    };
    const Case cases[] = {
        {"the at sign alone is a file name", u"@"},
        {"the program has no cursor resources", u"@Hand"},
        {"a cursor file of 8-bit pixels", Write("old.cur", CursorFile(8))},
        {"not a cursor file", Write("text.cur", {'h', 'e', 'l', 'l', 'o'})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(LoadCursorByName(test.cursor), 0);
        EXPECT_EQ(GetCursorHandle(0), win::LoadCursorW(nullptr, win::IDC_ARROW));
    }
}

TEST_F(CursorTest, SystemIdsMapToSystemCursors) {
    EXPECT_EQ(GetCursorHandle(crIBeam), win::LoadCursorW(nullptr, win::IDC_IBEAM));
    EXPECT_EQ(GetCursorHandle(crSizeAll), win::LoadCursorW(nullptr, win::IDC_SIZEALL));
    EXPECT_EQ(GetCursorHandle(9), win::LoadCursorW(nullptr, win::IDC_ARROW));
    EXPECT_EQ(GetCursorHandle(crNone), nullptr);
    EXPECT_EQ(GetCursorHandle(kFirstTableCursor), win::LoadCursorW(nullptr, win::IDC_ARROW)) << "an empty table";
    // A known cursor is set first, so the hand seen afterwards must come from SetCursorById. Its
    // result is true for a change and for a repeat, yet false for crNone although the hand was
    // current.
    win::SetCursor(win::LoadCursorW(nullptr, win::IDC_ARROW));
    EXPECT_TRUE(SetCursorById(crHand)) << "the arrow was current";
    EXPECT_EQ(win::GetCursor(), win::LoadCursorW(nullptr, win::IDC_HAND));
    EXPECT_TRUE(SetCursorById(crHand)) << "already current";
    EXPECT_FALSE(SetCursorById(crNone));
}

TEST_F(CursorTest, AnImageCursorKeepsItsPictureAndHotSpotUntilCleared) {
    TRef<TImage> image(BitmapToImageHook(CreateSysBitmap(3, 2, PixelFormatA8R8G8B8), true, u"arrow"));
    auto* pixels = static_cast<TSysBitmap*>(image->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8));
    // The bytes are blue, green, red, alpha, so this pixel reads back as 0xC0102030. At x 2, y 1
    // in a picture 3 wide, its index is 1 x 3 + 2 = 5.
    pixels->Line32(1)[2] = {0x30, 0x20, 0x10, 0xC0};
    const int32_t made = CursorFromImage(image.get(), {2, 1});
    const int32_t loaded = LoadCursorByName(Write("file.cur", CursorFile(32)));
    ASSERT_EQ(made, kFirstTableCursor);
    ASSERT_EQ(loaded, kFirstTableCursor + 1);
    // The handles are kept because the ids stop leading to them once the table is cleared.
    win::HCURSOR madeHandle = GetCursorHandle(made);
    win::HCURSOR loadedHandle = GetCursorHandle(loaded);
    win::TCursorPicture picture;
    ASSERT_TRUE(win::GetCursorPicture(madeHandle, picture));
    EXPECT_EQ(picture.Width, 3);
    EXPECT_EQ(picture.Height, 2);
    EXPECT_EQ(picture.HotSpot, (win::POINT{2, 1}));
    EXPECT_EQ(picture.Pixels[5], 0xC0102030u);
    win::SetCursor(win::LoadCursorW(nullptr, win::IDC_ARROW));
    EXPECT_TRUE(SetCursorById(made));
    EXPECT_EQ(win::GetCursor(), madeHandle);

    ClearCursors();
    EXPECT_FALSE(win::GetCursorPicture(madeHandle, picture)) << "made cursors are destroyed";
    EXPECT_EQ(win::GetCursor(), win::LoadCursorW(nullptr, win::IDC_ARROW));
    EXPECT_TRUE(win::GetCursorPicture(loadedHandle, picture)) << "loaded cursors are shared";
    EXPECT_EQ(GetCursorHandle(made), win::LoadCursorW(nullptr, win::IDC_ARROW));
    win::DestroyCursor(loadedHandle);
}

} // namespace
