/*
 * Inflates raw deflate data in a single inflateBack call, during which zlib fetches input and
 * delivers output through two callbacks. Both work on one TInflateContext, which also carries an
 * exception out of the call. Input is read in whole blocks, so the input stream may end up beyond
 * the deflate data.
 */
#include "base/zpZlibUnpack.h"

#include "base/zpZLib.h"

#include <algorithm>
#include <exception>

namespace {

// What the zlib callbacks work on. An exception cannot pass through zlib's C frames: the
// callbacks keep it and report failure, and Inflate raises it afterwards.
struct TInflateContext {
    TStream* Input;
    TMemoryStream* Output;
    TDynByteArray Buffer;
    std::exception_ptr Failure;
};

unsigned ReadInput(void* data, z_const unsigned char** next) {
    auto* context = static_cast<TInflateContext*>(data);
    try {
        const int32_t read = context->Input->ReadData(context->Buffer.data(), TInflator::kBufferSize);
        *next = context->Buffer.data();
        // No bytes, whether from the end of the input or a failed read, make inflateBack stop with
        // a buffer error.
        return unsigned(std::max(read, 0));
    } catch (...) {
        context->Failure = std::current_exception();
        return 0;
    }
}

int WriteOutput(void* data, unsigned char* bytes, unsigned count) {
    auto* context = static_cast<TInflateContext*>(data);
    try {
        // Anything but 0 stops inflateBack, so a short write also ends as a buffer error.
        return context->Output->WriteData(bytes, int32_t(count)) == int32_t(count) ? 0 : 1;
    } catch (...) {
        context->Failure = std::current_exception();
        return 1;
    }
}

} // namespace

void TInflator::Inflate(TStream* input, TMemoryStream* output) {
    TInflateContext context{input, output, TDynByteArray(kBufferSize), nullptr};
    TDynByteArray window(kBufferSize);
    z_stream stream{};
    // The window must hold 2^MAX_WBITS bytes: 2^15 is 32768, the size of kBufferSize.
    CheckInflateResult(inflateBackInit(&stream, MAX_WBITS, window.data()));
    const int result = inflateBack(&stream, ReadInput, &context, WriteOutput, &context);
    // Released before anything is raised, so zlib's state is freed on failure too. The kept
    // exception goes first, as zlib's code would only say "buffer error".
    inflateBackEnd(&stream);
    if (context.Failure)
        std::rethrow_exception(context.Failure);
    CheckInflateResult(result);
}
