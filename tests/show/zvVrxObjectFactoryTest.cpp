/*
 * Checks which object class each kind of project block turns into, which picture of a tree counts
 * as its main image, and when a colour grade wrapper passes its filters on again. The first three
 * tests describe a tree as text with Block and KeyPoint, let Build create it and then look at Root
 * and at the properties linked to its objects. The last one needs no tree: a recording drawer
 * counts what the wrapper sends to its textures.
 */
#include "show/zvVrxObjectFactory.h"

#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "show/VrxVideoObject.h"
#include "show/zvVrxBox.h"
#include "show/zvVrxButton.h"
#include "show/zvVrxImage.h"
#include "show/zvVrxText.h"
#include "show/zvVrxViewPort.h"
#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

class ObjectFactoryTest : public ObjectTreeTest {};

TEST_F(ObjectFactoryTest, MakesTheClassOfEachKind) {
    struct Case {
        std::string Type;
        std::string Keys;
        const std::type_info* Class; // nil: no object
    };
    // AniImage and an Image with AnimEnable=1 still give the plain image class.
    const Case cases[] = {
        {"Frame", "", &typeid(TVrxFrame)},
        {"Box", "", &typeid(TVrxBox)},
        {"Image", "", &typeid(TVrxImage)},
        {"AniImage", "", &typeid(TVrxImage)},
        {"Image", "AnimEnable=1\n", &typeid(TVrxImage)},
        {"Text", "", &typeid(TVrxText)},
        {"Button", "", &typeid(TVrxButton)},
        {"Viewport", "", &typeid(TVrxViewPort)},
        {"MaskStencil", "", &typeid(TVrxMaskStencil)},
        {"MaskContent", "", &typeid(TVrxMaskContent)},
        {"Video", "", &typeid(TVrxVideo)},
        {"Unknown", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type + " " + c.Keys);
        Build(Block("Container", "Root", KeyPoint("Time=0\n") + Block("C", c.Type, c.Keys + KeyPoint("Time=0\n"))));
        // The properties exist even when the type is unknown; only the object is missing, so this
        // is valid before the null check.
        TVrxObjectProps* props = Root->Props()->Child(0);
        if (!c.Class) {
            EXPECT_EQ(Root->ChildCount(), 0);
            EXPECT_EQ(props->Object(), nullptr);
            continue;
        }
        ASSERT_EQ(Root->ChildCount(), 1);
        // typeid on the dereferenced object compares the exact class, so a class derived from the
        // expected one would fail.
        EXPECT_EQ(typeid(*Root->Child(0)), *c.Class);
        EXPECT_EQ(props->Object(), Root->Child(0));
    }
}

TEST_F(ObjectFactoryTest, KindsBeyondTheKnownMakeNothing) {
    Build(Block("Container", "Root", KeyPoint("Time=0\n") + Block("C", "Box", KeyPoint("Time=0\n"))));
    TVrxObjectProps* props = Root->Props()->Child(0);
    // Unlinks the object that Build made, so a null link after the calls shows that the hook
    // attached nothing.
    props->SetObject(nullptr);
    for (uint8_t kind : {uint8_t(0), uint8_t(11), uint8_t(255)}) {
        EXPECT_EQ(VrxObjectFactoryHook(kind, nullptr, props), nullptr) << int(kind);
        EXPECT_EQ(props->Object(), nullptr);
    }
}

// The text block comes first and has an index too, but it is no picture. "Deep" lies inside a
// frame that stands before "Later", so a depth-first walk meets it first, while a level-by-level
// walk would return "Later".
TEST_F(ObjectFactoryTest, MainImageIsTheFirstIndexedPlainPictureDepthFirst) {
    const std::string picture = "ImageIndex=0\nImageName=missing.jpg\n" + KeyPoint("Time=0\n");
    Build(Block("Container", "Root",
                KeyPoint("Time=0\n") + Block("T", "Text", "ImageIndex=0\n" + KeyPoint("Time=0\n")) +
                    Block("F", "Frame", KeyPoint("Time=0\n") + Block("Deep", "Image", picture)) +
                    Block("Later", "Image", picture)));
    WideString name;
    TSize size{-1, -1};
    TVrxObject* found = FindMainImage(Root.get(), name, size);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name().View(), "Deep");
    // The cast holds because "Deep" comes from an Image block, which yields a TVrxImage.
    EXPECT_EQ(name, static_cast<TVrxImage*>(found)->ImageName());
}

TEST_F(ObjectFactoryTest, ColorGradeRebuildsOnlyWhenTheChainChanges) {
    TestProject project("object Levels:Filter\n$rev=1\nend\nobject Colorization:Filter\nend\n");
    TRef<TObjectFilter> levels = TObjectFilter::CreateFromIni(project.Object(u"Levels"));
    TRef<TObjectFilter> colorization = TObjectFilter::CreateFromIni(project.Object(u"Colorization"));
    ASSERT_TRUE(levels && colorization);
    auto wrapper = MakeRef<TColorGradeWrapper>(levels.get());
    RecordingDrawer drawer;

    wrapper->Prepare(&drawer, 2, nullptr);
    ASSERT_EQ(drawer.GradeTextures.size(), 1u);
    // Kept across the later calls, because the same texture is expected to be reused until a
    // lookup is passed.
    RecordingGradeTexture* curves = drawer.GradeTextures[0];
    EXPECT_EQ(curves->TextureKind, 0);
    EXPECT_EQ(curves->FilterSets, 1);
    EXPECT_EQ(curves->LastFilter, levels.get());

    // Same filter, same revision: the count stays at 1.
    wrapper->SetFilter(levels.get()); // unchanged
    wrapper->Prepare(&drawer, 2, nullptr);
    EXPECT_EQ(curves->FilterSets, 1);

    // The pointer is the same as before, so only the revision can reveal the edit; comparing
    // pointers alone would leave the old curves in place.
    levels->BumpRevision(); // an edited filter
    wrapper->SetFilter(levels.get());
    wrapper->Prepare(&drawer, 2, nullptr);
    EXPECT_EQ(curves->FilterSets, 2);

    wrapper->SetFilter(colorization.get()); // another chain
    wrapper->Prepare(&drawer, 1, nullptr);
    EXPECT_EQ(curves->FilterSets, 3);
    EXPECT_EQ(curves->LastFilter, colorization.get());
    // Still one texture after three uploads: a new chain refills it and does not create another.
    EXPECT_EQ(drawer.GradeTextures.size(), 1u);

    // An ICC lookup needs the volume: a new texture, given the lookup first.
    TRef<TSysBitmap> lut(CreateSysBitmap(32, 1024, PixelFormatA8R8G8B8));
    // The filter is not set again, yet the new texture starts empty and must receive both the
    // lookup and the current chain, once each. The bitmap of 32 by 1024 has as many pixels as a
    // volume of 32 by 32 by 32.
    wrapper->Prepare(&drawer, 3, lut.get());
    ASSERT_EQ(drawer.GradeTextures.size(), 2u);
    EXPECT_EQ(drawer.GradeTextures[1]->TextureKind, 1);
    EXPECT_EQ(drawer.GradeTextures[1]->LutSets, 1);
    EXPECT_EQ(drawer.GradeTextures[1]->FilterSets, 1);
}

} // namespace
