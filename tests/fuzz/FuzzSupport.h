// Shared by the fuzz targets: the units start once per process, debugger lines (assertions on
// bad input) are dropped so that they do not flood the run, and a broken invariant aborts so
// that libFuzzer reports it as a crash with its input.
#pragma once

#include "base/zpDebug.h"
#include "base/zpTypes.h"
#include "base/zpUnits.h"
#include "base/zvByteString.h"
#include "base/zvStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <span>

// The units are never stopped: libFuzzer leaves through exit(), after the thread-local state
// that stopping them needs is gone.
inline void StartFuzzUnits(std::initializer_list<std::span<const TUnit>> lists) {
    [[maybe_unused]] static TUnitRunner* units = new TUnitRunner(lists);
    SetDebugOutputSink([](std::string_view) {});
}

inline void FuzzCheck(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// A memory stream holding the input, at position 0.
inline TRef<TMemoryStream> FuzzStream(const uint8_t* data, size_t size) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    stream->WriteData(data, int32_t(size));
    stream->SetPosition(0);
    return stream;
}

// Little-endian pairs of bytes; an odd last byte is dropped.
inline WideString FuzzWideText(const uint8_t* data, size_t size) {
    WideString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += char16_t(data[i] | (data[i + 1] << 8));
    return text;
}

// The stream reader takes text behind a UTF-8 mark as it stands, and the ini model expects valid
// UTF-8 where it decodes names and values: such texts must be valid to be of interest here.
inline bool UsableText(const uint8_t* data, size_t size) {
    if (size < 3 || data[0] != 0xEF || data[1] != 0xBB || data[2] != 0xBF)
        return true;
    for (int offset = 3; offset < int(size);)
        if (DecodeUTF8Char(data, int(size) - 1, offset) < 0)
            return false;
    return true;
}
