#include "imaging/winJpeg.h"

#include "base/zvPictureLimits.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <jpeglib.h>

namespace {

// Decode memory per file byte. The densest real JPEG pictures are plain ones, every block only
// its DC term: about 160 pixels a byte at 4:2:0 and 80 at 4:4:4. A pixel costs three output bytes,
// and in a progressive file also its coefficients (two bytes for each of its 1.5 to 3 samples).
constexpr int64_t kJpegBytesPerFileByte = 1024;
constexpr int64_t kOutputBytesPerPixel = 3;

int64_t DecodeBudget(TMemoryStream* data) {
    return PictureBudget(data->GetSize(), kJpegBytesPerFileByte);
}

// Everything one decompressor needs. The library reports errors and stops by a jump back to the
// guarded step, so the frames it skips hold nothing that needs destroying.
struct TDecompressor {
    jpeg_decompress_struct Info{};
    jpeg_error_mgr Error{};
    jpeg_progress_mgr Monitor{};
    std::jmp_buf Jump{};
    TJpegImage* Image = nullptr;
    int32_t Code = 0;     // message code of the error exit, 0 for none
    bool Stopped = false; // the progress receiver asked to stop
    bool Created = false;
    std::exception_ptr Failure; // raised by the progress receiver

    explicit TDecompressor(TJpegImage* image);
    ~TDecompressor() {
        if (Created)
            jpeg_destroy_decompress(&Info);
    }
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
    auto* self = static_cast<TDecompressor*>(info->client_data);
    self->Code = info->err->msg_code;
    std::longjmp(self->Jump, 1);
}

void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}
void IgnoreFormat(j_common_ptr, char*) {}
void ResetError(j_common_ptr info) {
    info->err->msg_code = 0;
    info->err->num_warnings = 0;
}

// Asks the receiver outside of any jump, so that its own objects are gone before a stop jumps.
bool ContinueDecode(TDecompressor* self, int32_t percent) {
    try {
        return self->Image->Progress(1, percent);
    } catch (const EAbort&) {
        return false;
    } catch (...) {
        self->Failure = std::current_exception();
        return false;
    }
}

void MonitorProgress(j_common_ptr info) {
    auto* self = static_cast<TDecompressor*>(info->client_data);
    const jpeg_progress_mgr& m = self->Monitor;
    const double done = m.pass_limit > 0 ? double(m.pass_counter) / double(m.pass_limit) : 0.0;
    const int32_t percent = m.total_passes > 0 ? int32_t((done + m.completed_passes) * 100 / m.total_passes) : 0;
    if (!ContinueDecode(self, percent)) {
        self->Stopped = true;
        std::longjmp(self->Jump, 1);
    }
}

TDecompressor::TDecompressor(TJpegImage* image) : Image(image) {
    Info.err = jpeg_std_error(&Error);
    Error.error_exit = ErrorExit;
    Error.emit_message = IgnoreMessage;
    Error.output_message = IgnoreOutput;
    Error.format_message = IgnoreFormat;
    Error.reset_error_mgr = ResetError;
    Info.client_data = this;
    Monitor.progress_monitor = MonitorProgress;
}

// Runs one step of library calls; false when the library's error exit or a stop jumped out.
// The step must hold no object with a destructor.
template <class F> bool Guarded(TDecompressor& d, F step) {
    if (setjmp(d.Jump))
        return false;
    step();
    return true;
}

void RaiseLibraryError(const TDecompressor& d) {
    if (d.Failure)
        std::rethrow_exception(d.Failure);
    throw EJPEG(FormatStr("JPEG error #%d", {d.Code}));
}

// Creates the decompressor over the bytes and reads the header; the picture must fit the budget
// of the bytes, which also bounds the library's own memory.
void OpenDecompressor(TDecompressor& d, TMemoryStream* data) {
    const int64_t budget = DecodeBudget(data);
    const bool ok = Guarded(d, [&] {
        jpeg_CreateDecompress(&d.Info, JPEG_LIB_VERSION, sizeof(d.Info));
        d.Created = true;
        d.Info.mem->max_memory_to_use = long(std::min<int64_t>(budget, LONG_MAX));
        jpeg_mem_src(&d.Info, data->Memory(), static_cast<unsigned long>(data->GetSize()));
        jpeg_read_header(&d.Info, TRUE);
    });
    if (!ok)
        RaiseLibraryError(d);
    CheckPictureSize(d.Info.image_width, d.Info.image_height);
    CheckPictureBudget(d.Info.image_width, d.Info.image_height, kOutputBytesPerPixel, budget);
}

// The DIB's rows top first.
std::vector<JSAMPROW> TopDownRows(TFastDIB* dib) {
    std::vector<JSAMPROW> rows(dib->Rows.begin(), dib->Rows.end());
    if (dib->BottomUp())
        std::reverse(rows.begin(), rows.end());
    return rows;
}

} // namespace

bool TJpegImage::Progress(int32_t, int32_t percent) {
    return !OnProgress || OnProgress(percent);
}

void TJpegImage::LoadFromStream(TStream* stream) {
    LoadFromStreamPart(stream->GetRemaining(), stream);
}

void TJpegImage::LoadFromStreamPart(int64_t count, TStream* stream) {
    Data = MakeRef<TJPEGData>();
    if (count > TMemoryStream::kMaxSize)
        throw EStreamReadError("Stream read error");
    if (count > 0 && Data->Stream->CopyFrom(stream, count) != count)
        throw EStreamReadError("Stream read error");
    if (count > 0) {
        TDecompressor d(this);
        OpenDecompressor(d, Data->Stream.get());
        Data->Width = int32_t(d.Info.image_width);
        Data->Height = int32_t(d.Info.image_height);
        Data->Grayscale = d.Info.jpeg_color_space == JCS_GRAYSCALE;
        Progressive = jpeg_has_multiple_scans(&d.Info);
    }
    NeedsRecalc = true;
    Changed();
}

TFastDIB* TJpegImage::Decode(int32_t scale) {
    struct TRestoreScale {
        int32_t& Scale;
        int32_t Saved;
        ~TRestoreScale() { Scale = Saved; }
    } restore{Scale, Scale};
    Scale = scale;
    Progress(0, 0);
    TDecompressor d(this);
    OpenDecompressor(d, Data->Stream.get());
    jpeg_decompress_struct& info = d.Info;
    info.progress = &d.Monitor;
    info.scale_num = 1;
    info.scale_denom = 1u << Scale;
    info.do_block_smoothing = Smoothing;
    info.out_color_space = JCS_EXT_BGR;
    info.dct_method = Performance == kBestSpeed ? JDCT_IFAST : JDCT_ISLOW;
    if (!Guarded(d, [&] {
            // The output bitmap takes its share of the budget from the library's.
            jpeg_calc_output_dimensions(&info);
            const long output = long(int64_t(info.output_width) * info.output_height * kOutputBytesPerPixel);
            info.mem->max_memory_to_use = std::max(1L, info.mem->max_memory_to_use - output);
            jpeg_start_decompress(&info);
        }))
        RaiseLibraryError(d);
    // Every row is written below, or cleared when the decode ends early.
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->UseDibSection = false;
    dib->ClearPixels = false;
    dib->SetSize(int32_t(info.output_width), int32_t(info.output_height), 24);
    std::vector<JSAMPROW> rows = TopDownRows(dib.get());
    const bool finished = Guarded(d, [&] {
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(
                &info, rows.data() + info.output_scanline,
                std::min<JDIMENSION>(JDIMENSION(info.rec_outbuf_height), info.output_height - info.output_scanline));
        jpeg_finish_decompress(&info);
    });
    if (!finished && !d.Stopped)
        RaiseLibraryError(d);
    if (d.Failure)
        std::rethrow_exception(d.Failure);
    for (size_t y = info.output_scanline; y < rows.size(); ++y)
        std::memset(rows[y], 0, size_t(dib->RowBytes));
    Progress(2, finished ? 100 : 0);
    return dib.Detach();
}
