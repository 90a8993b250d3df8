// The show archive reader against the plainest work on the same data in the same run:
// - opening an archive of 10,000 entries and looking up every name, against zlib inflating the
//   directory alone followed by a bare ini parse of its text;
// - opening a 100 MB deflated entry, against zlib inflating the same bytes from memory into a
//   new buffer of the right size.
// The "ratio" counter is our time divided by the reference's (aim for the inflate: at most 1.11,
// i.e. at least 0.9 of zlib's own speed).
#include "base/zpUnits.h"
#include "base/zvIni.h"
#include "bench/BenchRatio.h"
#include "show/zvVrxUnpack.h"
#include "tools/showpack/ShowPacker.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 10000;
constexpr size_t kBigEntrySize = 100'000'000;
const WideString kBigEntry = u"C:\\Shows\\Video\\Clip.avi";

WideString EntryName(int i) {
    return AsciiToWide("C:\\Shows\\Generated\\Pictures\\Picture_" + std::to_string(i) + ".jpg");
}

// Numbered lines: compressible about as well as a project text.
TDynByteArray BigEntry() {
    TDynByteArray bytes;
    bytes.reserve(kBigEntrySize + 64);
    for (int i = 0; bytes.size() < kBigEntrySize; ++i) {
        const std::string line = "key" + std::to_string(i % 97) + "=" + std::to_string(i * 7919 % 1000003) + "\r\n";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.resize(kBigEntrySize);
    return bytes;
}

std::string ReadRange(const std::string& path, int64_t position, int64_t size) {
    std::string bytes(size_t(size), '\0');
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file || std::fseek(file, long(position), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        abort();
    std::fclose(file);
    return bytes;
}

// Raw inflate of the whole input into out, which must be large enough; returns the bytes made.
size_t ZlibInflate(const std::string& packed, uint8_t* out, size_t room) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        abort();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = uInt(packed.size());
    stream.next_out = out;
    stream.avail_out = uInt(room);
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
        abort();
    const size_t made = stream.total_out;
    inflateEnd(&stream);
    return made;
}

struct TArchiveFile {
    std::string Path;
    TPackedArchive Layout;
    std::string PackedDirectory;

    TArchiveFile(const std::string& name, const TShowPacker& packer)
        : Path((std::filesystem::temp_directory_path() / (name + std::to_string(getpid()) + ".vxshow")).string()),
          Layout(packer.SaveToFile(OSTextToWide(Path), TArchiveForm::WholeFile)),
          PackedDirectory(ReadRange(Path, Layout.DirectoryPosition, Layout.DirectoryLength)) {}
    ~TArchiveFile() { std::remove(Path.c_str()); }
};

TArchiveFile& ManyEntries() {
    static TArchiveFile file("vrx-bench-entries-", [] {
        TShowPacker packer;
        for (int i = 0; i < kEntries; ++i)
            packer.AddEntry(EntryName(i), TDynByteArray(16, uint8_t(i)), i % 3);
        return packer;
    }());
    return file;
}

TArchiveFile& BigDeflatedEntry() {
    static TArchiveFile file("vrx-bench-big-", [] {
        TShowPacker packer;
        packer.AddEntry(kBigEntry, BigEntry(), kMethodDeflated);
        return packer;
    }());
    return file;
}

void BM_OpenAndLookUpEntries(benchmark::State& state) {
    TArchiveFile& file = ManyEntries();
    TDynByteArray text(64 << 20);
    RunAgainst(
        state,
        [&] {
            TRef<TVrxUnpack> reader = MakeRef<TVrxUnpack>(OSTextToWide(file.Path));
            int64_t position = 0, size = 0;
            uint8_t method = 0;
            for (int i = 0; i < kEntries; ++i)
                if (!reader->FindEntry(EntryName(i), position, size, method))
                    abort();
        },
        [&] {
            const size_t made = ZlibInflate(file.PackedDirectory, text.data(), text.size());
            TRef<TIniFile> ini = MakeRef<TIniFile>();
            ini->LoadFromText(TByteString(TDynByteArray(text.begin() + 3, text.begin() + ptrdiff_t(made))));
            benchmark::DoNotOptimize(ini->Sections().Count());
        });
}

void BM_InflateBigEntry(benchmark::State& state) {
    TArchiveFile& file = BigDeflatedEntry();
    TRef<TVrxUnpack> reader = MakeRef<TVrxUnpack>(OSTextToWide(file.Path));
    int64_t position = 0, size = 0;
    uint8_t method = 0;
    if (!reader->FindEntry(kBigEntry, position, size, method))
        abort();
    const std::string packed = ReadRange(file.Path, position, size);
    RunAgainst(
        state,
        [&] {
            TRef<TStream> entry(
                OpenArchiveEntry(reader->OpenFileStream(), method, true, position, size, reader->Key()));
            if (entry->GetSize() != int64_t(kBigEntrySize))
                abort();
        },
        [&] {
            // A new buffer each time, as the reader must make one for every entry it opens.
            std::unique_ptr<uint8_t[]> out(new uint8_t[kBigEntrySize]);
            if (ZlibInflate(packed, out.get(), kBigEntrySize) != kBigEntrySize)
                abort();
        });
    state.counters["MB"] = double(kBigEntrySize) / 1e6;
}

BENCHMARK(BM_OpenAndLookUpEntries)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateBigEntry)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits()});
}
