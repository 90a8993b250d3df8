// The image loader of JPEG files: a store that keeps the compressed bytes and decodes levels 0
// to 3 straight from them at 1/1, 1/2, 1/4 and 1/8 scale; smaller levels are derived by halving.
#pragma once

#include "imaging/SysImage.h"
#include "imaging/winJpeg.h"

class TJpegBitmapStore : public TSysBitmapStore {
public:
    static constexpr int32_t kMaxDecodedLevel = 3;

    TRef<TJpegImage> Image;

    // Holds a reference to the image; levels are R8G8B8.
    void Create(const WideString& name, TLoadHookFactory factory, void* factoryData, TJpegImage* image);
    void LoadMipLevel(int32_t level, TMipLevelResult& result) override;
};

// A store over the JPEG file at the stream's position, or nullptr with the stream set back.
[[nodiscard]] TBitmapStore* LoadJpegStore(TStream* stream, const WideString& name, bool ownsStream,
                                          TLoadHookFactory factory, void* factoryData);

void InitJpegLoader();
