// Object blocks of a slide over any text: the first object block of the document is loaded as
// the properties of a slide's root, evaluated across the slide, loaded again from the same text
// (the reuse path), rescaled, and every key frame's colour filters run over a lookup table.
// Key frames stay sorted and numbered, children know their place, and nothing crashes.
#include "base/zvIni.h"
#include "imaging/ImagingUnits.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "show/ShowUnits.h"
#include "show/zvVrxObjectProps.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr TObjectTiming kTiming{6000, 1000, 1500};

void CheckTree(TVrxObjectProps* props, TSysBitmap* table) {
    for (int i = 0; i < props->KeyFrameCount(); ++i) {
        TVrxKeyFrame* keyFrame = props->KeyFrame(i);
        FuzzCheck(keyFrame->Index() == i, "key frames are numbered in order");
        FuzzCheck(i == 0 || props->KeyFrame(i - 1)->Time() <= keyFrame->Time(), "key frames are sorted");
        ApplyFilterChain(keyFrame->Filters(), table, table->Width, table->Height);
    }
    for (int i = 0; i < props->ChildCount(); ++i) {
        FuzzCheck(props->Child(i)->IndexInParent() == i && props->Child(i)->Parent() == props,
                  "children know their place");
        CheckTree(props->Child(i), table);
    }
}

void Sweep(TVrxObjectProps* props) {
    for (double t = -500; t <= kTiming.SlideLength + 500; t += 250)
        props->Evaluate(t, true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), ImagingUnits(), ShowUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!UsableText(data, size))
        return 0;
    TRef<TIniFile> file = MakeRef<TIniFile>();
    file->LoadFromStream(FuzzStream(data, size).get());
    TIniObject* root = file->FirstObject();
    for (int i = 0; !root && i < file->Sections().Count(); ++i)
        root = file->Sections().GetSection(i)->FirstObject();
    TRef<TVrxObjectProps> props = MakeRef<TVrxObjectProps>();
    props->Load(root, kTiming);
    Sweep(props.get());
    props->Load(root, kTiming);
    props->ScaleTimes(kTiming, 1.5);
    Sweep(props.get());
    TRef<TSysBitmap> table(CreateSysBitmap(32, 8, PixelFormatA8R8G8B8));
    CheckTree(props.get(), table.get());
    return 0;
}
