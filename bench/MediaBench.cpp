// Decoding five minutes of sound to PCM through the converters, against the plainest work on the
// same file in the same run:
// - an MP3 through the MPEG converter, against mpg123 decoding the file alone;
// - an Ogg Vorbis file through the plug-in converter, against libvorbisfile decoding it alone;
// - a WAVE file through the WAVE converter, against reading the file in the converter's 4096-byte
//   chunks.
// The "ratio" counter is our time divided by the reference's (aim: at most 1.1 each).
#include "app/AppUnits.h"
#include "bench/BenchRatio.h"
#include "media/DllDec.h"
#include "media/MediaInfoExtractor3.h"
#include "media/MediaUnits.h"
#include "media/winWavConverters.h"
#include "platform/PlatformUnits.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t kBlock = 16384;

std::string Media(const char* name) {
    return std::string(VRX_BENCH_MEDIA) + "/" + name;
}

// Opens the file and pulls PCM from its converter until the end; returns the bytes made.
size_t DecodeThroughConverter(const std::string& path, const WideString& extension) {
    TRef<TStream> stream(StreamWrapper()->Open(nullptr, OSTextToWide(path), {}));
    TMediaInfo info;
    if (!stream || !ExtractMediaInfo(stream.get(), extension, info))
        std::abort();
    TRef<TWavConverter> converter = CreateWavConverter(stream.get(), OSTextToWide(path), info);
    if (!converter || !converter->Open(info))
        std::abort();
    size_t total = 0;
    while (converter->FillOutput(kBlock)) {
        benchmark::DoNotOptimize(converter->OutputBuffer->DataStart());
        converter->OutputBuffer->Consume(kBlock);
        total += kBlock;
    }
    return total;
}

size_t DecodeWithMpg123(const std::string& path) {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(handle, path.c_str()) != MPG123_OK)
        std::abort();
    std::vector<unsigned char> block(kBlock);
    size_t total = 0, done = 0;
    int result;
    do {
        result = mpg123_read(handle, block.data(), block.size(), &done);
        benchmark::DoNotOptimize(block.data());
        total += done;
    } while (result == MPG123_OK || result == MPG123_NEW_FORMAT);
    mpg123_delete(handle);
    return total;
}

size_t DecodeWithVorbisfile(const std::string& path) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0)
        std::abort();
    std::vector<char> block(kBlock);
    size_t total = 0;
    int section = 0;
    for (long got; (got = ov_read(&file, block.data(), kBlock, 0, 2, 1, &section)) > 0;) {
        benchmark::DoNotOptimize(block.data());
        total += size_t(got);
    }
    ov_clear(&file);
    return total;
}

// Reads the file in the chunks the WAVE converter reads.
size_t ReadInBlocks(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        std::abort();
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::fseek(file, 44, SEEK_SET);
    std::vector<char> block(4096);
    size_t total = 0;
    for (size_t got; (got = std::fread(block.data(), 1, block.size(), file)) > 0;) {
        benchmark::DoNotOptimize(block.data());
        total += got;
    }
    std::fclose(file);
    return total;
}

void BM_Mp3ToPcm(benchmark::State& state) {
    std::string path = Media("long.mp3");
    RunAgainst(
        state, [&] { benchmark::DoNotOptimize(DecodeThroughConverter(path, u".mp3")); },
        [&] { benchmark::DoNotOptimize(DecodeWithMpg123(path)); });
}

void BM_OggToPcm(benchmark::State& state) {
    if (!LoadOggDecoder(u"vrxogg.dll"))
        std::abort();
    std::string path = Media("long.ogg");
    RunAgainst(
        state, [&] { benchmark::DoNotOptimize(DecodeThroughConverter(path, u".ogg")); },
        [&] { benchmark::DoNotOptimize(DecodeWithVorbisfile(path)); });
}

void BM_WaveToPcm(benchmark::State& state) {
    std::string path = Media("long.wav");
    RunAgainst(
        state, [&] { benchmark::DoNotOptimize(DecodeThroughConverter(path, u".wav")); },
        [&] { benchmark::DoNotOptimize(ReadInBlocks(path)); });
}

} // namespace

BENCHMARK(BM_Mp3ToPcm)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggToPcm)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveToPcm)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits(), PlatformUnits(), AppUnits(), MediaUnits()});
}
