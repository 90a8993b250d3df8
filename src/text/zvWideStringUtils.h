// Decomposition, mark ordering, folding keys and comparison of wide texts over the
// wide-character table. Every operation keeps its buffers local, so any thread may call them.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>
#include <string_view>

// The code unit reached by following the first element of decompositions.
char16_t CharBase(char16_t c);
// first is 1-based; the range is held to the text.
WideString DecomposeText(std::u16string_view text, int32_t first, int32_t count);
// DecomposeText with every code unit replaced by its lowercase mapping; count -1 = to the end.
WideString FoldWideString(std::u16string_view text, int32_t first = 1, int32_t count = -1);
// 0 when the first range sorts before the second, 1 when equal, 2 when after.
int32_t CompareWideRanges(std::u16string_view s, int32_t first1, int32_t count1, std::u16string_view t, int32_t first2,
                          int32_t count2);
bool WideTextEquals(std::u16string_view a, std::u16string_view b);
// Marks that keep their place when marks are ordered: combining class 0, 9 or 27..34.
bool IsFixedMark(char16_t c);

void InitWideStringUtils();
void DoneWideStringUtils();
