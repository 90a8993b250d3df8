/*
 * Finds the project section that holds a slide, going through a permutation list kept for the
 * whole process. The registry has one list for each project path, made at the first lookup and
 * grown on demand. InitSlideRandom must run before a lookup in a project with a path, since the
 * registry is nil until then.
 */
#include "show/zvVrxSlideRandom.h"

#include "base/zvHashLists.h"
#include "base/zvLog.h"

#include <algorithm>

namespace {

std::mutex gRegistryLock;
THashList* gRegistry = nullptr;

} // namespace

void TSlideRandomList::Extend(int32_t count) {
    for (int32_t i = int32_t(Pairs.size()); i < count; ++i)
        Pairs.push_back({i, 0});
}

int32_t ProjectSlideCount(const TIniFile* project) {
    const int32_t count = project->ReadInteger(u"Times", u"opt_slidescount", 0);
    const int32_t cut = std::clamp(count, 0, project->Sections().Count());
    if (cut != count)
        GetLog()->WriteInt(u"Slide count of the project cut to its sections: ", cut);
    return cut;
}

TIniSection* GetSlideSection(const TIniFile* project, int32_t index) {
    if (!project || index < 0)
        return nullptr;
    const WideString key = project->ReadString(u"Main", u"ProjectFilePath", WideString());
    int32_t slide = index;
    if (!key.empty()) {
        std::lock_guard lock(gRegistryLock);
        TKeyItem* item = gRegistry->FindOrAdd(key);
        if (item->Count() == 0)
            item->Add(New<TSlideRandomList>());
        auto* list = static_cast<TSlideRandomList*>(item->Get(0));
        // Must come before the read: index 4 on a list of two pairs first appends pairs 2, 3 and
        // 4.
        list->Extend(index + 1);
        slide = list->Pairs[size_t(index)].SlideIndex;
    }
    return project->FindSection(u"Slide" + IntToStr(slide + 1));
}

void InitSlideRandom() {
    gRegistry = New<THashList>(THashList::DefaultBucketCount);
}

void DoneSlideRandom() {
    if (gRegistry)
        gRegistry->ClearAll(true);
    FreeAndNil(gRegistry);
}
