/*
 * Checks that a tag made for a bitmap store is also held by the store's tag list, and that
 * destroying the store gives up just that one reference.
 */
#include "imaging/zvTilesTag.h"

#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(TilesTagTest, TheStoreHoldsItsTagUntilItGoes) {
    TRef<TSysBitmap> bitmap = MakeSys24(2, 1, [](int32_t, int32_t) { return TFColor{}; });
    TRef<TWrapperBitmapStore> store = MakeRef<TWrapperBitmapStore>(u"a.gif", nullptr, nullptr, false, bitmap.get());
    TRef<TTilesTag> tag = MakeRef<TTilesTag>(store.get());
    int32_t index = -1;
    ASSERT_TRUE(store->GetTags()->FindByClass<TTilesTag>(index));
    EXPECT_EQ(store->GetTags()->Get(index), tag.get());
    // One reference is the local variable's, the other the store's.
    EXPECT_EQ(tag->RefCount(), 2);
    store.Reset();
    EXPECT_EQ(tag->RefCount(), 1);

    // Without a store there is no list to hold the tag, so the local reference is the only one.
    TRef<TTilesTag> loose = MakeRef<TTilesTag>(nullptr);
    EXPECT_EQ(loose->RefCount(), 1);
}

} // namespace
