// The hooks and factories through which a lower library reaches the code of a higher one: with
// the program's units started as its main routine starts them, every one of them is installed.
// A hook left empty would silently switch its service off (a colour filter that never reaches
// the screen, a transition that falls back to a crossfade), so an empty one fails here.
//
// Not listed: the seams that tests and tools fill in and whose empty state is the built-in path
// (the manual clock, message boxes, the debug sink, modal dialogs, spawning, process exit,
// placeholder pictures, text translation, the default load hook), and what the start-up routine chooses from the
// command line after the units (the window and sound backends, the form controllers).
#include "app/zvTimer2.h"
#include "base/zvStream.h"
#include "imaging/SysAlphaUtils.h"
#include "imaging/VrxColorProfile.h"
#include "imaging/winScreen.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelFormat.h"
#include "imaging/zvVideoSource.h"
#include "media/MediaInfoExtractor3.h"
#include "media/MusicChannel.h"
#include "media/MusicClasses.h"
#include "media/WavConverter.h"
#include "media/WaveOutDevice.h"
#include "player/PlayerUnits.h"
#include "player/VrxNavigationPanel3.h"
#include "render/DXDev3D.h"
#include "render/Dev3DCore.h"
#include "render/DrawManager3D2.h"
#include "show/VrxTransitionFactory.h"
#include "show/zvVrxObjectFactory.h"
#include "show/zvVrxObjects4.h"
#include "text/winTextAPI.h"
#include "text/zvTextVectorizer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Whether a hook behind a setter that answers the previous one is installed; it stays as it was.
template <class T> bool Installed(T (*set)(T)) {
    T current = set(T{});
    const bool installed = bool(current);
    set(std::move(current));
    return installed;
}

TEST(HookCensus, TheProgramsUnitsInstallEveryHookAndFactory) {
    TUnitRunner units(ProgramUnits());
    const std::vector<std::pair<const char*, bool>> hooks = {
        {"SetReadFileHook", Installed(SetReadFileHook)},
        {"SetWriteFileHook", Installed(SetWriteFileHook)},
        {"BlendBytesRowHook", BlendBytesRowHook != nullptr},
        {"BitmapToImageHook", BitmapToImageHook != nullptr},
        {"RotateHalfTurnHook", RotateHalfTurnHook != nullptr},
        {"RotateClockwiseHook", RotateClockwiseHook != nullptr},
        {"RotateCounterClockwiseHook", RotateCounterClockwiseHook != nullptr},
        {"FrameSourceFactory", FrameSourceFactory != nullptr},
        {"FrameSourceNameTest", FrameSourceNameTest != nullptr},
        {"BitmapFactoryHook", BitmapFactoryHook != nullptr},
        {"PixelFormatHook", PixelFormatHook != nullptr},
        {"ConverterHook", ConverterHook != nullptr},
        {"EnumDisplayMonitorsHook", EnumDisplayMonitorsHook != nullptr},
        {"GetMonitorInfoHook", GetMonitorInfoHook != nullptr},
        {"ShowEntryOpenHook", ShowEntryOpenHook != nullptr},
        {"SetVectorizerFactory", Installed(SetVectorizerFactory)},
        {"GetFontCoverage", GetFontCoverage != nullptr},
        {"GetGlyphABCWidths", GetGlyphABCWidths != nullptr},
        {"VrxObjectFactoryHook", VrxObjectFactoryHook != nullptr},
        {"VrxMainImageHook", VrxMainImageHook != nullptr},
        {"GetCustomEffectCreator", GetCustomEffectCreator() != nullptr},
        {"T3DEngineFactory", T3DEngineFactory != nullptr},
        {"SetEffecterMaker", Installed(SetEffecterMaker)},
        {"SetColorChainHook", Installed(SetColorChainHook)},
        {"Get3DGuiHooks().EventList", Get3DGuiHooks().EventList != nullptr},
        {"Get3DGuiHooks().SessionLocked", Get3DGuiHooks().SessionLocked != nullptr},
        {"SetTimerFactory", Installed(SetTimerFactory)},
        {"CompositeNameTest", CompositeNameTest != nullptr},
        {"CompositeMediaInfoHook", CompositeMediaInfoHook != nullptr},
        {"CompositeConverterFactory", CompositeConverterFactory != nullptr},
        {"WavConverterFactory", WavConverterFactory != nullptr},
        {"MusicPlayerFactory", MusicPlayerFactory != nullptr},
        {"WaveOutDeviceFactory", WaveOutDeviceFactory != nullptr},
        {"MediaInfoHook", MediaInfoHook != nullptr},
        {"SetNavBarFactory", Installed(SetNavBarFactory)},
    };
    for (const auto& [name, installed] : hooks)
        EXPECT_TRUE(installed) << name << " is not installed";
}

} // namespace
