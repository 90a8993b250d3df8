// The player's application and main form made as the program's start-up makes them (the PNG
// plug-in, the form background, the form controllers, the open-show hooks) on the window layer's current backend, and
// undone in reverse order. For tests and benchmarks that run the whole player in-process.
#pragma once

#include "app/winApplication.h"
#include "app/winForms.h"
#include "player/MainUnit.h"
#include "player/VrxStartup.h"
#include "render/Dev3DCore.h"
#include "show/zvVrxLoader2.h"

class THeadlessPlayer {
public:
    THeadlessPlayer() {
        RegisterPngLibrary();
        SetPlayerFormBackground();
        FApp = CreateApplication();
        FApp->Initialize();
        InstallWinFormControllers();
        OpenShowHooks() = {PrepareFFmpegLibrary, DecideExclusiveMode};
        FForm = TRef<TMainForm>(New<TMainForm>());
    }
    ~THeadlessPlayer() {
        FForm.Reset();
        SetCurrentShowLocator({});
        OpenShowHooks() = {};
        SetFormControllerFactory(nullptr);
        SetFormBackgroundBrush(win::GetSysColorBrush(win::COLOR_BTNFACE));
        FApp->Finalize();
        // The 3D engine lives for the process and subscribes to the application it first met;
        // the next player gets one of its own.
        DoneDev3DCore();
        InitDev3DCore();
        Free(FApp);
    }
    THeadlessPlayer(const THeadlessPlayer&) = delete;
    THeadlessPlayer& operator=(const THeadlessPlayer&) = delete;

    TZvApplication* App() const { return FApp; }
    TMainForm* Form() const { return FForm.get(); }

private:
    TZvApplication* FApp = nullptr;
    TRef<TMainForm> FForm;
};
