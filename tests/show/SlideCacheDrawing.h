// Builds the slides a cache holds around a show time and draws each once into a recording drawer.
#pragma once

#include "show/zvVrxSlideUtils3.h"
#include "tests/show/RecordingDrawer.h"

inline void DrawSlidesAround(TSlideCache* cache, double t) {
    for (int i = 0; i < 4 && cache->Update(t); ++i) {
    }
    for (int32_t i = 0; i < cache->Count(); ++i) {
        TDrawContainer* container = cache->Container(i);
        if (!container->Slide)
            continue;
        container->SetTime(t);
        RecordingDrawer drawer;
        container->Slide->PrepareDevice(&drawer);
        drawer.DrawItem(container->Slide.get());
    }
}
