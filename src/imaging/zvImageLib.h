// Image-library plug-ins: picture formats decoded by a library bound at run time through its four
// exported functions. A plug-in is registered for a list of extensions, loaded on the first
// picture that needs it and kept until the program ends; it reads the picture through stream
// callbacks, so pictures inside a show archive decode like files.
#pragma once

#include "base/zpLibrary.h"
#include "imaging/SysImage.h"
#include "platform/zvLibUtils.h"

#include <memory>
#include <string>
#include <vector>

class TImageLib : public TRefObject {
public:
    win::HMODULE Handle = nullptr;
    TOpenImage OpenImage = nullptr;
    TOpenImageFile OpenImageFile = nullptr;
    TReadImage ReadImage = nullptr;
    TCloseImage CloseImage = nullptr;

    // Binds the library and its four functions; false (nothing kept) when one is missing.
    bool Load(const WideString& path);
    void Dispose() override;
};

// The stream record a plug-in reads through, with the stream it reads (one reference held).
struct TImageStreamHolder {
    TRef<TStream> Stream;
    std::string Extension;
    TImageStream Record{};

    TImageStreamHolder(TStream* stream, std::string extension);
};

class TImageLibStore : public TSysBitmapStore {
public:
    TRef<TImageLib> Lib;
    TImageData ImageData{};
    std::unique_ptr<TImageStreamHolder> Source;

    void Create(const WideString& name, TLoadHookFactory factory, void* factoryData, TImageLib* lib,
                const TImageData& data, std::unique_ptr<TImageStreamHolder> source);
    void Dispose() override;
    // Level 0 over the plug-in's rows (a blank one when it gives none); other levels are derived.
    void LoadMipLevel(int32_t level, TMipLevelResult& result) override;
};

// The path is resolved against the program folder; false (nothing registered) when neither a
// built-in module nor a file answers for it.
bool RegisterImageLibrary(const WideString& path, const std::vector<WideString>& extensions);

// The store of the first registered plug-in that opens the picture, or nullptr with the stream set back.
[[nodiscard]] TBitmapStore* LoadImageLibStore(TStream* stream, const WideString& name, bool ownsStream,
                                              TLoadHookFactory factory, void* factoryData);

void DoneImageLib();
