/*
 * Runs the save and print dialogs with a script in place of the user. A DialogScript is set up
 * before Execute, its step acts on the open box by control id, and the test then checks the
 * dialog's fields. The print tests use a file printer with the two names Office and Lab. The
 * chosen printer and its copy count are global, so each of these tests sets the printers up anew
 * and resets them at the end.
 */
#include "app/winCommonDialogs.h"
#include "app/winPrinters.h"
#include "tests/common/DialogScript.h"
#include "tests/common/TempDir.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace win;

// Parts are taken in pairs, so four parts give two types. A last part without a partner keeps an
// empty pattern, and an empty filter gives no type at all.
TEST(SaveDialogFilter, CutsDescriptionsAndPatterns) {
    using Types = std::vector<std::pair<WideString, WideString>>;
    EXPECT_EQ(FilterFileTypes(u"Pictures|*.bmp|All|*.*"), (Types{{u"Pictures", u"*.bmp"}, {u"All", u"*.*"}}));
    EXPECT_EQ(FilterFileTypes(u"*.jpg"), (Types{{u"*.jpg", u""}})) << "one type named by the text, no pattern";
    EXPECT_EQ(FilterFileTypes(u""), Types{});
}

TEST(SaveDialog, ConfirmedNameJoinsTheFolderAndKeepsTheCurrentFolder) {
    TempDir folder;
    const std::filesystem::path before = std::filesystem::current_path();
    TRef<TSaveDialog> dialog(New<TSaveDialog>(nullptr));
    dialog->InitialDir = folder.wide();
    dialog->FileName = u"C:\\Show\\pictures\\Slide5.bmp";
    DialogScript script({[](HWND box) {
        EXPECT_EQ(GetWindowTextW(GetDlgItem(box, 1152)), u"Slide5.bmp") << "only the base name is proposed";
        // Moves the current folder while the box is open, so the check at the end proves that
        // Execute puts the old one back.
        std::filesystem::current_path("/");
        // Typed without folder or extension. The result takes its folder from InitialDir, not from
        // the path in FileName, and ends in .bmp.
        SetWindowTextW(GetDlgItem(box, 1152), u"mine");
        PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    }});
    ASSERT_TRUE(dialog->Execute());
    EXPECT_EQ(dialog->FileName, folder.wide("mine.bmp"));
    EXPECT_EQ(dialog->Files, std::vector<WideString>{dialog->FileName});
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(SaveDialog, CancelLeavesTheNameAlone) {
    TRef<TSaveDialog> dialog(New<TSaveDialog>(nullptr));
    dialog->FileName = u"photo.jpg";
    DialogScript script({[](HWND box) { DialogScript::Click(box, IDCANCEL); }});
    EXPECT_FALSE(dialog->Execute());
    EXPECT_EQ(dialog->FileName, u"photo.jpg");
}

// Office is selected at first with 3 copies, and the script chooses Lab, index 1, which starts at
// 1 copy. The second run chooses Lab again, so the 4 copies set before it stay.
TEST(PrintDialog, ChoosingAPrinterSelectsItAndKeepsItsCopyCount) {
    TempDir folder;
    DonePrinters();
    UseFilePrinter({{"Office", "Lab"}, "Office", folder.path(), 200, 300, 50});
    GlobalPrinter().SetCopyCount(3);
    TRef<TPrintDialog> dialog(New<TPrintDialog>(nullptr));
    DialogScript script({[](HWND box) { DialogScript::Click(box, 101); }});
    ASSERT_TRUE(dialog->Execute());
    EXPECT_EQ(GlobalPrinter().SelectedIndex(), 1);
    EXPECT_EQ(dialog->Copies, 1) << "another printer starts from its own settings";

    DialogScript again({[](HWND box) { DialogScript::Click(box, 101); }});
    GlobalPrinter().SetCopyCount(4);
    ASSERT_TRUE(dialog->Execute());
    EXPECT_EQ(GlobalPrinter().GetCopyCount(), 4) << "the same printer keeps its copy count";
    DonePrinters();
    UseFilePrinter({});
}

namespace {

class PrintOptionsTest : public testing::Test {
protected:
    void SetUp() override {
        DonePrinters();
        UseFilePrinter({{"Office", "Lab"}, "Office", folder.path(), 200, 300, 50});
    }
    // Runs before the members are destroyed, so the file printer is given up while its folder
    // object still exists.
    void TearDown() override {
        DonePrinters();
        UseFilePrinter({});
    }
    TempDir folder;
    TRef<TPrintDialog> dialog{New<TPrintDialog>(nullptr)};
};

} // namespace

TEST_F(PrintOptionsTest, CopiesCollateAndPagesComeBackAndTheCopiesGoToThePrinter) {
    dialog->Options = kPageNumbersAllowed | kSelectionAllowed;
    // Bounds for the typed pages: 3 lies within 1 to 10 and is kept, while 12 is cut to 10.
    dialog->MinPage = 1, dialog->MaxPage = 10;
    DialogScript script({[](HWND box) {
        SetWindowTextW(GetDlgItem(box, 1154), u"2");
        DialogScript::Click(box, 1041);
        SetWindowTextW(GetDlgItem(box, 1156), u"3");
        SetWindowTextW(GetDlgItem(box, 1157), u"12");
        DialogScript::Click(box, 100);
    }});
    ASSERT_TRUE(dialog->Execute());
    EXPECT_TRUE(dialog->Collate);
    EXPECT_EQ(dialog->PrintRange, TPrintRange::PageNumbers);
    EXPECT_EQ(dialog->FromPage, 3);
    EXPECT_EQ(dialog->ToPage, 10) << "limited to the last page";
    EXPECT_EQ(dialog->Copies, 2);
    EXPECT_EQ(GlobalPrinter().GetCopyCount(), 2);

    // Types no copy count and leaves the collate box alone, so both values checked below come from
    // the first run.
    DialogScript selection({[](HWND box) {
        DialogScript::Click(box, 1058);
        DialogScript::Click(box, 100);
    }});
    ASSERT_TRUE(dialog->Execute());
    EXPECT_EQ(dialog->PrintRange, TPrintRange::Selection);
    EXPECT_TRUE(dialog->Collate) << "shown as it was chosen before";
    EXPECT_EQ(GlobalPrinter().GetCopyCount(), 2) << "two copies shown again";
}

TEST_F(PrintOptionsTest, PrintToFileIsOfferedOnlyWhenAllowedAndTakesNoClickWhenDisabled) {
    // Starts as true, so the test also fails when the script never runs.
    bool offered = true;
    DialogScript hidden({[&](HWND box) {
        offered = GetDlgItem(box, 1040) && GetDlgItem(box, 1156);
        DialogScript::Click(box, 100);
    }});
    ASSERT_TRUE(dialog->Execute());
    EXPECT_FALSE(offered) << "neither print to file nor pages without their options";

    // With both options the click reaches a disabled box and must change nothing. The next run
    // makes the same clicks with the box enabled and expects true.
    dialog->Options = kPrintToFileAllowed | kPrintToFileDisabled;
    DialogScript disabled({[](HWND box) {
        DialogScript::Click(box, 1040);
        DialogScript::Click(box, 100);
    }});
    ASSERT_TRUE(dialog->Execute());
    EXPECT_FALSE(dialog->PrintToFile);

    dialog->Options = kPrintToFileAllowed;
    DialogScript enabled({[](HWND box) {
        DialogScript::Click(box, 1040);
        DialogScript::Click(box, 100);
    }});
    ASSERT_TRUE(dialog->Execute());
    EXPECT_TRUE(dialog->PrintToFile);
}

// The owner is 800 wide and 600 high. A box of 400 by 300 would stand at left 100 + 400 / 2 = 300
// and top 100 + 300 / 3 = 200.
TEST_F(PrintOptionsTest, StandsCentredOnItsOwnerAThirdOfTheFreeHeightDown) {
    MessageRecorder recorder(u"TPrintOwner");
    HWND owner = recorder.Create(WS_OVERLAPPEDWINDOW, nullptr, {100, 100, 900, 700});
    RECT owned{};
    DialogScript script({[&](HWND box) {
        // Read while the box is open, since its window is gone after Execute.
        GetWindowRect(box, owned);
        DialogScript::Click(box, IDCANCEL);
    }});
    // A dialog of its own, because the one in the fixture was made without an owner.
    TRef<TPrintDialog> placed(New<TPrintDialog>(owner));
    EXPECT_FALSE(placed->Execute());
    const int32_t w = owned.Right - owned.Left, h = owned.Bottom - owned.Top;
    EXPECT_EQ(owned.Left, 100 + (800 - w) / 2);
    EXPECT_EQ(owned.Top, 100 + (600 - h) / 3);
}
