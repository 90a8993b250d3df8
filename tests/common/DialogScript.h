// Scripted modal dialogs: each modal dialog that starts runs the next step of the script, which
// posts the user's input to it. Dialogs beyond the script are cancelled.
#pragma once

#include "platform/winDialogs.h"

#include <functional>
#include <vector>

class DialogScript {
public:
    using Step = std::function<void(win::HWND dialog)>;

    explicit DialogScript(std::vector<Step> steps) : FSteps(std::move(steps)) {
        FSaved = win::SetModalDialogHook([this](win::HWND dialog) {
            if (FNext < FSteps.size())
                FSteps[FNext++](dialog);
            else
                win::PostMessageW(dialog, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
        });
    }
    ~DialogScript() { win::SetModalDialogHook(FSaved); }
    size_t StepsRun() const { return FNext; }

    // A press and a release inside the control.
    static void Click(win::HWND control) {
        win::PostMessageW(control, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(2, 2));
        win::PostMessageW(control, win::WM_LBUTTONUP, 0, win::MAKELPARAM(2, 2));
    }
    static void Click(win::HWND dialog, int id) { Click(win::GetDlgItem(dialog, id)); }

private:
    std::vector<Step> FSteps;
    size_t FNext = 0;
    win::TModalDialogHook FSaved;
};
