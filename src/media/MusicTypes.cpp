/*
 * Passes stream access for the music code and for C decoders through one gateway object under one
 * lock. Open and Release use the caller's hook when it has code and plain files otherwise, while
 * OpenAt adds a wrapper that Release takes off again. The callback table gives decoders the same
 * operations, with failures turned into -1. The lock must be re-entrant, because OpenAt calls Open
 * while holding it. InitMusicTypes has to run before any stream is opened.
 */
#include "media/MusicTypes.h"

#include "base/zpAssertions.h"
#include "base/zpDebug.h"
#include "base/zvFileStream.h"
#include "base/zvLog.h"
#include "media/Mp3ShiftStream.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>

namespace {

// The callbacks use this pointer unchecked, so they may run only between InitMusicTypes and
// DoneMusicTypes.
TStreamWrapperClass* gGateway = nullptr;

// An outside decoder's odd request is reported like an assertion but never raises into it.
void ReportQuietly(std::string_view message) {
    DebugOutput(AssertionText(message, __FILE__, __LINE__));
}

// ---- the C table: each entry answers -1 instead of raising into the decoder

template <class F> int64_t Guarded(const char* entry, F&& call) {
    try {
        return call();
    } catch (const std::exception& error) {
        GetLog()->Write(u"Stream gateway: " + AsciiToWide(entry) + u" failed: " + OSTextToWide(error.what()));
    } catch (...) {
        GetLog()->Write(u"Stream gateway: " + AsciiToWide(entry) + u" failed");
    }
    // Reached only after a failure. It differs from 0, which Read gives at the end of a stream.
    return -1;
}

TStream* AsStream(void* handle) {
    return static_cast<TStream*>(handle);
}

int64_t CallRead(void* handle, void* buffer, int32_t count) {
    // A negative count becomes 0 and reads nothing.
    return Guarded("Read", [&] { return gGateway->Read(AsStream(handle), buffer, std::max(count, 0)); });
}

int64_t CallTell(void* handle) {
    return Guarded("Tell", [&] { return gGateway->Tell(AsStream(handle)); });
}

int64_t CallSeek(void* handle, int32_t offset, int32_t origin) {
    // The decoder passes offset then origin, the gateway takes origin then offset; both are
    // integers, so a mix-up would compile silently.
    return Guarded("Seek", [&] { return gGateway->Seek(AsStream(handle), origin, offset); });
}

int64_t CallSize(void* handle) {
    return Guarded("Size", [&] { return gGateway->Size(AsStream(handle)); });
}

constexpr uint32_t kRead64Limit = 104857600;

int64_t CallRead64(void* handle, void* buffer, uint32_t countLow, uint32_t countHigh) {
    // Only reports; the read goes ahead with the full count.
    if (countHigh > 0 || countLow > kRead64Limit)
        ReportQuietly("Too many");
    // A high half with its top bit set makes the count negative, and the clamp below turns that
    // into 0.
    int64_t count = int64_t((uint64_t(countHigh) << 32) | countLow);
    return Guarded("Read64", [&] { return gGateway->Read(AsStream(handle), buffer, std::max<int64_t>(count, 0)); });
}

int64_t CallSeek64(void* handle, uint32_t offsetLow, int32_t offsetHigh, int32_t origin) {
    // The halves are joined unsigned and only then read as signed: low 4294967286 with high -1
    // gives -10.
    int64_t offset = int64_t((uint64_t(uint32_t(offsetHigh)) << 32) | offsetLow);
    return Guarded("Seek64", [&] { return gGateway->Seek(AsStream(handle), origin, offset); });
}

// The order must match the fields of TStreamCallbacks. Tell and Size take no offset and already
// return 64 bits, so each serves both the short and the 64-bit entry.
const win::TStreamCallbacks kCallbacks = {CallRead,   CallTell, CallSeek,   CallSize,
                                          CallRead64, CallTell, CallSeek64, CallSize};

} // namespace

TStream* TStreamWrapperClass::Open(TRefObject* sender, const WideString& fileName, const TOpenStreamHook& hook) {
    std::lock_guard guard(*Lock);
    // A hook replaces the file access entirely, and its nullptr goes to the caller as it is.
    if (hook.Code)
        return hook.Code(hook.Data, sender, fileName);
    return OpenFileRead(fileName);
}

TStream* TStreamWrapperClass::OpenAt(TRefObject* sender, const WideString& fileName, int64_t offset,
                                     const TOpenStreamHook& hook) {
    std::lock_guard guard(*Lock);
    TStream* stream = Open(sender, fileName, hook);
    if (!stream)
        return nullptr;
    try {
        return New<TMp3ShiftStream>(stream, offset);
    } catch (...) {
        Release(sender, stream, {});
        throw;
    }
}

void TStreamWrapperClass::Release(TRefObject* sender, TStream* stream, const TReleaseStreamHook& hook) {
    std::lock_guard guard(*Lock);
    TStream* inner = stream;
    if (auto* shifted = dynamic_cast<TMp3ShiftStream*>(stream)) {
        // The inner stream is fetched before its wrapper is freed, so the hook gets the stream
        // that was opened and not the wrapper.
        inner = shifted->Inner();
        Free(shifted);
    }
    if (hook.Code)
        hook.Code(hook.Data, sender, inner);
    else
        Free(inner);
}

int64_t TStreamWrapperClass::Tell(TStream* stream) {
    std::lock_guard guard(*Lock);
    return stream->GetPosition();
}

int64_t TStreamWrapperClass::Size(TStream* stream) {
    std::lock_guard guard(*Lock);
    return stream->GetSize();
}

int64_t TStreamWrapperClass::Seek(TStream* stream, int32_t origin, int64_t offset) {
    std::lock_guard guard(*Lock);
    int64_t target = 0;
    switch (origin) {
    case win::kStreamSeekSet:
        target = offset;
        break;
    case win::kStreamSeekCur:
        target = stream->GetPosition() + offset;
        break;
    case win::kStreamSeekBackFromEnd:
        // The offset counts backwards from the end: 100 in a stream of 1000 bytes leads to 900.
        target = stream->GetSize() - offset;
        break;
    default:
        // The target is still 0 here, so an unknown origin moves to the start.
        ReportQuietly("Invalid seek origin");
        break;
    }
    stream->SetPosition(target);
    // Asks the stream again instead of returning the target, so the caller learns where it really
    // stands.
    return stream->GetPosition();
}

int64_t TStreamWrapperClass::Read(TStream* stream, void* buffer, int64_t count) {
    std::lock_guard guard(*Lock);
    auto* bytes = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // ReadData takes a 32-bit count, so large requests are split: 5000000000 bytes become two
        // steps of 2147483647 and one of 705032706.
        int32_t step = int32_t(std::min<int64_t>(count - done, std::numeric_limits<int32_t>::max()));
        int32_t got = stream->ReadData(bytes + done, step);
        done += std::max(got, 0);
        // A short step means the end or an error, where a negative result counted as 0; the bytes
        // read so far are returned.
        if (got < step)
            break;
    }
    return done;
}

TStreamWrapperClass* StreamWrapper() {
    return gGateway;
}

const win::TStreamCallbacks* GatewayCallbacks() {
    return &kCallbacks;
}

WideString StripStreamSuffix(const WideString& fileName) {
    // Only the last question mark counts: "a?b?3" becomes "a?b".
    size_t mark = fileName.rfind(u'?');
    return mark == WideString::npos ? fileName : fileName.substr(0, mark);
}

int32_t StreamSuffixNumber(const WideString& fileName) {
    size_t mark = fileName.rfind(u'?');
    if (mark == WideString::npos)
        return 0;
    std::string digits = WideToAscii(std::u16string_view(fileName).substr(mark + 1));
    int32_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole suffix must be a number that fits: "x.mp3?12" gives 12, while "?12x", an empty
    // suffix or an overflow gives 0.
    return error == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

void InitMusicTypes() {
    gGateway = New<TStreamWrapperClass>();
}

void DoneMusicTypes() {
    // Channels release their streams through the gateway, so they must be gone before this.
    FreeAndNil(gGateway);
}
