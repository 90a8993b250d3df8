#include "text/zvTextProducer2.h"

TTextParams DefaultTextParams() {
    TTextParams params;
    params.FontName = u"Arial";
    params.Alignment = 1;
    params.TextColor = {255, 255, 255, 255};
    params.Scale = 1.0;
    params.FrameScale = 1.0;
    return params;
}
