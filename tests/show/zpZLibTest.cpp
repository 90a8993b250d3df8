/*
 * Checks inflating in three ways: pulled piece by piece from a stream, whole into memory under a
 * size limit, and written into an output stream. Most tests wrap the shared deflated text in a
 * fresh memory source, inflate it and compare the result with the plain text. Failures are
 * compared by their message, which ErrorOf returns.
 */
#include "base/zpZLib.h"
#include "base/zpZlibUnpack.h"

#include "tests/show/StreamTestUtils.h"
#include "tools/showpack/ShowPacker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The span only views the string's bytes, so the string must outlive it.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Deflated(const std::string& text) {
    TDynByteArray packed = RawDeflate(Bytes(text));
    return std::string(packed.begin(), packed.end());
}

// Compressible but not trivially so: 300 KB of numbered lines.
std::string Text() {
    // The factor scatters the numbers: i = 1 gives 7919, i = 13 gives 102947 and wraps to 2944.
    // About 9,000 lines are enough for the size, so the product stays far below the int limit.
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "line " + std::to_string(i * 7919 % 100003) + " of the inflated text\r\n";
    return text;
}

// Built on the first call and then shared, so the tests can hold references and cut pieces without
// making the text again. Packed relies on this too, as its own first call asks for Plain.
const std::string& Plain() {
    static const std::string text = Text();
    return text;
}

const std::string& Packed() {
    static const std::string packed = Deflated(Plain());
    return packed;
}

TRef<TInflateStream> Inflating(TStream* source, int64_t announcedSize = -1) {
    return MakeRef<TInflateStream>(source, announcedSize);
}

} // namespace

TEST(CheckInflateResult, RaisesZlibTextsForNegativeCodes) {
    const std::pair<int, const char*> cases[] = {{-1, "file error"},   {-2, "stream error"},
                                                 {-3, "data error"},   {-4, "insufficient memory"},
                                                 {-5, "buffer error"}, {-6, "incompatible version"}};
    for (auto [code, text] : cases)
        EXPECT_EQ(ErrorOf([code] { CheckInflateResult(code); }), text);
    // zlib reports failures as negative codes; the others, such as the one for the stream's end,
    // must reach the caller unchanged.
    for (int code : {0, 1, 2})
        EXPECT_EQ(CheckInflateResult(code), code);
}

TEST(InflateStream, DeliversTheInflatedBytesInAnyPieces) {
    TRef<TMemoryStream> source = StreamOf<TMemoryStream>(Packed());
    // The text has at least 300000 bytes, so this announced size is wrong: GetSize repeats it, and
    // reading must not stop there.
    TRef<TInflateStream> stream = Inflating(source.get(), 12345);
    EXPECT_EQ(stream->GetSize(), 12345);
    std::string all;
    // These pieces add up to 71004 bytes, which leaves the larger part of the text for ReadAll.
    for (int32_t piece : {1, 1000, 70000, 3}) {
        all += ReadString(stream.get(), piece);
        EXPECT_EQ(stream->GetPosition(), int64_t(all.size()));
    }
    all += ReadAll(stream.get());
    EXPECT_EQ(all, Plain());
    EXPECT_TRUE(stream->AtStreamEnd());
    EXPECT_EQ(ReadString(stream.get(), 10), "");
}

// The last input bytes can hold more output than one small read takes: the reads after the
// source's end still deliver it.
TEST(InflateStream, ByteByByteReadsPassTheSourcesEnd) {
    std::string text = "[Main]\r\nTitle=Inflated text of a seed, repeated: abcabcabcabcabcabcabc\r\n";
    for (int i = 0; i < 20; ++i)
        text += "Key" + std::to_string(i) + "=value value value\r\n";
    TDynByteArray packed = RawDeflate(Bytes(text), Z_BEST_COMPRESSION);
    TRef<TMemoryStream> source = StreamOf<TMemoryStream>(std::string(packed.begin(), packed.end()));
    TRef<TInflateStream> stream = Inflating(source.get());
    std::string all;
    // The first empty read ends the loop, so a read that gave nothing too early would show up as a
    // shortened text.
    for (std::string piece; !(piece = ReadString(stream.get(), 1)).empty();)
        all += piece;
    EXPECT_EQ(all, text);
}

TEST(InflateStream, SeeksForwardOrBackToTheStart) {
    const std::string prefix = "prefix";
    TRef<TMemoryStream> source = StreamOf<TMemoryStream>(prefix + Packed());
    // The inflated data begins at 6 in the source. A rewind that took the source back to 0 would
    // try to inflate the prefix.
    source->SetPosition(int64_t(prefix.size()));
    TRef<TInflateStream> stream = Inflating(source.get());
    stream->SetPosition(100000);
    EXPECT_EQ(ReadString(stream.get(), 20), Plain().substr(100000, 20));
    stream->SetPosition(100020); // the current position: nothing to do
    // The stream stands at 100020. Inflating only runs forward, so 50 is refused, while 0 is
    // reached by starting over.
    EXPECT_EQ(ErrorOf([&] { stream->SetPosition(50); }), "Invalid ZStream operation!");
    ReadAll(stream.get());
    stream->SetPosition(0);
    EXPECT_EQ(ReadAll(stream.get()), Plain()) << "the rewind starts where the stream was made";
}

TEST(InflateStream, RefusesWritesAndResizing) {
    TRef<TMemoryStream> source = StreamOf<TMemoryStream>(Packed());
    TRef<TInflateStream> stream = Inflating(source.get());
    EXPECT_EQ(ErrorOf([&] { stream->WriteData("x", 1); }), "Invalid ZStream operation!");
    EXPECT_EQ(ErrorOf([&] { stream->SetSize(10); }), "Invalid ZStream operation!");
}

TEST(InflateStream, DamagedDataRaises) {
    // Input that runs out before the stream has ended gives "buffer error", and an empty source
    // counts as such; impossible bits give "data error".
    struct TCase {
        const char* Name;
        std::string Data;
        const char* Error;
    } cases[] = {
        {"reserved block type", "\xFF\xFF\xFF\xFF", "data error"},
        {"truncated", Packed().substr(0, Packed().size() / 2), "buffer error"},
        {"empty", "", "buffer error"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRef<TMemoryStream> source = StreamOf<TMemoryStream>(c.Data);
        TRef<TInflateStream> stream = Inflating(source.get());
        EXPECT_EQ(ErrorOf([&] { ReadAll(stream.get()); }), c.Error);
    }
}

TEST(ZDecompressionStream, ReadsZlibFormatAndRefusesADictionary) {
    uLongf size = compressBound(uLong(Plain().size()));
    std::string packed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(Plain().data()),
                       uLong(Plain().size())),
              Z_OK);
    // compressBound is the worst case; compress has put the real length into size, and the unused
    // tail must go.
    packed.resize(size);
    TRef<TMemoryStream> source = StreamOf<TMemoryStream>(packed);
    TRef<TZDecompressionStream> stream = MakeRef<TZDecompressionStream>(source.get());
    // No size was announced here, so callers get -1 and cannot size a buffer by it.
    EXPECT_EQ(stream->GetSize(), -1);
    EXPECT_EQ(ReadAll(stream.get()), Plain());

    // A zlib header that asks for a preset dictionary, which nothing here can give.
    TRef<TMemoryStream> needsDictionary = StreamOf<TMemoryStream>(std::string("\x78\xBB\x00\x00\x00\x01\x03\x00", 8));
    TRef<TZDecompressionStream> waiting = MakeRef<TZDecompressionStream>(needsDictionary.get());
    // zlib answers a wanted dictionary with a positive code, which CheckInflateResult lets pass,
    // so the stream has to turn it into an error itself.
    EXPECT_EQ(ErrorOf([&] { ReadAll(waiting.get()); }), "data error");
}

TEST(InflateWhole, InflatesIntoMemoryWithinTheLimit) {
    TRef<TMemoryStream> source = StreamOf<TMemoryStream>(Packed());
    // The limit is inclusive: a text of exactly that many bytes still fits.
    TRef<TInflatedStream> whole(InflateWhole(source.get(), int64_t(Plain().size())));
    EXPECT_EQ(whole->GetPosition(), 0);
    EXPECT_EQ(whole->GetSize(), int64_t(Plain().size()));
    EXPECT_EQ(ReadAll(whole.get()), Plain());
    whole->SetPosition(100);
    EXPECT_EQ(ReadString(whole.get(), 10), Plain().substr(100, 10));
    EXPECT_THROW(whole->WriteData("x", 1), EStreamWriteError);

    // The first call has consumed the source, so it must go back to the start; otherwise the
    // second call would not meet the limit. One byte less than the text needs is then enough to
    // raise.
    source->SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { TRef<TStream>(InflateWhole(source.get(), int64_t(Plain().size()) - 1)); }),
              kInflateLimitText);
}

TEST(Inflator, AppendsTheWholeStreamToTheOutput) {
    TRef<TMemoryStream> input = StreamOf<TMemoryStream>(Packed());
    TRef<TMemoryStream> output = StreamOf<TMemoryStream>("ab");
    // The output stands behind its two bytes, so the inflated text follows them.
    output->SetPosition(2);
    MakeRef<TInflator>()->Inflate(input.get(), output.get());
    EXPECT_EQ(Contents(output.get()), "ab" + Plain());
}

TEST(Inflator, DamagedDataRaises) {
    // Writing to an output must report damage with the same texts as reading through
    // TInflateStream.
    const std::pair<std::string, const char*> cases[] = {
        {"\xFF\xFF\xFF\xFF", "data error"},
        {Packed().substr(0, 1000), "buffer error"},
    };
    for (const auto& [data, error] : cases) {
        TRef<TMemoryStream> input = StreamOf<TMemoryStream>(data);
        TRef<TMemoryStream> output = MakeRef<TMemoryStream>();
        EXPECT_EQ(ErrorOf([&] { MakeRef<TInflator>()->Inflate(input.get(), output.get()); }), error);
    }
}
