/*
 * Runs ShowPrintDialog against a small show on disk, with a DialogScript clicking through the
 * dialogs and a file printer in place of a real one. SetUp writes the show and selects the
 * printer, OpenShow makes the show current, and the script must exist before the dialog call,
 * because its steps run while that call is in progress. The results are read back from the
 * temporary folder, and StepsRun tells how many dialogs were handled.
 */
#include "player/VrxDialogs.h"

#include "app/VrxDialogs.h"
#include "app/winPrinters.h"
#include "show/zvVrxLoader2.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/DialogScript.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace win;

namespace {

// A show on disk whose fifth slide shows photo.jpg and whose first shows a 30 x 20 BMP picture.
class ShowPrintDialogTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.path("Show"));
        folder.write("Show/Project.vrx",
                     "[Main]\r\nCanRestore=1\r\n[slide1]\r\npicture=wide.bmp\r\n[slide5]\r\npicture=photo.jpg\r\n");
        folder.write("Show/photo.jpg", kJpegBytes);
        folder.write("Show/wide.bmp", MakeBmp24(30, 20, [](int32_t, int32_t) { return BmpPixel{0, 0, 255}; }));
        std::filesystem::create_directories(folder.path("Pages"));
        DonePrinters();
        UseFilePrinter({{"Office"}, "Office", folder.path("Pages"), 200, 300, 50});
    }
    // The current show and the printer outlive a single test, so both are put back here, while the
    // folder they refer to still exists: fixture members are destroyed after TearDown.
    void TearDown() override {
        PopShowLocator();
        DonePrinters();
        UseFilePrinter({});
    }
    void OpenShow() { SetCurrentShowLocator(OpenProjectShow(folder.wide("Show/Project.vrx"))); }
    // The id is captured by value because the step runs after this function has returned. The box
    // is searched for from the kSaveId control onwards, whichever button is clicked afterwards.
    static DialogScript::Step TickAndClick(int id) {
        return [id](HWND dialog) {
            DialogScript::Click(FindWindowExW(dialog, GetDlgItem(dialog, kSaveId))); // the check box
            DialogScript::Click(dialog, id);
        };
    }

    static constexpr char kJpeg[] = "\xFF\xD8\xFF\xE0 not decoded \0 kept as it is";
    // The explicit length keeps the zero byte in the middle and drops the terminator; built from
    // the pointer alone, the string would end at that zero.
    inline static const std::string kJpegBytes{kJpeg, sizeof(kJpeg) - 1};
    TempDir folder;
};

} // namespace

TEST_F(ShowPrintDialogTest, SavesTheSlidesMainPictureFileOfTheCurrentShow) {
    OpenShow();
    WideString proposed;
    // The second step handles the file dialog that the save button opens. It reads the proposed
    // name before overwriting it, and posts the Enter key so that the dialog handles it after the
    // step has returned.
    DialogScript script({TickAndClick(kSaveId), [&](HWND dialog) {
                             HWND name = GetDlgItem(dialog, 1152);
                             proposed = GetWindowTextW(name);
                             SetWindowTextW(name, folder.wide("copy.jpg"));
                             PostMessageW(name, WM_KEYDOWN, VK_RETURN, 0);
                         }});
    // Slides count from 0, so 4 is the section slide5 with photo.jpg.
    ShowPrintDialog(nullptr, nullptr, 4);
    EXPECT_EQ(script.StepsRun(), 2u);
    EXPECT_EQ(proposed, u"photo.jpg");
    // These bytes are no decodable picture, so equality shows that the file was copied as it is,
    // not loaded and saved again.
    EXPECT_EQ(folder.read("copy.jpg"), kJpegBytes);
}

TEST_F(ShowPrintDialogTest, PrintsTheMainPictureOnAPage) {
    OpenShow();
    DialogScript script({TickAndClick(kPrintId)});
    // Slide 0 has the real BMP, since printing has to decode the picture.
    ShowPrintDialog(nullptr, nullptr, 0);
    EXPECT_EQ(script.StepsRun(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder.path("Pages/page-1-1.png")))
        << "without a captured picture only the main one can be printed";
}

TEST_F(ShowPrintDialogTest, WithoutAShowNothingIsShown) {
    // The step is there to be counted: had a dialog opened, StepsRun would be 1.
    DialogScript script({TickAndClick(kPrintId)});
    ShowPrintDialog(nullptr, nullptr, 0);
    EXPECT_EQ(script.StepsRun(), 0u);
}
