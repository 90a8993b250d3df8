// The registered stream text readers over any bytes, the reader chosen by detection from the
// text's own mark (the ANSI reader, which takes anything, asked last). The first input bytes
// choose a request size, a filler that moves the rest of the text across the 32 KiB buffer's end,
// and a place to take a position. Reading in small requests gives the same text as one large
// request, and a restored position reads the same rest again.
#include "base/zpExceptions.h"
#include "base/zvTextReader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kHeader = 3;
constexpr int32_t kBufferBytes = 32768;

struct TReadResult {
    WideString Text;
    bool Failed = false;
};

TReadResult ReadRest(TTextReader* reader, int32_t request, int64_t limit = INT64_MAX) {
    TReadResult result;
    WideString piece(size_t(request), u'.');
    try {
        while (int64_t(result.Text.size()) < limit) {
            int32_t asked = int32_t(std::min<int64_t>(request, limit - int64_t(result.Text.size())));
            int32_t n = reader->Read(piece, 1, asked);
            if (n <= 0)
                break;
            result.Text.append(piece, 0, size_t(n));
        }
    } catch (const Exception&) {
        result.Failed = true;
    }
    return result;
}

TRef<TTextReader> NewReader(const TTextReaderClass& readerClass, TStream* stream, int64_t start) {
    stream->SetPosition(start);
    return TRef<TTextReader>(readerClass.Create(stream));
}

// The registry holds the newest class first; the first registered are asked first, so that the
// readers of a byte-order mark come before the one that takes any bytes. Detection consumes the
// mark: the stream stands where the text begins.
const TTextReaderClass& DetectReader(TStream* stream) {
    std::vector<const TTextReaderClass*> classes;
    for (TReaderInfo* info = TextReaders(); info; info = info->Next)
        classes.insert(classes.begin(), &info->ReaderClass);
    for (const TTextReaderClass* readerClass : classes) {
        stream->SetPosition(0);
        if (readerClass->Detect(stream))
            return *readerClass;
    }
    FuzzCheck(false, "some reader takes the text");
    std::abort();
}

// ASCII 'x' in the reader's own byte form, so that it decodes in every reader.
std::string Filler(const TTextReaderClass& readerClass, uint8_t shift) {
    if (shift % 2 == 0)
        return {};
    std::string_view name = readerClass.Name;
    if (name != "TUnicodeReader" && name != "TUnicodeBEReader")
        return std::string(size_t(kBufferBytes - shift / 2), 'x');
    std::string filler(size_t(kBufferBytes - shift / 2) & ~size_t(1), '\0');
    for (size_t i = name == "TUnicodeReader" ? 0 : 1; i < filler.size(); i += 2)
        filler[i] = 'x';
    return filler;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader)
        return 0;
    TRef<TMemoryStream> input = FuzzStream(data + kHeader, size - kHeader);
    const TTextReaderClass& readerClass = DetectReader(input.get());
    const size_t markLength = size_t(input->GetPosition());
    const int32_t request = data[0] % 64 + 1;
    std::string bytes(reinterpret_cast<const char*>(data + kHeader), markLength);
    bytes += Filler(readerClass, data[1]);
    bytes.append(reinterpret_cast<const char*>(data + kHeader + markLength), size - kHeader - markLength);
    TRef<TMemoryStream> stream = FuzzStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const int64_t start = int64_t(markLength);

    TReadResult whole = ReadRest(NewReader(readerClass, stream.get(), start).get(), 65536);
    TReadResult pieces = ReadRest(NewReader(readerClass, stream.get(), start).get(), request);
    FuzzCheck(whole.Failed == pieces.Failed, "small requests fail where one large request fails");
    if (!whole.Failed)
        FuzzCheck(whole.Text == pieces.Text, "small requests read the same text");
    if (whole.Failed)
        return 0;

    TRef<TTextReader> reader = NewReader(readerClass, stream.get(), start);
    int64_t head = int64_t(whole.Text.size()) * data[2] / 255;
    FuzzCheck(ReadRest(reader.get(), request, head).Text.size() == size_t(head), "the head reads again");
    TRef<TTextPosition> position(reader->GetPosition());
    TReadResult rest = ReadRest(reader.get(), request);
    reader->SetPosition(position.get());
    TReadResult again = ReadRest(reader.get(), request);
    FuzzCheck(!rest.Failed && rest.Text == again.Text && rest.Text == whole.Text.substr(size_t(head)),
              "a restored position reads the same rest");
    return 0;
}
