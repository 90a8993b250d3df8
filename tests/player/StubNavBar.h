// A navigation bar for the panel and overlay tests: it offers the buttons it is told, paints a
// plain picture of a fixed size (and a second one when the panel asks for it), records the calls the panel makes and
// clicks the visible button under x (each Width / button count wide) when the left button comes up.
#pragma once

#include "base/zvIni.h"
#include "base/zvUTF8.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "player/VrxNavigationPanel3.h"

#include <string>
#include <vector>

struct StubBarLog {
    std::vector<std::string> Names; // every name the factory was asked for
    std::vector<std::string> Calls;
    WideString Folder;
};

class StubNavBar : public TCustomNavBar {
public:
    static inline StubBarLog* Log = nullptr;
    static inline std::vector<WideString> Offered = {u"pause", u"exit"};
    static inline TSize PictureSize{200, 20};
    static constexpr int32_t kSecondSide = 20; // the video style's separate exit button

    static TRef<TCustomNavBar> Make(const WideString& name) {
        if (Log)
            Log->Names.push_back(WideToUTF8(name));
        return MakeRef<StubNavBar>();
    }

    StubNavBar() {
        for (const WideString& name : Offered)
            ButtonNames->Add(name);
    }
    void LoadFromIni(TIniFile* /*ini*/, const WideString& folder) override {
        if (Log)
            Log->Folder = folder;
        BarPicture.Reset(CreateSysBitmap(PictureSize.Width, PictureSize.Height, PixelFormatA8R8G8B8));
        OnPictureChanged(this, {0, 0, PictureSize.Width, PictureSize.Height});
        if (OnSecondPictureChanged) {
            SecondPicture.Reset(CreateSysBitmap(kSecondSide, kSecondSide, PixelFormatA8R8G8B8));
            OnSecondPictureChanged(this, {0, 0, kSecondSide, kSecondSide});
        }
    }
    void MouseEvent(int32_t button, uint8_t /*shift*/, int32_t x, int32_t y, uint8_t kind) override {
        Record("mouse " + std::to_string(kind) + " button " + std::to_string(button) + " at " + std::to_string(x) +
               "," + std::to_string(y));
        if (kind == 2 && button == 1 && !VisibleButtons.empty() && x >= 0 && x < PictureSize.Width)
            OnButtonClicked(this, x * int32_t(VisibleButtons.size()) / PictureSize.Width);
    }
    void SetHeight(int32_t height) override { Record("height " + std::to_string(height)); }
    void SetScale(double scale) override { Record("scale " + std::to_string(scale)); }

private:
    void Record(const std::string& call) {
        if (Log)
            Log->Calls.push_back(call);
    }
};
