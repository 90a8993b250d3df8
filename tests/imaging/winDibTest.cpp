/*
 * Checks a device-independent bitmap class: its memory layout, the BMP files it writes, the pixel
 * format derived from its masks, the decoding of run-length data and drawing to another context.
 * SetSize and its variants lay out the header, pixels and row pointers, and the other operations
 * work on that memory. Rows are indexed in memory order, whereas the bitmap view made from a DIB
 * counts lines from the top of the picture, so the two run in opposite directions for a positive
 * height. The helpers build expected files byte by byte, to compare whole files and not just
 * fields.
 */
#include "imaging/winDib.h"
#include "base/zvPictureLimits.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes SavedBytes(TFastDIB* dib) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    dib->SaveToStream(stream.get());
    return Bytes(stream->Memory(), stream->Memory() + stream->GetSize());
}

// Appends the value low byte first, as BMP files store it, whatever the byte order of the machine.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Builds the 14-byte file header and the 40-byte info header, 54 bytes in all. Masks are not
// included; a caller that needs them appends them and passes an offset that is 12 higher.
Bytes BmpHeader(uint32_t fileSize, uint32_t offset, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                uint32_t image) {
    Bytes b = {'B', 'M'};
    Put32(b, fileSize);
    Put32(b, 0);
    Put32(b, offset);
    // A negative height, which marks a top-down picture, keeps its bit pattern through the cast.
    for (uint32_t v : {40u, uint32_t(w), uint32_t(h)})
        Put32(b, v);
    Put16(b, 1);
    Put16(b, bits);
    for (uint32_t v : {compression, image, 0u, 0u, 0u, 0u})
        Put32(b, v);
    return b;
}

TEST(Dib, SetSizeTwiceAllocatesOnce) {
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    int changes = 0;
    dib->OnChange = [&](TFastDIB*) { ++changes; };
    dib->SetSize(3, 2, 24);
    uint8_t* pixels = dib->Pixels;
    // The same size again must leave the memory in place and not report a change, as pointers into
    // Pixels and Rows would otherwise go stale.
    dib->SetSize(3, 2, 24);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dib->Pixels, pixels);
    EXPECT_EQ(dib->RowBytes, 12);
    // Three pixels of 3 bytes make 9, rounded up to a multiple of 4 is 12, which leaves 3 bytes of
    // padding and 24 bytes for two rows.
    EXPECT_EQ(dib->RowPadding, 3);
    EXPECT_EQ(dib->Info.bmiHeader.biSizeImage, 24u);
    ASSERT_EQ(dib->Rows.size(), 2u);
    EXPECT_EQ(dib->Rows[1] - dib->Rows[0], 12);
    dib->SetSize(4, 2, 24);
    EXPECT_EQ(changes, 2);
}

TEST(Dib, SavesA24BitPictureByteForByte) {
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSize(2, 2, 24);
    for (int i = 0; i < 16; ++i)
        dib->Pixels[i] = uint8_t(i + 1);
    // Each row holds 6 bytes of pixels and 2 of padding, so the image has 16 bytes and the file 54
    // + 16 = 70. The padding is saved as it stands in memory, which is why all 16 bytes are given
    // values.
    Bytes expected = BmpHeader(70, 54, 2, 2, 24, win::BI_RGB, 16);
    for (int i = 0; i < 16; ++i)
        expected.push_back(uint8_t(i + 1));
    EXPECT_EQ(SavedBytes(dib.get()), expected);
}

TEST(Dib, SavesBitFieldMasksAfterTheHeader) {
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSizeEx(nullptr, 1, 1, 32, 8, 8, 8);
    std::memcpy(dib->Pixels, "\x01\x02\x03\x04", 4);
    // Three masks of 4 bytes move the pixels from 54 to 66; with one 4-byte pixel the file again
    // ends at 70.
    Bytes expected = BmpHeader(70, 66, 1, 1, 32, win::BI_BITFIELDS, 4);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu})
        Put32(expected, mask);
    for (uint8_t v : {1, 2, 3, 4})
        expected.push_back(v);
    EXPECT_EQ(SavedBytes(dib.get()), expected);
}

TEST(Dib, SaveToFileWritesTheFileAndReportsFailure) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "vrx_imaging_dib_test.bmp";
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSize(2, 2, 24);
    dib->SaveToFile(OSTextToWide(path.string()));
    EXPECT_EQ(std::filesystem::file_size(path), 70u);
    std::filesystem::remove(path);
    // The folder does not exist, so the file cannot be created, and that must reach the caller as
    // an exception.
    EXPECT_ANY_THROW(dib->SaveToFile(u"/nonexistent-folder-for-vrx/x.bmp"));
}

TEST(Dib, BitmapRowsAreTopDown) {
    TRef<TFastDIB> bottomUp = MakeRef<TFastDIB>();
    bottomUp->SetSize(1, 3, 32);
    bottomUp->Rows[2][0] = 0x77; // the last row in memory is the top row
    TRef<TDibBitmap> view(bottomUp->CreateBitmap(false));
    EXPECT_EQ(view->Format, PixelFormatA8R8G8B8);
    EXPECT_EQ(view->Line(0)[0], 0x77);
    TRef<TFastDIB> topDown = MakeRef<TFastDIB>();
    // A negative height puts the top row first in memory; the view reports it as a positive 3 and
    // needs no reversal.
    topDown->SetSize(1, -3, 32);
    topDown->Rows[0][0] = 0x55;
    TRef<TDibBitmap> top(topDown->CreateBitmap(false));
    EXPECT_EQ(top->Height, 3);
    EXPECT_EQ(top->Line(0)[0], 0x55);
}

TEST(Dib, FormatsFollowTheMasks) {
    win::BITMAPINFO info{};
    info.bmiHeader = {40, 4, 4, 1, 16, win::BI_BITFIELDS, 0, 0, 0, 0, 0};
    const uint32_t masks555[3] = {0x7C00, 0x03E0, 0x001F};
    // The masks lie directly behind the header in the order red, green, blue.
    std::memcpy(static_cast<void*>(info.bmiColors), masks555, 12);
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSizeFromInfo(info);
    EXPECT_EQ(PixelFormatForDib(*dib), PixelFormatX1R5G5B5);
    const uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(static_cast<void*>(info.bmiColors), masks565, 12);
    dib->SetSizeFromInfo(info);
    EXPECT_EQ(PixelFormatForDib(*dib), PixelFormatR5G6B5);
    // The lowest set bit of 0xF800 is bit 11.
    EXPECT_EQ(dib->RedPos, 11);
    dib->SetSize(4, 4, 16); // BI_RGB: 5-5-5
    EXPECT_EQ(PixelFormatForDib(*dib), PixelFormatX1R5G5B5);
    // A depth of 0 is replaced by the depth of the display.
    dib->SetSize(4, 4, 0); // the virtual display's depth
    EXPECT_EQ(dib->BitCount(), 32);
    EXPECT_EQ(DisplayGreenBits(), 6);
}

TEST(Dib, BadHeadersRaiseInsteadOfAllocating) {
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    win::BITMAPINFO info{};
    // 65535 x 65535 pixels of 4 bytes come to about 17 GB, so the size has to be refused before
    // memory is asked for.
    info.bmiHeader = {40, 65535, 65535, 1, 32, win::BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_THROW(dib->SetSizeFromInfo(info), EPictureSizeError);
    info.bmiHeader = {40, 4, 4, 1, 12, win::BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_THROW(dib->SetSizeFromInfo(info), EDibError);
    info.bmiHeader = {40, 4, 4, 1, 16, win::BI_BITFIELDS, 0, 0, 0, 0, 0};
    // The red mask has 32 bits while a pixel has only 16.
    const uint32_t wide[3] = {0xFFFFFFFF, 0xFF, 0xFF};
    std::memcpy(static_cast<void*>(info.bmiColors), wide, 12);
    EXPECT_THROW(dib->SetSizeFromInfo(info), EDibError);
    // None of the refused headers may leave memory behind.
    EXPECT_EQ(dib->Pixels, nullptr);
    ExpectAssertion([] { PixelFormatForDibBits(12); }, "Assertion failure");
}

TEST(Dib, MakeOpaqueOnlyWhenNoAlphaAtAll) {
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSize(2, 2, 32);
    // Alpha is the fourth byte of a pixel, so this is the one at x = 1 in row 1. A single value
    // other than 0 shows that alpha is in use, and the picture must stay as it is.
    dib->Rows[1][4 + 3] = 9;
    MakeDibOpaqueIfNoAlpha(dib.get());
    EXPECT_EQ(dib->Rows[0][3], 0);
    dib->Rows[1][4 + 3] = 0;
    MakeDibOpaqueIfNoAlpha(dib.get());
    // Now no alpha is set at all, which would make the picture invisible, so all pixels become
    // opaque.
    EXPECT_EQ(dib->Rows[0][3], 255);
    EXPECT_EQ(dib->Rows[1][7], 255);
}

TEST(Dib, Rle8RunsEscapesAndBounds) {
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSize(4, 3, 8);
    // Pairs are a count and a value; a count of 0 starts an escape. An absolute run of odd length
    // is followed by a pad byte, so the 0 before the 9 is that pad, and 9, 5 is a run of nine 5s
    // of which only one fits in column 3. The move then leads to row 2 beyond its last column, so
    // the single 4 is dropped. The pair after the end mark must not be read.
    const Bytes data = {3, 7,          // run of three 7s
                        0, 0,          // end of line
                        0, 3, 1, 2, 3, // absolute run of three, padded
                        0, 9, 5,       // a run past the row's end stays in the row
                        0, 2, 1, 1,    // move right 1 and down 1
                        1, 4,          //
                        0, 1,          // end of picture
                        2, 9};
    dib->DecodeRLE8(data);
    EXPECT_EQ(Bytes(dib->Rows[0], dib->Rows[0] + 4), (Bytes{7, 7, 7, 0}));
    EXPECT_EQ(Bytes(dib->Rows[1], dib->Rows[1] + 4), (Bytes{1, 2, 3, 5}));
    EXPECT_EQ(Bytes(dib->Rows[2], dib->Rows[2] + 4), (Bytes{0, 0, 0, 0}));
    // Moves and rows past the bitmap, and data cut short, end quietly.
    dib->DecodeRLE8(Bytes{0, 2, 255, 255, 255, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 0, 5, 1});
}

TEST(Dib, Rle4AbsoluteRunsArePaddedToWords) {
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSize(16, 1, 4);
    // The 0 before the last 3 pads the three bytes of the five-pixel run. What follows is a run of
    // three that alternates the nibbles D, E, D from pixel 12 on, so the last byte is 0xD0 and
    // pixel 15 stays 0.
    const Bytes data = {0, 3, 0x12, 0x30,       // 3 pixels in 2 bytes
                        0, 4, 0x45, 0x67,       // 4 pixels in 2 bytes
                        0, 5, 0x89, 0xAB, 0xC0, // 5 pixels in 3 bytes and a pad
                        0, 3, 0xDE,             // a run starting at an odd pixel
                        0, 1};
    dib->DecodeRLE4(data);
    EXPECT_EQ(Bytes(dib->Rows[0], dib->Rows[0] + 8), (Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xD0}));
    // A run that starts at an odd pixel keeps the neighbouring nibbles.
    std::memset(dib->Rows[0], 0xFF, 8);
    // The move goes one pixel right, then 1 and 2 land in pixels 1 and 2. They share bytes with
    // pixels 0 and 3, which must keep their F, hence 0xF1, 0x2F.
    dib->DecodeRLE4(Bytes{0, 2, 1, 0, 2, 0x12, 0, 1});
    EXPECT_EQ(Bytes(dib->Rows[0], dib->Rows[0] + 3), (Bytes{0xF1, 0x2F, 0xFF}));
}

TEST(Dib, FactoryMakesDibBitmapsOfDibFormats) {
    TRef<TSysBitmap> src = MakeSys32(2, 2, [](int x, int y) { return ColorA(uint32_t(0xFF000000 | (y * 2 + x))); });
    TRef<TBitmap> copy(src->CreateCopy(PixelFormatA8R8G8B8, &TDibBitmap::ClassInfo));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->BitmapClass(), &TDibBitmap::ClassInfo);
    // At (1, 1) the source holds 1 * 2 + 1 = 3 under full alpha.
    EXPECT_EQ(Pixel32(static_cast<TSysBitmap*>(copy.get()), 1, 1), 0xFF000003u);
    for (TCommonPixelFormat* format : {PixelFormatX1R5G5B5, PixelFormatR5G6B5, PixelFormatR8G8B8}) {
        TRef<TBitmap> b(src->CreateCopy(format, &TDibBitmap::ClassInfo));
        ASSERT_TRUE(b);
        EXPECT_EQ(PixelFormatForDib(*static_cast<TDibBitmap*>(b.get())->DIB), format);
    }
    // A DIB is not offered for A8, so the copy is refused with null instead of getting a
    // neighbouring format.
    EXPECT_EQ(src->CreateCopy(PixelFormatA8, &TDibBitmap::ClassInfo), nullptr);
    TRef<TBitmap> plain(src->CreateCopy(PixelFormatR8G8B8));
    // Without a class the copy gets the ordinary system bitmap, not a DIB.
    EXPECT_EQ(plain->BitmapClass(), &TSysDirectWrapper::ClassInfo);
    TRef<TDibBitmap> made(CreateDibBitmap(3, 2, 24));
    EXPECT_EQ(made->Format, PixelFormatR8G8B8);
    EXPECT_TRUE(made->OwnsDIB);
}

TEST(Dib, DrawCopiesIntoAnotherContext) {
    TRef<TFastDIB> target = MakeRef<TFastDIB>();
    target->SetSize(3, 3, 32);
    // Runs with both ways of holding the pixels; the drawn result must be the same.
    for (bool section : {true, false}) {
        TRef<TFastDIB> dib = MakeRef<TFastDIB>();
        // Set before SetSize, which allocates the pixels.
        dib->UseDibSection = section;
        dib->SetSize(2, 2, 24);
        TRef<TDibBitmap> view(dib->CreateBitmap(false));
        // The view shares the DIB's memory, so a pixel written through it is what Draw copies. The
        // members run blue, green, red, which gives 0x1E140A.
        view->Line24(0)[1] = {10, 20, 30}; // top row
        // The filling tells untouched pixels from copied black ones.
        std::memset(target->Pixels, 0xEE, target->Info.bmiHeader.biSizeImage);
        dib->Draw(target->MemoryDC, 1, 0);
        TRef<TDibBitmap> out(target->CreateBitmap(false));
        // Source column 1 drawn at x = 1 lands in target column 2; column 0 lies outside the drawn
        // area.
        EXPECT_EQ(Pixel32(out.get(), 2, 0), 0x001E140Au) << section; // GDI leaves the fourth byte 0
        EXPECT_EQ(Pixel32(out.get(), 0, 0), 0xEEEEEEEEu) << section;
    }
}

} // namespace
