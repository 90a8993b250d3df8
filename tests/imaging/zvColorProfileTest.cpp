/*
 * Exercises the colour profiles of JPEG pictures from the raw bytes up to the tag on a loaded
 * image. Profiles made with Little CMS are wrapped into APP2 chunks and JPEG fixtures, then
 * extracted, applied to a lookup bitmap, or loaded as part of a picture. Applying a profile
 * rewrites a lookup, so results are judged against a fresh identity lookup. The load tests share
 * process-wide state: the ICC switch, the entry hook and the globals that the hook reads. The
 * fixture's destructor resets only the switch and the hook, so a test that installs the hook must
 * set the globals itself.
 */
#include "imaging/VrxColorProfile.h"
#include "imaging/winJpegColorProfile.h"
#include "imaging/zvColorLut.h"
#include "imaging/zvICCExtractor.h"
#include "imaging/zvICCUtils.h"
#include "imaging/zvPixelFormat.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"
#include "tests/common/TempDir.h"
#include "tests/imaging/GfxTestUtils.h"
#include "tests/imaging/JpegTestUtils.h"

#include <lcms2.h>

#include <fstream>
#include <string>

namespace {

// Consumes the handle: the profile is closed here and must not be used afterwards. The first save,
// with a null buffer, only reports the size needed, and the second one fills the buffer.
std::vector<uint8_t> SaveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<uint8_t> SRGBBytes() {
    return SaveProfile(cmsCreate_sRGBProfile());
}

// sRGB primaries with linear tone curves: dark entries of the lookup brighten a lot.
std::vector<uint8_t> LinearBytes() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // One curve serves all three channels, so it is freed once. The profile keeps its own copy,
    // which is why this may happen before saving.
    cmsFreeToneCurve(linear);
    return SaveProfile(profile);
}

// Puts the 14-byte ICC header in front of the data: the 12-byte signature with its closing zero,
// then the chunk number, counted from 1, and the number of chunks.
std::vector<uint8_t> IccChunk(const std::vector<uint8_t>& profile, uint8_t chunk = 1, uint8_t count = 1) {
    std::vector<uint8_t> payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, chunk, count};
    payload.insert(payload.end(), profile.begin(), profile.end());
    return payload;
}

TByteString Bytes(const std::vector<uint8_t>& v) {
    return TByteString(TDynByteArray(v));
}

// Each call builds a new bitmap, so a test may change one and compare it with another.
TRef<TSysBitmap> IdentityLut() {
    TRef<TSysBitmap> lut(CreateSysBitmap(kLutWidth, kLutHeight, PixelFormatR8G8B8));
    FillIdentityLut24(lut.get());
    return lut;
}

// Returns the largest difference found in a single channel, 0 for equal pictures. The loops follow
// the size of a, so b must be at least as large, and both must be 24-bit.
int MaxDifference(TSysBitmap* a, TSysBitmap* b) {
    int most = 0;
    for (int32_t y = 0; y < a->Height; ++y)
        for (int32_t x = 0; x < a->Width; ++x) {
            TFColor p = a->Line24(y)[x], q = b->Line24(y)[x];
            most = std::max({most, std::abs(p.R - q.R), std::abs(p.G - q.G), std::abs(p.B - q.B)});
        }
    return most;
}

TEST(ColorLutTest, IdentityLevelsAndAddition) {
    TRef<TSysBitmap> lut = IdentityLut();
    EXPECT_EQ(lut->Line24(0)[0], (TFColor{0, 0, 0}));
    EXPECT_EQ(lut->Line24(32 * 31 + 1)[31], (TFColor{255, 8, 255}));
    // Red comes from the column, green from the row modulo 32 and blue from the row divided by 32.
    // Here these are steps 4, 16 and 2 of 0..31, spread over 0..255 as 33, 132 and 16; TFColor
    // lists blue first.
    EXPECT_EQ(lut->Line24(32 * 2 + 16)[4], (TFColor{16, 132, 33}));
    TRef<TSysBitmap> sum = IdentityLut();
    AddIdentityLut24(sum.get());
    // 255 + 255 = 510 keeps its low byte, 254. The addition wraps instead of saturating, so a
    // stored byte of 246 acts as -10.
    EXPECT_EQ(sum->Line24(32 * 31)[31], (TFColor{254, 0, 254}));
}

// The result is what follows the first 14 bytes of the first APP2 segment. A second chunk is not
// appended, the signature does not matter (the FPXR case yields its 15th byte, 42), and a segment
// of exactly 14 bytes gives an empty string.
TEST(IccExtractorTest, FindsTheFirstApp2Chunk) {
    const std::vector<uint8_t> profile = {1, 2, 3, 4, 5};
    struct Case {
        const char* Label;
        std::vector<std::vector<uint8_t>> App2;
        std::vector<uint8_t> Expected;
    } cases[] = {
        {"one chunk", {IccChunk(profile)}, profile},
        {"first of two chunks", {IccChunk(profile, 1, 2), IccChunk({9, 9}, 2, 2)}, profile},
        {"not an ICC segment", {{'F', 'P', 'X', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42}}, {42}},
        {"too short", {{'I', 'C', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        JpegFixture fixture;
        fixture.App2 = c.App2;
        TRef<TMemoryStream> stream = StreamOf(MakeJpeg(fixture));
        // Starting away from 0 shows that the extraction finds the beginning of the stream by
        // itself.
        stream->SetPosition(17);
        TByteString found = ExtractJpegIccProfile(stream.get());
        EXPECT_EQ(std::vector<uint8_t>(found.Bytes().begin(), found.Bytes().end()), c.Expected) << c.Label;
    }
}

// The reported offsets count from the start of the stream. In the last case the length field at
// offset 4 holds 4 and counts its own two bytes, so the next marker is due at 4 + 4 = 8, where
// 0x33 stands.
TEST(IccExtractorTest, DamagedMarkersEndTheScanWithALogLine) {
    LogToDebugOutput toDebug;
    struct Case {
        std::vector<uint8_t> Bytes;
        const char* Line;
    } cases[] = {
        {{}, "Jpeg Marker expected"},
        {{0x12, 0xD8}, "Error: marker expected at 0"},
        {{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE2, 0, 1}, "Error: duplicate $FF encountered at 3"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0x33}, "Error: marker expected at 8"},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a line logged by an earlier case from satisfying a
        // later one.
        DebugCapture capture;
        TRef<TMemoryStream> stream = StreamOf(c.Bytes);
        EXPECT_TRUE(ExtractJpegIccProfile(stream.get()).IsEmpty());
        std::string all;
        for (const std::string& line : capture.lines())
            all += line + "\n";
        EXPECT_NE(all.find(c.Line), std::string::npos) << all;
    }
    // A segment length below 2 ends the scan without reading on.
    TRef<TMemoryStream> shortLength = StreamOf({0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xE2, 0, 20});
    EXPECT_TRUE(ExtractJpegIccProfile(shortLength.get()).IsEmpty());
}

TEST(IccExtractorTest, HugeStreamsAreNotScanned) {
    // Reports one byte more than the limit while holding a small JPEG with a profile, so size
    // alone can cause the empty result and no huge buffer is needed.
    class THugeStream : public TMemoryStream {
    public:
        int64_t GetSize() override { return kMaxIccScanSize + 1; }
    };
    JpegFixture fixture;
    fixture.App2 = {IccChunk({1, 2})};
    std::vector<uint8_t> jpeg = MakeJpeg(fixture);
    TRef<THugeStream> stream = MakeRef<THugeStream>();
    stream->WriteData(jpeg.data(), int32_t(jpeg.size()));
    EXPECT_TRUE(ExtractJpegIccProfile(stream.get()).IsEmpty());
}

TEST(IccTransformTest, SRGBKeepsTheLookupAndAnotherProfileChangesIt) {
    // A missing sRGB file stops the test here with its reason, rather than as puzzling colour
    // differences below.
    ASSERT_FALSE(LoadSRGBProfile().IsEmpty()) << "the build writes ..\\Common\\sRGB.icm beside the tests";
    TRef<TSysBitmap> identity = IdentityLut();
    TRef<TSysBitmap> lut = IdentityLut();
    TJpegColorSpace(Bytes(SRGBBytes())).Apply(lut.get());
    EXPECT_LE(MaxDifference(lut.get(), identity.get()), 2);
    // Applied on top of the sRGB result, which is within 2 levels of the identity, so the large
    // change measured next comes from the linear profile.
    TJpegColorSpace(Bytes(LinearBytes())).Apply(lut.get());
    EXPECT_GT(MaxDifference(lut.get(), identity.get()), 40);
    TFColor darkGrey = lut->Line24(32 * 4 + 4)[4]; // 33 in every channel
    // 33 / 255 is about 0.13 in linear light, which sRGB encodes as about 0.40, or a level near
    // 101. The limit of 80 leaves room for rounding in the transform.
    EXPECT_GT(darkGrey.G, 80);
    TRef<TSysBitmap> untouched = IdentityLut();
    // Bytes that do not form a profile must leave the lookup exactly as it was, hence the
    // comparison with 0 and not with a tolerance.
    TJpegColorSpace(Bytes({'n', 'o', 't', ' ', 'a', 'n', ' ', 'I', 'C', 'C'})).Apply(untouched.get());
    EXPECT_EQ(MaxDifference(untouched.get(), identity.get()), 0);
}

// Kind 2 with both switches off gives no flags and kind 0 gives a single bit. The last two calls
// combine a switch with a kind, so they check only the joined bits.
TEST(IccTransformTest, FlagsOfThePrecalculationKinds) {
    EXPECT_EQ(TransformFlags(false, 2, false), 0u);
    EXPECT_EQ(TransformFlags(false, 0, false), 0x100u);
    EXPECT_EQ(TransformFlags(true, 1, false), 0x2400u);
    EXPECT_EQ(TransformFlags(false, 3, true), 0xA00u);
}

class ColorProfileLoadTest : public testing::Test {
protected:
    // Runs even when an ASSERT has left the test early, so neither the switch nor the hook leaks
    // into later tests.
    ~ColorProfileLoadTest() override {
        SetNoIccSwitch(false);
        ShowEntryOpenHook = nullptr;
    }
    // The name matters as well as the bytes, because the name of the stored lookup entry is
    // derived from it.
    static TRef<TImage> Load(const std::vector<uint8_t>& bytes, const WideString& name) {
        TRef<TMemoryStream> stream = StreamOf(bytes);
        return TRef<TImage>(LoadImageFromStream(stream.get(), name));
    }
    template <class T> static bool HasTag(TImage* image) {
        int32_t index;
        return image->Store->GetTags()->FindByClass<T>(index);
    }
    static std::vector<uint8_t> JpegWithProfile() {
        JpegFixture fixture;
        fixture.App2 = {IccChunk(LinearBytes())};
        return MakeJpeg(fixture);
    }
};

TEST_F(ColorProfileLoadTest, EmbeddedProfileBecomesATagUnlessSwitchedOff) {
    TRef<TImage> image = Load(JpegWithProfile(), u"photo.jpg");
    ASSERT_TRUE(image);
    EXPECT_TRUE(HasTag<TJpegColorSpace>(image.get()));
    // The temporary image lives until the end of the full expression, so the raw pointer stays
    // valid during the check.
    EXPECT_FALSE(HasTag<TJpegColorSpace>(Load(MakeJpeg({}), u"plain.jpg").get()));
    SetNoIccSwitch(true);
    EXPECT_FALSE(HasTag<TJpegColorSpace>(Load(JpegWithProfile(), u"photo.jpg").get()));
}

TEST_F(ColorProfileLoadTest, ProfileOfANamedFile) {
    TempDir dir;
    std::vector<uint8_t> jpeg = JpegWithProfile();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(dir.path("p.jpeg"), std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    TRef<TColorProfile> profile(LoadColorProfile(nullptr, OSTextToWide(dir.path("p.jpeg"))));
    // The cast gives null for a null pointer as well as for another class, so this covers both
    // failures.
    EXPECT_NE(dynamic_cast<TJpegColorSpace*>(profile.get()), nullptr);
    EXPECT_EQ(LoadColorProfile(nullptr, OSTextToWide(dir.path("missing.jpg"))), nullptr);
}

// The show's stored lookups: a difference picture that adds 10 to the blue of entry (0, 0, 0).
std::vector<uint8_t> gStoredLookup;
// Counts every call of the hook, including those answered with null.
int gEntryOpens = 0;
bool gEveryEntry = false; // answer every entry name, the lookup's own included

// Stands in for the show's entries. It answers only the name belonging to photo.jpg unless
// gEveryEntry is set, and an empty gStoredLookup means that no entry exists. The new stream is not
// kept here; it passes to the caller.
TStream* OpenStoredLookup(const WideString& entry) {
    ++gEntryOpens;
    if ((!gEveryEntry && entry != u"ColorSpaceExe_photo.jpg].ZVGFX") || gStoredLookup.empty())
        return nullptr;
    TMemoryStream* stream = New<TMemoryStream>();
    stream->WriteData(gStoredLookup.data(), int32_t(gStoredLookup.size()));
    // Writing leaves the position at the end, so without this the reader would find no data.
    stream->SetPosition(0);
    return stream;
}

// The sum of x and y is 0 only at the first pixel, where the value 10 sets the low byte, blue.
std::vector<uint8_t> StoredLookup(int32_t w, int32_t h) {
    return GfxContainer(GfxHeader(w, h),
                        RawDeflate(Bmp32(w, h, [](int32_t x, int32_t y) { return x + y == 0 ? 10u : 0u; })));
}

TEST_F(ColorProfileLoadTest, StoredLookupComesFirst) {
    ShowEntryOpenHook = OpenStoredLookup;
    gStoredLookup = StoredLookup(kLutWidth, kLutHeight);
    gEntryOpens = 0;
    TRef<TImage> image = Load(JpegWithProfile(), u"photo.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(gEntryOpens, 1);
    int32_t index;
    ASSERT_TRUE(image->Store->GetTags()->FindByClass<TVrxColorProfile>(index));
    EXPECT_FALSE(HasTag<TJpegColorSpace>(image.get()));
    // Left unfilled on purpose: the stored profile writes identity plus difference itself. Entry
    // (0, 0, 0) therefore gets blue 10, while row 700 equals the identity.
    TRef<TSysBitmap> lut(CreateSysBitmap(kLutWidth, kLutHeight, PixelFormatR8G8B8));
    static_cast<TColorProfile*>(image->Store->GetTags()->Get(index))->Apply(lut.get());
    TRef<TSysBitmap> identity = IdentityLut();
    EXPECT_EQ(lut->Line24(0)[0], (TFColor{10, 0, 0}));
    EXPECT_EQ(lut->Line24(700)[17], identity->Line24(700)[17]);

    gStoredLookup = StoredLookup(16, 16); // no lookup: the embedded profile serves
    EXPECT_TRUE(HasTag<TJpegColorSpace>(Load(JpegWithProfile(), u"photo.jpg").get()));
    // A container cut off after a few bytes counts as no lookup too, and the embedded profile is
    // used.
    gStoredLookup = {'Z', 'V', 'G', 'F', 0, 0};
    EXPECT_TRUE(HasTag<TJpegColorSpace>(Load(JpegWithProfile(), u"photo.jpg").get()));
    SetNoIccSwitch(true);
    gStoredLookup = StoredLookup(kLutWidth, kLutHeight);
    // The switch turns off the stored lookup as well as the embedded profile, so no tag is left.
    EXPECT_EQ(Load(JpegWithProfile(), u"photo.jpg")->Store->GetTags()->Count(), 0);
}

// A lookup is itself a picture, so loading it could ask for a lookup of its own. With a hook that
// answers every name this would never end; a single open shows that the inner load does not ask.
TEST_F(ColorProfileLoadTest, LookupEntryNamedAfterItselfDoesNotRecurse) {
    ShowEntryOpenHook = OpenStoredLookup;
    gStoredLookup = StoredLookup(kLutWidth, kLutHeight);
    gEveryEntry = true;
    gEntryOpens = 0;
    TRef<TImage> image = Load(StoredLookup(kLutWidth, kLutHeight), u".ZVGFX");
    // Reset before the ASSERT, which may leave the test, because the fixture does not restore this
    // flag.
    gEveryEntry = false;
    ASSERT_TRUE(image);
    EXPECT_EQ(gEntryOpens, 1);
    int32_t index;
    EXPECT_TRUE(image->Store->GetTags()->FindByClass<TVrxColorProfile>(index));
}

} // namespace
