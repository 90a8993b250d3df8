/*
 * Points the process-wide printer at a temporary folder, runs documents through it, then reads
 * back its state and the PNG pages it leaves there. The printer is shared by the whole process, so
 * the fixture installs a known pair of names before each test and an empty setup afterwards. A
 * test that needs another list calls Use again before it asks for GlobalPrinter(). Errors are
 * compared by their text through MessageOf.
 */
#include "app/winPrinters.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace win;

namespace {

// A file printer in a test folder and a fresh process-wide printer.
class PrinterTest : public testing::Test {
protected:
    void Use(std::vector<std::string> printers, std::string defaultPrinter) {
        DonePrinters();
        UseFilePrinter({std::move(printers), std::move(defaultPrinter), folder.path(), 200, 300, 50});
    }
    void SetUp() override { Use({"Office", "Lab"}, "lab"); }
    void TearDown() override {
        DonePrinters();
        // The folder member is destroyed only after TearDown, so the setup naming its path is
        // replaced while the object still exists.
        UseFilePrinter({});
    }
    TempDir folder;
};

// An empty result means that nothing was thrown. An exception of another type passes through and
// fails the test.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EPrinter& e) {
        return e.Message();
    }
    return "";
}

} // namespace

TEST_F(PrinterTest, WithoutPrintersThereIsNoDefault) {
    Use({}, "");
    EXPECT_EQ(MessageOf([] { GlobalPrinter().PrintableWidth(); }), SNoDefaultPrinter);
}

TEST_F(PrinterTest, TheDefaultIsMatchedWithoutRegardToCase) {
    // Indexes count from zero: "lab" matches "Lab", the second of the two entries.
    EXPECT_EQ(GlobalPrinter().SelectedIndex(), 1);
    EXPECT_EQ(GlobalPrinter().Capabilities(), 7);
    EXPECT_EQ(GlobalPrinter().PrintableWidth(), 200);
    EXPECT_EQ(GlobalPrinter().PrintableHeight(), 300);
}

TEST_F(PrinterTest, AnUnmatchedDefaultSelectsTheLastEntry) {
    Use({"Office", "Lab", "Hall"}, "Elsewhere");
    EXPECT_EQ(GlobalPrinter().SelectedIndex(), 2);
}

TEST_F(PrinterTest, OrientationAndCopiesChangeOnlyOutsideADocument) {
    TPrinter& printer = GlobalPrinter();
    printer.SetOrientation(1);
    EXPECT_EQ(printer.PrintableWidth(), 300) << "landscape turns the page";
    printer.StartDocument();
    EXPECT_EQ(MessageOf([&] { printer.SetOrientation(0); }), SPrinting);
    EXPECT_EQ(MessageOf([&] { printer.SetCopyCount(2); }), SPrinting);
    // Aborting ends the document, so there is nothing left to finish and the copy count may be set
    // again.
    printer.AbortDocument();
    EXPECT_EQ(MessageOf([&] { printer.FinishDocument(); }), SNotPrinting);
    printer.SetCopyCount(3);
    EXPECT_EQ(printer.GetCopyCount(), 3);
}

TEST_F(PrinterTest, EachDocumentStartsAtPageOneAndWritesItsPage) {
    TPrinter& printer = GlobalPrinter();
    printer.Title = "Test";
    for (int document = 1; document <= 2; ++document) {
        printer.StartDocument();
        EXPECT_EQ(printer.PageNumber(), 1);
        // The color has red in its lowest byte, so 0x0000FF is pure red and comes back from the
        // RGB image as 255, 0, 0.
        SetPixel(printer.Canvas()->DeviceContext(), 10, 20, 0x0000FF);
        printer.FinishDocument();
        EXPECT_EQ(printer.PageNumber(), 0);
    }
    // The name holds the document number, then the page number, so this is the first page of the
    // second round.
    const std::string page = folder.path() + "/page-2-1.png";
    ASSERT_TRUE(std::filesystem::exists(page));
    std::ifstream in(page, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 200u);
    EXPECT_EQ(image.height, 300u);
    // Rows are 200 pixels of 3 bytes without padding, so pixel (10, 20) starts at byte (20 * 200 +
    // 10) * 3 = 12030.
    const uint8_t* red = &pixels[(20 * 200 + 10) * 3];
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(pixels[0], 255) << "the page is white";
}

TEST_F(PrinterTest, AnAbortedDocumentPrintsNothing) {
    TPrinter& printer = GlobalPrinter();
    printer.StartDocument();
    printer.AbortDocument();
    EXPECT_FALSE(printer.Printing());
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/page-1-1.png"));
}

TEST(PrinterText, NextCommaFieldSkipsBlanks) {
    std::string_view text = "  first, second";
    EXPECT_EQ(NextCommaField(text), "first");
    EXPECT_EQ(NextCommaField(text), "second");
    EXPECT_EQ(text, "");
}
