// The archive reader over any file: a reader that fails stays closed, an entry it finds lies
// inside the file, and opening and reading an entry ends or raises a stream or zlib error.
#include "base/zpZLib.h"
#include "show/zvVrxUnpack.h"
#include "tests/fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string gPath;

// The entry names of the seed archives.
const std::u16string_view kNames[] = {u"Project.vrx", u"C:\\Show\\a.txt", u"b\n[c]"};

void RemoveFile() {
    std::remove(gPath.c_str());
}

void ReadEntry(TVrxUnpack* reader, std::u16string_view name, size_t fileSize) {
    int64_t position = 0, size = 0;
    uint8_t method = 0;
    if (!reader->FindEntry(name, position, size, method))
        return;
    FuzzCheck(position >= 0 && size >= 0 && uint64_t(position + size) <= fileSize, "a found entry lies in the file");
    try {
        TRef<TStream> entry(OpenArchiveEntry(reader->OpenFileStream(), method, true, position, size, reader->Key()));
        uint8_t buffer[4096];
        int64_t total = 0;
        for (int32_t n; (n = entry->ReadData(buffer, int32_t(sizeof buffer))) > 0;)
            total += n;
        FuzzCheck(total <= std::max(size, InflateLimit(size)), "an entry reads no more than its bound");
    } catch (const EZLibError&) {
    } catch (const EStreamError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits()});
    gPath = (std::filesystem::temp_directory_path() / ("vrx-archive-fuzz-" + std::to_string(getpid()))).string();
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(gPath.c_str(), "wb");
    FuzzCheck(file && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "the input is written");
    TRef<TVrxUnpack> reader = MakeRef<TVrxUnpack>(OSTextToWide(gPath));
    if (!reader->IsOpen())
        return 0;
    for (std::u16string_view name : kNames)
        ReadEntry(reader.get(), name, size);
    return 0;
}
