// A form controller without a window: it declines every change, so the form applies them itself.
// The client area is the form's bounds less a fixed frame; the client origin lies at the bounds'
// top-left corner plus the frame's left part.
#pragma once

#include "app/zvForms.h"

class WindowlessController : public TFormController {
public:
    static constexpr TRect kDefaultBounds{0, 0, 400, 300};

    void Create(TZvForm* form, TSize frame = {0, 0}) {
        FFrame = frame;
        TFormController::Create(form);
    }
    static TRef<TFormController> Make(TZvForm* form) { return TRef<TFormController>(New<WindowlessController>(form)); }
    // A frame of 16 x 39, as a bordered window has.
    static TRef<TFormController> MakeFramed(TZvForm* form) {
        return TRef<TFormController>(New<WindowlessController>(form, TSize{16, 39}));
    }

    void GetDefaultBounds(TRect& rect) override { rect = kDefaultBounds; }
    bool HasCapture() override { return false; }
    TPoint ClientToScreen(TPoint point) override {
        const TRect& bounds = Form()->Bounds();
        return {point.X + bounds.Left + FFrame.Width / 2, point.Y + bounds.Top + FFrame.Height - FFrame.Width / 2};
    }
    TPoint ScreenToClient(TPoint point) override {
        const TPoint origin = ClientToScreen({0, 0});
        return {point.X - origin.X, point.Y - origin.Y};
    }
    bool SetBounds(const TRect&) override { return false; }
    bool SetCaption(const WideString&) override { return false; }
    bool SetCursor(int32_t) override { return false; }
    bool SetVisible(bool) override { return false; }
    bool SetShowInTaskbar(bool) override { return false; }
    bool SetStayOnTop(uint8_t) override { return false; }
    bool SetWindowState(uint8_t) override { return false; }
    bool SetBorderStyle(uint8_t) override { return false; }
    bool SetBorderIcons(uint8_t) override { return false; }
    void Activate() override {}
    void Close() override {}
    void SetCapture() override {}
    void ReleaseCapture() override {}
    void Invalidate() override {}
    void InvalidateRect(const TRect&) override {}
    void GetClientRect(TRect& rect) override {
        const TRect& bounds = Form()->Bounds();
        rect = {0, 0, bounds.Right - bounds.Left - FFrame.Width, bounds.Bottom - bounds.Top - FFrame.Height};
    }
    void GetNonClientSize(int32_t& width, int32_t& height) override {
        width = FFrame.Width;
        height = FFrame.Height;
    }
    win::HWND Handle() override { return nullptr; }

private:
    TSize FFrame{0, 0};
};
