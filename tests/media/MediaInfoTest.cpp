/*
 * Builds small WAVE and MPEG files byte by byte and checks the kind, data offset, size, duration
 * and format reported for them. Most tests pass a memory stream to ExtractMediaInfo together with
 * an extension, which decides whether MPEG is looked for; others call the header functions or
 * TMpegInfo directly to reach fields outside TMediaInfo. Whether the decoding library is loaded is
 * state shared by the tests, so those that depend on it load or unload it first. The expected
 * numbers follow from the builders in MediaTestKit.h, so a changed builder moves the offsets here.
 */
#include "media/FFMpegDll.h"
#include "media/MediaInfoExtractor3.h"
#include "media/MpegInfo3.h"
#include "media/RiffInfo.h"
#include "tests/media/MediaTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace media_test;

namespace {

// Filler audio: the WAVE tests look at its length and leave its sample values alone.
std::string Pcm(size_t bytes) {
    return std::string(bytes, '\x11');
}

// Takes the full extractor path, not the RIFF reader alone, so a refused file can still be
// accepted by the decoding library while that is loaded.
bool ParseRiff(const std::string& bytes, TMediaInfo& info) {
    auto stream = MemoryStream(bytes);
    return ExtractMediaInfo(stream.get(), u".wav", info);
}

TEST(RiffInfo, FindsFormatAndDataAroundOtherChunks) {
    // Two 16-bit channels make 4 bytes a frame and 176400 bytes a second, so the 17640 data bytes
    // below last 100 ms.
    std::string fmt = Fmt(1, 2, 44100, 16);
    struct TCase {
        const char* Name;
        std::string File;
        uint32_t DataOffset;
    };
    // The plain offset is 12 bytes of RIFF header, 24 of fmt chunk and 8 of data header: 44. Each
    // further chunk adds 8 header bytes and its body: LIST 8 + 18 = 26, fact 8 + 4 = 12, junk 8 +
    // 3 and a pad byte = 12. A reader that skipped the junk chunk without its pad byte would look
    // for the next header one byte early.
    TCase cases[] = {
        {"plain", Riff({fmt, Chunk("data", Pcm(17640))}), 44},
        {"LIST before fmt", Riff({Chunk("LIST", "INFOISFT" + U32(6) + "tool!!"), fmt, Chunk("data", Pcm(17640))}),
         44 + 26},
        {"fact before data", Riff({fmt, Chunk("fact", U32(4410)), Chunk("data", Pcm(17640))}), 44 + 12},
        {"odd chunk with its pad byte", Riff({Chunk("junk", "odd"), fmt, Chunk("data", Pcm(17640))}), 44 + 12},
    };
    for (const TCase& row : cases) {
        TMediaInfo info;
        ASSERT_TRUE(ParseRiff(row.File, info)) << row.Name;
        EXPECT_EQ(info.Kind, mkPCM) << row.Name;
        EXPECT_EQ(info.DataOffset, row.DataOffset) << row.Name;
        EXPECT_EQ(info.DataSize, 17640u) << row.Name;
        EXPECT_EQ(info.Duration, 100u) << row.Name;
        // The unary plus hands the macro a promoted copy instead of a reference to the structure's
        // member.
        EXPECT_EQ(+info.Format.nBlockAlign, 4) << row.Name;
        // This fmt body is 16 bytes long and has no size field for extra data, so zero must come
        // from the reader.
        EXPECT_EQ(+info.Format.cbSize, 0) << row.Name;
    }
}

TEST(RiffInfo, AdpcmKeepsItsThirtyTwoCoefficientBytes) {
    // Samples per block and the number of coefficient pairs come first; with seven pairs of 2-byte
    // values the extra data is 4 + 28 = 32 bytes.
    std::string extra = U16(1012) + U16(7);
    // The cast to uint16_t keeps the two's complement bits, so -256 is stored as the bytes 00 FF.
    for (int16_t coefficient : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
        extra += U16(uint16_t(coefficient));
    ASSERT_EQ(extra.size(), 32u);
    // 18 fixed bytes, counting the field that announces the extra 32, make a body of 50 and a
    // chunk of 58, the second term of the offset expected below.
    std::string fmtBody = U16(2) + U16(1) + U32(22050) + U32(11155) + U16(512) + U16(4) + U16(32) + extra;
    std::string file = Riff({Chunk("fmt ", fmtBody), Chunk("fact", U32(1012)), Chunk("data", Pcm(1024))});
    TMediaInfo info;
    ASSERT_TRUE(ParseRiff(file, info));
    EXPECT_EQ(info.Kind, mkADPCM);
    EXPECT_EQ(+info.Format.cbSize, 32);
    EXPECT_EQ(std::memcmp(info.ExtraFormat, extra.data(), 32), 0);
    EXPECT_EQ(info.DataOffset, 12 + 58 + 12 + 8u);
    EXPECT_EQ(info.DataSize, 1024u);
}

TEST(RiffInfo, RefusesWhatIsNoPlayableWave) {
    UnloadFFMpegDll(); // else the decoding library is asked next
    std::string fmt = Fmt(1, 2, 44100, 16);
    std::string noWave = Riff({fmt, Chunk("data", Pcm(8))});
    // Bytes 8 to 11 hold the form type, after "RIFF" and the size; everything else in the file
    // stays valid.
    std::memcpy(noWave.data() + 8, "AVI ", 4);
    // A sample rate of 0 makes the byte rate 0 too, and a duration cannot be had by dividing by
    // it.
    std::string zeroRate = Riff({Fmt(1, 2, 0, 16), Chunk("data", Pcm(8))});
    std::string huge = Riff({fmt});
    // The LIST body starts at 36 + 8 = 44. Adding 0xFFFFFFF0 to that in 32 bits wraps to 28, back
    // inside the fmt chunk, so the size has to be refused or added in a wider type.
    huge += "LIST" + U32(0xFFFFFFF0u) + "data";
    struct TCase {
        const char* Name;
        std::string File;
    };
    for (const TCase& row : {TCase{"not WAVE", noWave}, TCase{"no data chunk", Riff({fmt})},
                             TCase{"no fmt chunk", Riff({Chunk("data", Pcm(8))})},
                             TCase{"unknown tag", Riff({Fmt(0x161, 2, 44100, 16), Chunk("data", Pcm(8))})},
                             TCase{"zero byte rate", zeroRate}, TCase{"chunk size past the end", huge},
                             TCase{"cut inside a chunk header", Riff({fmt}) + "da"}}) {
        // A fresh result for each row keeps values of an earlier parse out of the next one.
        TMediaInfo info;
        EXPECT_FALSE(ParseRiff(row.File, info)) << row.Name;
    }
}

TEST(RiffInfo, DataSizeIsLimitedToTheBytesTheFileHolds) {
    // The data chunk is appended after Riff has written its size, so the RIFF size ends before it
    // and the chunk claims 1000000 bytes where 800 follow. At 8000 bytes a second those 800 last
    // 100 ms.
    std::string file = Riff({Fmt(1, 1, 8000, 8)}) + "data" + U32(1000000) + Pcm(800);
    TMediaInfo info;
    ASSERT_TRUE(ParseRiff(file, info));
    EXPECT_EQ(info.DataSize, 800u);
    EXPECT_EQ(info.Duration, 100u);
}

TEST(RiffInfo, MpegInsideRiffIsParsedAsMpeg) {
    // Tag 85 marks MPEG Layer III inside a WAVE file. The body is 18 + 12 = 30 bytes, which puts
    // the first frame at 12 + 38 + 8 = 58.
    std::string fmtBody = U16(85) + U16(2) + U32(44100) + U32(16000) + U16(1) + U16(0) + U16(12) + std::string(12, 0);
    std::string file = Riff({Chunk("fmt ", fmtBody), Chunk("data", Frames128(10))});
    TMediaInfo info;
    ASSERT_TRUE(ParseRiff(file, info));
    EXPECT_EQ(info.Kind, mkMPEG);
    EXPECT_EQ(info.RiffMpeg, 1);
    EXPECT_EQ(info.DataOffset, 12 + 8 + 30 + 8u);
    EXPECT_EQ(+info.Format.nSamplesPerSec, 44100u);
}

TEST(MpegHeader, DecodesLengthsAndRefusesReservedValues) {
    struct TCase {
        const char* Name;
        std::string Header;
        int FrameLength; // 0: not a valid header
        int Samples;
    };
    TCase cases[] = {
        {"MPEG-1 III 128k 44100", MpegHeader(3, 1, 9, 0), 417, 1152},
        {"with padding", MpegHeader(3, 1, 9, 0, 1), 418, 1152},
        {"MPEG-2 III 64k 22050", MpegHeader(2, 1, 8, 0), 208, 576},
        {"MPEG-2 III 64k 22050 padded", MpegHeader(2, 1, 8, 0, 1), 209, 576},
        {"MPEG-2.5 III 8k 8000", MpegHeader(0, 1, 1, 2), 72, 576},
        {"MPEG-1 II 192k 48000", MpegHeader(3, 2, 10, 1), 576, 1152},
        {"MPEG-1 I 32k 44100", MpegHeader(3, 3, 1, 0), 32, 384},
        {"reserved version", MpegHeader(1, 1, 9, 0), 0, 0},
        {"reserved layer", MpegHeader(3, 0, 9, 0), 0, 0},
        {"free bit rate", MpegHeader(3, 1, 0, 0), 0, 0},
        {"bad bit rate", MpegHeader(3, 1, 15, 0), 0, 0},
        {"reserved rate", MpegHeader(3, 1, 9, 3), 0, 0},
        {"reserved emphasis", MpegHeader(3, 1, 9, 0).substr(0, 3) + char(2), 0, 0},
        {"no sync", std::string{char(0xFF), char(0xD0), char(0x90), 0}, 0, 0},
    };
    for (const TCase& row : cases) {
        TMpegHeader header;
        bool valid = ParseMpegHeader(reinterpret_cast<const uint8_t*>(row.Header.data()), header);
        // A length of 0 in the table stands for a refusal; the header's fields are then left
        // unchecked.
        EXPECT_EQ(valid, row.FrameLength > 0) << row.Name;
        if (valid) {
            EXPECT_EQ(header.FrameLength, row.FrameLength) << row.Name;
            EXPECT_EQ(header.SamplesPerFrame, row.Samples) << row.Name;
        }
    }
}

TEST(MpegHeader, Id3v2LengthFollowsTheSyncsafeSize) {
    auto length = [](const char* tag) { return Id3v2Length(reinterpret_cast<const uint8_t*>(tag)); };
    // 4096 is 32 x 128, stored as 00 00 20 00; the 10 header bytes are added to it.
    EXPECT_EQ(length(Id3v2(4096).c_str()), 4106);
    // Merely masking off the top bit would give size 1 and length 11. The expected 10 means that
    // such a size counts as zero while the header itself is still skipped.
    EXPECT_EQ(length("ID3\x04\x00\x00\x00\x00\x80\x01"), 10) << "a size byte with its top bit set";
    // A version byte of 0xFF means this is no tag at all, hence 0 and not 10.
    EXPECT_EQ(length("ID3\xFF\x00\x00\x00\x00\x00\x01"), 0);
    EXPECT_EQ(length("TAG\x04\x00\x00\x00\x00\x00\x01"), 0);
}

// An MPEG-1 Layer III stereo frame that carries a Xing header with the given flags.
std::string XingFrame(uint32_t flags, uint32_t frames, uint32_t bytes, uint8_t quality) {
    std::string frame = Mpeg1Frame128();
    std::string xing = "Xing" + U32BE(flags);
    // Each flag bit adds its own field in this fixed order, and an absent field leaves no gap, so
    // the position of the quality depends on the three bits before it.
    if (flags & 1)
        xing += U32BE(frames);
    if (flags & 2)
        xing += U32BE(bytes);
    if (flags & 4)
        xing += std::string(100, '\x01');
    if (flags & 8)
        xing += U32BE(quality);
    xing += "LAME3.100";
    // Offset 36 is the 4 header bytes and the 32 bytes of side information of an MPEG-1 stereo
    // frame. Replacing as many bytes as are inserted keeps the frame at 417, so the next header
    // stays where the parser looks for it.
    frame.replace(36, xing.size(), xing);
    return frame;
}

TEST(MpegInfo, XingFramesGiveTheDurationBehindAnId3v2Tag) {
    // The stream holds 21 frames, about half a second, while the Xing header claims 1000; the long
    // duration below can therefore come from the header alone. The upper-case extension must match
    // too.
    auto stream = MemoryStream(Id3v2(4096) + XingFrame(15, 1000, 400000, 78) + Frames128(20));
    TMediaInfo info;
    ASSERT_TRUE(ExtractMediaInfo(stream.get(), u".MP3", info));
    EXPECT_EQ(info.Kind, mkMPEG);
    EXPECT_EQ(info.DataOffset, 4106u);
    // 1000 x 1152 / 44100 s is 26122.449 ms.
    EXPECT_EQ(info.Duration, 26122u);
    EXPECT_EQ(info.FileDuration, 26122u);
    EXPECT_EQ(info.Vbr, -1);
    // This is the whole-millisecond duration divided by the 1000 frames, not the exact 26.1224.
    EXPECT_DOUBLE_EQ(info.MsPerFrame, 26.122);
    EXPECT_EQ(info.Format, win::PcmFormat(2, 44100, 16));
}

TEST(MpegInfo, AnAbsurdXingFrameCountGivesTheLongestDuration) {
    // Over four thousand million frames of 26 ms do not fit a 32-bit millisecond count, so the
    // result must stop at the limit instead of wrapping to a short time.
    auto stream = MemoryStream(XingFrame(1, 0xFFFFFFFFu, 0, 0) + Frames128(3));
    TMediaInfo info;
    ASSERT_TRUE(ExtractMediaInfo(stream.get(), u".mp3", info));
    EXPECT_EQ(info.Duration, UINT32_MAX);
}

TEST(MpegInfo, TheXingFlagsWordDecidesWhichFieldsArePresent) {
    // With flags 1 and 8 the quality follows the frame count directly, and the byte count keeps
    // its zero.
    auto stream = MemoryStream(XingFrame(1 | 8, 500, 0, 57) + Frames128(3));
    TMpegInfo mpeg;
    TMediaInfo info;
    ASSERT_TRUE(mpeg.Parse(stream.get(), info, 0));
    EXPECT_TRUE(mpeg.Vbr.Found);
    EXPECT_EQ(mpeg.Vbr.Frames, 500u);
    EXPECT_EQ(mpeg.Vbr.Bytes, 0u);
    EXPECT_EQ(mpeg.Vbr.Quality, 57);
    // The explicit length compares the first 8 characters of "LAME3.100" and needs no terminator
    // in the field.
    EXPECT_EQ(std::string(mpeg.Vbr.Encoder, 8), "LAME3.10");
}

TEST(MpegInfo, VbriIsFoundThirtySixBytesIntoTheFrame) {
    // Mode 3 makes the frame mono. A Xing header would then sit nearer to the start, behind 17
    // bytes of side information, but VBRI keeps its place at 36.
    std::string frame = MpegHeader(3, 1, 9, 0, 0, 3);
    frame.resize(417, '\0');
    // The braces build the two characters 0 and 66, a big-endian quality of 66; parentheses would
    // mean a count and a fill character.
    std::string vbri = "VBRI" + U16(1) + U16(0) + std::string{0, 66} + U32BE(123456) + U32BE(250);
    frame.replace(36, vbri.size(), vbri);
    std::string mono = MpegHeader(3, 1, 9, 0, 0, 3);
    mono.resize(417, '\0');
    auto stream = MemoryStream(frame + mono + mono);
    TMpegInfo mpeg;
    TMediaInfo info;
    ASSERT_TRUE(mpeg.Parse(stream.get(), info, 0));
    EXPECT_EQ(std::string(mpeg.Vbr.Tag, 4), "VBRI");
    EXPECT_EQ(mpeg.Vbr.Frames, 250u);
    EXPECT_EQ(mpeg.Vbr.Bytes, 123456u);
    EXPECT_EQ(mpeg.Vbr.Quality, 66);
    // The exact value is 6530.6 ms, so the duration is rounded to the nearest millisecond, not cut
    // off.
    EXPECT_EQ(info.Duration, 6531u); // 250 x 1152 / 44100 s
    EXPECT_EQ(+info.Format.nChannels, 1);
}

// Whole frames followed by zeros up to the exact size: for 1000000 bytes, 2398 frames fill 999966
// and 34 zeros remain.
std::string Cbr128(size_t audioBytes) {
    std::string bytes = Frames128(int(audioBytes / 417));
    bytes.resize(audioBytes, '\0');
    return bytes;
}

TEST(MpegInfo, ConstantBitRateDurationComesFromTheByteCount) {
    auto stream = MemoryStream(Cbr128(1000000) + "TAG" + std::string(125, ' '));
    TMediaInfo info;
    ASSERT_TRUE(ExtractMediaInfo(stream.get(), u".mp3", info));
    EXPECT_EQ(info.DataSize, 1000000u) << "the ID3v1 tag is not audio";
    // 128 kbit/s is 16 bytes a millisecond, so 1000000 bytes last 62500 ms. The file duration also
    // counts the 128 tag bytes and comes out 8 ms longer.
    EXPECT_EQ(info.Duration, 62500u);
    EXPECT_EQ(info.FileDuration, 62508u);
    EXPECT_EQ(info.Vbr, 0);
    EXPECT_EQ(info.LargestFrame, 417u);
    EXPECT_DOUBLE_EQ(info.MsPerFrame, 62500.0 / 1000000 * 417);
}

TEST(MpegInfo, FirstFrameNeedsASecondHeaderOneFrameOn) {
    // The false header promises a frame of 417 bytes, but offset 417 falls among the zeros of the
    // first real frame. That frame starts at 54 and is confirmed by the next header at 471.
    std::string fake = MpegHeader(3, 1, 9, 0) + std::string(50, '\0');
    auto stream = MemoryStream(fake + Frames128(3));
    TMediaInfo info;
    ASSERT_TRUE(ExtractMediaInfo(stream.get(), u".mp3", info));
    EXPECT_EQ(info.DataOffset, 54u);
    // Every position has the sync bits here, but the bit rate index is 15 throughout, so no header
    // is valid.
    auto junk = MemoryStream(std::string(5000, '\xFF'));
    EXPECT_FALSE(ExtractMediaInfo(junk.get(), u".mp3", info));
}

TEST(MpegInfo, SeekTimeLandsOnAFrame) {
    auto cbr = MemoryStream(Cbr128(1000000));
    TMediaInfo info;
    ASSERT_TRUE(ExtractMediaInfo(cbr.get(), u".mp3", info));
    // 1000 ms is byte 16000; the next frame starts at 39 x 417 = 16263.
    EXPECT_EQ(TMpegInfo::SeekTime(cbr.get(), 1000, info), -16);
    EXPECT_EQ(cbr->GetPosition(), 16263);

    auto vbr = MemoryStream(XingFrame(15, 1000, 0, 0) + Frames128(40));
    ASSERT_TRUE(ExtractMediaInfo(vbr.get(), u".mp3", info));
    // 260 / 26.122 is just under 10 frames; frame 10 begins at 261 ms, 1 ms too late.
    EXPECT_EQ(TMpegInfo::SeekTime(vbr.get(), 260, info), -1);
    EXPECT_EQ(vbr->GetPosition(), 10 * 417);
    // 20 ms is less than one frame, and the stream goes to its start with a result of 0, not 20.
    EXPECT_EQ(TMpegInfo::SeekTime(vbr.get(), 20, info), 0);
    EXPECT_EQ(vbr->GetPosition(), 0);
    // The 41 frames end at 41 x 26.122 = 1071 ms, and 100000 - 1071 is left over.
    EXPECT_EQ(TMpegInfo::SeekTime(vbr.get(), 100000, info), 98929) << "the file ends after 41 frames";
}

TEST(MediaInfoExtractor, ShortOrUnknownStreamsAreNotRecognised) {
    UnloadFFMpegDll();
    TMediaInfo info;
    auto tiny = MemoryStream("RIFF");
    EXPECT_FALSE(ExtractMediaInfo(tiny.get(), u".wav", info));
    auto mpegAsWav = MemoryStream(Frames128(5));
    EXPECT_FALSE(ExtractMediaInfo(mpegAsWav.get(), u".wav", info)) << "MPEG is only looked for by extension";
    // The same result object went through both refused calls, so neither may have set a kind.
    EXPECT_EQ(info.Kind, mkNone);
}

TEST(MediaInfoExtractor, AWaveOurReaderRefusesGoesToTheDecodingLibrary) {
    // Other tests unload the library, so it has to be loaded here whatever ran before.
    ASSERT_TRUE(LoadFFMpegDll());
    std::string file = Riff({Fmt(7, 1, 8000, 8), Chunk("data", Pcm(8000))}); // G.711 mu-law
    auto stream = MemoryStream(file);
    TMediaInfo info;
    ASSERT_TRUE(ExtractMediaInfo(stream.get(), u".wav", info));
    EXPECT_EQ(info.Kind, mkFFMpeg);
    // 8000 bytes at 8000 a second are one second; the tolerance allows for the library's own way
    // of measuring.
    EXPECT_NEAR(info.Duration, 1000, 10);
    EXPECT_EQ(info.Format, kDefaultWaveFormat);
}

} // namespace
