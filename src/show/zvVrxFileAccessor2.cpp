/*
 * Opens show files by name and turns picture files into shared decoded bitmaps. A picture request
 * goes from the accessor to its source, which takes a handle for the name from the process-wide
 * cache, decodes under that handle's own lock (hooks, then loaders, then a placeholder) and hands
 * out an image that keeps the handle alive. Disk names first pass through the path modifiers and
 * are then resolved against the project, base or program folder. InitFileAccessor has to run
 * before any picture is requested, because the cache functions use the global cache without
 * testing it.
 */
#include "show/zvVrxFileAccessor2.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zpLoadCallBack.h"
#include "base/zpStringUtils.h"
#include "base/zvCaseFolding.h"
#include "base/zvFileUtils.h"
#include "base/zvFolders.h"
#include "base/zvHashLists.h"
#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "text/zvTextProducer2.h"

#include <algorithm>
#include <atomic>
#include <exception>

TPlaceholderPicture PlaceholderPictureHook = nullptr;

namespace {

// A picture file inflated into memory (a packed show entry) is refused beyond this, before the
// decode budget of so large a file would let its decode take several times as much.
constexpr int64_t kMaxPictureFileBytes = int64_t(128) << 20;

constexpr int32_t kImageCacheBuckets = 9997;
constexpr uint32_t kPlaceholderTextColor = 0xFFE6E6E6;
constexpr uint32_t kPlaceholderBackColor = 0xFF646464;
constexpr double kPlaceholderScale = 0.5;
constexpr int32_t kPlainPlaceholderSide = 16;

void LogFailure(const WideString& what, const WideString& fileName, const std::exception* e) {
    WideString line = what + u" \"" + fileName + u"\"";
    if (e)
        line += u": " + OSTextToWide(e->what());
    GetLog()->Write(line);
}

void YieldProgress(void*, TStream* stream) {
    LoadCallBack()(stream, 0);
}

// ---- the decoded-picture cache

// One decoded picture of one source under one name.
class TImageHandle : public TRefObject {
public:
    // One lock per handle, so a slow decode holds up only the callers that want this same picture.
    TRef<TSafeCriticalSection> Lock = MakeRef<TSafeCriticalSection>();
    // Stays valid as long as the handle sits in the list, since the list is freed only once it is
    // empty.
    TKeyItem* Bucket = nullptr; // the cache's list of this name
    TRef<TBitmapStore> Store;
    // Kept apart from Store because a nil Store can also mean that the decode was tried and gave
    // nothing.
    bool Loaded = false;
    int32_t SourceId = 0;
};

// The cache lock guards the names, the bucket lists and every handle's reference count; it is
// never held while a handle's lock is taken.
struct TImageCache {
    std::mutex Lock;
    TRef<THashList> Names{New<THashList>(kImageCacheBuckets)};
    int32_t Live = 0;
};

TImageCache* gCache = nullptr;
std::atomic<int32_t> gSourceIds{0};

// Returns the handle with one reference that belongs to the caller, either added to an existing
// handle or the first one of a new handle. The caller has to give it back through ReleaseHandle. A
// new handle is still undecoded when it becomes visible to other threads; its Loaded flag tells
// them so.
TImageHandle* AcquireHandle(const WideString& key, int32_t sourceId) {
    std::lock_guard lock(gCache->Lock);
    TKeyItem* bucket = gCache->Names->FindOrAdd(key);
    for (int32_t i = 0; i < bucket->Count(); ++i) {
        auto* handle = static_cast<TImageHandle*>(bucket->Get(i));
        if (handle->SourceId == sourceId) {
            handle->AddRef();
            return handle;
        }
    }
    TImageHandle* handle = New<TImageHandle>();
    handle->Bucket = bucket;
    handle->SourceId = sourceId;
    bucket->Add(handle);
    ++gCache->Live;
    return handle;
}

void AddHandleRef(TImageHandle* handle) {
    std::lock_guard lock(gCache->Lock);
    handle->AddRef();
}

// Drops one reference. The last takes the handle out of the cache (and the name with its last
// handle); the picture is freed after the cache lock is left.
void ReleaseHandle(TImageHandle* handle) {
    bool last = false;
    {
        std::lock_guard lock(gCache->Lock);
        // The count is tested and dropped under the same lock that AcquireHandle takes, so no
        // other thread can pick up the handle between the test and its removal from the list.
        last = handle->RefCount() == 1;
        if (!last) {
            handle->Release();
            return;
        }
        TKeyItem* bucket = handle->Bucket;
        bucket->Remove(handle);
        if (bucket->Count() == 0)
            Free(bucket);
        --gCache->Live;
    }
    Free(handle);
}

// The picture handed out by the cache.
class TCachedImage : public TImage {
public:
    // Adds a reference of its own, so the caller's reference on the handle stays the caller's to
    // release.
    void Create(TImageHandle* handle) {
        ZV_ASSERT(handle);
        AddHandleRef(handle);
        FHandle = handle;
        TImage::Create(handle->Store.get());
    }
    void Dispose() override {
        if (FHandle)
            ReleaseHandle(std::exchange(FHandle, nullptr));
        TImage::Dispose();
    }
    // The copy shares the decoded store through the same handle, so cloning costs one reference
    // and no decode.
    TImage* Clone() override { return New<TCachedImage>(FHandle); }

private:
    TImageHandle* FHandle = nullptr;
};

// Lets the global load callback run during a decode that reads no stream; the argument is ignored.
bool ContinueLoading(float) {
    LoadCallBack()(nullptr, 0);
    return true;
}

// ---- path modifiers

std::mutex gModifiersLock;
std::shared_ptr<const TPathModifiersList> gModifiers;

// A modifier's folder: one trailing separator removed, a leading folder token expanded and a
// relative folder resolved against the program folder.
WideString ModifierFolder(const WideString& folder) {
    WideString result = folder;
    if (!result.empty() && IsPathDelimiter(result.back()))
        result.pop_back();
    // Tokens are expanded before the program folder is applied: a folder such as
    // "%LOCALAPPDATA%\X" looks relative until its token has become an absolute path.
    ExpandFolderTokens(result, true);
    return ExpandProgramPath(result);
}

// The lines in the text layer's default font; a plain patch of the background colour while no
// vectorizer is installed.
TRef<TImage> ProducePlaceholder(const TPlaceholderText& text) {
    if (!CreateVectorizer()) {
        TRef<TSysBitmap> bitmap(CreateSysBitmap(kPlainPlaceholderSide, kPlainPlaceholderSide, PixelFormatA8R8G8B8));
        bitmap->FillRect(TRect{0, 0, kPlainPlaceholderSide, kPlainPlaceholderSide}, text.BackColor);
        return TRef<TImage>(BitmapToImageHook(bitmap.Detach(), true, text.Lines[1]));
    }
    TRef<TStringList> lines = MakeRef<TStringList>();
    for (const WideString& line : text.Lines)
        lines->Add(line);
    TRef<TTextProducer> producer = MakeRef<TTextProducer>();
    producer->SetText(CreateSimpleVectorText(DefaultFontParams(), lines.get()).Detach(), true);
    return producer->Produce(text.TextColor, text.BackColor, text.Scale);
}

} // namespace

// ---- TFileStreamEx

int32_t TFileStreamEx::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    try {
        return TBufferedFileStream::Read(buffer, length, count, offset);
    } catch (const EStreamError& e) {
        LogFailure(u"File read failed:", FileName(), &e);
        return 0;
    }
}

// ---- TFileSource

void TFileSource::Create() {
    FLock = MakeRef<TSafeCriticalSection>();
    // Cached pictures can outlive their source, so handles are matched by this running number
    // rather than by the source's address, which a later source could be given again.
    FId = ++gSourceIds;
}

void TFileSource::Dispose() {
    {
        std::lock_guard lock(FHookLock);
        if (!FHooks.empty())
            GetLog()->WriteInt(u"Image hooks left on a freed file source: ", int64_t(FHooks.size()));
        // Handles that outlive the source lose their back pointer here, so that their own Dispose
        // does not reach into a freed object.
        for (TCallbackHandle* handle : FHooks)
            handle->FSource = nullptr;
        FHooks.clear();
    }
    FLock.Reset();
    TRefObject::Dispose();
}

TRef<TStream> TFileSource::OpenStream(const WideString& fileName, int64_t cap) {
    TRef<TStream> file;
    {
        // The source lock covers the opening only; later reads through the returned window run
        // without it.
        std::lock_guard lock(*FLock);
        file = cap == kNoFileCap ? OpenFile(fileName) : OpenFileWithin(fileName, cap);
    }
    if (!file)
        return file;
    // Read before the MakeRef call, because Detach empties the reference and the order in which
    // arguments are evaluated is not fixed.
    const int64_t size = file->GetSize();
    TRef<TPartialStream> window = MakeRef<TPartialStream>(file.Detach(), 0, size, true);
    window->SetProgress(TPartialStream::kChunkSize, TStreamProgressEvent{nullptr, YieldProgress});
    return window;
}

TRef<TCallbackHandle> TFileSource::AddImageHook(TImageHookProc hook, void* data) {
    return MakeRef<TCallbackHandle>(this, hook, data);
}

TRef<TImage> TFileSource::FindHookedImage(const WideString& fileName) {
    // The hooks are copied and then called outside the lock. FHookLock is not recursive, so a hook
    // that added or removed a hook while it was held would deadlock.
    std::vector<std::pair<TImageHookProc, void*>> hooks;
    {
        std::lock_guard lock(FHookLock);
        for (const TCallbackHandle* handle : FHooks)
            hooks.emplace_back(handle->Hook, handle->Data);
    }
    for (const auto& [hook, data] : hooks)
        if (TImage* image = hook(data, this, fileName))
            return TRef<TImage>(image);
    return {};
}

// Two threads that ask for one name get the same handle; the second waits on the handle's lock and
// then finds Loaded set. The key is the whole name in upper case, so "a.png" and "A.PNG" share a
// picture while "a.gif" and "a.gif|framesatlas" do not.
TRef<TImage> TFileSource::LoadCachedImage(const WideString& fileName) {
    TImageHandle* handle = AcquireHandle(UpperCase(fileName), FId);
    // Gives the acquired reference back on every way out, exceptions included. On success the
    // count goes from 1 to 2 when the image is made and back to 1 here; without a store it may
    // reach 0, and the name then leaves the cache.
    struct TDrop {
        TImageHandle* Handle;
        ~TDrop() { ReleaseHandle(Handle); }
    } drop{handle};
    {
        std::lock_guard lock(*handle->Lock);
        if (!handle->Loaded) {
            handle->Store = DecodeImage(fileName);
            // A failed decode is not retried while the handle lives.
            handle->Loaded = true;
        }
    }
    if (!handle->Store)
        return {};
    return MakeRef<TCachedImage>(handle);
}

TRef<TBitmapStore> TFileSource::DecodeImage(const WideString& fileName) {
    if (TRef<TImage> hooked = FindHookedImage(fileName))
        return TRef<TBitmapStore>::Share(hooked->Store);
    TRef<TStream> stream = OpenStream(fileName, kMaxPictureFileBytes);
    // Noted before Detach empties the stream; it decides whether the placeholder says "load error"
    // or "not found".
    const bool found = bool(stream);
    if (stream) {
        try {
            TRef<TBitmapStore> store(LoadBitmapStore(stream.Detach(), fileName, true, LoadHookFactory, LoadHookData));
            if (store) {
                store->SetProgress(ContinueLoading);
                return store;
            }
            LogFailure(u"No image loader takes", fileName, nullptr);
        } catch (const std::exception& e) {
            LogFailure(u"Image load failed:", fileName, &e);
        }
    } else {
        LogFailure(u"Image not found:", fileName, nullptr);
    }
    TRef<TImage> placeholder = MakePlaceholderImage(fileName, found, false);
    return placeholder ? TRef<TBitmapStore>::Share(placeholder->Store) : TRef<TBitmapStore>();
}

void TFileSource::SetProjectFolder(const WideString& folder) {
    std::lock_guard lock(*FLock);
    FProjectFolder = folder;
}

void TFileSource::SetBaseFolder(const WideString& folder) {
    std::lock_guard lock(*FLock);
    FBaseFolder = folder;
}

// OpenStream already holds FLock when a disk source's OpenFile arrives here on the same thread, so
// FLock must stay a lock that its owner can take again.
WideString TFileSource::ResolveRelative(const WideString& path) {
    WideString folder;
    {
        std::lock_guard lock(*FLock);
        folder = FProjectFolder.empty() ? FBaseFolder : FProjectFolder;
    }
    return ExpandRelativePath(folder.empty() ? ProgramFolder() : folder, path);
}

TRef<TStream> TFileSource::OpenDiskFile(const WideString& fileName) {
    if (fileName.empty())
        return {};
    // Modifiers go first: "%styles%\a.png" has to become an absolute path before the relative rule
    // would join it to the project folder.
    const WideString path = ResolveRelative(PathHook(fileName));
    try {
        return MakeRef<TFileStreamEx>(path, win::GENERIC_READ,
                                      win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                      win::OPEN_EXISTING);
    } catch (const std::exception&) {
        return {};
    }
}

// ---- TRealFileSource

TRef<TStream> TRealFileSource::OpenFile(const WideString& fileName) {
    // The part after the bar is a variant of the picture, not of the file: "a.gif|framesatlas"
    // opens "a.gif", while the cache and the loaders still see the full name.
    return OpenDiskFile(StripAlternativeName(fileName));
}

// ---- TCallbackHandle

void TCallbackHandle::Create(TFileSource* source, TImageHookProc hook, void* data) {
    ZV_ASSERT(source && hook);
    FSource = source;
    Hook = hook;
    Data = data;
    // Registration comes last, so FindHookedImage cannot copy a handle whose hook or data is not
    // yet filled in.
    std::lock_guard lock(source->FHookLock);
    source->FHooks.push_back(this);
}

void TCallbackHandle::Dispose() {
    if (FSource) {
        std::lock_guard lock(FSource->FHookLock);
        std::erase(FSource->FHooks, this);
    }
    TRefObject::Dispose();
}

// ---- TFileAccessor

void TFileAccessor::Create(TFileSource* source) {
    ZV_ASSERT(source);
    FSource = TRef<TFileSource>::Share(source);
}

TRef<TFileAccessor> TFileAccessor::Clone() const {
    TRef<TFileAccessor> clone = MakeRef<TFileAccessor>(FSource.get());
    clone->FBaseFolder = FBaseFolder;
    return clone;
}

// The folder is stored twice: the accessor's copy serves ResolveDiskPath and Clone, the source's
// copy serves ResolveRelative and so affects all accessors on that source.
void TFileAccessor::SetBaseFolder(const WideString& folder) {
    FBaseFolder = folder;
    FSource->SetBaseFolder(folder);
}

bool TFileAccessor::ResolveDiskPath(WideString& path) {
    if (path.empty())
        return false;
    // The candidates are in order of preference and are all built before the first is tested. The
    // third rescues names from another place: "D:\old\clip.mp4" is looked for as "clip.mp4" in the
    // base folder. On failure the path is left as it came.
    for (const WideString& candidate : {FSource->ResolveRelative(path), FSource->ResolveRelative(PathHook(path)),
                                        FSource->ResolveRelative(CombinePath(FBaseFolder, ExtractLastName(path)))}) {
        if (FileExists(candidate)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

TRef<TFileStream> TFileAccessor::OpenDiskFile(const WideString& fileName) {
    WideString path = fileName;
    // A file that is not found gives nil without a log line; one that exists but cannot be opened
    // is logged.
    if (!ResolveDiskPath(path))
        return {};
    try {
        return MakeRef<TFileStream>(path, win::GENERIC_READ,
                                    win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                    win::OPEN_EXISTING);
    } catch (const std::exception& e) {
        LogFailure(u"File open failed:", path, &e);
        return {};
    }
}

// ---- global accessor

namespace {

TFileAccessor* gGlobalAccessor = nullptr;

} // namespace

TRef<TFileAccessor> CreateDiskFileAccessor() {
    // The temporary source lives until the end of this statement, by which time the accessor holds
    // its own reference.
    TRef<TFileAccessor> accessor = MakeRef<TFileAccessor>(MakeRef<TRealFileSource>().get());
    // Nil while InitFileAccessor makes the global accessor itself, which then sets the base folder
    // on its own.
    if (gGlobalAccessor)
        accessor->SetBaseFolder(gGlobalAccessor->BaseFolder());
    return accessor;
}

TFileAccessor* GlobalFileAccessor() {
    return gGlobalAccessor;
}

int32_t LiveImageHandleCount() {
    std::lock_guard lock(gCache->Lock);
    return gCache->Live;
}

bool ImageCacheHasKey(const WideString& fileName) {
    std::lock_guard lock(gCache->Lock);
    return gCache->Names->Exists(UpperCase(fileName));
}

// ---- placeholder

TRef<TImage> MakePlaceholderImage(const WideString& fileName, bool found, bool video) {
    const char16_t* first = video ? (found ? u"Video load error:" : u"Video not found")
                                  : (found ? u"Image load error:" : u"Image not found");
    TPlaceholderText text;
    text.Lines[0] = u" " + WideString(first) + u" ";
    text.Lines[1] = u" " + ExtractLastName(fileName) + u" ";
    text.TextColor = kPlaceholderTextColor;
    text.BackColor = kPlaceholderBackColor;
    text.Scale = kPlaceholderScale;
    // The hook replaces only the drawing; it receives the same texts, colours and scale that the
    // producer would.
    return PlaceholderPictureHook ? TRef<TImage>(PlaceholderPictureHook(text)) : ProducePlaceholder(text);
}

// ---- path modifiers

bool InsertPathModifier(TPathModifiersList& list, int index, const WideString& token, const WideString& folder,
                        bool isDefault) {
    if (index < 0 || size_t(index) > list.size())
        return false;
    // Token and folder are normalised on insertion, so ApplyPathModifiers can compare and join
    // them as they are. An index equal to the size appends.
    list.insert(list.begin() + index, TPathModifierItem{CaseFold(token), ModifierFolder(folder), isDefault});
    return true;
}

int AddPathModifier(TPathModifiersList& list, const WideString& token, const WideString& folder, bool isDefault) {
    const int index = int(list.size());
    return InsertPathModifier(list, index, token, folder, isDefault) ? index : -1;
}

void ClearPathModifiers(TPathModifiersList& list) {
    list.clear();
}

WideString StripAlternativeName(const WideString& name) {
    return name.substr(0, name.find(u'|'));
}

WideString ApplyPathModifiers(const TPathModifiersList& list, const WideString& path) {
    WideString result = path;
    WideString token;
    int pos = 1;
    // Positions count from 1 and pos ends up just past the token. For "%styles%\a.png" the token
    // has 8 characters, pos is 9 and tokenStart is 1, so the candidate is the folder followed by
    // "\a.png".
    while (NextPercentToken(result, pos, token, true)) {
        const int tokenStart = pos - int(token.size());
        for (const TPathModifierItem& modifier : list) {
            if (modifier.Token != token)
                continue;
            WideString candidate =
                result.substr(0, size_t(tokenStart - 1)) + modifier.Folder + result.substr(size_t(pos - 1));
            const bool exists = FileExists(StripAlternativeName(candidate));
            if (exists || modifier.Default) {
                result = std::move(candidate);
                // Moves pos to the end of the inserted folder. A later modifier of the same token
                // then replaces that folder instead of the token, and the search for further
                // tokens starts behind it. With tokenStart 1 and a folder of 4 characters pos
                // becomes 5.
                pos = tokenStart + int(modifier.Folder.size());
            }
            if (exists)
                break;
        }
    }
    return result;
}

// Order and flags work together: a file under the program folder wins, and when neither folder has
// it the path still points into the user's folder.
TPathModifiersList BuiltInPathModifiers() {
    TPathModifiersList list;
    AddPathModifier(list, u"%styles%", u"All\\Themes", false);
    AddPathModifier(list, u"%styles%", u"%LOCALAPPDATA%\\Zorvek\\Styles", true);
    AddPathModifier(list, u"%effects%", u"All\\Effects", false);
    AddPathModifier(list, u"%effects%", u"%LOCALAPPDATA%\\Zorvek\\Effects", true);
    return list;
}

void SetPathModifiers(TPathModifiersList list) {
    auto shared = std::make_shared<const TPathModifiersList>(std::move(list));
    std::lock_guard lock(gModifiersLock);
    // The old list moves into shared, which is destroyed after the lock, so it is not freed while
    // readers wait. Readers that already hold it keep a complete, unchanging list.
    gModifiers.swap(shared);
}

std::shared_ptr<const TPathModifiersList> PathModifiers() {
    std::lock_guard lock(gModifiersLock);
    return gModifiers;
}

WideString PathHook(const WideString& path) {
    // Paths without a percent sign skip the lock and the copy of the list pointer.
    if (path.find(u'%') == WideString::npos)
        return path;
    const std::shared_ptr<const TPathModifiersList> list = PathModifiers();
    return list ? ApplyPathModifiers(*list, path) : path;
}

// ---- unit

void InitFileAccessor() {
    SetPathModifiers(BuiltInPathModifiers());
    gCache = new TImageCache;
    TRef<TFileAccessor> global = CreateDiskFileAccessor();
    global->SetBaseFolder(ProgramFolder());
    // The global pointer takes over the reference; DoneFileAccessor gives it up.
    gGlobalAccessor = global.Detach();
}

void DoneFileAccessor() {
    FreeAndNil(gGlobalAccessor);
    // The count is copied out so that the lock is left before delete destroys the mutex inside the
    // cache.
    int32_t live = 0;
    {
        std::lock_guard lock(gCache->Lock);
        live = gCache->Live;
    }
    if (live == 0) {
        delete gCache;
        // Reached only with no handles left. Otherwise the cache is kept, because each remaining
        // picture still locks it when it is disposed.
        gCache = nullptr;
    } else {
        GetLog()->WriteInt(u"Decoded pictures still held at exit: ", live);
    }
    SetPathModifiers({});
}
