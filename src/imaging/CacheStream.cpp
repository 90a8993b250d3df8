/*
 * Serves reads and seeks from memory and pulls the source in, front to back, only as far as they
 * reach. FCached is both the number of bytes taken so far and the place where the next block is
 * appended, so nothing else may move the source's position meanwhile.
 */
#include "imaging/CacheStream.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <array>

TCacheStream::TCacheStream(TStream* source) : FSource(source), FSourceSize(source->GetSize()) {
    FSource->SetPosition(0);
}

void TCacheStream::EnsureCached(int64_t n) {
    ZV_ASSERT(n <= FSourceSize);
    // Appending blocks moves this stream's own position, so the reader's place is kept and put
    // back at the end.
    int64_t position = GetPosition();
    std::array<uint8_t, kBlockSize> block;
    while (FCached < n) {
        int32_t got = FSource->Read(block.data(), kBlockSize, kBlockSize, 0);
        if (got <= 0)
            break;
        // The base version is named explicitly, because the override would call EnsureCached
        // again.
        TMemoryStream::SetPosition(FCached);
        Write(block.data(), got, got, 0);
        FCached += got;
    }
    TMemoryStream::SetPosition(position);
}

void TCacheStream::SetPosition(int64_t position) {
    EnsureCached(std::clamp<int64_t>(position, 0, FSourceSize));
    TMemoryStream::SetPosition(position);
}

int32_t TCacheStream::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    ZV_ASSERT(offset == 0);
    count = int32_t(std::clamp<int64_t>(count, 0, FSourceSize - GetPosition()));
    EnsureCached(GetPosition() + count);
    return TMemoryStream::Read(buffer, length, count, 0);
}
