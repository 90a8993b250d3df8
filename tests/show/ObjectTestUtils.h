// Object blocks of a project text for the tests of key frames, modifiers and colour filters.
#pragma once

#include "base/zvIni.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "show/VrxEffManager.h"

#include <string>
#include <string_view>

// A project text whose section "Slide" holds the object blocks under test.
class TestProject {
public:
    explicit TestProject(std::string_view blocks) { Reload(blocks); }

    // Replaces the text; blocks read before are gone.
    void Reload(std::string_view blocks) { FFile->LoadFromText(TByteString("[Slide]\n" + std::string(blocks))); }
    TIniSection* Slide() const { return FFile->FindSection(u"Slide"); }
    TIniObject* Object(std::u16string_view name) const { return Slide()->FindObject(name); }
    // The slide's object tree: its block of type "Root".
    TIniObject* Root() const { return FindRootContainer(Slide()); }
    // The text as it would be saved.
    std::string Text() const {
        TByteString bytes;
        FFile->SaveToValue(bytes);
        return std::string(bytes.View());
    }

private:
    TRef<TIniFile> FFile = MakeRef<TIniFile>();
};

// A 256 x rows lookup row: pixel x of every row is grey x with alpha 0.
inline TRef<TSysBitmap> GreyRamp(int32_t rows = 1) {
    TRef<TSysBitmap> bitmap(CreateSysBitmap(256, rows, PixelFormatA8R8G8B8));
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < 256; ++x)
            bitmap->Line32(y)[x] = TFColorA{uint8_t(x), uint8_t(x), uint8_t(x), 0};
    return bitmap;
}
