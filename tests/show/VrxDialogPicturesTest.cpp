/*
 * Checks how the pictures of a project's slides are handed out, as a file in a stream or decoded
 * into a bitmap. The project text names a picture per slide, and the supplier fetches it through a
 * file accessor over a source held in memory, so no disk is touched. The fixture holds that chain
 * and the variables the calls fill in.
 */
#include "show/VrxDialogPictures.h"

#include "base/zpStringUtils.h"
#include "base/zvIni.h"
#include "tests/imaging/GfxTestUtils.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Files held in memory.
class TMemorySource : public TFileSource {
public:
    std::map<WideString, std::string> Files;

protected:
    TRef<TStream> OpenFile(const WideString& fileName) override {
        const auto file = Files.find(fileName);
        // An unknown name gives an empty reference, which the supplier has to turn into a false
        // answer.
        if (file == Files.end())
            return {};
        TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
        stream->WriteData(file->second.data(), int32_t(file->second.size()));
        // Writing leaves the position at the end, so without this a reader would find nothing.
        stream->SetPosition(0);
        return stream;
    }
};

// A graphics container holding a 4 x 3 picture.
std::string GfxFile() {
    const std::vector<uint8_t> bytes =
        GfxContainer(GfxHeader(4, 3), RawDeflate(Bmp32(4, 3, [](int32_t, int32_t) { return 0xFF102030u; })));
    return {bytes.begin(), bytes.end()};
}

std::string Bytes(TMemoryStream* stream) {
    return {reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize())};
}

class PictureSupplierTest : public testing::Test {
protected:
    PictureSupplierTest() {
        project->LoadFromText(TByteString("[slide5]\r\npicture=photo.jpg\r\n[slide1]\r\npicture=scan.zvgfx\r\n"));
        // The length is given because the bytes hold a zero, at which a plain C string would end.
        source->Files[u"photo.jpg"] = std::string("\xFF\xD8 any bytes \0 at all", 20);
        source->Files[u"scan.zvgfx"] = GfxFile();
    }
    TRef<TIniFile> project = MakeRef<TIniFile>();
    TRef<TMemorySource> source = MakeRef<TMemorySource>();
    // Members are initialised in the order they are declared, so source must stay above accessor,
    // which is built from it.
    TRef<TFileAccessor> accessor = MakeRef<TFileAccessor>(source.get());
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    int32_t index = -1;
    WideString name;
};

} // namespace

TEST_F(PictureSupplierTest, AJpegFileIsCopiedByteExact) {
    // The slide index counts from 0 while the sections count from 1, so 4 reads [slide5].
    TCallBackClass supplier(accessor.get(), project.get(), nullptr, 4);
    ASSERT_TRUE(supplier.GetPicture(2, index, name, stream.get(), nullptr));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(name, u"photo.jpg");
    EXPECT_EQ(Bytes(stream.get()), source->Files[u"photo.jpg"]);
    EXPECT_EQ(stream->GetPosition(), 0);
}

TEST_F(PictureSupplierTest, AnotherPictureIsWrittenAsBmp) {
    TCallBackClass supplier(accessor.get(), project.get(), nullptr, 0);
    ASSERT_TRUE(supplier.GetPicture(2, index, name, stream.get(), nullptr));
    // The extension follows the converted contents, so scan.zvgfx is handed out as scan.bmp.
    EXPECT_EQ(name, u"scan.bmp");
    EXPECT_EQ(Bytes(stream.get()).substr(0, 2), "BM");
    TRef<TFastDIB> dib(New<TFastDIB>());
    // Kind 0 fills the bitmap and needs no stream, whereas kind 2 above fills the stream and needs
    // no bitmap.
    ASSERT_TRUE(supplier.GetPicture(0, index, name, nullptr, dib.get())) << "the main picture, decoded";
    EXPECT_EQ(dib->Width(), 4);
    EXPECT_EQ(dib->Height, 3);
}

TEST_F(PictureSupplierTest, MissingPicturesAnswerFalse) {
    TCallBackClass none(accessor.get(), project.get(), nullptr, 2);
    TRef<TFastDIB> dib(New<TFastDIB>());
    EXPECT_FALSE(none.GetPicture(1, index, name, nullptr, dib.get())) << "no captured picture";
    EXPECT_FALSE(none.GetPicture(2, index, name, stream.get(), nullptr)) << "slide3 names no picture";
    // The project still names the picture, but the source can no longer open it.
    source->Files.erase(u"photo.jpg");
    TCallBackClass missing(accessor.get(), project.get(), nullptr, 4);
    EXPECT_FALSE(missing.GetPicture(2, index, name, stream.get(), nullptr));
}
