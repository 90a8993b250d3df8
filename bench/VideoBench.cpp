// Playing ten seconds of 1920x1080 H.264 through the frame source and the decoding-ahead
// extractor into YUV frame images, against libavcodec decoding the same packets alone in the
// same run. The "ratio" counter is our time divided by the reference's (aim: at most 1.15);
// "fps" counts the frames we deliver per second.
#include "app/AppUnits.h"
#include "bench/BenchRatio.h"
#include "imaging/ImagingUnits.h"
#include "imaging/SysBitmap.h"
#include "imaging/VrxVideoExtractor.h"
#include "media/FFMpegVideoSource.h"
#include "media/MediaUnits.h"
#include "platform/PlatformUnits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Plays the clip from opening to last frame in two ways and counts the frames each one yields.
// PlayThroughExtractor steps through the frame times as a player would, with two TPlanesImage
// buffers to receive the pictures, while DecodeAlone feeds the packets straight to the decoder and
// drops the results. Both open the file anew on each call, so opening and closing are part of the
// measured work on either side.
const std::string kClip = std::string(VRX_BENCH_MEDIA) + "/hd.mp4";

// A frame image in memory: three planes of 4:2:0.
class TPlanesImage : public TYUVImage {
public:
    // The base class is built first, so Width and Height are already set when the planes are
    // sized. For 1920x1080 that is 1920 * 1080 bytes of luma and 960 * 540 for each chroma plane.
    TPlanesImage(int32_t width, int32_t height) : TYUVImage(width, height) {
        for (uint8_t plane = 0; plane < 3; ++plane)
            FPlanes[plane].resize(size_t(RowBytes(plane)) * size_t(Rows(plane)));
    }
    // Hands out a bitmap built on pointers to the plane's rows, one byte per pixel. The planes are
    // not resized after construction, so these pointers hold as long as the image does. The bitmap
    // has to come back through UnlockPlane, which frees it.
    TSysBitmap* LockPlane(uint8_t plane) override {
        if (plane > kPlaneV)
            return nullptr;
        TScanLines rows;
        for (int32_t y = 0; y < Rows(plane); ++y)
            rows.push_back(FPlanes[plane].data() + size_t(y) * size_t(RowBytes(plane)));
        return New<TSysBitmap>(TSize{RowBytes(plane), Rows(plane)}, nullptr, rows);
    }
    bool UnlockPlane(uint8_t, TSysBitmap* lock) override {
        Free(lock);
        return true;
    }
    void Preload() override {}

private:
    int32_t RowBytes(uint8_t plane) const { return plane == kPlaneY ? Width : Width / 2; }
    int32_t Rows(uint8_t plane) const { return plane == kPlaneY ? Height : Height / 2; }
    std::array<std::vector<uint8_t>, 3> FPlanes;
};

// Takes every frame in turn as the video object does: take, and on a miss wait for it.
int32_t PlayThroughExtractor() {
    TStream* stream = StreamWrapper()->Open(nullptr, OSTextToWide(kClip), {});
    TRef<TFrameSource> source(CreateWinVideoSource(stream, true, OSTextToWide(kClip)));
    if (!source)
        return 0;
    TRef<TVrxVideoExtractor> extractor = MakeRef<TVrxVideoExtractor>(source.get(), false);
    // Two images let one be filled ahead while the other is held by the loop.
    for (int i = 0; i < 2; ++i)
        extractor->AddBuffer(New<TPlanesImage>(source->Params.Width, source->Params.Height));
    const double rate = source->Params.FrameRate;
    int32_t delivered = 0;
    for (int32_t frame = 0; frame < source->Params.FrameCount; ++frame) {
        // Milliseconds: frame 45 at 30 frames per second is due at 1500.
        const double time = frame * 1000 / rate;
        TExtractedFrame record;
        if (!extractor->TakeFrame(record, rate, time)) {
            // The record is given back even after a miss, before the wait, and the second take
            // then fills it again.
            extractor->ReturnFrame(record);
            extractor->RequestFrame(true, time);
            extractor->TakeFrame(record, rate, time);
        }
        // Counts a frame only when it is exactly the one asked for, so a repeated or skipped
        // picture lowers the total.
        delivered += record.HeldFrame == frame;
        extractor->ReturnFrame(record);
    }
    extractor->Shutdown();
    return delivered;
}

int32_t DecodeAlone() {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, kClip.c_str(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int32_t frames = 0;
    auto receive = [&] {
        // One packet may yield no frame or several, so this reads until the decoder reports an
        // error code, which is also how it asks for more input or signals the end.
        while (avcodec_receive_frame(context, frame) >= 0)
            ++frames;
    };
    while (av_read_frame(format, packet) >= 0) {
        // Packets of other streams, such as sound, are skipped but still released below.
        if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0)
            receive();
        av_packet_unref(packet);
    }
    // A null packet starts draining: the decoder gives up the frames it still holds for
    // reordering, which would otherwise be missing from the count.
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

void BM_HdClipThroughExtractor(benchmark::State& state) {
    int32_t delivered = 0, decoded = 0;
    double oursSeconds = 0;
    RunAgainst(
        state,
        [&] {
            const auto start = std::chrono::steady_clock::now();
            delivered = PlayThroughExtractor();
            oursSeconds += SecondsSince(start);
        },
        [&] { decoded = DecodeAlone(); });
    // The two counts belong side by side: the ratio compares like with like only when they agree.
    state.counters["frames"] = delivered;
    state.counters["reference_frames"] = decoded;
    // Uses the last run's count for every iteration: 300 frames, 3 iterations and 1.5 s in total
    // give 600.
    state.counters["fps"] = delivered * double(state.iterations()) / oursSeconds;
}

} // namespace

BENCHMARK(BM_HdClipThroughExtractor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits(), PlatformUnits(), AppUnits(), MediaUnits(), ImagingUnits()});
}
