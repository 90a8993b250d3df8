// MPEG audio from any bytes: the frame parser either refuses the stream or finds a first frame
// inside it; the frame search then seeks to a time the input chooses, and the MPEG converter
// decodes a few blocks from there, so that its frame walker meets the same bytes.
#include "app/AppUnits.h"
#include "media/MediaInfoExtractor3.h"
#include "media/MediaUnits.h"
#include "media/MpegInfo3.h"
#include "media/winWavConverters.h"
#include "platform/PlatformUnits.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), AppUnits(), MediaUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TRef<TMemoryStream> stream = FuzzStream(data, size);
    TMediaInfo info;
    if (!ExtractMediaInfo(stream.get(), u".mp3", info))
        return 0;
    FuzzCheck(info.Kind == mkMPEG, "MPEG by extension");
    FuzzCheck(info.DataOffset + 4 <= size, "the first frame lies inside the file");
    FuzzCheck(info.MsPerFrame > 0, "frames last");
    int32_t ms = int32_t(data[size - 1]) * 40;
    TMpegInfo::SeekTime(stream.get(), ms, info);
    FuzzCheck(stream->GetPosition() <= int64_t(size), "the search stays inside the file");
    TRef<TWavConverter> converter = CreateWavConverter(stream.get(), u"fuzz.mp3", info);
    if (!converter->Open(info))
        return 0;
    converter->SetPosition(ms);
    for (int block = 0; block < 8; ++block) {
        bool more = converter->FillOutput(4608);
        converter->OutputBuffer->Consume(4608);
        if (!more)
            break;
    }
    return 0;
}
