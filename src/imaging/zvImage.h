// Image stores and the image loader registry. A loader chosen by the file extension turns a
// stream into a bitmap store, which owns the decoded picture and makes its mip levels on demand
// (level n is level n - 1 halved, rounded up); a TImage is a light handle on a shared store.
#pragma once

#include "base/SysObj2.h"
#include "base/zpThreads2.h"
#include "base/zvLists.h"
#include "base/zvStream.h"
#include "imaging/zvBitmap.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

struct TImageParams {
    WideString Name;
    int32_t Width = 0;
    int32_t Height = 0;
    TCommonPixelFormat* PixelFormat = nullptr;
};

// The bitmaps of one level: item 0 as the store made it, then its converted copies.
struct TLevelCache {
    std::vector<TBitmap*> Items;
    int32_t FirstNotOwned = 0; // 1: item 0 belongs to somebody else
};

struct TMipLevelResult {
    TBitmap* Bitmap = nullptr;
    bool Owned = false;
    int32_t Level = 0;
};

class TBitmapStore;
// Applied to every level a store loads from its source.
using TLoadHook = void (*)(TBitmapStore* store, TMipLevelResult& result);
// May change the params (a quarter turn swaps the sides); returns the hook or nullptr.
using TLoadHookFactory = TLoadHook (*)(void* data, TImageParams& params);

class TBitmapStore : public TRefObject {
public:
    TImageParams Params;

    void Create();
    void Dispose() override;

    virtual void GetMipLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass cls, TMipLevelResult& result) = 0;
    [[nodiscard]] virtual TBitmap* AcceptBitmap(TBitmap* bitmap, TBitmapClass cls, TCommonPixelFormat* format);

    TList* GetTags();
    // The level in that format and class (nullptr = any), owned by the store and valid as long as it lives.
    TBitmap* GetLevelBitmap(int32_t level, TCommonPixelFormat* format = nullptr, TBitmapClass cls = nullptr);

    void SetProgress(TProgressEvent progress);
    // The callback given to every bitmap the store makes: it forwards to the store's progress
    // receiver and notes a request to stop.
    TProgressEvent LevelProgress() const;

private:
    struct TProgressState {
        TProgressEvent Receiver;
        std::atomic<bool> Stopped{false};
    };
    [[nodiscard]] TBitmap* ProduceLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass cls);

    TRef<TSafeCriticalSection> FLock;
    std::vector<TLevelCache> FLevels;
    TList* FTags = nullptr;
    std::shared_ptr<TProgressState> FProgress = std::make_shared<TProgressState>();
    // Bitmaps of stopped decodes: handed out once, never cached, freed with the store.
    std::vector<TBitmap*> FIncomplete;
    int32_t FDepth = 0; // nesting of GetLevelBitmap, under the lock
};

class TImage : public TRefObject {
public:
    TBitmapStore* Store = nullptr; // one reference held
    TImageParams Params;

    void Create(TBitmapStore* store);
    void Dispose() override;
    [[nodiscard]] virtual TImage* Clone();

    TList* GetTags();
    // Level 0 in the store's own format and class.
    TBitmap* GetBitmap();

private:
    TList* FTags = nullptr;
};

// On refusal a loader leaves the stream where it found it and keeps no reference; on acceptance
// it drops the caller's reference when given ownership (it adds its own if it reads later).
using TImageLoad = TBitmapStore* (*)(TStream* stream, const WideString& name, bool ownsStream, TLoadHookFactory factory,
                                     void* factoryData);

// Extensions are normalised: leading blanks and one "*" skipped, "." put in front unless present.
void RegisterImageLoader(TImageLoad load, std::initializer_list<WideString> extensions);
// The normalised form of one extension.
WideString NormalizeImageExtension(const WideString& extension);
// From the last "." after the last "\" or "/", with the "."; empty when there is none.
WideString ImageNameExtension(const WideString& name);

// The store of the first loader matching the name's extension that takes the stream (one
// reference for the caller), or nullptr; a found colour profile becomes one of its tags.
[[nodiscard]] TBitmapStore* LoadBitmapStore(TStream* stream, const WideString& name, bool ownsStream,
                                            TLoadHookFactory factory, void* factoryData);
[[nodiscard]] TImage* LoadImage(TStream* stream, const WideString& name, bool ownsStream);
[[nodiscard]] TImage* LoadImageFromStream(TStream* stream, const WideString& name);
// Through the file-open hook; nullptr when the file cannot be opened or loading raises.
[[nodiscard]] TImage* LoadImageFromFile(const WideString& name);

template <class T> bool ReleaseImage(T*& object) {
    if (!object)
        return false;
    FreeAndNil(object);
    return true;
}

// The smallest level whose both sides are still larger than the target (0 at least).
int32_t GetMipLevelForSize(TSize size, int32_t targetWidth, int32_t targetHeight);
// The side of a level: (side + 1) div 2 per level.
int32_t MipLevelSide(int32_t side, int32_t level);

using TBitmapToImage = TImage* (*)(TBitmap* bitmap, bool owns, const WideString& name);
extern TBitmapToImage BitmapToImageHook;
extern TLoadHook RotateHalfTurnHook;
extern TLoadHook RotateClockwiseHook;
extern TLoadHook RotateCounterClockwiseHook;
extern TLoadHookFactory DefaultLoadHookFactory;
extern void* DefaultLoadHookData;

inline constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

void DoneImageLoaders();
