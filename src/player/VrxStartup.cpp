#include "player/VrxStartup.h"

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
#include "imaging/zvImageLib.h"
#include "media/FFMpegDll.h"
#include "platform/winD3D9.h"
#include "platform/winDialogs.h"
#include "platform/winUser.h"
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
    const WideString path = CreateTempFolder(true) + kFFmpegFileName;
    if (!SaveStreamToFile(stream.get(), path)) {
        WriteLogLine("Decoding library could not be copied out of the show");
        return {};
    }
    return path;
}

} // namespace

void PrepareFFmpegLibrary(TVrxShowLocator* locator) {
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
    const bool noExclusive = project && project->ReadBool(u"main", u"opt_scr_noexclusive", false);
    const bool exclusive = ExclusiveModeFor(win::d3d::IsCompositionEnabled(), noExclusive);
    SetExclusiveAllowed(exclusive);
    return exclusive;
}

win::HWND GetLauncherWindow(TStringList* words) {
    // The first word is the program itself.
    if (!words || words->Count() < 3)
        return nullptr;
    try {
        return reinterpret_cast<win::HWND>(intptr_t(StrToInt(words->Get(words->Count() - 1))));
    } catch (const EConvertError&) {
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

void StartPlayerLog() {
    if (Commands()->FindCommand(u"filelog"))
        SetLog(New<TFileLog>(DefaultLogFileName(), false));
    else if (Commands()->FindCommand(u"log"))
        SetLog(New<TStdLog>());
    GetLog()->Start();
}
