// The main form over the demo show: actions, keys, the mouse and the wheel become seeks and pause
// requests of the viewer, and the exit paths end the loop or reopen a previous show.
#include "player/MainUnit.h"

#include "app/VrxDialogs.h"
#include "app/winApplication.h"
#include "app/winForms.h"
#include "app/winInputTranslation.h"
#include "app/zvFormUtils.h"
#include "base/zvCommandLine.h"
#include "base/zvLists.h"
#include "platform/winShell.h"
#include "player/VrxInputMapping.h"
#include "player/VrxStartup.h"
#include "player/zvVrxShowViewer.h"
#include "show/zvVrxLoader2.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/DialogScript.h"
#include "tests/common/TempDir.h"
#include "tests/common/WindowTestKit.h"
#include "tests/player/PlayerTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const WideString kDemo = OSTextToWide(VRX_DEMO_SHOW);

// Gives each test its own application and a form with the demo show open. The members are built
// before SetUp runs, so the clock stands at 10000 and the exename switch is in place when the form
// is created and looks for its show.
class MainFormTest : public testing::Test {
protected:
    void SetUp() override {
        // The form comes last because creating it already opens the show, which needs the
        // application and the controllers to be there.
        RegisterPngLibrary();
        app = CreateApplication();
        app->Initialize();
        InstallWinFormControllers();
        form = TRef<TMainForm>(New<TMainForm>());
        // A plain pointer, for use only while the form lives. The tests go on using it after the
        // form has switched to another show.
        viewer = form->Viewer();
    }
    void TearDown() override {
        // The form goes first, while the application still exists; the application is finalized
        // and freed only after that.
        form.Reset();
        SetCurrentShowLocator({});
        SetFormControllerFactory(nullptr);
        app->Finalize();
        Free(app);
        // The exit code belongs to the process, so it is put back for the tests that follow.
        SetExitCode(0);
    }
    // Sets both position and pause state, so a case does not inherit either from the one before.
    void At(int32_t time, bool paused = false) {
        viewer->SetPosition(time);
        viewer->SetPaused(paused);
    }
    void Key(uint8_t shift, uint16_t key) {
        form->KeyEvent(shift, key, kKeyDown);
        form->KeyEvent(shift, key, kKeyUp);
    }

    ManualClock clock{10000};
    SwitchScope show{u"exename", kDemo};
    TZvApplication* app = nullptr;
    TRef<TMainForm> form;
    TVrxShowViewer* viewer = nullptr;
};

TEST_F(MainFormTest, OpensTheShowNamedByTheCommandLineAndStartsIt) {
    EXPECT_EQ(form->ShowFileName(), kDemo);
    EXPECT_EQ(form->Caption(), u"Demo show");
    EXPECT_FALSE(viewer->Paused());
    ASSERT_NE(form->InputMapping(), nullptr);
    EXPECT_TRUE(form->ShowInTaskbar());
}

// From and Paused are the state before the action, Time and PausedAfter the state expected after
// it.
struct ActionCase {
    const char* Name;
    int32_t From;
    bool Paused;
    TVrxActionInfo Action;
    int32_t Time;
    bool PausedAfter;
};

// A paused viewer lands behind the transition, at 6000 + 1500 = 7500, where the slide stands
// complete; a playing one starts at 6000 and shows the transition. Going back also skips it: from
// 13000, in slide 3, to 7500 in slide 2. Slide numbers in actions count from 0, so 2 means the
// slide at 12000, and -1 makes the name decide.
TEST_F(MainFormTest, ActionsBecomeSeeksAndPauseRequests) {
    // Six slides of 6 s; slides 2, 4 and 6 are flipped in, 1, 3 and 5 crossfaded, each for 1.5 s.
    const ActionCase cases[] = {
        {"next slide", 1000, false, MakeActionInfo(akNextSlide, 0, u""), 6000, false},
        {"next slide, paused: behind its transition", 1000, true, MakeActionInfo(akNextSlide, 0, u""), 7500, true},
        {"previous slide", 13000, false, MakeActionInfo(akPrevSlide, 0, u""), 7500, false},
        {"previous from the first slide", 3000, false, MakeActionInfo(akPrevSlide, 0, u""), 0, false},
        {"go to slide 3", 0, false, MakeActionInfo(akGoToSlide, 2, u""), 12000, false},
        {"go to the slide named lines", 0, false, MakeActionInfo(akGoToSlide, -1, u"lines"), 12000, false},
        {"go to time", 0, true, MakeActionInfo(akGoToTime, 20000, u""), 20000, true},
        {"pause", 5000, false, MakeActionInfo(akPause, 0, u""), 5000, true},
        {"resume", 5000, true, MakeActionInfo(akPause, 0, u""), 5000, false},
        {"stop", 5000, false, MakeActionInfo(akStop, 0, u""), 0, true},
    };
    for (const ActionCase& c : cases) {
        At(c.From, c.Paused);
        EXPECT_TRUE(form->DoAction(c.Action)) << c.Name;
        EXPECT_EQ(viewer->CurrentTime(), c.Time) << c.Name;
        EXPECT_EQ(viewer->Paused(), c.PausedAfter) << c.Name;
    }
    // An action the form does not carry out is reported by false.
    EXPECT_FALSE(form->DoAction(MakeActionInfo(akHelp, 0, u"")));
}

TEST_F(MainFormTest, KeysGoThroughTheInputMapping) {
    At(1000);
    Key(0, win::VK_RIGHT);
    EXPECT_EQ(viewer->CurrentTime(), 6000);
    Key(kShiftShift, win::VK_RIGHT);
    EXPECT_EQ(viewer->CurrentTime(), 6000) << "Shift+Right has no binding";
    Key(0, win::VK_END);
    EXPECT_EQ(viewer->CurrentTime(), 36000 + 0) << "the slide after the last: the show's length";
    Key(0, win::VK_SPACE);
    EXPECT_TRUE(viewer->Paused());
    // The exit is checked after the waiting messages have been processed, not straight after the
    // key.
    Key(0, win::VK_ESCAPE);
    app->ProcessMessages();
    EXPECT_TRUE(app->Terminated());
    EXPECT_EQ(GetExitCode(), 0);
}

// The form was made at clock 10000. Clicks after 0 and 999 ms are dropped and the one after
// exactly 1000 ms counts, so the limit itself is already accepted.
TEST_F(MainFormTest, TheMouseIsIgnoredForASecondAfterTheWindowOpens) {
    At(1000);
    form->MouseMonitor()->SetIdle(true); // the cursor is hidden: the mapped click goes straight to the actions
    form->MouseEvent(0, 10, 10, kButtonLeft, kMouseUp);
    clock.Advance(999);
    form->MouseEvent(0, 10, 10, kButtonLeft, kMouseUp);
    EXPECT_EQ(viewer->CurrentTime(), 1000);
    clock.Advance(1);
    form->MouseEvent(0, 10, 10, kButtonLeft, kMouseUp);
    EXPECT_EQ(viewer->CurrentTime(), 6000) << "opt_leftmouse is Next slide";
    form->MouseEvent(0, 10, 10, kButtonLeft, kMouseDown);
    EXPECT_EQ(viewer->CurrentTime(), 6000) << "a press raises nothing";
}

TEST_F(MainFormTest, TheWheelSeeksBySlidesWithCtrlElseBySevenHundredMsANotch) {
    At(10000);
    // Positive notches go back: 10000 - 2 * 700 = 8600.
    form->MouseWheel(0, 0, 0, 2);
    EXPECT_EQ(viewer->CurrentTime(), 8600);
    // 8600 lies in slide 2, so one notch forward with Ctrl goes to the start of slide 3, not 700
    // ms on.
    form->MouseWheel(kShiftCtrl, 0, 0, -1);
    EXPECT_EQ(viewer->CurrentTime(), 12000);
}

TEST_F(MainFormTest, AddressesAreCompletedAndOpenedWithoutAShell) {
    std::vector<std::vector<std::string>> started;
    // The hook records the argument list instead of starting a program, and its true tells the
    // caller that the start worked. The address must arrive as one separate argument, which is
    // what keeps a shell out of it.
    win::TSpawnHook saved = win::SetSpawnHook([&](const win::TSpawnRequest& request) {
        started.push_back(request.Argv);
        return true;
    });
    form->DoAction(MakeActionInfo(akOpenUrl, 0, u"example.org"));
    form->DoAction(MakeActionInfo(akSendMail, 0, u"me@example.org"));
    // The hook refers to the local list, so it must be taken out before the test ends.
    win::SetSpawnHook(saved);
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", "http://example.org"},
                                                              {"xdg-open", "mailto:me@example.org"}}));
}

TEST_F(MainFormTest, OpenShowAndReturnComesBackToTheSlideItLeft) {
    At(13000); // slide 3
    // The target is a command line of its own: the quotes keep a path with spaces together, and
    // -slide 5 counts from 1, which gives 4 * 6000 = 24000.
    ASSERT_TRUE(form->DoAction(MakeActionInfo(akOpenShowAndReturn, 0, u"\"" + kDemo + u"\" -slide 5")));
    EXPECT_EQ(viewer->CurrentTime(), 24000);
    EXPECT_EQ(form->RunStackSize(), 1u);
    // With a show on the run stack, exit takes that entry off and reopens it instead of ending the
    // program. The return goes to the start of slide 3, 12000, not to the 13000 where it was left.
    form->DoAction(MakeActionInfo(akExit, 0, u""));
    EXPECT_EQ(viewer->CurrentTime(), 12000);
    EXPECT_EQ(form->RunStackSize(), 0u);
    app->ProcessMessages();
    EXPECT_FALSE(app->Terminated()) << "the previous show reopens instead";
}

TEST_F(MainFormTest, AnOpenShowTargetThatIsMissingOrNoShowIsReported) {
    DebugCapture capture;
    EXPECT_FALSE(form->DoAction(MakeActionInfo(akOpenShowAndReturn, 0, u"/no/such/show.bin")));
    // The running test program serves as a file that exists but holds no show, which leads to the
    // second message.
    EXPECT_FALSE(form->DoAction(MakeActionInfo(akOpenShowAndReturn, 0, ProgramFileName())));
    // The whole list is compared, so an additional message box would fail the test as well.
    EXPECT_EQ(capture.boxes(),
              (std::vector<std::string>{
                  "Slideshow Error|VrxShow File not Found:\r/no/such/show.bin",
                  "Slideshow Error|Not VrxShow Executable File or File Corrupted:\r" + WideToOSText(ProgramFileName()),
              }));
    app->ProcessMessages();
    EXPECT_FALSE(app->Terminated()) << "the show goes on";
    EXPECT_EQ(form->ShowFileName(), kDemo);
}

// A project folder that allows saving, whose one slide's main picture is photo.jpg.
struct PhotoProject {
    PhotoProject() {
        std::filesystem::create_directories(folder.path("Show"));
        folder.write("Show/Project.vrx", "[Main]\r\nCanRestore=1\r\n[Times]\r\nopt_slidescount=1\r\n"
                                         "opt_synchpos1=3000\r\n[Slide1]\r\npicture=photo.jpg\r\n");
        folder.write("Show/photo.jpg", "\xFF\xD8\xFF\xE0 kept as it is");
    }
    TempDir folder;
};

// The project is declared before the switch because the switch takes its path from the project's
// folder. Both exist before the inherited SetUp creates the form, which therefore opens this
// project although the exename switch of the base is set too.
class MainFormPrintTest : public MainFormTest {
protected:
    PhotoProject project;
    SwitchScope file{u"filename", project.folder.wide("Show/Project.vrx")};
};

TEST_F(MainFormPrintTest, SavingOnlyTheMainImageProposesTheSlidesPictureFile) {
    // Filled by the first step of the script and used by the second, which has to close this
    // dialog as well.
    win::HWND printDialog = nullptr;
    WideString proposed;
    DialogScript script({[&](win::HWND dialog) {
                             printDialog = dialog;
                             // The check box is found as the next child window after the Save
                             // button, so this step depends on the order of the dialog's controls.
                             DialogScript::Click(
                                 win::FindWindowExW(dialog, win::GetDlgItem(dialog, kSaveId))); // the check box
                             DialogScript::Click(dialog, kSaveId);
                         },
                         [&](win::HWND save) {
                             // The proposed name has to be read before Escape closes the dialog.
                             proposed = win::GetWindowTextW(win::GetDlgItem(save, 1152));
                             win::PostMessageW(save, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
                             // The print dialog is still open beneath the save dialog. Without
                             // this second Escape it would stay open and ImageCaptured would not
                             // return.
                             win::PostMessageW(printDialog, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
                         }});
    At(1000, true);
    form->ImageCaptured(viewer, nullptr);
    // Two steps mean that both dialogs appeared; otherwise proposed would still be empty.
    EXPECT_EQ(script.StepsRun(), 2u) << "no save dialog";
    EXPECT_EQ(proposed, u"photo.jpg");
}

} // namespace
