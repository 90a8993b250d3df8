// Loading and saving a generated 20 MB project text (10,000 slides with object blocks) against
// the plainest reader of the same bytes: copying them out of the same stream and splitting them
// into lines (std::string each). The "ratio" counter is our time divided by that reader's.
#include "base/zpUnits.h"
#include "base/zvIni.h"
#include "base/zvStream.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSlides = 10000;

void AddKeys(std::string& text, const std::string& indent, const std::string& prefix, int slide, int count) {
    for (int k = 0; k < count; ++k)
        text += indent + prefix + std::to_string(k) + "=" + std::to_string(slide * 31 + k) + ".25,-" +
                std::to_string(k * 7) + ",#FF80" + std::to_string(10 + k % 90) + "\r\n";
}

// About 2 KB per slide: slide keys, a comment, a blank line and a slide object holding a picture
// and a text object.
std::string ProjectText() {
    std::string text = "\xEF\xBB\xBF[Main]\r\nTitle=Generated show\r\nSlides=" + std::to_string(kSlides) + "\r\n";
    for (int slide = 0; slide < kSlides; ++slide) {
        const std::string n = std::to_string(slide);
        text += "[Slide" + n + "]\r\n; slide " + n + "\r\nTime=5000\r\nTransition=Fade\r\n";
        AddKeys(text, "", "Option", slide, 8);
        text += "\r\nobject Main" + n + ":TVrxSlide\r\n";
        AddKeys(text, "  ", "Prop", slide, 10);
        text += "  object Picture:TVrxImage\r\n    FileName=Pictures\\IMG_" + n + ".jpg\r\n";
        AddKeys(text, "    ", "Key", slide, 19);
        text += "  end\r\n  object Caption:TVrxText\r\n    Text=Caption of slide " + n + "\r\n";
        AddKeys(text, "    ", "Key", slide, 19);
        text += "  end\r\nend\r\n";
    }
    return text;
}

TRef<TMemoryStream> StreamOf(const std::string& text) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    stream->WriteData(text.data(), int32_t(text.size()));
    return stream;
}

// The reference reader: the bytes copied out of the stream, split at CR, LF, CR LF and LF CR.
std::vector<std::string> ReadLines(TMemoryStream* stream) {
    std::string bytes(size_t(stream->GetSize()), '\0');
    stream->SetPosition(0);
    stream->ReadData(bytes.data(), int32_t(bytes.size()));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        lines.emplace_back(bytes, start, end - start);
        start = end + 1;
        if (start < bytes.size() && end < bytes.size() && bytes[start] != bytes[end] &&
            (bytes[start] == '\r' || bytes[start] == '\n'))
            ++start;
    }
    return lines;
}

struct TBenchData {
    std::string Text = ProjectText();
    TRef<TMemoryStream> Stream = StreamOf(Text);
};

TBenchData& Data() {
    static TBenchData data;
    return data;
}

// Runs ours and the reference reader once per iteration and reports the ratio of the totals.
template <class TOurs> void RunAgainstReader(benchmark::State& state, TOurs ours) {
    TBenchData& data = Data();
    RunAgainst(
        state, [&] { ours(data); }, [&] { benchmark::DoNotOptimize(ReadLines(data.Stream.get())); });
    state.counters["MB"] = double(data.Text.size()) / 1e6;
}

void BM_IniLoad(benchmark::State& state) {
    RunAgainstReader(state, [](TBenchData& data) {
        TRef<TIniFile> file = MakeRef<TIniFile>();
        data.Stream->SetPosition(0);
        if (!file->LoadFromStream(data.Stream.get()) || file->Sections().Count() != kSlides + 1)
            abort();
    });
}

void BM_IniSave(benchmark::State& state) {
    TRef<TIniFile> file = MakeRef<TIniFile>();
    Data().Stream->SetPosition(0);
    file->LoadFromStream(Data().Stream.get());
    RunAgainstReader(state, [&file](TBenchData& data) {
        TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
        // The generated text is already in the written form, so it comes back byte for byte.
        if (!file->SaveToStream(out.get(), true) || out->GetSize() != int64_t(data.Text.size()))
            abort();
    });
}

void BM_IniLoadAndSave(benchmark::State& state) {
    RunAgainstReader(state, [](TBenchData& data) {
        TRef<TIniFile> file = MakeRef<TIniFile>();
        data.Stream->SetPosition(0);
        TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
        if (!file->LoadFromStream(data.Stream.get()) || !file->SaveToStream(out.get(), true))
            abort();
    });
}

// A show archive's directory: a section per entry, named by its full path, with its three keys.
std::string DirectoryText(int entries) {
    std::string text = "\xEF\xBB\xBF[[VrxArchive]\r\nvrxversion=7.1.2\r\n";
    for (int i = 0; i < entries; ++i)
        text += "[C:\\Users\\Author\\Documents\\Shows\\Summer trip\\Pictures\\IMG_" + std::to_string(100000 + i) +
                ".JPG]\r\n_ps=" + std::to_string(int64_t(i) * 2500000) + "\r\n_sz=2481234\r\n_pm=0\r\n";
    return text;
}

std::string Repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

std::string Sections(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "[" + std::to_string(i) + "]\n";
    return text;
}

// Bytes in use from the heap and from its own mappings of large blocks.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Heap bytes a loaded document holds per byte of its text: a project text, a show directory and
// the densest text there is, empty lines.
void BM_IniMemoryPerTextByte(benchmark::State& state) {
    const std::pair<const char*, std::string> texts[] = {
        {"project", Data().Text},
        {"directory", DirectoryText(100000)},
        {"empty_lines", std::string(20000000, '\n')},
        {"other_lines", Repeated("a\n", 5000000)},
        {"keys", Repeated("a=b\n", 5000000)},
        {"sections", Sections(2000000)},
    };
    for (auto _ : state)
        for (const auto& [name, text] : texts) {
            TRef<TMemoryStream> stream = StreamOf(text);
            const size_t before = HeapInUse();
            TRef<TIniFile> file = MakeRef<TIniFile>();
            stream->SetPosition(0);
            file->LoadFromStream(stream.get());
            state.counters[name] = double(HeapInUse() - before) / double(text.size());
        }
}

BENCHMARK(BM_IniMemoryPerTextByte)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniLoad)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniSave)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniLoadAndSave)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits()});
}
