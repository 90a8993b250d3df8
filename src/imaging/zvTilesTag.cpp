/*
 * Adds the tag to a store's list, taking a reference first.
 */
#include "imaging/zvTilesTag.h"

#include "imaging/zvImage.h"

void TTilesTag::Create(TBitmapStore* store) {
    if (!store)
        return;
    AddRef();
    store->GetTags()->Add(this);
}
