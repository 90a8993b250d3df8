/*
 * Checks the resampling of 8-bit bitmaps with filters of different widths. Small sources with
 * known rows are resized and the result is compared with values worked out by hand, or with a flat
 * colour that must survive. The tests also cover the optional contour table, which maps the
 * finished values, and the progress callback, which can end the work early. Sizes come from the
 * two bitmaps, and the scale passed along has to fit them.
 */
#include "imaging/resample.h"
#include "base/zpExceptions.h"
#include "imaging/zvPixelFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An A8 bitmap whose rows are all the given row.
TRef<TSysBitmap> Rows(const std::vector<uint8_t>& row, int32_t height) {
    TRef<TSysBitmap> bitmap(CreateSysBitmap(int32_t(row.size()), height, PixelFormatA8));
    for (int32_t y = 0; y < height; ++y)
        std::copy(row.begin(), row.end(), bitmap->Line(y));
    return bitmap;
}

// Copies one line; Width serves as a byte count, which holds only because A8 has one byte per
// pixel.
std::vector<uint8_t> Row(TSysBitmap* bitmap, int32_t y) {
    return {bitmap->Line(y), bitmap->Line(y) + bitmap->Width};
}

TEST(ResampleTest, TheBoxFilterAtScaleOneCopiesTheSource) {
    std::vector<uint8_t> row{0, 1, 127, 128, 200, 254, 255};
    auto source = Rows(row, 3);
    // Makes the middle row differ, so that rows mixed or swapped vertically would be noticed.
    source->Line(1)[2] = 9;
    TRef<TSysBitmap> destination(CreateSysBitmap(7, 3, PixelFormatA8));
    Resample(source.get(), destination.get(), BoxFilter, 0.5f, 1, nullptr, {}, {});
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(Row(destination.get(), y), Row(source.get(), y)) << y;
}

TEST(ResampleTest, HalvingWithTheTriangleMixesQuarterHalfQuarterMirroredAtTheEdge) {
    // The rows are all alike, so the vertical pass changes nothing and only the horizontal mix
    // shows.
    auto source = Rows({40, 80, 120, 160, 200, 240, 0, 0}, 4);
    TRef<TSysBitmap> destination(CreateSysBitmap(4, 2, PixelFormatA8));
    Resample(source.get(), destination.get(), TriangleFilter, 1, 0.5f, nullptr, {}, {});
    // Column 0 mixes columns -1 (read as 1), 0 and 1; column i the columns 2i - 1, 2i and 2i + 1.
    std::vector<uint8_t> expected{60, 120, 200, 60};
    EXPECT_EQ(Row(destination.get(), 0), expected);
    EXPECT_EQ(Row(destination.get(), 1), expected);
}

TEST(ResampleTest, AContourTableMapsTheResult) {
    auto source = Rows({0, 255, 0, 255}, 2);
    // The table has 4096 entries, more than the 256 values of a pixel, because it is read with the
    // finer value in the buffer. Entry 4094 holds 255 - 254 = 1, entry 4095 holds 0.
    std::vector<uint8_t> invert(4096);
    for (size_t i = 0; i < invert.size(); ++i)
        invert[i] = uint8_t(255 - i * 255 / 4095);
    TRef<TSysBitmap> destination(CreateSysBitmap(4, 2, PixelFormatA8));
    Resample(source.get(), destination.get(), BoxFilter, 0.5f, 1, nullptr, invert, {});
    // A full value is 65525 in the buffer, which reads entry 4094.
    EXPECT_EQ(Row(destination.get(), 0), (std::vector<uint8_t>{255, 1, 255, 1}));
}

TEST(ResampleTest, AFilterWiderThanTheSourceReadsOnlyInsideIt) {
    struct Case {
        const char* Name;
        int32_t Size;
        float Scale;
    } cases[] = {{"Lanczos3", 2, 1}, {"B-Spline", 3, 0.1f}, {"Mitchell", 2, 4}, {"Bell", 5, 0.05f}};
    for (const Case& c : cases) {
        const TResampleFilter* filter = nullptr;
        for (const TResampleFilter& f : ResampleFilters())
            if (std::string_view(f.Name) == c.Name)
                filter = &f;
        ASSERT_NE(filter, nullptr) << c.Name;
        auto source = Rows(std::vector<uint8_t>(size_t(c.Size), 200), c.Size);
        // 3 * 0.1 and 5 * 0.05 truncate to 0, so the size is raised to one pixel.
        int32_t size = std::max(1, int32_t(float(c.Size) * c.Scale));
        TRef<TSysBitmap> destination(CreateSysBitmap(size, size, PixelFormatA8));
        Resample(source.get(), destination.get(), filter->Filter, filter->Support, c.Scale, nullptr, {}, {});
        for (int32_t y = 0; y < size; ++y)
            for (uint8_t value : Row(destination.get(), y))
                EXPECT_NEAR(value, 200, 2) << c.Name << " row " << y;
    }
}

TEST(ResampleTest, ASourceBelowTwoPixelsIsRefusedAndOtherPixelSizesAreAssertions) {
    // Height 5 would do; the width of 1 alone causes the refusal.
    TRef<TSysBitmap> narrow(CreateSysBitmap(1, 5, PixelFormatA8));
    TRef<TSysBitmap> destination(CreateSysBitmap(4, 4, PixelFormatA8));
    try {
        Resample(narrow.get(), destination.get(), BoxFilter, 0.5f, 1, nullptr, {}, {});
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Source bitmap too small");
    }
    TRef<TSysBitmap> colour(CreateSysBitmap(4, 4, PixelFormatA8R8G8B8));
    // Four bytes per pixel break a precondition rather than describe a bad picture, so this is
    // EAbort and not the exception above.
    EXPECT_THROW(Resample(colour.get(), destination.get(), BoxFilter, 0.5f, 1, nullptr, {}, {}), EAbort);
}

TEST(ResampleTest, AStopFromTheProgressEndsAtOnce) {
    struct Stopper {
        int Calls = 0;
        int StopAt = 0;
        // Compares after counting, so StopAt 3 stops at the third call, and StopAt 0 lets the work
        // run through because Calls is at least 1 by then.
        void On(TRefObject*, bool& stop) { stop = ++Calls == StopAt; }
    } stopper{0, 3};
    auto source = Rows({10, 20, 30, 40}, 4);
    TRef<TSysBitmap> destination(CreateSysBitmap(4, 4, PixelFormatA8));
    Resample(source.get(), destination.get(), BoxFilter, 0.5f, 1, nullptr, {},
             TResampleProgress::Of<&Stopper::On>(&stopper));
    // A count above 3 would mean that work went on after the stop.
    EXPECT_EQ(stopper.Calls, 3) << "after the third of four column lists";
    stopper = {0, 0};
    Resample(source.get(), destination.get(), BoxFilter, 0.5f, 1, nullptr, {},
             TResampleProgress::Of<&Stopper::On>(&stopper));
    EXPECT_EQ(stopper.Calls, 4 + 4 + 4 + 4) << "columns, source rows, rows, destination columns";
}

} // namespace
