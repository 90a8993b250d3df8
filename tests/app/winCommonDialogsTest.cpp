#include "app/winCommonDialogs.h"
#include "app/winPrinters.h"
#include "tests/common/DialogScript.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace win;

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
        std::filesystem::current_path("/");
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
