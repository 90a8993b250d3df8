// The slide permutation: which project section holds slide i. Each "ProjectFilePath" has one
// process-wide list of (slide index, sort key) pairs, the identity unless reordered; playback
// never reorders it, so slide i reads "Slide<i + 1>".
#pragma once

#include "base/SysObj2.h"
#include "base/zvIni.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct TSlideRandomPair {
    int32_t SlideIndex = 0;
    int32_t SortKey = 0;
};

class TSlideRandomList : public TRefObject {
public:
    std::vector<TSlideRandomPair> Pairs;

    // Identity pairs up to count entries.
    void Extend(int32_t count);
};

// The section of slide index (0-based), or nil.
TIniSection* GetSlideSection(const TIniFile* project, int32_t index);
// The project's slide count, cut to 0 .. its number of sections: each slide has a section of its
// own, so a larger count comes from a damaged project.
int32_t ProjectSlideCount(const TIniFile* project);

void InitSlideRandom();
void DoneSlideRandom();
