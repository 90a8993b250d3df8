/*
 * Registers four functions under a module name, through which a caller opens, decodes and closes a
 * PNG picture. OpenImage checks the signature, reads the header and leaves its state in the
 * image's Handle; ReadImage decodes into memory owned by that state; CloseImage frees it all.
 * Errors inside libpng come back by a long jump, so ReadHeader and DecodeRows each set their own
 * landing place before they call it.
 */
#include "platform/winPngLib.h"

#include "base/zpLibrary.h"
#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "platform/zvLibUtils.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace win::plugin {
namespace {

// Deflate expands one byte to at most 1032; a PNG's rows hold at most that per byte of the file.
constexpr int64_t kPngBytesPerFileByte = 1032;

// The state of one opened picture; the stream record belongs to the caller until CloseImage.
struct TPngState {
    const TImageStream* Stream = nullptr;
    int64_t Position = 0;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    // Rows points into this buffer and the caller gets Rows as ScanLines, so neither may change
    // size between ReadImage and CloseImage.
    std::vector<uint8_t> Pixels;
    std::vector<uint8_t*> Rows;
};

void ReadData(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<TPngState*>(png_get_io_ptr(png));
    // Position starts at 0 although OpenImage has already looked at the signature: libpng reads
    // those 8 bytes again itself.
    const int32_t n = state->Stream->Read(state->Stream->Stream, data, int32_t(length), state->Position);
    // A short read ends the decoding: png_error does not return but jumps out through Error.
    if (n != int32_t(length))
        png_error(png, "Read Error");
    state->Position += n;
}

// The picture is refused (or its rows end) quietly; the system logs what it does about it.
[[noreturn]] void Error(png_structp png, png_const_charp) {
    // Lands at the latest setjmp on this picture. The frames in between are left without running
    // destructors, so they must hold no objects that need them.
    png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on.
void Warning(png_structp, png_const_charp) {}

void Destroy(TPngState* state) {
    // Also used for a half-made state, in which one or both libpng pointers are still null.
    png_destroy_read_struct(&state->Png, &state->Info, nullptr);
    delete state;
}

// Sets the transformations to 8-bit BGR or BGRA; false when libpng gives up on the header.
bool ReadHeader(TPngState* state, TImageData* image) {
    if (setjmp(png_jmpbuf(state->Png)))
        return false;
    png_set_read_fn(state->Png, state, ReadData);
    // A header with a longer side fails inside png_read_info and so ends at the setjmp above.
    png_set_user_limits(state->Png, kMaxPictureSide, kMaxPictureSide);
    png_read_info(state->Png, state->Info);
    const png_byte type = png_get_color_type(state->Png, state->Info);
    // Turns palettes into RGB, grey of less than 8 bits into 8, and a transparent colour into an
    // alpha channel.
    png_set_expand(state->Png);
    png_set_strip_16(state->Png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(state->Png);
    png_set_bgr(state->Png);
    png_set_interlace_handling(state->Png);
    // Must follow all the transformations: from here on the channel count describes the converted
    // rows, 4 with alpha and 3 without.
    png_read_update_info(state->Png, state->Info);
    image->Width = int32_t(png_get_image_width(state->Png, state->Info));
    image->Height = int32_t(png_get_image_height(state->Png, state->Info));
    image->BitsPerPixel = png_get_channels(state->Png, state->Info) == 4 ? 32 : 24;
    // Counted in 64 bits: 30000 x 30000 pixels of 4 bytes are 3,600,000,000 and would overflow an
    // int32_t.
    const int64_t bytes = int64_t(image->Width) * image->Height * (image->BitsPerPixel / 8);
    // The size claimed in the header is held against the length of the file before ReadImage
    // allocates anything, so a tiny file cannot ask for a huge buffer.
    return IsPictureSizeAllowed(image->Width, image->Height) &&
           bytes <= PictureBudget(state->Stream->GetSize(state->Stream->Stream), kPngBytesPerFileByte);
}

int32_t OpenImage(TImageData* image, const TImageStream* stream) {
    uint8_t signature[8];
    if (stream->Read(stream->Stream, signature, 8, 0) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return 0;
    auto* state = new (std::nothrow) TPngState;
    if (!state)
        return 0;
    state->Stream = stream;
    state->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Error, Warning);
    state->Info = state->Png ? png_create_info_struct(state->Png) : nullptr;
    // A refusal can come after the size fields of the image were filled, so they mean nothing when
    // the result is 0.
    if (!state->Info || !ReadHeader(state, image)) {
        Destroy(state);
        return 0;
    }
    image->Handle = state;
    // Null marks the picture as not decoded yet; ReadImage tests it to decode only once.
    image->ScanLines = nullptr;
    return 1;
}

// Always refuses: pictures are opened through a stream only.
int32_t OpenImageFile(TImageData*, const char*) {
    return 0;
}

// Rows of a damaged picture keep what was decoded before the damage.
void DecodeRows(TPngState* state) {
    if (setjmp(png_jmpbuf(state->Png)))
        return;
    png_read_image(state->Png, state->Rows.data());
}

void ReadImage(TImageData* image) {
    auto* state = static_cast<TPngState*>(image->Handle);
    if (!state || image->ScanLines)
        return;
    // Rows follow each other without padding: 3 pixels of 24 bits take 9 bytes.
    const size_t stride = size_t(image->Width) * size_t(image->BitsPerPixel / 8);
    try {
        // Zeros, so that rows never reached in a damaged file come out black.
        state->Pixels.assign(stride * size_t(image->Height), 0);
        state->Rows.resize(size_t(image->Height));
    } catch (const std::bad_alloc&) {
        LogCurrentException("PNG pixels of " + std::to_string(image->Width) + " x " + std::to_string(image->Height));
        // ScanLines stays null as the sign of failure; the handle is still open and needs
        // CloseImage.
        return;
    }
    for (size_t y = 0; y < state->Rows.size(); ++y)
        state->Rows[y] = state->Pixels.data() + y * stride;
    DecodeRows(state);
    image->ScanLines = state->Rows.data();
}

void CloseImage(TImageData* image) {
    if (auto* state = static_cast<TPngState*>(image->Handle))
        Destroy(state);
    // With the handle cleared, closing a second time does nothing.
    image->Handle = nullptr;
    image->ScanLines = nullptr;
}

// The addresses lose their types here, so a caller must use exactly the signatures of the
// functions above.
const TProcEntry kEntries[] = {
    {"OpenImage", reinterpret_cast<void*>(&OpenImage)},
    {"OpenImageFile", reinterpret_cast<void*>(&OpenImageFile)},
    {"ReadImage", reinterpret_cast<void*>(&ReadImage)},
    {"CloseImage", reinterpret_cast<void*>(&CloseImage)},
};

} // namespace

void InitPngLib() {
    RegisterBuiltinModule(u"zvPngLib.dll", kEntries);
}

void DonePngLib() {
    UnregisterModule(u"zvPngLib.dll");
}

} // namespace win::plugin
