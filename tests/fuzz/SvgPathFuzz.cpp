// SVG path data of any text, painted into a small bitmap under a scale taken from the first byte:
// a parsed path is always well-formed for the painter, and no curve flattens without bound.
#include "tests/fuzz/TextFuzzSupport.h"
#include "text/zvRasterizerUtils.h"
#include "text/zvSvgUtils.h"

#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartTextFuzzUnits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    TPath path;
    int stop = ParseSvgPath(text, path);
    FuzzCheck(stop >= 0 && stop <= int(text.size()) + 1, "the stop position lies in the text");
    SvgPathToPath(text, path);
    static TRasterHelper* painter = New<TRasterHelper>();
    TPathMatrix scale;
    ScaleMatrix(scale, float(data[0] % 16) / 4, float(data[0] / 16) / 4);
    painter->SetTransform(scale);
    painter->StrokeMode = data[0] % 3;
    painter->PenWidth = 1.5f;
    painter->BeginPaint(16, 16, 0);
    FuzzCheck(painter->DrawPath(path, data[0] & 1), "a parsed path is well-formed");
    Free(painter->EndPaint());
    return 0;
}
