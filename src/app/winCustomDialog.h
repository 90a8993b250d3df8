// Small modal dialog boxes described by objects: the dialog and its buttons and check boxes are
// written into a dialog template in memory and run by the window layer's dialog engine. Each
// control is bound to its object by subclassing, so clicks and check states come back to the
// objects; the final layout is applied in pixels once the dialog exists.
#pragma once

#include "app/winHooks.h"
#include "base/SysObj2.h"
#include "base/zvStream.h"
#include "platform/winDialogs.h"

#include <functional>
#include <vector>

// The memory that receives a dialog template.
class TDialogStream : public TMemoryStream {};

class TCustomDialogItem;
using TDialogItemEvent = std::function<void(TCustomDialogItem* item)>;

class TCustomDialogItem : public TRefObject {
public:
    WideString Text;
    int32_t X = 0, Y = 0, Width = 0, Height = 0; // pixels
    win::HWND Window = nullptr;
    win::WNDPROC PreviousProc = nullptr;
    bool Pressed = false;
    TDialogItemEvent OnClick;

    virtual void WriteTemplate(TStream* stream) = 0;
    // Subclasses the window with WndProc.
    virtual void Attach(win::HWND window);
    virtual void Initialize() {}
    // Moves the control to the item's pixel bounds.
    virtual void ApplyBounds();
    virtual void Detach();
    virtual void Click();
    // A press and a release inside the control is a click; every message then goes on.
    virtual win::LRESULT WndProc(TMessage& message);

private:
    static win::LRESULT SubclassCode(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam);
};

class TDialog;

class TDialogItem : public TCustomDialogItem {
public:
    TDialog* Owner = nullptr;
    uint8_t StyleIndex = 0; // 0 plain, 1 tab stop
    uint16_t ControlId = 0;

    // Adds the item to the owner's list, which owns it from then on.
    void Create(TDialog* owner);
    void Dispose() override;

    void WriteTemplate(TStream* stream) override;
    virtual void DefaultSize(int32_t& width, int32_t& height);
    virtual win::DWORD GetStyle();
    virtual win::DWORD GetExStyle() { return 0; }
    virtual void WriteClass(TStream* stream) = 0;
};

class TDialogCustomButton : public TDialogItem {
public:
    void Create(TDialog* owner);
    win::DWORD GetStyle() override;
    void WriteClass(TStream* stream) override;
    virtual win::DWORD ButtonStyle() = 0;
};

class TDialogButton : public TDialogCustomButton {
public:
    bool Default = false;

    void DefaultSize(int32_t& width, int32_t& height) override;
    win::DWORD ButtonStyle() override { return Default ? win::BS_DEFPUSHBUTTON : win::BS_PUSHBUTTON; }
};

class TDialogCheckBox : public TDialogCustomButton {
public:
    bool Checked = false;

    void DefaultSize(int32_t& width, int32_t& height) override;
    win::DWORD ButtonStyle() override { return win::BS_AUTOCHECKBOX; }
    // Refreshed from the control while it exists.
    bool GetChecked();
    void Initialize() override;
    void Detach() override;
    win::LRESULT WndProc(TMessage& message) override;
};

// 0 centred in the screen's work area, 1 centred over the owner, 2 where the template puts it.
enum class TDialogPosition : uint8_t { WorkArea = 0, Owner = 1, Template = 2 };

class TDialog : public TCustomDialogItem {
public:
    win::HWND OwnerWindow = nullptr;
    std::vector<TDialogItem*> Items; // owned
    TDialogPosition PositionMode = TDialogPosition::WorkArea;
    int32_t ModalResult = 0;

    void Dispose() override;

    TDialogItem* GetItem(int32_t index) const { return Items[size_t(index)]; }
    int32_t ItemCount() const { return int32_t(Items.size()); }

    // The dialog template: header, font, then every item on a 4-byte boundary.
    void WriteTemplate(TStream* stream) override;
    // The dialog and then the n-th child window for the n-th item.
    void Attach(win::HWND window) override;
    // Sizes the client area to the dialog's pixel size and places the items.
    void ApplyBounds() override;
    void Initialize() override;
    void Detach() override;

    virtual void EndModal(int32_t id);
    virtual win::LRESULT DialogProc(TMessage& message);
    // Runs the dialog modally; answers the modal result (-1 when it could not run).
    virtual win::INT_PTR Execute(win::HWND owner);

private:
    static win::LRESULT DialogProcCode(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                       win::LPARAM lParam);
    void MoveLimited(int32_t left, int32_t top);
};

// The template's font size: 8 points scaled by vertical pixels per inch / 96, but 9 at 120
// horizontal pixels per inch.
uint16_t DialogFontSize();
