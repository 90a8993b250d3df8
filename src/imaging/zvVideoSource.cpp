/*
 * Makes frame sources through the installed factory; a name the test refuses yields none, and
 * without a test each name reaches the factory.
 */
#include "imaging/zvVideoSource.h"

TFrameSourceFactory FrameSourceFactory = nullptr;
TFrameSourceNameTest FrameSourceNameTest = nullptr;

TRef<TFrameSource> CreateFrameSource(TStream* stream, bool ownsStream, const WideString& fileName) {
    if (!FrameSourceFactory || (FrameSourceNameTest && !FrameSourceNameTest(fileName))) {
        if (ownsStream)
            Free(stream);
        return {};
    }
    return TRef<TFrameSource>(FrameSourceFactory(stream, ownsStream, fileName));
}
