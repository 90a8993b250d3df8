/*
 * Answers a dialog's request for a picture by kind, after filling in the slide index and file name
 * from the project. Image failures are logged and reported as false, so the dialog sees no
 * exception from loading or decoding.
 */
#include "show/VrxDialogPictures.h"

#include "base/zpStringUtils.h"
#include "base/zvIni.h"
#include "base/zvLog.h"

namespace {

bool IsJpegName(const WideString& name) {
    const WideString extension = LowerCase(ImageNameExtension(name));
    return extension == u".jpg" || extension == u".jpeg" || extension == u".jpe" || extension == u".jfif";
}

} // namespace

TCallBackClass::TCallBackClass(TFileAccessor* accessor, const TIniFile* project, TImage* picture, int32_t slideIndex)
    : FAccessor(accessor), FProject(project), FPicture(picture), FSlideIndex(slideIndex) {}

bool TCallBackClass::GetPicture(uint8_t kind, int32_t& slideIndex, WideString& fileName, TStream* stream,
                                TFastDIB* dib) {
    // Without a slide the caller's index and file name stay as they were passed in.
    if (FSlideIndex >= 0) {
        slideIndex = FSlideIndex;
        // Sections count from 1, so index 0 reads "slide1".
        const WideString section = u"slide" + OSTextToWide(std::to_string(FSlideIndex + 1));
        fileName = FProject ? FProject->ReadString(section, u"picture", u"") : WideString();
    }
    switch (kind) {
    case 1:
        return FPicture && CopyImageToDib(FPicture, dib);
    case 2:
        // The same string goes in as the name to open and comes back as the name to save under.
        return stream && !fileName.empty() && FAccessor && WriteFile(fileName, stream, fileName);
    case 0:
        if (fileName.empty() || !FAccessor)
            return false;
        try {
            TRef<TImage> image = FAccessor->LoadImage(fileName);
            return CopyImageToDib(image.get(), dib);
        } catch (...) {
            LogCurrentException("print dialog: the main picture");
            return false;
        }
    default:
        return false;
    }
}

bool TCallBackClass::WriteFile(const WideString& fileName, TStream* stream, WideString& name) {
    try {
        TRef<TStream> file = FAccessor->OpenStream(fileName);
        if (!file)
            return false;
        if (IsJpegName(fileName)) {
            // A JPEG is copied byte for byte and so is not compressed a second time.
            stream->CopyFrom(file.get(), file->GetSize());
        } else {
            // Decoded by its own extension, so that any picture the show holds is read.
            TRef<TImage> image(LoadImageFromStream(file.get(), fileName));
            TRef<TFastDIB> dib(New<TFastDIB>());
            if (!image || !CopyImageToDib(image.get(), dib.get()))
                return false;
            dib->SaveToStream(stream);
            const WideString extension = ImageNameExtension(fileName);
            // The extension includes its dot: "a.png" becomes "a.bmp".
            name = fileName.substr(0, fileName.size() - extension.size()) + u".bmp";
        }
        // Rewound so that the receiver reads from the first byte.
        stream->SetPosition(0);
        return true;
    } catch (...) {
        LogCurrentException("print dialog: the main picture file");
        return false;
    }
}
