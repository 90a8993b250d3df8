// File streams, program resources and the stream open hooks: once the unit has started, a name
// beginning "RES:" opens a resource of the program wherever a file name is accepted.
#pragma once

#include "base/zvFileUtils.h"
#include "base/zvStream.h"

#include <span>

class TFileStream : public TStream {
public:
    // A closed stream; Open follows.
    TFileStream() = default;
    // Opens at once; a failure raises the file error and leaves no object behind.
    void Create(const WideString& name, uint32_t access, uint32_t share, uint32_t creation);

    void Dispose() override;
    void Open(const WideString& name, uint32_t access, uint32_t share, uint32_t creation);
    void Close();
    bool IsOpen() const { return FHandle != win::INVALID_HANDLE_VALUE; }
    const WideString& FileName() const { return FFileName; }

    int64_t GetPosition() override;
    void SetPosition(int64_t position) override;
    int64_t GetSize() override;
    void SetSize(int64_t size) override;
    void Clear() override;
    // Copies until count bytes or the source's end; a short write raises EStreamWriteError.
    int64_t CopyFrom(TStream* source, int64_t count) override;
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
    int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override;

private:
    win::HANDLE FHandle = win::INVALID_HANDLE_VALUE;
    uint32_t FAccess = 0;
    uint32_t FShare = 0;
    WideString FFileName;
    // The handle's position as this stream last moved it, so that asking costs no system call;
    // -1 when not known.
    int64_t FKnownPosition = -1;
};

// A copy of a resource's bytes.
class TResourceStream : public TMemoryStream {};

constexpr uint32_t RT_RCDATA = 10;

// A file embedded into the program at build time (vrx_embed_resources); registered as RT_RCDATA
// when the unit starts.
struct TEmbeddedResource {
    const char16_t* Name;
    std::span<const uint8_t> Bytes;
};
// The program's table; empty unless the program embeds resources.
std::span<const TEmbeddedResource> EmbeddedResources();

// Makes a block of bytes a resource of the program (names compare without case). The bytes must
// outlive the registration; an empty span removes the name.
void RegisterResource(std::u16string_view name, uint32_t type, std::span<const uint8_t> bytes);

// These never raise: they answer nullptr or False.
[[nodiscard]] TFileStream* OpenFileRead(const WideString& name);
[[nodiscard]] TFileStream* OpenFileWrite(const WideString& name, bool overwrite);
[[nodiscard]] TResourceStream* LoadResourceStream(const WideString& name, uint32_t type);
[[nodiscard]] TStream* OpenReadStream(const WideString& name);
[[nodiscard]] TStream* OpenWriteStream(const WideString& name, bool overwrite);
bool SaveStreamToFile(TStream* stream, const WideString& name);

void InitFileStreams();
void DoneFileStreams();
