// Small helpers of the stream and archive tests: patterned bytes, streams over strings, whole
// reads and the message of an expected failure.
#pragma once

#include "base/zpExceptions.h"
#include "base/zvStream.h"

#include <cstdint>
#include <string>

// Bytes that repeat only after a long stretch, so a misplaced window shows.
inline std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

inline std::string Contents(TMemoryStream* stream) {
    return std::string(reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize()));
}

// Up to count bytes from the stream's position.
inline std::string ReadString(TStream* stream, int32_t count) {
    std::string bytes(size_t(count), '\0');
    bytes.resize(size_t(stream->ReadData(bytes.data(), count)));
    return bytes;
}

// Everything from the stream's position to its end.
inline std::string ReadAll(TStream* stream) {
    std::string all;
    for (std::string chunk; !(chunk = ReadString(stream, 40000)).empty();)
        all += chunk;
    return all;
}

template <class TStreamClass> TRef<TStreamClass> StreamOf(const std::string& bytes) {
    TRef<TStreamClass> stream = MakeRef<TStreamClass>();
    stream->WriteData(bytes.data(), int32_t(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

// The message of the exception the call raises; empty when it raises none.
template <class F> std::string ErrorOf(F call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}
