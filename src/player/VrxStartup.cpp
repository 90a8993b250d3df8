/*
 * Runs the player from first checks to exit code. PlayerMain sets up the log, the backends and the
 * form controllers, creates the main form, runs the message loop and undoes the set-up in a fixed
 * order. Two functions are not called here but installed as open-show hooks, so they run when a
 * show is opened. One binds the decoding library and keeps its path in a global; the other decides
 * on exclusive mode.
 */
#include "player/VrxStartup.h"

#include "app/VrxDialogs.h"
#include "app/winApplication.h"
#include "app/winForms.h"
#include "app/winTerminationRequests.h"
#include "base/zpDebug.h"
#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvCommandLine.h"
#include "base/zvFileStream.h"
#include "base/zvFileUtils.h"
#include "base/zvFolders.h"
#include "base/zvLog.h"
#include "base/zvTempFolders.h"
#include "imaging/winScreen.h"
#include "imaging/zvColorProfile.h"
#include "imaging/zvImageLib.h"
#include "media/FFMpegDll.h"
#include "platform/sdl/winSDLBackend.h"
#include "platform/sdl/winSDLSound.h"
#include "platform/winBackend.h"
#include "platform/winD3D9.h"
#include "platform/winDialogs.h"
#include "platform/winShell.h"
#include "platform/winSoundBackend.h"
#include "platform/winUser.h"
#include "player/MainUnit.h"
#include "player/VrxLauncher.h"
#include "render/DXDev3D.h"
#include "show/zvVrxLoader2.h"

namespace {

constexpr char16_t kFFmpegFileName[] = u"ffmpeg.dll";
constexpr uint32_t kMbIconWarning = 0x30;

WideString gCopiedFFmpegPath;

// A library file carried by the show, written out; empty when the show has none.
WideString CopyLibraryOutOfShow(TVrxShowLocator* locator) {
    if (!locator || !locator->Accessor())
        return {};
    TRef<TStream> stream = locator->Accessor()->OpenStream(kFFmpegFileName);
    if (!stream)
        return {};
    // Each extraction goes through CreateTempFolder, and the full path is handed back because the
    // caller both stores it and loads from it.
    const WideString path = CreateTempFolder(true) + kFFmpegFileName;
    if (!SaveStreamToFile(stream.get(), path)) {
        WriteLogLine("Decoding library could not be copied out of the show");
        return {};
    }
    return path;
}

} // namespace

void PrepareFFmpegLibrary(TVrxShowLocator* locator) {
    // The kept path doubles as the "done" mark. It is set only after a successful load, so a show
    // without a usable library leaves it empty and the next show tries again.
    if (!gCopiedFFmpegPath.empty())
        return;
    try {
        WideString path = CopyLibraryOutOfShow(locator);
        if (!path.empty()) {
            FFMpegDllPath = path;
        } else {
            path = ResolveRelativePath(FFMpegDllPath, true);
            // The built-in module answers for the name wherever the file would lie.
            if (!FileExists(path) && !IsModuleAvailable(path))
                return;
        }
        if (LoadFFMpegDll(path))
            gCopiedFFmpegPath = path;
    } catch (...) {
        // A failure here is only logged, so the show can still open without the library.
        LogCurrentException("Decoding library");
    }
}

const WideString& CopiedFFmpegPath() {
    return gCopiedFFmpegPath;
}

bool ExclusiveModeFor(bool compositionEnabled, bool noExclusive) {
    return !(compositionEnabled || noExclusive);
}

bool DecideExclusiveMode(TVrxShowLocator* locator) {
    const TIniFile* project = locator ? locator->Project() : nullptr;
    // Without a locator or a project the option counts as off, and desktop composition alone
    // decides.
    const bool noExclusive = project && project->ReadBool(u"main", u"opt_scr_noexclusive", false);
    const bool exclusive = ExclusiveModeFor(win::d3d::IsCompositionEnabled(), noExclusive);
    SetExclusiveAllowed(exclusive);
    return exclusive;
}

// Three words are the minimum: the program and two parameters. For example, the words "player",
// "-startup", "1234" give the handle 1234, while a last word that is not an integer is logged and
// gives null.
win::HWND GetLauncherWindow(TStringList* words) {
    // The first word is the program itself.
    if (!words || words->Count() < 3)
        return nullptr;
    try {
        return reinterpret_cast<win::HWND>(intptr_t(StrToInt(words->Get(words->Count() - 1))));
    } catch (const EConvertError&) {
        LogCurrentException("The launcher's window handle");
        return nullptr;
    }
}

void RegisterPngLibrary() {
    if (!RegisterImageLibrary(kPngLibraryPath, {u".png"}))
        WriteLogLine("The PNG image library is not available");
}

bool CheckColorDepth() {
    if (GetScreen()->ColorDepth() >= 16)
        return true;
    win::MessageBoxW(nullptr, kColorDepthText, kSlideshowErrorCaption, kMbIconWarning);
    return false;
}

void SetPlayerFormBackground() {
    SetFormBackgroundBrush(win::CreateSolidBrush(0));
}

void StartPlayerLog() {
    // "filelog" is tested first and wins when both switches are given. With neither, the log
    // already in place is kept and started.
    if (Commands()->FindCommand(u"filelog"))
        SetLog(New<TFileLog>(DefaultLogFileName(), false));
    else if (Commands()->FindCommand(u"log"))
        SetLog(New<TStdLog>());
    GetLog()->Start();
}

namespace {

// The desktop's window and sound backends; without a display or a sound device the null backends
// stay, and the player runs headless.
void SelectBackends() {
    if (!win::SetWindowBackend(win::SDLWindowBackend()))
        WriteLogLine("No display: the window layer runs without windows");
    if (!win::ds::SetSoundBackend(win::ds::SDLSoundBackend()))
        WriteLogLine("No sound device");
}

TMainForm* CreateMainForm(TApplication* application) {
    try {
        // After a failure the caller gets null but still passes through Run and the clean-up, so
        // each later use of the form there tests it first.
        return New<TMainForm>();
    } catch (...) {
        LogCurrentException("Main form");
        application->Terminate();
        return nullptr;
    }
}

void FreeMainForm(TMainForm* form) {
    // Exceptions stop here so that Finalize, the release of the program gate and the end of the
    // log still follow.
    try {
        Free(form);
    } catch (const std::exception& e) {
        WriteLogLine(std::string("Exception at MainForm.Free (") + e.what() + ")");
    } catch (...) {
        WriteLogLine("Exception at MainForm.Free (unknown exception)");
    }
}

} // namespace

int PlayerMain() {
    // From here a termination request waits for the main form and then closes it.
    TTerminationRequests terminationRequests;
    RegisterPngLibrary();
    if (!CheckColorDepth())
        return 1;
    StartPlayerLog();
    // Folders left by players that were killed go at every start, not only when one is needed.
    RemoveStaleTempFolders();
    SetPlayerFormBackground();
    SetNoIccSwitch(Commands()->FindCommand(u"noicc") != nullptr);
    SelectBackends();
    // The locator is asked for at each query and not captured, since the current show can change
    // while the player runs.
    TProgramGate programGate([] {
        TVrxShowLocator* locator = CurrentShowLocator();
        return locator && locator->GetSource() && locator->GetSource()->ScreenSaver();
    });
    win::SetProgramGate([&programGate](win::HWND owner, const std::vector<std::string>& argv) {
        return programGate.Allows(owner, argv);
    });
    TZvApplication* application = CreateApplication();
    InstallWinFormControllers();
    // The hooks have to be in place before the main form exists, because the form is what opens
    // shows.
    OpenShowHooks() = {PrepareFFmpegLibrary, DecideExclusiveMode};
    application->Initialize();
    TMainForm* form = CreateMainForm(application);
    if (form)
        terminationRequests.SetWindow(GetFormWindow(form));
    application->Run();
    // The launcher gets the foreground back while the main form still exists, before it is freed.
    if (form && HasRawArgument(CommandLineWords(), u"-startup"))
        win::SetForegroundWindow(GetLauncherWindow(CommandLineWords()));
    FreeMainForm(form);
    application->Finalize();
    // The installed callback refers to the local programGate, so it is removed before that object
    // goes out of scope.
    win::SetProgramGate({});
    GetLog()->Stop();
    return GetExitCode();
}
