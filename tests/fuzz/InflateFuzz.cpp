// The inflating streams over any bytes: byte 0 chooses raw deflate or the zlib format and a read
// size, byte 1 a forward skip and the limit of a whole inflation. Small reads deliver the bytes
// of large ones and fail where they fail; a rewind and a skip read the same bytes again; a whole
// inflation either keeps to its limit or raises the limit's error.
#include "base/zpZLib.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string>

namespace {

constexpr size_t kHeader = 2;
// Enough to cross many internal buffers, small enough to keep a run fast.
constexpr size_t kMaxOutput = size_t(4) << 20;

struct TInflated {
    std::string Bytes;
    bool Failed = false;
};

TRef<TZDecompressionStream> NewInflater(TStream* source, bool raw) {
    source->SetPosition(0);
    if (raw)
        return TRef<TZDecompressionStream>(New<TInflateStream>(source, -1));
    return TRef<TZDecompressionStream>(New<TZDecompressionStream>(source));
}

TInflated ReadAll(TStream* inflater, int32_t request) {
    TInflated result;
    std::string piece(size_t(request), '\0');
    try {
        while (result.Bytes.size() < kMaxOutput) {
            const int32_t n = inflater->Read(piece.data(), request, request, 0);
            if (n <= 0)
                break;
            result.Bytes.append(piece, 0, size_t(n));
        }
    } catch (const EZLibError&) {
        result.Failed = true;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader)
        return 0;
    const bool raw = (data[0] & 1) != 0;
    const int32_t request = data[0] / 2 % 97 + 1;
    TRef<TMemoryStream> source = FuzzStream(data + kHeader, size - kHeader);

    const TInflated whole = ReadAll(NewInflater(source.get(), raw).get(), 65536);
    const TInflated pieces = ReadAll(NewInflater(source.get(), raw).get(), request);
    FuzzCheck(whole.Failed == pieces.Failed, "small reads fail where large reads fail");
    if (whole.Failed || whole.Bytes.size() >= kMaxOutput)
        return 0;
    FuzzCheck(whole.Bytes == pieces.Bytes, "small reads deliver the same bytes");

    TRef<TZDecompressionStream> again = NewInflater(source.get(), raw);
    const size_t skip = std::min<size_t>(data[1] * 7, whole.Bytes.size());
    ReadAll(again.get(), request);
    again->SetPosition(0);
    again->SetPosition(int64_t(skip));
    FuzzCheck(ReadAll(again.get(), request).Bytes == whole.Bytes.substr(skip), "a rewind and a skip read the rest");

    if (!raw)
        return 0;
    const int64_t limit = int64_t(data[1]) * 64;
    source->SetPosition(0);
    try {
        TRef<TInflatedStream> inflated(InflateWhole(source.get(), limit));
        FuzzCheck(inflated->GetSize() == int64_t(whole.Bytes.size()) && inflated->GetSize() <= limit,
                  "a whole inflation within its limit holds the bytes");
    } catch (const EInflateLimitError&) {
        FuzzCheck(int64_t(whole.Bytes.size()) > limit, "only more bytes than the limit raise the limit's error");
    }
    return 0;
}
