// The process-wide clipboard object: Unicode text and device-independent bitmaps. TClipbrd is the
// platform-free face; TClipboard, installed when the unit starts, serves it over the window
// layer's clipboard. GUI thread only; Open nests.
#pragma once

#include "base/SysObj2.h"
#include "base/zvByteString.h"
#include "imaging/winDib.h"
#include "platform/winUser.h"

class TImage;

class TClipbrd : public TRefObject {
public:
    virtual void GetText(WideString& text) = 0;
    virtual void SetText(const WideString& text) = 0;
    // A wrapper image around the bitmap goes to SetImage.
    virtual bool SetBitmap(TBitmap* bitmap, const WideString& name);
    virtual bool SetImage(TImage* image) = 0;
    // A new image, or nullptr.
    [[nodiscard]] virtual TImage* GetImage() = 0;
    // The clipboard text begins with the text.
    virtual bool HasText(const WideString& text, bool ignoreCase) = 0;
    virtual void GetChangeStamp(TByteString& stamp) = 0;
    virtual void Clear() = 0;
};

class TClipboard : public TClipbrd {
public:
    WideString Name; // of the last picture put on the clipboard

    void Dispose() override;
    void GetText(WideString& text) override;
    void SetText(const WideString& text) override;
    bool SetBitmap(TBitmap* bitmap, const WideString& name) override;
    bool SetImage(TImage* image) override;
    [[nodiscard]] TImage* GetImage() override;
    bool HasText(const WideString& text, bool ignoreCase) override;
    void GetChangeStamp(TByteString& stamp) override;
    void Clear() override;
    virtual void Close();
    virtual bool Open();

    // Within Open and Close; the clipboard is emptied once per opening.
    bool SetDib(TFastDIB* dib);
    // False without CF_DIB data or with a block too small for its header's picture.
    bool GetDib(TFastDIB* dib);

private:
    int32_t FOpenCount = 0;
    win::HWND FOwner = nullptr;
    bool FEmptied = false;
};

// The installed clipboard objects (both the same object, or nullptr).
TClipbrd* Clipbrd();
TClipboard* WinClipboard();

void InitClipbrd();
void DoneClipbrd();
