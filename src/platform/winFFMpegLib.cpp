/*
 * Implements the function table through which the program opens, decodes, converts and seeks media
 * files, on top of the FFmpeg libraries that are loaded at run time. The program holds TMediaFile
 * and TFrameBuffer pointers, which are really the base parts of TLibFile and TLibBuffer. One
 * demuxer serves both streams of a file: packets read while looking for the other stream wait in a
 * queue, then pass through a decoder and a scaler or resampler to the caller. A seek therefore has
 * to empty the queues, decoders and pending samples together. Nothing here locks a TLibFile, so
 * calls on one file must come one at a time.
 */
#include "platform/winFFMpegLib.h"

#include "base/zvLog.h"
#include "platform/winFFMpegApi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace win::ff {

namespace {

void LogError(const std::string& text) {
    GetLog()->Write(u"Decoding library: " + OSTextToWide(text));
}

// ---- binding

// The libraries are opened when the first file or buffer is made, not with the program: loading
// them and the codec libraries they pull in costs every start tens of milliseconds, and most
// shows play no clip.
#define VRX_FFMPEG_FUNCTIONS(X)                                                                                        \
    X(kAvUtil, av_channel_layout_copy)                                                                                 \
    X(kAvUtil, av_channel_layout_default)                                                                              \
    X(kAvUtil, av_channel_layout_uninit)                                                                               \
    X(kAvUtil, av_dict_get)                                                                                            \
    X(kAvUtil, av_frame_alloc)                                                                                         \
    X(kAvUtil, av_frame_free)                                                                                          \
    X(kAvUtil, av_frame_get_buffer)                                                                                    \
    X(kAvUtil, av_frame_is_writable)                                                                                   \
    X(kAvUtil, av_frame_ref)                                                                                           \
    X(kAvUtil, av_frame_unref)                                                                                         \
    X(kAvUtil, av_freep)                                                                                               \
    X(kAvUtil, av_log_default_callback)                                                                                \
    X(kAvUtil, av_log_format_line2)                                                                                    \
    X(kAvUtil, av_log_set_callback)                                                                                    \
    X(kAvUtil, av_malloc)                                                                                              \
    X(kAvUtil, av_rescale_q)                                                                                           \
    X(kAvUtil, av_strerror)                                                                                            \
    X(kAvCodec, av_packet_alloc)                                                                                       \
    X(kAvCodec, av_packet_free)                                                                                        \
    X(kAvCodec, avcodec_alloc_context3)                                                                                \
    X(kAvCodec, avcodec_find_decoder)                                                                                  \
    X(kAvCodec, avcodec_flush_buffers)                                                                                 \
    X(kAvCodec, avcodec_free_context)                                                                                  \
    X(kAvCodec, avcodec_get_name)                                                                                      \
    X(kAvCodec, avcodec_open2)                                                                                         \
    X(kAvCodec, avcodec_parameters_to_context)                                                                         \
    X(kAvCodec, avcodec_receive_frame)                                                                                 \
    X(kAvCodec, avcodec_send_packet)                                                                                   \
    X(kAvFormat, av_read_frame)                                                                                        \
    X(kAvFormat, av_seek_frame)                                                                                        \
    X(kAvFormat, avformat_alloc_context)                                                                               \
    X(kAvFormat, avformat_close_input)                                                                                 \
    X(kAvFormat, avformat_find_stream_info)                                                                            \
    X(kAvFormat, avformat_open_input)                                                                                  \
    X(kAvFormat, avio_alloc_context)                                                                                   \
    X(kAvFormat, avio_context_free)                                                                                    \
    X(kSwScale, sws_freeContext)                                                                                       \
    X(kSwScale, sws_getCachedContext)                                                                                  \
    X(kSwScale, sws_scale)                                                                                             \
    X(kSwResample, swr_alloc_set_opts2)                                                                                \
    X(kSwResample, swr_convert)                                                                                        \
    X(kSwResample, swr_free)                                                                                           \
    X(kSwResample, swr_get_out_samples)                                                                                \
    X(kSwResample, swr_init)

// The enumerators index both kAvLibraryFiles and the handle array in BindAv, so the file names
// must stay in the same order. kAvLibraryCount has to remain last because it sizes both arrays.
enum TAvLibrary { kAvUtil, kAvCodec, kAvFormat, kSwScale, kSwResample, kAvLibraryCount };
constexpr const char* kAvLibraryFiles[kAvLibraryCount] = {VRX_AVUTIL_LIB, VRX_AVCODEC_LIB, VRX_AVFORMAT_LIB,
                                                          VRX_SWSCALE_LIB, VRX_SWRESAMPLE_LIB};

// One pointer per row of the function list, each named exactly like the library function. decltype
// takes the type from the header without evaluating the name, so the program needs no link-time
// reference to the library. A function called through Av() must have a row in the list, under the
// library that exports it.
struct TAvFunctions {
#define VRX_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    VRX_FFMPEG_FUNCTIONS(VRX_FFMPEG_MEMBER)
#undef VRX_FFMPEG_MEMBER
};

// Filled once by BindAv under gAvOnce and only read afterwards.
TAvFunctions gAv;
std::once_flag gAvOnce;
// Lets InitFFMpegModule and DoneFFMpegModule ask whether the libraries are in use without causing
// them to load.
std::atomic<bool> gAvBound{false};

void LogCallback(void* context, int level, const char* format, va_list arguments);

template <class F> bool Resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function)
        LogError(std::string("missing function ") + name);
    return function != nullptr;
}

// False with a log line when a library or one of its functions is missing; the libraries stay loaded.
bool BindAv() {
    void* libraries[kAvLibraryCount] = {};
    // Loading stops at the first library that fails, and gAv then keeps its null pointers.
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
    for (int i = 0; i < kAvLibraryCount; ++i) {
        libraries[i] = dlopen(kAvLibraryFiles[i], RTLD_NOW | RTLD_LOCAL);
        if (!libraries[i]) {
            LogError(std::string("cannot load ") + dlerror());
            return false;
        }
    }
    bool complete = true;
// Resolve stands before && so that it runs for every row even after a failure; the log then names
// all the missing functions, not just the first.
#define VRX_FFMPEG_RESOLVE(library, name) complete = Resolve(libraries[library], #name, gAv.name) && complete;
    VRX_FFMPEG_FUNCTIONS(VRX_FFMPEG_RESOLVE)
#undef VRX_FFMPEG_RESOLVE
    if (complete)
        gAv.av_log_set_callback(LogCallback);
    return complete;
}

// Binds the libraries at the first call.
bool AvBound() {
    // The outcome is kept for the life of the process: after a failed attempt each later call
    // answers false at once, without trying to load or logging again.
    std::call_once(gAvOnce, [] { gAvBound = BindAv(); });
    return gAvBound;
}

// Only reached through records made after AvBound answered true.
const TAvFunctions& Av() {
    return gAv;
}

// Needs bound functions, so BindAv itself reports its failures through dlerror and plain text
// instead.
std::string ErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Av().av_strerror(error, text, sizeof text);
    return text;
}

// ---- numbering of codecs and pixel formats

struct TCodecNumber {
    AVCodecID Id;
    int32_t Number;
};
// Translates between the library's codec ids and the fixed numbers the program compares against.
// The two numberings are independent, so an id must not be passed on untranslated.
constexpr TCodecNumber kCodecNumbers[] = {
    {AV_CODEC_ID_MPEG1VIDEO, kCodecMpeg1},    {AV_CODEC_ID_MPEG2VIDEO, kCodecMpeg2},
    {AV_CODEC_ID_MPEG4, kCodecMpeg4},         {AV_CODEC_ID_MSMPEG4V1, kCodecMsMpeg4V1},
    {AV_CODEC_ID_MSMPEG4V2, kCodecMsMpeg4V2}, {AV_CODEC_ID_MSMPEG4V3, kCodecMsMpeg4V3},
    {AV_CODEC_ID_H264, kCodecH264},           {AV_CODEC_ID_MSVIDEO1, kCodecMsVideo1},
};

// Gives 0 for no codec, the table's number for a known one, and otherwise an offset id that cannot
// collide with the small numbers: a library id of 5 that is not in the table would become 0x10005.
int32_t CodecNumber(AVCodecID id) {
    if (id == AV_CODEC_ID_NONE)
        return 0;
    for (const TCodecNumber& row : kCodecNumbers)
        if (row.Id == id)
            return row.Number;
    return kCodecOther + int32_t(id);
}

// Offset for formats that have no number of their own in the table's interface. It keeps them
// distinct from the named formats and lets AVPixel recover the library's value.
constexpr int32_t kPixOther = 0x10000;

// Inverse of AVPixel for every format except the BGRA alias, which comes back as kPixBGRA. An
// unnamed format with library value 4 is reported as 0x10004, and AVPixel subtracts 0x10000 to get
// 4 again.
int32_t PixelNumber(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUV420P:
        return kPixYUV420P;
    case AV_PIX_FMT_RGB24:
        return kPixRGB24;
    case AV_PIX_FMT_BGRA:
        return kPixBGRA;
    default:
        return kPixOther + int32_t(format);
    }
}

AVPixelFormat AVPixel(int32_t number) {
    switch (number) {
    case kPixYUV420P:
        return AV_PIX_FMT_YUV420P;
    case kPixRGB24:
        return AV_PIX_FMT_RGB24;
    case kPixBGRA:
    case kPixBGRAAlias:
        return AV_PIX_FMT_BGRA;
    default:
        // The range check keeps a number the program made up from being cast to a format the
        // library does not have; such a number ends as AV_PIX_FMT_NONE, which Scale rejects.
        if (number >= kPixOther && number - kPixOther < AV_PIX_FMT_NB)
            return AVPixelFormat(number - kPixOther);
        return AV_PIX_FMT_NONE;
    }
}

TRational Rational(AVRational value) {
    return {value.num, value.den};
}

// ---- the records

struct TLibBuffer : TFrameBuffer {
    // The plane pointers and strides the program sees through Picture. They are copies of those in
    // Frame and own nothing, so ShowPlanes must run again whenever Frame gets other memory.
    TPicture Planes;
    // Holds the reference to the picture memory. The record has no destructor, so whoever deletes
    // it must free this frame first. The initializer calls the library, so a buffer may only be
    // made after AvBound answered true.
    AVFrame* Frame = Av().av_frame_alloc();
    // The format asked for at allocation; GetNextVideoFrame delivers in this format whatever the
    // decoder produces.
    AVPixelFormat Format = AV_PIX_FMT_NONE;
};

// Packets of one stream that were read from the file before its decoder wanted them, oldest first.
// The queue owns them until Pop hands one over; it has no destructor, so its holder has to call
// Clear.
struct TPacketQueue {
    static constexpr size_t kMaxPackets = 2048;
    std::deque<AVPacket*> Packets;
    // Set at the first dropped packet and not reset by Clear, so the log gets one line per queue
    // and not one per packet.
    bool Overflowed = false;

    void Push(AVPacket* packet) {
        // Bounds memory when one stream is read and the other is left alone. With 2048 packets
        // waiting, the next push frees the front one and the count stays at 2048.
        if (Packets.size() >= kMaxPackets) {
            if (!std::exchange(Overflowed, true))
                LogError("packet queue full, dropping the oldest packets");
            Av().av_packet_free(&Packets.front());
            Packets.pop_front();
        }
        Packets.push_back(packet);
    }
    AVPacket* Pop() {
        if (Packets.empty())
            return nullptr;
        AVPacket* packet = Packets.front();
        Packets.pop_front();
        return packet;
    }
    void Clear() {
        for (AVPacket*& packet : Packets)
            Av().av_packet_free(&packet);
        Packets.clear();
    }
};

struct TLibFile : TMediaFile {
    // Read by ReadPacket and SeekPacket, so it must be set before the container is opened.
    TStreamRef Stream;
    AVFormatContext* Format = nullptr;
    AVIOContext* Io = nullptr;
    // Container stream indexes of the audio streams, in file order. The program numbers audio
    // streams by position in this list, while AudioStream holds the container index.
    std::vector<int> AudioIndexes;
    // Backs the Comment pointer handed to the program, which therefore lives as long as the file
    // record.
    std::string CommentText;
    // Set when the demuxer reports its end or an error; from then on NextPacket serves only queued
    // packets until SeekFile clears it.
    bool DemuxEnded = false;

    AVCodecContext* Video = nullptr;
    AVFrame* VideoFrame = Av().av_frame_alloc();
    TPacketQueue VideoQueue;
    // True once the decoder was told that no more packets follow. It must be reset together with a
    // decoder flush, because a draining decoder accepts no new packets until then.
    bool VideoDrainSent = false;
    int64_t VideoPts = kNoTimeStamp; // of the frame last delivered since the last seek
    SwsContext* Scaler = nullptr;

    AVCodecContext* Audio = nullptr;
    AVFrame* AudioFrame = Av().av_frame_alloc();
    TPacketQueue AudioQueue;
    bool AudioDrainSent = false;
    SwrContext* Resampler = nullptr;
    int OutChannels = 0;
    int OutRate = 0;
    // Consumed bytes are not erased from the front; PendingStart moves on instead. With 10000
    // bytes here and PendingStart at 4000, 6000 bytes are still to be handed out.
    std::vector<uint8_t> Pending; // 16-bit interleaved samples not yet handed out
    size_t PendingStart = 0;
    int64_t PendingPts = kNoTimeStamp; // of the first pending sample

    ~TLibFile() {
        CloseAudio();
        Av().avcodec_free_context(&Video);
        Av().av_frame_free(&VideoFrame);
        Av().av_frame_free(&AudioFrame);
        VideoQueue.Clear();
        Av().sws_freeContext(Scaler);
        // Closing the container leaves a caller-supplied I/O context alone, so Io is released
        // separately, and only afterwards because the container still refers to it.
        Av().avformat_close_input(&Format);
        if (Io) {
            // The buffer is freed through Io and not through the pointer first allocated, since
            // the library may have replaced it with one of another size.
            Av().av_freep(&Io->buffer);
            Av().avio_context_free(&Io);
        }
    }

    // Leaves AudioStream and the output rate and channels as they were; Audio being null is what
    // marks the stream as closed. Calling it with nothing open is harmless, which the destructor
    // and OpenAudioStream rely on.
    void CloseAudio() {
        Av().avcodec_free_context(&Audio);
        Av().swr_free(&Resampler);
        AudioQueue.Clear();
        DropPending();
    }

    void DropPending() {
        Pending.clear();
        PendingStart = 0;
        PendingPts = kNoTimeStamp;
    }
    size_t PendingBytes() const { return Pending.size() - PendingStart; }
};

// The static cast holds only for records made by OpenMediaFile, which always creates a TLibFile.
TLibFile* Lib(TMediaFile* file) {
    return static_cast<TLibFile*>(file);
}

// ---- stream access

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    // The library takes its end-of-file code, not a count of 0, as the end of the data, so the
    // three results of the stream are told apart: negative is an I/O error, 0 the end, anything
    // else the byte count.
    int64_t got = static_cast<TLibFile*>(opaque)->Stream.Read(buffer, size);
    if (got < 0)
        return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : int(got);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
    const TStreamRef& stream = static_cast<TLibFile*>(opaque)->Stream;
    // With this flag the library asks for the total size and expects the position to stay where it
    // is.
    if (whence & AVSEEK_SIZE)
        return stream.Size();
    // The force flag is a hint mixed into the origin; it is masked out so the stream sees a plain
    // start, current or end value.
    return stream.SeekTo(offset, whence & ~AVSEEK_FORCE);
}

// The next packet of the stream: one read ahead before, or from the demuxer, queueing the packets
// of the other open stream. nullptr at the end.
AVPacket* NextPacket(TLibFile& file, int index, bool peek = false) {
    // Ownership depends on peek: a peeked packet stays in the queue and must not be freed by the
    // caller, while one taken without peek belongs to the caller.
    TPacketQueue& own = index == file.AudioStream && file.Audio ? file.AudioQueue : file.VideoQueue;
    if (!own.Packets.empty())
        return peek ? own.Packets.front() : own.Pop();
    while (!file.DemuxEnded) {
        AVPacket* packet = Av().av_packet_alloc();
        int result = Av().av_read_frame(file.Format, packet);
        if (result < 0) {
            Av().av_packet_free(&packet);
            if (result != AVERROR_EOF)
                LogError("read: " + ErrorText(result));
            file.DemuxEnded = true;
            break;
        }
        if (packet->stream_index == index) {
            if (!peek)
                return packet;
            // The queue was empty on entry, so this packet becomes its front and the next call,
            // peeking or not, returns the same one.
            own.Push(packet);
            return packet;
        }
        // Packets are kept only for a stream whose decoder is open. Without this test a file
        // played for its pictures alone would pile up audio that nobody takes.
        if (file.Audio && packet->stream_index == file.AudioStream)
            file.AudioQueue.Push(packet);
        else if (file.Video && packet->stream_index == file.VideoStream)
            file.VideoQueue.Push(packet);
        else
            Av().av_packet_free(&packet);
    }
    return nullptr;
}

// Takes the next frame of a decoder into frame, feeding it packets and, at the end of the file,
// draining it. False when the decoder has given its last frame.
bool DecodeFrame(TLibFile& file, AVCodecContext* codec, int index, bool& drainSent, AVFrame* frame) {
    for (;;) {
        // Frames are asked for before packets are sent: one packet can yield several frames, and a
        // decoder whose output has not been collected may refuse input.
        int result = Av().avcodec_receive_frame(codec, frame);
        if (result == 0)
            return true;
        if (result == AVERROR_EOF)
            return false;
        if (result != AVERROR(EAGAIN)) {
            LogError("decode: " + ErrorText(result));
            return false;
        }
        // The decoder wants input although the drain was already started, so there is nothing left
        // to give it; returning here keeps the loop from running forever.
        if (drainSent)
            return false;
        AVPacket* packet = NextPacket(file, index);
        // At the end of the file packet is null, which the decoder takes as the request to hand
        // out the frames it still holds back. drainSent records that so it is done once.
        result = Av().avcodec_send_packet(codec, packet);
        drainSent = !packet;
        Av().av_packet_free(&packet);
        // A packet the decoder rejects is logged and the loop goes on with the next one, so a
        // damaged spot does not end playback.
        if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            LogError("decode: " + ErrorText(result));
    }
}

// Forgets the decoder's reference frames and the last delivered time. Queued packets stay; only
// SeekFile discards them.
void FlushVideoDecoder(TLibFile& file) {
    if (file.Video)
        Av().avcodec_flush_buffers(file.Video);
    file.VideoDrainSent = false;
    file.VideoPts = kNoTimeStamp;
}

// The resampler is freed too because it can hold samples from before the flush; DecodeAudio builds
// a new one from the next frame.
void FlushAudioDecoder(TLibFile& file) {
    if (file.Audio)
        Av().avcodec_flush_buffers(file.Audio);
    file.AudioDrainSent = false;
    file.DropPending();
    Av().swr_free(&file.Resampler);
}

// ---- pictures

void ShowPlanes(TLibBuffer& buffer) {
    for (int i = 0; i < 4; ++i) {
        buffer.Planes.Data[i] = buffer.Frame->data[i];
        buffer.Planes.Stride[i] = buffer.Frame->linesize[i];
    }
    buffer.Picture = &buffer.Planes;
}

// Gives the buffer its own picture memory of the file's size in the format.
bool GiveData(TLibFile& file, TLibBuffer& buffer, AVPixelFormat format) {
    AVFrame* frame = buffer.Frame;
    // The present memory is reused only if format and size fit and nobody else refers to it. After
    // GetNextVideoFrame passed on a decoded picture by reference, the memory may be shared with
    // the decoder, and writing into it could spoil later frames.
    if (frame->buf[0] && frame->format == format && frame->width == file.Width && frame->height == file.Height &&
        Av().av_frame_is_writable(frame))
        return true;
    Av().av_frame_unref(frame);
    frame->format = format;
    frame->width = file.Width;
    frame->height = file.Height;
    int result = Av().av_frame_get_buffer(frame, 32);
    if (result < 0) {
        LogError("picture: " + ErrorText(result));
        return false;
    }
    ShowPlanes(buffer);
    return true;
}

// Converts the pixel format only: source and target both have the file's width and height, so the
// source planes must cover that size. The target gets its memory from GiveData before anything is
// written.
bool Scale(TLibFile& file, const uint8_t* const* sourcePlanes, const int* sourceStrides, AVPixelFormat sourceFormat,
           TLibBuffer& target, AVPixelFormat targetFormat) {
    if (sourceFormat == AV_PIX_FMT_NONE || targetFormat == AV_PIX_FMT_NONE) {
        LogError("unknown pixel format");
        return false;
    }
    if (!GiveData(file, target, targetFormat))
        return false;
    // Returns the same scaler while the parameters are unchanged and replaces it otherwise, so the
    // old pointer must be overwritten with the result.
    file.Scaler = Av().sws_getCachedContext(file.Scaler, file.Width, file.Height, sourceFormat, file.Width, file.Height,
                                            targetFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!file.Scaler) {
        LogError("no conversion between these pixel formats");
        return false;
    }
    Av().sws_scale(file.Scaler, sourcePlanes, sourceStrides, 0, file.Height, target.Frame->data,
                   target.Frame->linesize);
    return true;
}

// ---- audio

bool MakeResampler(TLibFile& file, const AVFrame& frame) {
    // Sets up conversion from the frame's own layout, sample format and rate to 16-bit interleaved
    // samples at OutRate and OutChannels. On failure Resampler is null again, and AppendSamples
    // then adds nothing for the frame.
    AVChannelLayout in = {};
    // Some streams give only a channel count without an order; the default layout for that count
    // stands in, since the conversion needs to know which channel is which.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        Av().av_channel_layout_default(&in, frame.ch_layout.nb_channels);
    else
        Av().av_channel_layout_copy(&in, &frame.ch_layout);
    AVChannelLayout out = {};
    Av().av_channel_layout_default(&out, file.OutChannels);
    int result = Av().swr_alloc_set_opts2(&file.Resampler, &out, AV_SAMPLE_FMT_S16, file.OutRate, &in,
                                          AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
    if (result >= 0)
        result = Av().swr_init(file.Resampler);
    Av().av_channel_layout_uninit(&in);
    Av().av_channel_layout_uninit(&out);
    if (result < 0) {
        LogError("audio conversion: " + ErrorText(result));
        Av().swr_free(&file.Resampler);
        return false;
    }
    return true;
}

// Converts a frame (nullptr: what the resampler still holds) to the end of the pending samples.
void AppendSamples(TLibFile& file, const AVFrame* frame) {
    if (!file.Resampler)
        return;
    int inSamples = frame ? frame->nb_samples : 0;
    // An upper bound that includes samples the resampler kept from earlier frames, so the buffer
    // is made large enough first and trimmed after the conversion.
    int room = Av().swr_get_out_samples(file.Resampler, inSamples);
    if (room <= 0)
        return;
    size_t frameBytes = size_t(2 * file.OutChannels);
    size_t used = file.Pending.size();
    file.Pending.resize(used + size_t(room) * frameBytes);
    uint8_t* out = file.Pending.data() + used;
    int made = Av().swr_convert(file.Resampler, &out, room,
                                frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
    // Cuts the guess down to what was made. For stereo, a room of 1100 samples reserves 4400
    // bytes, and 1024 samples made leave 4096 of them; an error counts as 0.
    file.Pending.resize(used + size_t(std::max(made, 0)) * frameBytes);
}

// Decodes the next audio frame into the pending samples; false at the end.
bool DecodeAudio(TLibFile& file) {
    if (!DecodeFrame(file, file.Audio, file.AudioStream, file.AudioDrainSent, file.AudioFrame)) {
        // The resampler's remaining samples are fetched once and it is then freed, so a further
        // call at the end adds nothing and answers false. That is what ends the loop in
        // GetNextAudioFrame.
        AppendSamples(file, nullptr);
        Av().swr_free(&file.Resampler);
        return file.PendingBytes() > 0;
    }
    AVFrame& frame = *file.AudioFrame;
    // The time belongs to the first pending sample, so it is taken from the frame only when
    // nothing is waiting; otherwise the older time still holds.
    if (file.PendingBytes() == 0) {
        file.DropPending();
        file.PendingPts = frame.best_effort_timestamp == AV_NOPTS_VALUE ? kNoTimeStamp : frame.best_effort_timestamp;
    }
    if (!file.Resampler)
        MakeResampler(file, frame);
    AppendSamples(file, &frame);
    Av().av_frame_unref(&frame);
    return true;
}

// Moves the start and its time stamp on together. In stereo at 48000 Hz, 192000 bytes are 192000 /
// 4 = 48000 samples, one second, which adds 1000 to the time in a time base of 1/1000. Once all is
// consumed the vector is emptied.
void ConsumePending(TLibFile& file, size_t bytes) {
    file.PendingStart += bytes;
    if (file.PendingPts != kNoTimeStamp) {
        AVRational timeBase = file.Format->streams[file.AudioStream]->time_base;
        int64_t samples = int64_t(bytes) / (2 * file.OutChannels);
        file.PendingPts += Av().av_rescale_q(samples, AVRational{1, file.OutRate}, timeBase);
    }
    if (file.PendingStart == file.Pending.size())
        file.DropPending();
}

// Prefers the presentation time and falls back on the decoding time; a null packet, as at the end
// of the file, has no time.
int64_t PacketTime(const AVPacket* packet) {
    if (!packet)
        return kNoTimeStamp;
    int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    return time == AV_NOPTS_VALUE ? kNoTimeStamp : time;
}

// Returns an opened decoder that the caller owns, or nullptr after a log line; freeing the context
// on failure also sets the pointer to null.
AVCodecContext* OpenDecoder(AVStream* stream) {
    const AVCodec* codec = Av().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        LogError("no decoder for codec " + std::string(Av().avcodec_get_name(stream->codecpar->codec_id)));
        return nullptr;
    }
    AVCodecContext* context = Av().avcodec_alloc_context3(codec);
    int result = Av().avcodec_parameters_to_context(context, stream->codecpar);
    if (result >= 0) {
        // Set before opening so that the decoder knows the unit of the packet times it is given.
        context->pkt_timebase = stream->time_base;
        result = Av().avcodec_open2(context, codec, nullptr);
    }
    if (result < 0) {
        LogError("cannot open decoder: " + ErrorText(result));
        Av().avcodec_free_context(&context);
    }
    return context;
}

void DescribeVideo(TLibFile& file, int index) {
    AVStream* stream = file.Format->streams[index];
    file.Video = OpenDecoder(stream);
    // On failure file.Video stays null and VideoStream stays -1, so DescribeFile goes on to try
    // the next video stream.
    if (!file.Video)
        return;
    file.VideoStream = index;
    file.VideoCodec = CodecNumber(stream->codecpar->codec_id);
    file.Width = file.Video->width;
    file.Height = file.Video->height;
    // The aspect stored with the codec parameters wins; a numerator of 0 means it is unknown, and
    // the stream's own value is used.
    AVRational aspect =
        stream->codecpar->sample_aspect_ratio.num ? stream->codecpar->sample_aspect_ratio : stream->sample_aspect_ratio;
    file.SampleAspect = Rational(aspect);
    file.FrameRate = Rational(stream->avg_frame_rate);
    file.RealFrameRate = Rational(stream->r_frame_rate);
    file.VideoTimeBase = Rational(stream->time_base);
    file.TicksPerFrame = file.Video->ticks_per_frame;
    file.PixelFormat = PixelNumber(file.Video->pix_fmt);
}

void DescribeFile(TLibFile& file) {
    for (unsigned i = 0; i < file.Format->nb_streams; ++i) {
        AVStream* stream = file.Format->streams[i];
        AVMediaType type = stream->codecpar->codec_type;
        // The first video stream that can be decoded is taken. Attached pictures, such as cover
        // art in a music file, are also video streams to the container and are passed over.
        if (type == AVMEDIA_TYPE_AUDIO)
            file.AudioIndexes.push_back(int(i));
        else if (type == AVMEDIA_TYPE_VIDEO && !file.Video && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            DescribeVideo(file, int(i));
    }
    file.AudioStreamCount = int32_t(file.AudioIndexes.size());
    if (!file.AudioIndexes.empty()) {
        // Only preselects the first audio stream. No decoder is opened here, so its packets are
        // discarded until OpenAudioStream is called.
        file.AudioStream = file.AudioIndexes[0];
        file.AudioTimeBase = Rational(file.Format->streams[file.AudioStream]->time_base);
    }
    // A missing start time stays recognizable as kNoTimeStamp, whereas a missing duration becomes
    // 0.
    file.StartTime = file.Format->start_time == AV_NOPTS_VALUE ? kNoTimeStamp : file.Format->start_time;
    file.Duration = file.Format->duration == AV_NOPTS_VALUE ? 0 : file.Format->duration;
    if (const AVDictionaryEntry* comment = Av().av_dict_get(file.Format->metadata, "comment", nullptr, 0)) {
        file.CommentText = comment->value;
        file.Comment = file.CommentText.c_str();
    }
}

// ---- the table

TMediaFile* OpenMediaFile(const char* fileName, void* stream, const TStreamCallbacks* callbacks) {
    // AvBound must come before the record is made, because the member initializers of TLibFile
    // already call the library.
    if (!stream || !callbacks || !AvBound())
        return nullptr;
    auto* file = new TLibFile;
    file->Stream = {stream, callbacks};
    constexpr int kIoBufferSize = 32768;
    // Taken from the library's own allocator because the library may free or replace this buffer
    // itself.
    auto* ioBuffer = static_cast<uint8_t*>(Av().av_malloc(kIoBufferSize));
    file->Io = Av().avio_alloc_context(ioBuffer, kIoBufferSize, 0, file, ReadPacket, nullptr, SeekPacket);
    file->Format = Av().avformat_alloc_context();
    file->Format->pb = file->Io;
    file->Format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // All data comes through the stream callbacks; the name is passed only as information for the
    // library. On failure the call frees the container and nulls the pointer, so deleting the
    // record afterwards does not free it twice.
    int result = Av().avformat_open_input(&file->Format, fileName ? fileName : "", nullptr, nullptr);
    if (result >= 0)
        result = Av().avformat_find_stream_info(file->Format, nullptr);
    if (result < 0) {
        LogError(std::string("cannot open ") + (fileName ? fileName : "") + ": " + ErrorText(result));
        delete file;
        return nullptr;
    }
    DescribeFile(*file);
    return file;
}

void CloseMediaFile(TMediaFile* file) {
    // The cast matters: TMediaFile has no virtual destructor, so deleting through the base pointer
    // would not run the cleanup of TLibFile.
    delete Lib(file);
}

// Makes a buffer without picture memory: its plane pointers are null until a frame is delivered or
// converted into it. The file argument is not used.
TFrameBuffer* AllocBuffer(TMediaFile*, int32_t pixelFormat) {
    if (!AvBound())
        return nullptr;
    auto* buffer = new TLibBuffer;
    buffer->Format = AVPixel(pixelFormat);
    ShowPlanes(*buffer);
    return buffer;
}

// Like AllocBuffer, but with memory of the file's width and height at once, so the program can
// write to the planes before any frame was decoded.
TFrameBuffer* AllocBufferWithData(TMediaFile* file, int32_t pixelFormat) {
    auto* buffer = static_cast<TLibBuffer*>(AllocBuffer(file, pixelFormat));
    if (!buffer)
        return nullptr;
    if (!GiveData(*Lib(file), *buffer, buffer->Format)) {
        Av().av_frame_free(&buffer->Frame);
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void FreeBuffer(TFrameBuffer* frameBuffer) {
    auto* buffer = static_cast<TLibBuffer*>(frameBuffer);
    if (!buffer)
        return;
    Av().av_frame_free(&buffer->Frame);
    delete buffer;
}

// The source is read through its Picture and not through its frame, so the pointers and strides
// found there are what counts. The target has to be a buffer made by this table, as its memory may
// be replaced.
void ConvertFrame(TMediaFile* file, TFrameBuffer* source, TFrameBuffer* target, int32_t sourceFormat,
                  int32_t targetFormat) {
    if (!file || !source || !target || !source->Picture)
        return;
    const TPicture& planes = *source->Picture;
    const uint8_t* sourcePlanes[4] = {planes.Data[0], planes.Data[1], planes.Data[2], planes.Data[3]};
    if (!sourcePlanes[0])
        return;
    Scale(*Lib(file), sourcePlanes, planes.Stride, AVPixel(sourceFormat), *static_cast<TLibBuffer*>(target),
          AVPixel(targetFormat));
}

int64_t GetNextVideoFrame(TMediaFile* media, TFrameBuffer* frameBuffer, int32_t) {
    TLibFile& file = *Lib(media);
    if (!file.Video || !DecodeFrame(file, file.Video, file.VideoStream, file.VideoDrainSent, file.VideoFrame))
        return kNoTimeStamp;
    AVFrame* decoded = file.VideoFrame;
    int64_t time = decoded->best_effort_timestamp == AV_NOPTS_VALUE ? kNoTimeStamp : decoded->best_effort_timestamp;
    file.VideoPts = time;
    // The frame is consumed and its time returned even without a buffer, which lets a caller step
    // over frames without paying for a conversion.
    if (auto* buffer = static_cast<TLibBuffer*>(frameBuffer)) {
        if (buffer->Format == AVPixelFormat(decoded->format) && decoded->height == file.Height) {
            // When the format already fits, the buffer takes a reference to the decoded picture
            // and no pixels are copied. The planes are shown anew because the memory is a
            // different one each time.
            Av().av_frame_unref(buffer->Frame);
            Av().av_frame_ref(buffer->Frame, decoded);
            ShowPlanes(*buffer);
        } else if (Scale(file, decoded->data, decoded->linesize, AVPixelFormat(decoded->format), *buffer,
                         buffer->Format)) {
            // Scaling carries over pixels only, so the field flags are copied by hand for
            // GetFrameInfo; the reference in the other branch brings them along.
            buffer->Frame->interlaced_frame = decoded->interlaced_frame;
            buffer->Frame->top_field_first = decoded->top_field_first;
        }
    }
    Av().av_frame_unref(decoded);
    return time;
}

int32_t SeekFile(TMediaFile* media, int32_t streamIndex, int64_t timeStamp, int32_t flags) {
    TLibFile& file = *Lib(media);
    int seekFlags = 0;
    switch (flags) {
    case kSeekVideoBackward:
    case kSeekAudio:
        seekFlags = AVSEEK_FLAG_BACKWARD;
        break;
    case kSeekVideoForward:
    case kSeekDefault:
        break;
    default:
        LogError("unknown seek flags " + std::to_string(flags));
        return -1;
    }
    // A negative index passes on purpose: the library then picks the default stream and reads the
    // time stamp in microseconds instead of the stream's time base.
    if (streamIndex >= int32_t(file.Format->nb_streams))
        return -1;
    int result = Av().av_seek_frame(file.Format, streamIndex, timeStamp, seekFlags);
    if (result < 0)
        return result;
    // The demuxer has one position for all streams, so a seek on one moves the other as well. Both
    // queues and both decoders are cleared, or data from the old position would be played first.
    file.DemuxEnded = false;
    file.VideoQueue.Clear();
    file.AudioQueue.Clear();
    FlushVideoDecoder(file);
    FlushAudioDecoder(file);
    return result;
}

int32_t GetFormatName(TMediaFile* file, char* buffer, int32_t size, int32_t) {
    const char* name = Lib(file)->Format->iformat->name;
    int32_t length = int32_t(std::strlen(name));
    if (buffer && size > 0) {
        // Copies as much as fits with the closing zero but returns the full length. A name of 10
        // characters with a size of 8 gives 7 characters and a zero, and the result 10 tells the
        // caller it was cut.
        int32_t count = std::min(length, size - 1);
        std::memcpy(buffer, name, size_t(count));
        buffer[count] = 0;
    }
    return length;
}

// Resets the decoders without moving the file position; packets already queued are still decoded
// afterwards.
void Flush(TMediaFile* file) {
    FlushVideoDecoder(*Lib(file));
    FlushAudioDecoder(*Lib(file));
}

void FlushVideo(TMediaFile* file) {
    FlushVideoDecoder(*Lib(file));
}

void GetFrameInfo(TFrameBuffer* frameBuffer) {
    auto* buffer = static_cast<TLibBuffer*>(frameBuffer);
    if (!buffer)
        return;
    // The flags in the record are refreshed only here, so they describe the buffer's current
    // picture only after this call.
    buffer->Interlaced = buffer->Frame->interlaced_frame;
    buffer->TopFieldFirst = buffer->Frame->top_field_first;
}

// Turns the program's audio number into a stream. With video at container index 0 and audio at 1
// and 2, audio number 1 means AudioIndexes[1], container index 2.
const AVStream* AudioStreamAt(TLibFile& file, int32_t audioStream) {
    if (audioStream < 0 || audioStream >= int32_t(file.AudioIndexes.size()))
        return nullptr;
    return file.Format->streams[file.AudioIndexes[size_t(audioStream)]];
}

void GetAudioInfo(TMediaFile* media, int32_t audioStream, TAudioInfo* info) {
    if (!info)
        return;
    *info = {};
    if (const AVStream* stream = AudioStreamAt(*Lib(media), audioStream)) {
        info->SampleRate = stream->codecpar->sample_rate;
        // Describes the samples GetNextAudioFrame will deliver, not those in the file: six
        // channels are reported as 2, always with 16 bits. The limit must match the one in
        // OpenAudioStream. An unknown stream leaves all fields at 0.
        info->Channels = std::min(stream->codecpar->ch_layout.nb_channels, 2);
        info->BitsPerSample = 16;
    }
}

int32_t OpenAudioStream(TMediaFile* media, int32_t audioStream) {
    TLibFile& file = *Lib(media);
    // The old stream is closed before the new one is checked, so after a result of 0 no audio is
    // open.
    file.CloseAudio();
    const AVStream* stream = AudioStreamAt(file, audioStream);
    if (!stream || stream->codecpar->sample_rate <= 0 || stream->codecpar->ch_layout.nb_channels <= 0)
        return 0;
    file.Audio = OpenDecoder(const_cast<AVStream*>(stream));
    if (!file.Audio)
        return 0;
    file.AudioStream = stream->index;
    file.AudioTimeBase = Rational(stream->time_base);
    file.OutRate = stream->codecpar->sample_rate;
    file.OutChannels = std::min(stream->codecpar->ch_layout.nb_channels, 2);
    // CloseAudio does not reset this flag. Left set from an earlier stream, it would make
    // DecodeFrame report the end before the new decoder got its first packet.
    file.AudioDrainSent = false;
    return 1;
}

void CloseAudioStream(TMediaFile* file) {
    Lib(file)->CloseAudio();
}

int32_t GetNextAudioFrame(TMediaFile* media, uint8_t* samples, int32_t* byteCount) {
    TLibFile& file = *Lib(media);
    int32_t count = 0;
    if (file.Audio && samples) {
        // One decoded frame may give no samples yet, because the resampler can hold them back, so
        // decoding repeats until there is something or the end is reached.
        while (file.PendingBytes() == 0 && DecodeAudio(file)) {
        }
        // A decoded frame larger than the block is handed out over several calls. 192000 divides
        // by 2 and by 4, so a full block does not split a mono or stereo sample.
        count = int32_t(std::min<size_t>(file.PendingBytes(), kAudioBlockBytes));
        std::memcpy(samples, file.Pending.data() + file.PendingStart, size_t(count));
        ConsumePending(file, size_t(count));
    }
    if (byteCount)
        *byteCount = count;
    return count;
}

// Steps the audio position on by one packet: 0 skips it undecoded, 1 decodes it and drops its
// samples, so that the decoder is primed for what follows.
void AfterAudioSeek(TMediaFile* media, int32_t step) {
    TLibFile& file = *Lib(media);
    if (!file.Audio)
        return;
    // Samples still pending count as the packet to skip: with step 0 dropping them is the whole
    // step, and a packet is taken from the file only when there were none.
    bool hadPending = file.PendingBytes() > 0;
    file.DropPending();
    if (step == 0 && !hadPending) {
        AVPacket* packet = NextPacket(file, file.AudioStream);
        Av().av_packet_free(&packet);
    } else if (step == 1) {
        DecodeAudio(file);
        file.DropPending();
    }
}

// The stream's current position: for video the frame last delivered since the last seek, for
// audio the first sample not yet handed out; otherwise the next packet's time stamp.
int64_t GetCurrentPts(TMediaFile* media, int32_t streamIndex) {
    TLibFile& file = *Lib(media);
    if (streamIndex < 0)
        return kNoTimeStamp;
    // Pending samples come first because the demuxer is already past them; the next packet's time
    // would be too late by what is still waiting.
    if (streamIndex == file.AudioStream && file.Audio && file.PendingBytes() > 0)
        return file.PendingPts;
    if (streamIndex == file.VideoStream && file.VideoPts != kNoTimeStamp)
        return file.VideoPts;
    if ((streamIndex == file.AudioStream && file.Audio) || (streamIndex == file.VideoStream && file.Video))
        return PacketTime(NextPacket(file, streamIndex, true));
    // Reached for a stream that is not open, since peeking for it would read through the file
    // without a queue of its own.
    return kNoTimeStamp;
}

intptr_t Unsupported() {
    LogError("entry not supported");
    return 0;
}

// Erases the function's type, so the compiler cannot check a table entry against the types in
// winFFMpegApi.h; a changed signature has to be changed in both places.
template <class F> void* Entry(F function) {
    return reinterpret_cast<void*>(function);
}

// The names are the keys by which the program looks the functions up. Entries bound to Unsupported
// still resolve, and a call to one logs a line and returns 0.
const TProcEntry kEntries[] = {
    {"OpenMediaFile", Entry(OpenMediaFile)},
    {"OpenMediaFile2", Entry(Unsupported)},
    {"CloseMediaFile", Entry(CloseMediaFile)},
    {"AllocBuffer", Entry(AllocBuffer)},
    {"AllocBufferWithData", Entry(AllocBufferWithData)},
    {"FreeBuffer", Entry(FreeBuffer)},
    {"ConvertFrame", Entry(ConvertFrame)},
    {"GetNextVideoFrame", Entry(GetNextVideoFrame)},
    {"SeekFile", Entry(SeekFile)},
    {"GetFormatName", Entry(GetFormatName)},
    {"Flush", Entry(Flush)},
    {"FlushVideo", Entry(FlushVideo)},
    {"GetFrameInfo", Entry(GetFrameInfo)},
    {"GetDtsPts", Entry(Unsupported)},
    {"GetDtsPts2", Entry(Unsupported)},
    {"GetAudioInfo", Entry(GetAudioInfo)},
    {"OpenAudioStream", Entry(OpenAudioStream)},
    {"CloseAudioStream", Entry(CloseAudioStream)},
    {"GetNextAudioFrame", Entry(GetNextAudioFrame)},
    {"AfterAudioSeek", Entry(AfterAudioSeek)},
    {"GetCurrentPts", Entry(GetCurrentPts)},
    {"CreateVideoFile", Entry(Unsupported)},
    {"CreateAudioFile", Entry(Unsupported)},
    {"CreateVideoAudioFile", Entry(Unsupported)},
};

void LogCallback(void* context, int level, const char* format, va_list arguments) {
    // Smaller levels are more severe, so this lets errors and worse through and drops warnings and
    // chatter.
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    int prefix = 1;
    Av().av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    std::string text = line;
    // The library ends its messages with a line break; it is stripped, and a message that
    // consisted of nothing else is not logged.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty())
        LogError(text);
}

} // namespace

std::span<const TProcEntry> DecodingLibraryEntries() {
    return kEntries;
}

void InitFFMpegModule() {
    // Matters when the module is set up again after DoneFFMpegModule: the binding runs once per
    // process, so BindAv would not install the callback a second time.
    if (gAvBound)
        gAv.av_log_set_callback(LogCallback);
    // Both names lead to the same table, so a lookup by either path finds the same functions.
    RegisterBuiltinModule(u"ffmpeg.dll", kEntries);
    RegisterBuiltinModule(u"..\\Common\\FFmpeg.dll", kEntries);
}

void DoneFFMpegModule() {
    UnregisterModule(u"ffmpeg.dll");
    UnregisterModule(u"..\\Common\\FFmpeg.dll");
    // The libraries stay loaded after this, so their messages are sent back to their own default
    // output and no longer reach the program's log.
    if (gAvBound)
        gAv.av_log_set_callback(gAv.av_log_default_callback);
}

} // namespace win::ff
