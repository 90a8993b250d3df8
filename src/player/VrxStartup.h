// The player's start-up: the checks and settings before the main form exists, the two hooks the
// main form runs when it opens a show (copying the decoding library out of the show, deciding
// exclusive full-screen mode), and the window that started the player in "-startup" mode.
#pragma once

#include "base/zpTypes.h"
#include "platform/winDef.h"

class TStringList;
class TVrxShowLocator;

inline constexpr char16_t kSlideshowErrorCaption[] = u"Slideshow Error";
inline constexpr char16_t kColorDepthText[] =
    u"Currently you have 256 or 16 colors display mode.\rSet True color or High color display mode.";
inline constexpr char16_t kPngLibraryPath[] = u"..\\Common\\zvPngLib.dll";

// Acts once per process, while no library path is kept: a decoding library carried by the show is
// written to a temporary folder and named as the library's path; else the configured path is
// taken. What is bound is always the built-in module.
void PrepareFFmpegLibrary(TVrxShowLocator* locator);
// The path kept by PrepareFFmpegLibrary, empty until a library was bound.
const WideString& CopiedFFmpegPath();

// Exclusive unless desktop composition is on or the show asks for none.
bool ExclusiveModeFor(bool compositionEnabled, bool noExclusive);
// Sets the 3D layer's exclusive flag for the show and answers it.
bool DecideExclusiveMode(TVrxShowLocator* locator);

// The window named by the last command-line word, when there are two parameters or more and it
// is an integer; else 0.
win::HWND GetLauncherWindow(TStringList* words);

// The image-library plug-in serves ".png" pictures when it can be bound.
void RegisterPngLibrary();

// False, after the message box, when the screen shows fewer than 16 bits per pixel.
bool CheckColorDepth();

// The player's form windows are filled black before anything draws in them (the form background
// brush); to call before the first form window exists.
void SetPlayerFormBackground();

// The log named by the switches "filelog" (a file beside the program) or "log" (debugger output),
// then its header.
void StartPlayerLog();

// The entry: prepares the process, runs the main form's message loop, cleans up. The exit code.
int PlayerMain();
