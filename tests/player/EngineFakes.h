// Fakes of the engine's parts: a soundtrack player whose clock the test moves by hand, and an
// overlay that records what the engine asks of it and answers mouse events from a script.
#pragma once

#include "player/CustomThirdSlide.h"
#include "player/zvVrxMusicPlayer2.h"
#include "show/zvVrxSlideUtils3.h"

#include <algorithm>
#include <string>
#include <vector>

// No thread, no sound: the clock runs over Device, which only the test moves.
class VirtualClockPlayer : public TCustomMusicPlayer {
public:
    bool Start() override { return true; }
    void Stop() override {}
    void SetRunning(bool run) override {
        if (run == FRunning)
            return;
        FRunning = run;
        FBase = Device - FBase; // running: device minus base; held: the time itself
    }
    void SetTime(double endTime, double time) override {
        if (time >= 0) {
            FRunning = false;
            FBase = time;
        }
        if (endTime >= 0) {
            End = endTime;
            RequestedEnd = endTime;
        }
        Ready = !NeverReady;
        ++SetTimes;
    }
    double GetTime() override { return std::min(FRunning ? Device - FBase : FBase, End); }
    float GetVolume() override { return Volume; }
    void SetVolume(float volume) override { Volume = volume; }
    bool Running() const { return FRunning; }

    double Device = 100000; // ms
    double End = 2147483647.0;
    float Volume = 1;
    bool NeverReady = false;
    int SetTimes = 0;

protected:
    void Step() override {}

private:
    bool FRunning = false;
    double FBase = 0;
};

class RecordingOverlay : public TCustomThirdSlide {
public:
    void Draw(TDeviceDrawer* drawer) override { Draws.push_back(Capture && drawer->CaptureMode); }
    void Tick(double time) override { Ticks.push_back(time); }
    bool MouseEvent(uint8_t, int32_t x, int32_t y, int32_t, uint8_t kind, TVrxActionInfo& action,
                    TVrxObject*& hit) override {
        Mice.push_back(std::to_string(kind) + "@" + std::to_string(x) + "," + std::to_string(y));
        hit = nullptr;
        action = OverPanel ? MakeActionInfo(TVrxActionKind(20), 0, WideString()) : kNoAction;
        return OverPanel;
    }
    void ShowDialog(TRef<TVrxDialog> dialog) override { Dialogs.push_back(std::move(dialog)); }
    void CloseDialog(int32_t) override {
        if (!Dialogs.empty())
            Dialogs.pop_back();
        ++Closes;
    }
    void CloseModalDialogs() override { ++ModalCloses; }
    TVrxDialog* TopDialog() const override { return Dialogs.empty() ? nullptr : Dialogs.back().get(); }
    bool HasModalDialog() const override { return Modal; }
    int32_t GetPanelState() override { return OverPanel ? kPanelHover : kPanelNone; }

    bool OverPanel = false;
    bool Modal = false;
    int Closes = 0;
    int ModalCloses = 0;
    std::vector<bool> Draws; // each draw: whether it was for a captured picture
    std::vector<double> Ticks;
    std::vector<std::string> Mice;
    std::vector<TRef<TVrxDialog>> Dialogs;
};
