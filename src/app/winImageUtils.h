// The native controls of the picture preview: a text label, a plain panel and a panel that shows
// a picture's thumbnail centred on the button face.
#pragma once

#include "app/winControls.h"
#include "imaging/winDib.h"
#include "imaging/zvImage.h"

#include <functional>

// A label of the system's static text class under its own class name.
class TWinLabel : public TWinControl {
public:
    // A release of the left button inside the label while it holds the mouse capture.
    std::function<void(TWinLabel* label)> OnClick;

protected:
    void CreateParams(TCreateParams& params) override;
    // The "STATIC" class of the system, else of the module; neither raises the system error.
    void GetClassInfo(win::WNDCLASSW& windowClass) override;
    win::LRESULT WndProc(TMessage& message) override;
};

// A panel with the arrow cursor and no background of its own.
class TWinPanel : public TWinControl {
protected:
    void GetClassInfo(win::WNDCLASSW& windowClass) override;
};

class TImagePanel : public TWinPanel {
public:
    // Drops the picture and its thumbnail and loads the file; false when it does not load.
    bool LoadFromFile(const WideString& name);
    // Drops the picture and its thumbnail and repaints.
    void Clear();
    TImage* Picture() const { return FPicture.get(); }

protected:
    win::LRESULT WndProc(TMessage& message) override;

private:
    void Paint();

    TRef<TImage> FPicture;
    TRef<TFastDIB> FThumbnail; // made at the first paint for the client size
};
