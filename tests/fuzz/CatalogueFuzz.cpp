// The transition catalogue and the action texts of any project text: every definition and
// slide reference answers its name, kind, time and variants, a variant's section is a free copy,
// the standard kinds read their parameters, and every value of the text parses as an action
// whose argument is part of the value.
#include "base/zvIni.h"
#include "imaging/ImagingUnits.h"
#include "platform/PlatformUnits.h"
#include "show/ShowUnits.h"
#include "show/VrxActionTypes.h"
#include "show/VrxEffManager.h"
#include "tests/fuzz/FuzzSupport.h"
#include "text/TextUnits.h"

#include <algorithm>

namespace {

// Enough to reach every path of the variant numbering without walking 65536 variants each run.
constexpr int32_t kVariantsTried = 8;
constexpr int32_t kSlidesTried = 16;

void CheckEntry(TEffectProp* prop) {
    (void)prop->GetName();
    (void)prop->GetKindName();
    (void)prop->CheckState();
    (void)prop->GetTime();
    const int32_t variants = prop->VariantCount();
    FuzzCheck(variants >= 0 && variants <= 65536, "variants are capped");
    for (int32_t v = 0; v < std::min(variants, kVariantsTried); ++v) {
        (void)prop->IsVariantChecked(v);
        TRef<TIniSection> section = prop->GetCustomSection(v);
        FuzzCheck(!section || !section->Parent(), "a variant's section is a free copy");
    }
    TRef<TVrxEffect> effect = ReadStdEffect(prop->GetStdIndex(), prop);
}

void CheckActions(const TIniList* list, int depth) {
    for (int32_t i = 0; i < list->Count(); ++i) {
        TIniItem* item = list->Item(i);
        if (auto* child = dynamic_cast<TIniList*>(item)) {
            if (depth < 8)
                CheckActions(child, depth + 1);
            continue;
        }
        const WideString text = TIniItem::GetString(item);
        const TVrxActionInfo info = ParseActionText(text);
        FuzzCheck(info.Text.size() <= text.size(), "an action's argument comes from its text");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits(), ShowUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!UsableText(data, size))
        return 0;
    TRef<TIniFile> project = MakeRef<TIniFile>();
    project->LoadFromStream(FuzzStream(data, size).get());
    TRef<TVRXEffectManager> manager = MakeRef<TVRXEffectManager>(project.get(), 0, 0);
    FuzzCheck(manager->GetWidth() > 0 && manager->GetHeight() > 0, "the catalogue has a size");
    for (int32_t i = 0; i < manager->CatalogueCount(true); ++i)
        CheckEntry(manager->GetCatalogueEntry(i));
    for (int32_t i = 0; i < std::min(manager->GetSlideCount(), kSlidesTried); ++i)
        if (TEffectProp* slide = manager->GetSlideEntry(i))
            CheckEntry(slide);
    for (int32_t i = 0; i < project->Sections().Count(); ++i)
        CheckActions(project->Sections().GetSection(i), 0);
    return 0;
}
