/*
 * Loads images through a registry of loaders and serves their bitmaps from a cache kept per mip
 * level. LoadBitmapStore picks loaders by file extension and attaches the colour profile to the
 * store it gets, and LoadImage wraps that store in a TImage. A bitmap request goes from
 * TImage::GetBitmap to GetLevelBitmap, which searches the cache under the store's lock and calls
 * ProduceLevel on a miss. The progress state is shared with the callbacks, so a stop asked during
 * production keeps unfinished bitmaps out of the cache.
 */
#include "imaging/zvImage.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "imaging/zvColorProfile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

TBitmapToImage BitmapToImageHook = nullptr;
TLoadHook RotateHalfTurnHook = nullptr;
TLoadHook RotateClockwiseHook = nullptr;
TLoadHook RotateCounterClockwiseHook = nullptr;
// LoadImage hands this factory and DefaultLoadHookData to the loaders; direct callers of
// LoadBitmapStore pass their own.
TLoadHookFactory DefaultLoadHookFactory = nullptr;
void* DefaultLoadHookData = nullptr;

namespace {

struct TImageLoader {
    TImageLoad Load;
    std::vector<WideString> Extensions;
};

std::vector<TImageLoader> gLoaders;

bool LoaderMatches(const TImageLoader& loader, const WideString& extension) {
    // A name without an extension matches every loader, so each is tried in turn.
    if (extension.empty())
        return true;
    return std::any_of(loader.Extensions.begin(), loader.Extensions.end(),
                       [&](const WideString& e) { return CompareText(e, extension, true) == 0; });
}

// Reads up to eight bytes and moves back by as many as were read.
bool HasPngSignature(TStream* stream) {
    uint8_t head[sizeof(kPngSignature)] = {};
    int32_t got = stream->Read(head, sizeof(head), sizeof(head), 0);
    stream->SetPosition(stream->GetPosition() - got);
    return got == int32_t(sizeof(head)) && std::memcmp(head, kPngSignature, sizeof(head)) == 0;
}

void AttachColorProfile(TBitmapStore* store, TStream* stream, int64_t start, const WideString& name) {
    // The position is restored at the end, so the store finds the stream where its loader left it.
    const int64_t end = stream->GetPosition();
    stream->SetPosition(start);
    if (TColorProfile* profile = LoadColorProfile(stream, name))
        store->GetTags()->Add(profile);
    stream->SetPosition(end);
}

void FreeTags(TList*& tags) {
    if (tags)
        tags->ClearAndFree();
    FreeAndNil(tags);
}

} // namespace

// ---- TBitmapStore

void TBitmapStore::Create() {
    FLock.Reset(New<TSafeCriticalSection>());
}

void TBitmapStore::Dispose() {
    // Items before FirstNotOwned are left alone. It is 1 when GetMipLevel kept ownership of item
    // 0, so only the copies after it are freed.
    for (TLevelCache& cache : FLevels)
        for (size_t i = size_t(cache.FirstNotOwned); i < cache.Items.size(); ++i)
            Free(cache.Items[i]);
    FLevels.clear();
    // These were handed out without being cached, and stay valid until the store is disposed.
    for (TBitmap* bitmap : FIncomplete)
        Free(bitmap);
    FIncomplete.clear();
    FreeTags(FTags);
    FLock.Reset();
    TRefObject::Dispose();
}

TBitmap* TBitmapStore::AcceptBitmap(TBitmap* bitmap, TBitmapClass cls, TCommonPixelFormat* format) {
    // A null format or class accepts anything; formats are compared by pointer.
    if ((!format || bitmap->Format == format) && (!cls || bitmap->IsInstanceOf(cls)))
        return bitmap;
    return nullptr;
}

TList* TBitmapStore::GetTags() {
    if (!FTags)
        FTags = New<TList>();
    return FTags;
}

void TBitmapStore::SetProgress(TProgressEvent progress) {
    FProgress->Receiver = std::move(progress);
}

TProgressEvent TBitmapStore::LevelProgress() const {
    // The lambda holds the shared state, not the receiver, so a receiver set later through
    // SetProgress also reaches callbacks already handed out. With no receiver the work goes on.
    return [state = FProgress](float fraction) {
        if (!state->Receiver || state->Receiver(fraction))
            return true;
        state->Stopped = true;
        return false;
    };
}

TBitmap* TBitmapStore::GetLevelBitmap(int32_t level, TCommonPixelFormat* format, TBitmapClass cls) {
    ZV_ASSERT_MSG(level >= 0, "TBitmapStore.GetLevelBitmap - Index<0");
    std::lock_guard lock(*FLock);
    if (FLevels.size() <= size_t(level)) {
        // The table starts at 4 entries and doubles until the index fits: level 5 gives 8.
        size_t size = std::max<size_t>(FLevels.size(), 4);
        while (size <= size_t(level))
            size *= 2;
        FLevels.resize(size);
    }
    for (TBitmap* item : FLevels[size_t(level)].Items)
        if (TBitmap* accepted = AcceptBitmap(item, cls, format))
            return accepted;
    // A stop asked anywhere inside the outermost request (the levels it derives from included)
    // keeps what that request makes out of the cache.
    struct TDepth {
        int32_t& Depth;
        // Runs on exceptions too. If FDepth stayed raised, later requests would look nested and
        // would not clear Stopped.
        ~TDepth() { --Depth; }
    } depth{FDepth};
    if (FDepth++ == 0)
        FProgress->Stopped = false;
    return ProduceLevel(level, format, cls);
}

// Item 0 when the level has none, then the copy in the asked format and class when item 0 does
// not serve. Bitmaps made while a stop was asked are handed out but not cached, so the next
// request makes them again.
TBitmap* TBitmapStore::ProduceLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass cls) {
    TBitmap* base;
    if (FLevels[size_t(level)].Items.empty()) {
        TMipLevelResult result;
        // Format and class are only wishes here: a result that does not match them is converted
        // below.
        GetMipLevel(level, format, cls, result);
        ZV_ASSERT_MSG(result.Bitmap, FormatStr("\"%s.GetMipLevel(%d)\" Not Assigned", {ClassName(), level}));
        ZV_ASSERT_MSG(result.Level == level, "Incorrect MipLevelIndex");
        base = result.Bitmap;
        if (FProgress->Stopped) {
            if (result.Owned)
                FIncomplete.push_back(base);
        } else {
            // Looked up only now, because a nested GetLevelBitmap call inside GetMipLevel can
            // resize FLevels and would invalidate an earlier reference.
            TLevelCache& cache = FLevels[size_t(level)];
            cache.Items.push_back(base);
            cache.FirstNotOwned = result.Owned ? 0 : 1;
        }
    } else {
        base = FLevels[size_t(level)].Items[0];
    }
    if (TBitmap* accepted = AcceptBitmap(base, cls, format))
        return accepted;
    // Only the class was refused in this case, so the copy keeps the base's format.
    if (!format)
        format = base->Format;
    ZV_ASSERT_MSG(format, "zvBitmap.DefBitmapClass Not Assigned");
    TBitmap* copy = base->CreateCopy(format, cls, LevelProgress());
    ZV_ASSERT_MSG(copy, "Invalid Combination Of Bitmap Parameters");
    // Checked again because the stop may have come during CreateCopy; a base completed before that
    // stays cached.
    if (FProgress->Stopped)
        FIncomplete.push_back(copy);
    else
        FLevels[size_t(level)].Items.push_back(copy);
    return copy;
}

// ---- TImage

void TImage::Create(TBitmapStore* store) {
    ZV_ASSERT(store);
    store->AddRef();
    Store = store;
    Params = store->Params;
}

void TImage::Dispose() {
    // Balances the AddRef in Create.
    FreeAndNil(Store);
    FreeTags(FTags);
    TRefObject::Dispose();
}

TImage* TImage::Clone() {
    // The clone shares the store and its cached bitmaps, but this image's own tags are not passed
    // on.
    return New<TImage>(Store);
}

TList* TImage::GetTags() {
    if (!FTags)
        FTags = New<TList>();
    return FTags;
}

TBitmap* TImage::GetBitmap() {
    // The store keeps charge of the bitmap, so callers must not free it.
    return Store->GetLevelBitmap(0);
}

// ---- registry

WideString NormalizeImageExtension(const WideString& extension) {
    // Skips leading blanks and control characters, then one asterisk, and adds a missing dot: "
    // *.jpg" gives ".jpg", "png" gives ".png" and "*" gives an empty string.
    size_t i = 0;
    while (i < extension.size() && extension[i] <= 0x20)
        ++i;
    if (i < extension.size() && extension[i] == u'*')
        ++i;
    WideString rest = extension.substr(i);
    if (rest.empty() || rest[0] == u'.')
        return rest;
    return u"." + rest;
}

WideString ImageNameExtension(const WideString& name) {
    size_t pos = size_t(ExtensionPos(name));
    // ExtensionPos counts from 1, so 2 for "a.png" yields ".png" with its dot; a position past the
    // end yields an empty string.
    return pos <= name.size() ? name.substr(pos - 1) : WideString();
}

void RegisterImageLoader(TImageLoad load, std::initializer_list<WideString> extensions) {
    TImageLoader loader{load, {}};
    for (const WideString& e : extensions)
        loader.Extensions.push_back(NormalizeImageExtension(e));
    // Loaders are tried in the order they were registered.
    gLoaders.push_back(std::move(loader));
}

TBitmapStore* LoadBitmapStore(TStream* stream, const WideString& name, bool ownsStream, TLoadHookFactory factory,
                              void* factoryData) {
    // The caller's reference when owned: kept until a loader takes the stream.
    TRef<TStream> callerRef(ownsStream ? stream : nullptr);
    WideString extension = ImageNameExtension(name);
    if (extension == u".bmp" && HasPngSignature(stream))
        extension = u".png";
    const int64_t start = stream->GetPosition();
    // A second reference keeps the stream alive for AttachColorProfile after the loader has
    // dropped the caller's. If no loader accepts the stream, callerRef releases an owned one on
    // return.
    TRef<TStream> own = TRef<TStream>::Share(stream);
    for (const TImageLoader& loader : gLoaders) {
        if (!LoaderMatches(loader, extension))
            continue;
        if (TBitmapStore* store = loader.Load(stream, name, ownsStream, factory, factoryData)) {
            callerRef.Detach(); // the loader has dropped it
            // Holds the store while the profile is read, so an exception there releases it.
            TRef<TBitmapStore> result(store);
            AttachColorProfile(store, stream, start, name);
            return result.Detach();
        }
    }
    return nullptr;
}

TImage* LoadImage(TStream* stream, const WideString& name, bool ownsStream) {
    TRef<TBitmapStore> store(LoadBitmapStore(stream, name, ownsStream, DefaultLoadHookFactory, DefaultLoadHookData));
    // The image takes its own reference, and the local one is released on return.
    return store ? New<TImage>(store.get()) : nullptr;
}

TImage* LoadImageFromStream(TStream* stream, const WideString& name) {
    return LoadImage(stream, name, false);
}

TImage* LoadImageFromFile(const WideString& name) {
    try {
        TStream* stream = ReadFile(name);
        return stream ? LoadImage(stream, name, true) : nullptr;
    } catch (...) {
        LogCurrentException("Picture " + WideToUTF8(name) + " not loaded");
        return nullptr;
    }
}

int32_t MipLevelSide(int32_t side, int32_t level) {
    // Each level halves the side, rounding up, and stops at 1: side 5 at level 2 goes 5, 3, 2.
    for (int32_t i = 0; i < level && side > 1; ++i)
        side = (side + 1) / 2;
    return side;
}

int32_t GetMipLevelForSize(TSize size, int32_t targetWidth, int32_t targetHeight) {
    // Rounding up never takes a side below 1, so with targets of 0 the loop would not end.
    ZV_ASSERT(targetWidth > 0 && targetHeight > 0);
    int32_t count = 0;
    for (int32_t w = size.Width, h = size.Height; w > targetWidth && h > targetHeight; ++count) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    // The last halving brought a side down to the target or below, so the level before it is
    // returned. For 1000x800 and a 200x200 target the sizes go 500x400, 250x200; count is 2 and
    // level 1 is chosen.
    return std::max(count - 1, 0);
}

void DoneImageLoaders() {
    // From here on LoadBitmapStore finds no loader and returns nullptr until new ones are
    // registered.
    gLoaders.clear();
}
