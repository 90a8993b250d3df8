// WAVE files from any bytes: the chunk walker either refuses them or finds a format and a data
// chunk inside the file; an accepted file is then converted to PCM for a few blocks from a
// position the input chooses (PCM, float and 24/32-bit through the resampler, MS-ADPCM through
// the block decoder).
#include "app/AppUnits.h"
#include "media/MediaInfoExtractor3.h"
#include "media/MediaUnits.h"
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
    if (!ExtractMediaInfo(stream.get(), u".wav", info))
        return 0;
    FuzzCheck(info.Kind == mkPCM || info.Kind == mkADPCM || info.Kind == mkFloat || info.Kind == mkMPEG,
              "a WAVE file of a known kind");
    FuzzCheck(uint64_t(info.DataOffset) + info.DataSize <= size, "the data lies inside the file");
    if (info.Kind == mkMPEG)
        return 0;
    TRef<TWavConverter> converter = CreateWavConverter(stream.get(), u"fuzz.wav", info);
    FuzzCheck(bool(converter), "a converter for every WAVE kind");
    if (!converter->Open(info))
        return 0;
    converter->SetPosition(int32_t(data[size - 1]) * 10);
    for (int block = 0; block < 16; ++block) {
        bool more = converter->FillOutput(4096);
        FuzzCheck(converter->OutputBuffer->Used >= 4096, "the caller always receives the bytes it asked for");
        converter->OutputBuffer->Consume(4096);
        if (!more)
            break;
    }
    return 0;
}
