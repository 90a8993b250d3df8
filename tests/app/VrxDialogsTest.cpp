/*
 * Runs the print dialog and the slideshow error box with scripted steps in the user's place, and
 * checks what comes out: page images, saved files, return codes and box texts. The script is built
 * before the modal call, which does not return until the dialog is closed, and its steps take the
 * dialogs in the order in which they open. Pictures come from a configurable supplier, and pages
 * go to a printer that writes PNG files into the test's folder.
 */
#include "app/VrxDialogs.h"
#include "app/winPrinters.h"
#include "app/winWndAPI.h"
#include "base/zvIni.h"
#include "tests/common/DialogScript.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

using namespace win;

namespace {

TRef<TIniFile> Project(std::string_view text) {
    TRef<TIniFile> file = MakeRef<TIniFile>();
    file->LoadFromText(TByteString(text));
    return file;
}

// A red 24-bit DIB.
void FillRed(TFastDIB* dib, int32_t width, int32_t height) {
    dib->SetSize(width, height, 24);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // A 24-bit DIB stores blue, green, red, so the third byte makes the pixel red.
            uint8_t* p = dib->Rows[size_t(y)] + x * 3;
            p[0] = 0, p[1] = 0, p[2] = 255;
        }
}

// A picture supplier over a captured picture and a main picture file.
struct Supplier {
    int32_t SlideIndex = 0;
    int32_t CapturedWidth = 0, CapturedHeight = 0;
    WideString FileName;
    std::string FileBytes;
    std::vector<uint8_t> Kinds;

    // The callback holds a pointer to this supplier, which must outlive it and may still be
    // changed after the callback is made. Kinds logs refused requests as well, and the index and
    // name are filled in even then.
    TPictureCallback Callback() {
        return [this](uint8_t kind, int32_t& index, WideString& name, TStream* stream, TFastDIB* dib) {
            Kinds.push_back(kind);
            index = SlideIndex;
            name = FileName;
            if (kind == kPictureCaptured && CapturedWidth > 0) {
                FillRed(dib, CapturedWidth, CapturedHeight);
                return true;
            }
            if (kind == kPictureFile && stream && !FileName.empty()) {
                stream->WriteData(FileBytes.data(), int32_t(FileBytes.size()));
                // Back to the start, so that reading begins at the first byte and not at the end.
                stream->SetPosition(0);
                return true;
            }
            return false;
        };
    }
};

class PrintDialogTest : public testing::Test {
protected:
    void SetUp() override {
        DonePrinters();
        // Pages come out 200 by 300 pixels, which the placement test relies on.
        UseFilePrinter({{"Office"}, "Office", folder.path(), 200, 300, 50});
    }
    void TearDown() override {
        DonePrinters();
        UseFilePrinter({});
    }
    // The save dialog: checks the proposed name, then saves under the test folder.
    DialogScript::Step SaveAs(const std::string& expectedName, const std::string& savedName) {
        // Both names are captured by copy, as the step runs after SaveAs has returned. Control
        // 1152 is the field with the file name; Return is posted to it, so the key waits in the
        // queue instead of being handled inside this step.
        return [=, this](HWND dialog) {
            HWND name = GetDlgItem(dialog, 1152);
            EXPECT_EQ(WideToOSText(GetWindowTextW(name)), expectedName);
            SetWindowTextW(name, folder.wide(savedName));
            PostMessageW(name, WM_KEYDOWN, VK_RETURN, 0);
        };
    }
    static DialogScript::Step TickAndClick(int id) {
        return [id](HWND dialog) {
            // The check box is found as the next sibling after the Save button, so this needs a
            // project with CanRestore=1 and the present order of the items.
            DialogScript::Click(FindWindowExW(dialog, GetDlgItem(dialog, kSaveId))); // the check box
            DialogScript::Click(dialog, id);
        };
    }
    TempDir folder;
    Supplier supplier;
};

// Red or white at a page point.
std::string PageColourAt(const std::string& file, uint32_t x, uint32_t y, uint32_t& width, uint32_t& height) {
    // Gives "no page" and leaves width and height alone when the file cannot be opened as a PNG.
    // The point must lie on the page: on one 200 wide, point (24, 150) starts at byte (150 * 200 +
    // 24) * 3 = 90072.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return "no page";
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    width = image.width, height = image.height;
    const uint8_t* p = &pixels[(y * image.width + x) * 3];
    return p[0] == 255 && p[1] == 255 && p[2] == 255 ? "white" : p[0] == 255 && p[1] == 0 ? "red" : "other";
}

} // namespace

// Both dialogs are built but never shown. The first project also replaces the Print button's
// label, while the title keeps its default.
TEST_F(PrintDialogTest, WithoutCanRestoreThereIsNoSaveButton) {
    TRef<TIniFile> project = Project("[Main]\r\nopt_lng_print_button5=Drucken\r\n");
    TRef<TVrxPrintDialog> dialog(New<TVrxPrintDialog>(*project, supplier.Callback()));
    ASSERT_EQ(dialog->ItemCount(), 3);
    EXPECT_EQ(dialog->SaveButton, nullptr);
    EXPECT_EQ(dialog->PrintButton->Text, u"Drucken");
    EXPECT_EQ(dialog->Text, u"Print");
    for (int32_t i = 0; i < dialog->ItemCount(); ++i)
        EXPECT_NE(dialog->GetItem(i)->ControlId, kSaveId);

    TRef<TIniFile> saving = Project("[Main]\r\nCanRestore=1\r\n");
    TRef<TVrxPrintDialog> full(New<TVrxPrintDialog>(*saving, supplier.Callback()));
    ASSERT_EQ(full->ItemCount(), 4);
    EXPECT_EQ(full->GetItem(1), full->SaveButton) << "Print, Save, check box, Change Printer";
    EXPECT_EQ(full->SaveButton->X, 145);
    EXPECT_EQ(full->MainImageBox->Text, u"Only Main Image");
    EXPECT_EQ(full->ChangePrinterButton->Text, u"Change Printer");
}

// On the 200 by 300 page a 50 by 100 picture could grow 4 times in width but 3 times in height.
// The smaller factor gives 150 by 300, leaving (200 - 150) / 2 = 25 white columns on either side,
// so red runs from column 25 to 174.
TEST_F(PrintDialogTest, APortraitPictureFillsThePageHeightCentred) {
    supplier.CapturedWidth = 50, supplier.CapturedHeight = 100;
    DialogScript script({[](HWND dialog) { DialogScript::Click(dialog, kPrintId); }});
    TRef<TIniFile> project = Project("");
    EXPECT_EQ(ShowVrxPrintDialog(nullptr, project.get(), supplier.Callback()), 1);
    uint32_t width = 0, height = 0;
    const std::string page = folder.path("page-1-1.png");
    EXPECT_EQ(PageColourAt(page, 24, 150, width, height), "white");
    EXPECT_EQ(width, 200u) << "portrait";
    EXPECT_EQ(height, 300u);
    EXPECT_EQ(PageColourAt(page, 25, 0, width, height), "red");
    EXPECT_EQ(PageColourAt(page, 174, 299, width, height), "red");
    EXPECT_EQ(PageColourAt(page, 175, 150, width, height), "white");
    EXPECT_EQ(supplier.Kinds, std::vector<uint8_t>{kPictureCaptured});
}

// The supplier has nothing set and refuses each request; the dialog still ends with 1, as after
// printing.
TEST_F(PrintDialogTest, NoPictureClosesWithoutOutput) {
    DialogScript script({[](HWND dialog) { DialogScript::Click(dialog, kPrintId); }});
    TRef<TIniFile> project = Project("");
    EXPECT_EQ(ShowVrxPrintDialog(nullptr, project.get(), supplier.Callback()), 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(PrintDialogTest, SavingTheMainPictureFileCopiesItsBytes) {
    supplier.FileName = u"pictures\\photo.jpg";
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    supplier.FileBytes = std::string("\xFF\xD8\xFF\xE0 not really a JPEG \0 tail", 28);
    DialogScript script({TickAndClick(kSaveId), SaveAs("photo.jpg", "copy.jpg")});
    TRef<TIniFile> project = Project("[Main]\r\nCanRestore=1\r\n");
    EXPECT_EQ(ShowVrxPrintDialog(nullptr, project.get(), supplier.Callback()), 1);
    EXPECT_EQ(folder.read("copy.jpg"), supplier.FileBytes);
}

TEST_F(PrintDialogTest, SavingTheCapturedPictureProposesTheSlideNumber) {
    // The index counts from 0, hence Slide5 in the proposed name.
    supplier.SlideIndex = 4;
    supplier.CapturedWidth = 8, supplier.CapturedHeight = 6;
    DialogScript script({[](HWND dialog) { DialogScript::Click(dialog, kSaveId); }, SaveAs("Slide5.bmp", "shot")});
    TRef<TIniFile> project = Project("[Main]\r\nCanRestore=1\r\n");
    EXPECT_EQ(ShowVrxPrintDialog(nullptr, project.get(), supplier.Callback()), 1);
    EXPECT_EQ(folder.read("shot.bmp").substr(0, 2), "BM") << "the default extension is added";
}

TEST_F(PrintDialogTest, CancellingTheFileSaveKeepsTheDialogOpen) {
    supplier.FileName = u"photo.jpg";
    supplier.FileBytes = "bytes";
    // Shared by both steps: the second is handed the file dialog, yet has to send Esc to the print
    // dialog behind it.
    HWND printDialog = nullptr;
    DialogScript script({[&](HWND dialog) {
                             printDialog = dialog;
                             TickAndClick(kSaveId)(dialog);
                         },
                         [&](HWND dialog) {
                             DialogScript::Click(dialog, IDCANCEL);
                             PostMessageW(printDialog, WM_KEYDOWN, VK_ESCAPE, 0);
                         }});
    TRef<TIniFile> project = Project("[Main]\r\nCanRestore=1\r\n");
    EXPECT_EQ(ShowVrxPrintDialog(nullptr, project.get(), supplier.Callback()), IDCANCEL)
        << "the print dialog ends by its own Esc, not by the cancelled save";
    EXPECT_EQ(script.StepsRun(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The caption and the texts of a message box, which the step then closes with OK.
DialogScript::Step ReadBox(WideString& caption, WideString& texts) {
    return [&](HWND box) {
        caption = GetWindowTextW(box);
        for (HWND child = FindWindowExW(box, nullptr); child; child = FindWindowExW(box, child))
            texts += GetWindowTextW(child) + u"|";
        DialogScript::Click(box, IDOK);
    };
}

TEST_F(PrintDialogTest, PrintingWithoutAPrinterSaysSoInABox) {
    // Replaces the printer from SetUp by an empty list before the dialog opens.
    DonePrinters();
    UseFilePrinter({{}, "", folder.path(), 200, 300, 50});
    supplier.CapturedWidth = 8, supplier.CapturedHeight = 6;
    WideString caption, texts;
    DialogScript script({[](HWND dialog) { DialogScript::Click(dialog, kPrintId); }, ReadBox(caption, texts)});
    TRef<TIniFile> project = Project("");
    EXPECT_EQ(ShowVrxPrintDialog(nullptr, project.get(), supplier.Callback()), 1);
    EXPECT_EQ(script.StepsRun(), 2u) << "no box";
    EXPECT_EQ(caption, u"Application Error");
    EXPECT_NE(texts.find(u"|OK|"), WideString::npos) << WideToOSText(texts);
    EXPECT_GT(texts.size(), 12u) << WideToOSText(texts);
}

// Three dialogs take part: the print dialog, the save dialog, given a path in a folder that does
// not exist, and the error box. Once the box is read, Esc ends the print dialog, so the result
// IDCANCEL shows that it was still open.
TEST_F(PrintDialogTest, SavingWhereNoFileCanBeWrittenSaysWhyAndKeepsTheDialogOpen) {
    supplier.FileName = u"photo.jpg";
    supplier.FileBytes = "bytes";
    HWND printDialog = nullptr;
    WideString caption, texts;
    const DialogScript::Step readBox = ReadBox(caption, texts);
    DialogScript script({[&](HWND dialog) {
                             printDialog = dialog;
                             TickAndClick(kSaveId)(dialog);
                         },
                         SaveAs("photo.jpg", "missing/copy.jpg"),
                         [&](HWND box) {
                             readBox(box);
                             PostMessageW(printDialog, WM_KEYDOWN, VK_ESCAPE, 0);
                         }});
    TRef<TIniFile> project = Project("[Main]\r\nCanRestore=1\r\n");
    EXPECT_EQ(ShowVrxPrintDialog(nullptr, project.get(), supplier.Callback()), IDCANCEL);
    EXPECT_EQ(script.StepsRun(), 3u) << "no box";
    EXPECT_EQ(caption, u"Application Error");
    EXPECT_NE(texts.find(u"missing/copy.jpg"), WideString::npos) << WideToOSText(texts);
}

namespace {

// Takes the place of the window API, so that the message box opens no window and its arguments can
// be checked; 1 is the result for OK.
struct RecordingAPI : TWndAPI {
    WideString Text, Caption;
    UINT Type = 0;
    int MessageBox(HWND, const WideString& text, const WideString& caption, UINT type) override {
        Text = text, Caption = caption, Type = type;
        return 1;
    }
};

} // namespace

TEST(SlideshowError, ShowsTheTextWithTheExclamationIcon) {
    RecordingAPI api;
    TWndAPI* saved = SetWndAPI(&api);
    ShowSlideshowError(nullptr, u"The show is damaged");
    // Put back before the checks, because api is local and must not stay installed after the test.
    SetWndAPI(saved);
    EXPECT_EQ(api.Text, u"The show is damaged");
    EXPECT_EQ(api.Caption, u"Slideshow Error");
    // 48 is MB_ICONEXCLAMATION; with no other bits set the box has just an OK button.
    EXPECT_EQ(api.Type, 48u);
}

TEST(SlideshowError, IsAModalDialogWithTheCaptionTheExclamationIconTextAndOk) {
    WideString caption;
    std::vector<WideString> texts;
    DialogScript script({[&](HWND dialog) {
        caption = GetWindowTextW(dialog);
        for (HWND child = FindWindowExW(dialog, nullptr); child; child = FindWindowExW(dialog, child))
            texts.push_back(GetWindowTextW(child));
        DialogScript::Click(dialog, IDOK);
    }});
    ShowSlideshowError(nullptr, u"The show is damaged");
    EXPECT_EQ(script.StepsRun(), 1u);
    EXPECT_EQ(caption, u"Slideshow Error");
    // The first child is the icon, whose text is # and the number of the exclamation icon.
    EXPECT_EQ(texts, (std::vector<WideString>{u"#32515", u"The show is damaged", u"OK"}));
}
