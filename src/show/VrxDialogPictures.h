// The picture supplier of the print-and-save dialog: hands the dialog either the captured
// picture or the current slide's main picture out of the show.
#pragma once

#include "imaging/winDib.h"
#include "imaging/zvImage.h"
#include "show/zvVrxFileAccessor2.h"

class TIniFile;

class TCallBackClass {
public:
    // The picture is not owned; a slide index of -1 means none.
    TCallBackClass(TFileAccessor* accessor, const TIniFile* project, TImage* picture, int32_t slideIndex);

    // Kind 0: the main picture drawn into the DIB; 1: the captured picture drawn into the DIB;
    // 2: the main picture file's bytes into the stream (a picture other than JPEG as a BMP
    // file, its name then ending in ".bmp"), rewound.
    bool GetPicture(uint8_t kind, int32_t& slideIndex, WideString& fileName, TStream* stream, TFastDIB* dib);

private:
    bool WriteFile(const WideString& fileName, TStream* stream, WideString& name);

    TFileAccessor* FAccessor;
    const TIniFile* FProject;
    TImage* FPicture;
    int32_t FSlideIndex;
};
