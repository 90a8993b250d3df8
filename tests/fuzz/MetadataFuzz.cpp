// Picture metadata from any bytes: the EXIF reader and the IPTC reader take the input as a JPEG
// file (neither may raise) and its lists pair their datasets, and the raw IPTC records of the input either read or
// raise their own error. Every text read stays within what the input holds.
#include "imaging/ImagingUnits.h"
#include "imaging/JpegExif.h"
#include "imaging/MtzExifIPTC.h"
#include "platform/PlatformUnits.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TRef<TMemoryStream> stream = FuzzStream(data, size);
    TExif exif;
    exif.LoadFromStream(stream.get());
    FuzzCheck(exif.Description.size() <= size && exif.UserComment.size() <= size, "EXIF text longer than its file");

    auto iptc = MakeRef<TIPTCData>();
    iptc->LoadFromJPEG(stream.get());
    for (uint8_t dataset : {5, 80, 120})
        for (const WideString& text : iptc->GetAppStrings(dataset))
            FuzzCheck(text.size() <= size, "IPTC text longer than its file");
    TRef<TStringList> list = MakeRef<TStringList>();
    for (auto getter : {&TIPTCData::GetKeywords, &TIPTCData::GetBylineValues, &TIPTCData::GetContentLocationValues}) {
        (iptc.get()->*getter)(list.get());
        for (int32_t i = 0; i < list->Count(); ++i)
            FuzzCheck(list->Get(i).size() <= 2 * size + 1, "IPTC pair longer than its file");
    }

    stream->SetPosition(0);
    try {
        iptc->LoadFromStream(stream.get());
    } catch (const EInvalidIPTCData&) {
        return 0;
    }
    iptc->GetAppString(0);
    return 0;
}
