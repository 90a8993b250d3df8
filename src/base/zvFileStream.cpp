/*
 * Gives file handles and registered byte blocks one stream interface, and opens either from a
 * name. TFileStream passes its work to the raising file calls and caches the handle's position, so
 * each call that moves the handle must update or drop that cache. Errors from reading, writing,
 * seeking and sizing become stream errors, while Open and Close let file errors through. The
 * openers at the end catch exceptions, log them and answer nullptr or false. InitFileStreams fills
 * the shared resource table and then installs the open hooks; DoneFileStreams removes the hooks
 * before it empties the table.
 */
#include "base/zvFileStream.h"

#include "base/zpExceptions.h"
#include "base/zvCaseFolding.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct TResource {
    WideString Name;
    uint32_t Type;
    std::span<const uint8_t> Bytes;
};

std::vector<TResource> gResources;

constexpr int32_t kSmallCopy = 0x100000;
constexpr int32_t kSmallBuffer = 32768;
constexpr int32_t kLargeBuffer = 0x800000;

// Runs a file call, turning a file error into the stream error E with the file error's text and
// any other failure into E with its default text.
template <class E, class F> auto AsStreamError(F call) {
    try {
        return call();
    } catch (const EFileError& e) {
        throw E(e.Message());
    } catch (...) {
        throw E();
    }
}

std::vector<TResource>::iterator FindResource(std::u16string_view name, uint32_t type) {
    return std::find_if(gResources.begin(), gResources.end(),
                        [&](const TResource& r) { return r.Type == type && SameTextFolded(r.Name, name); });
}

// The room between the offset and the end of a caller's buffer, limiting count.
int32_t Room(int32_t length, int32_t count, int32_t& offset) {
    // The clamped offset goes back to the caller, which adds it to the buffer address. With length
    // 10, count 8 and offset 6 the result is 4; an offset at or past the end, or a negative count,
    // gives 0.
    offset = std::max(offset, 0);
    return offset >= length ? 0 : std::max(0, std::min(count, length - offset));
}

} // namespace

// ---- file stream

void TFileStream::Create(const WideString& name, uint32_t access, uint32_t share, uint32_t creation) {
    Open(name, access, share, creation);
}

void TFileStream::Dispose() {
    Close();
    TStream::Dispose();
}

void TFileStream::Open(const WideString& name, uint32_t access, uint32_t share, uint32_t creation) {
    // The old file is closed first and the name is stored last, so when FileOpen throws the stream
    // stays closed with an empty name.
    Close();
    FKnownPosition = -1;
    FHandle = FileOpen(name, access, share, creation);
    FFileName = name;
    FAccess = access;
    FShare = share;
}

void TFileStream::Close() {
    if (!IsOpen())
        return;
    // The member is reset before the handle is closed, so an exception from FileClose leaves the
    // stream closed and a second Close does nothing.
    win::HANDLE handle = FHandle;
    FHandle = win::INVALID_HANDLE_VALUE;
    FFileName.clear();
    FileClose(handle);
}

int64_t TFileStream::GetPosition() {
    if (FKnownPosition < 0)
        FKnownPosition = AsStreamError<EStreamError>([&] { return FileSeek(FHandle, win::FILE_CURRENT, 0); });
    return FKnownPosition;
}

void TFileStream::SetPosition(int64_t position) {
    FKnownPosition = -1;
    FKnownPosition = AsStreamError<EStreamSeekError>([&] { return FileSeek(FHandle, win::FILE_BEGIN, position); });
}

int64_t TFileStream::GetSize() {
    return AsStreamError<EStreamError>([&] { return FileSize(FHandle); });
}

void TFileStream::SetSize(int64_t size) {
    // FileSetSize moves the handle on its way, so the cache is dropped and the next GetPosition
    // asks the system.
    FKnownPosition = -1;
    AsStreamError<EStreamError>([&] { FileSetSize(FHandle, size); });
}

void TFileStream::Clear() {
    FKnownPosition = -1;
    if (IsOpen())
        AsStreamError<EStreamError>([&] { FileTruncate(FHandle, 0, 0); });
}

int32_t TFileStream::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    int32_t n = Room(length, count, offset);
    if (n == 0)
        return 0;
    // The cache is marked unknown during the call, so a read that throws cannot leave a stale
    // position. After success a known position moves by the bytes actually read: 100 and a short
    // read of 20 give 120.
    int64_t known = std::exchange(FKnownPosition, -1);
    int32_t done = AsStreamError<EStreamReadError>([&] { return FileRead(FHandle, buffer, n, offset); });
    if (known >= 0)
        FKnownPosition = known + done;
    return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t length, int32_t count, int32_t offset) {
    int32_t n = Room(length, count, offset);
    if (n == 0)
        return 0;
    int64_t known = std::exchange(FKnownPosition, -1);
    int32_t done = AsStreamError<EStreamWriteError>([&] { return FileWrite(FHandle, buffer, n, offset); });
    if (known >= 0)
        FKnownPosition = known + done;
    return done;
}

int64_t TFileStream::CopyFrom(TStream* source, int64_t count) {
    if (!IsOpen())
        return 0;
    int64_t sourceSize = source->GetSize();
    // A source that answers -1 for its size counts as just over the small limit, which gives a
    // buffer of 0x100001 bytes. Otherwise up to 1 MiB expected uses 32 KiB, and more uses the
    // expected size capped at 8 MiB.
    int64_t expected = sourceSize == -1 ? kSmallCopy + 1 : std::min(count, sourceSize - source->GetPosition());
    int32_t bufferSize = expected <= kSmallCopy ? kSmallBuffer : int32_t(std::min<int64_t>(expected, kLargeBuffer));
    auto buffer = std::make_unique<uint8_t[]>(size_t(bufferSize));
    int64_t total = 0;
    while (count > 0) {
        int32_t read = source->Read(buffer.get(), bufferSize, int32_t(std::min<int64_t>(bufferSize, count)), 0);
        if (read <= 0)
            break;
        if (Write(buffer.get(), bufferSize, read, 0) != read)
            throw EStreamWriteError();
        total += read;
        count -= read;
    }
    return total;
}

// ---- resources

void RegisterResource(std::u16string_view name, uint32_t type, std::span<const uint8_t> bytes) {
    // Removing the old entry first keeps one entry for each name and type, and lets an empty span
    // work as removal.
    auto it = FindResource(name, type);
    if (it != gResources.end())
        gResources.erase(it);
    if (!bytes.empty())
        gResources.push_back({WideString(name), type, bytes});
}

TResourceStream* LoadResourceStream(const WideString& name, uint32_t type) {
    auto it = FindResource(name, type);
    if (it == gResources.end() || it->Bytes.empty())
        return nullptr;
    try {
        TRef<TResourceStream> stream = MakeRef<TResourceStream>();
        stream->WriteData(it->Bytes.data(), int32_t(it->Bytes.size()));
        // Writing moved the position to the end, so it is set back for the reader. Detach then
        // hands the reference to the caller.
        stream->SetPosition(0);
        return stream.Detach();
    } catch (...) {
        LogCurrentException("Reading the program resource " + WideToUTF8(name));
        return nullptr;
    }
}

// ---- openers

TFileStream* OpenFileRead(const WideString& name) {
    // A missing file is an ordinary answer and is not logged; an exception from the open below is.
    if (!FileExists(name))
        return nullptr;
    try {
        return New<TFileStream>(name, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    } catch (...) {
        LogCurrentException("Opening " + WideToUTF8(name) + " for reading");
        return nullptr;
    }
}

TFileStream* OpenFileWrite(const WideString& name, bool overwrite) {
    try {
        return New<TFileStream>(name, win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ,
                                overwrite ? win::CREATE_ALWAYS : win::OPEN_ALWAYS);
    } catch (...) {
        LogCurrentException("Opening " + WideToUTF8(name) + " for writing");
        return nullptr;
    }
}

TStream* OpenReadStream(const WideString& name) {
    constexpr std::u16string_view kPrefix = u"RES:";
    if (name.size() >= kPrefix.size() && SameTextFolded(std::u16string_view(name).substr(0, kPrefix.size()), kPrefix)) {
        // "RES:logo.png" looks up "logo", because the text from the first dot on is dropped.
        // Without a dot, find gives npos and substr keeps the whole name.
        WideString rest = name.substr(kPrefix.size());
        return LoadResourceStream(rest.substr(0, rest.find(u'.')), RT_RCDATA);
    }
    return OpenFileRead(name);
}

TStream* OpenWriteStream(const WideString& name, bool overwrite) {
    return OpenFileWrite(name, overwrite);
}

bool SaveStreamToFile(TStream* stream, const WideString& name) {
    try {
        // CREATE_ALWAYS empties an existing file before Assign runs, so its old contents are gone
        // even when the copy fails.
        TRef<TFileStream> file(New<TFileStream>(name, win::GENERIC_WRITE, win::FILE_SHARE_READ, win::CREATE_ALWAYS));
        file->Assign(stream);
        return true;
    } catch (...) {
        LogCurrentException("Saving " + WideToUTF8(name));
        return false;
    }
}

// A program that embeds resources defines the table instead.
__attribute__((weak)) std::span<const TEmbeddedResource> EmbeddedResources() {
    return {};
}

void InitFileStreams() {
    for (const TEmbeddedResource& resource : EmbeddedResources())
        RegisterResource(resource.Name, RT_RCDATA, resource.Bytes);
    SetReadFileHook(OpenReadStream);
    SetWriteFileHook(OpenWriteStream);
}

void DoneFileStreams() {
    SetReadFileHook(nullptr);
    SetWriteFileHook(nullptr);
    gResources.clear();
}
