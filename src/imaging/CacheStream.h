// A read-through cache over the start of a stream that is read forward only (an archive entry):
// the first bytes are pulled 4096 at a time, as far as reads and seeks reach, so they can be read
// again in any order.
#pragma once

#include "base/zvStream.h"

class TCacheStream : public TMemoryStream {
public:
    static constexpr int32_t kBlockSize = 4096;

    // The source is not owned.
    explicit TCacheStream(TStream* source);

    int64_t GetSize() override { return FSourceSize; }
    void SetPosition(int64_t position) override;
    // The buffer offset must be 0; the count stops at the source's end.
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
    // Caches the first n bytes; n beyond the source is an assertion failure.
    void EnsureCached(int64_t n);

private:
    TStream* FSource;
    int64_t FSourceSize;
    int64_t FCached = 0;
};
