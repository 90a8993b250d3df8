// The file accessor: every file and picture of a show is opened by the name under which the
// project refers to it, whether the show lives in an archive, in a project folder or on disk,
// and decoded pictures are shared by the whole process through one cache.
//
// Names keep the form the show writes them in ("\" separators, any letter case); the file gate
// turns them into POSIX paths and matches letter case per path component. A relative name that
// is read from disk resolves against the project text's folder for a project on disk, else
// against the accessor's base folder, else against the program folder; never against the
// process's current folder. Relative folders of path modifiers resolve against the program
// folder.
#pragma once

#include "base/SysObj2.h"
#include "base/zpThreads2.h"
#include "base/zvFileStream.h"
#include "base/zvStream.h"
#include "base/zvStreamUtils.h"
#include "imaging/zvImage.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// No cap on the bytes read from a file.
inline constexpr int64_t kNoFileCap = INT64_MAX;

class TFileSource;
class TCallbackHandle;

// A picture generated for a name (shadows, buttons, texts), or nil when the hook does not know it.
using TImageHookProc = TImage* (*)(void* data, TFileSource* source, const WideString& fileName);

// A file stream that reads through a buffer and answers a short read instead of raising when the
// file cannot be read, so that a file going bad while it loads ends the decode.
class TFileStreamEx : public TBufferedFileStream {
public:
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
};

// An abstract source of show files, shared by reference between accessors.
class TFileSource : public TRefObject {
public:
    // Given to the picture loaders with every picture decoded from this source; set before the
    // source is shared.
    TLoadHookFactory LoadHookFactory = nullptr;
    void* LoadHookData = nullptr;

    void Create();
    void Dispose() override;

    int32_t Id() const { return FId; }

    // The file as a chunked window whose reads reach the global load callback; nil when missing.
    // A file that is inflated into memory (a packed entry) is read no further than cap bytes: one
    // that holds more is nil.
    [[nodiscard]] TRef<TStream> OpenStream(const WideString& fileName, int64_t cap = kNoFileCap);
    // The hook stays registered until the handle is freed, which happens while no picture of the
    // source is loading (the hook's data must outlive every call).
    [[nodiscard]] TRef<TCallbackHandle> AddImageHook(TImageHookProc hook, void* data);
    // The first hook's answer, in registration order.
    [[nodiscard]] TRef<TImage> FindHookedImage(const WideString& fileName);
    // The picture of that name from the process-wide cache, decoded once per source and name
    // (any letter case); a missing or undecodable file gives the placeholder picture.
    [[nodiscard]] TRef<TImage> LoadCachedImage(const WideString& fileName);

    // The folder of the project text, for a project on disk.
    void SetProjectFolder(const WideString& folder);
    // The accessor's base folder, used for relative names without a project folder.
    void SetBaseFolder(const WideString& folder);
    // A relative path made absolute by the rule at the top of this file.
    WideString ResolveRelative(const WideString& path);

protected:
    // Called under the source lock; nil when the file is missing or cannot be opened.
    [[nodiscard]] virtual TRef<TStream> OpenFile(const WideString& fileName) = 0;
    // The same for a caller that reads no more than cap bytes; a source whose files are inflated
    // into memory stops there. Files read in place (on disk) are opened whatever their size.
    [[nodiscard]] virtual TRef<TStream> OpenFileWithin(const WideString& fileName, int64_t) {
        return OpenFile(fileName);
    }
    // A disk file by name: path modifiers applied, a relative path resolved; nil on failure.
    [[nodiscard]] TRef<TStream> OpenDiskFile(const WideString& fileName);

private:
    friend class TCallbackHandle;

    // Hooks, then the decoders, then the placeholder.
    TRef<TBitmapStore> DecodeImage(const WideString& fileName);

    TRef<TSafeCriticalSection> FLock;
    int32_t FId = 0;
    std::mutex FHookLock;
    std::vector<TCallbackHandle*> FHooks; // not owned: a handle takes itself out when freed
    WideString FProjectFolder;
    WideString FBaseFolder;
};

// Files on disk.
class TRealFileSource : public TFileSource {
protected:
    TRef<TStream> OpenFile(const WideString& fileName) override;
};

// One registered image hook.
class TCallbackHandle : public TRefObject {
public:
    void Create(TFileSource* source, TImageHookProc hook, void* data);
    void Dispose() override;

    TImageHookProc Hook = nullptr;
    void* Data = nullptr;

private:
    friend class TFileSource;
    TFileSource* FSource = nullptr; // cleared when the source goes first
};

class TFileAccessor : public TRefObject {
public:
    // Takes a reference of its own on the source.
    void Create(TFileSource* source);

    // A new accessor on the same source with the same base folder.
    [[nodiscard]] TRef<TFileAccessor> Clone() const;

    TFileSource* Source() const { return FSource.get(); }
    const WideString& BaseFolder() const { return FBaseFolder; }
    // Set before the accessor is shared.
    void SetBaseFolder(const WideString& folder);

    [[nodiscard]] TRef<TStream> OpenStream(const WideString& fileName, int64_t cap = kNoFileCap) {
        return FSource->OpenStream(fileName, cap);
    }
    [[nodiscard]] TRef<TImage> LoadImage(const WideString& fileName) { return FSource->LoadCachedImage(fileName); }
    // True when the path names an existing file, else when it does after the path modifiers,
    // else when the base folder holds its last element; the path becomes the one found.
    bool ResolveDiskPath(WideString& path);
    // A file read straight from disk (sound and video decoders); nil when not found.
    [[nodiscard]] TRef<TFileStream> OpenDiskFile(const WideString& fileName);

private:
    TRef<TFileSource> FSource;
    WideString FBaseFolder;
};

// An accessor over files on disk, with the global accessor's base folder.
[[nodiscard]] TRef<TFileAccessor> CreateDiskFileAccessor();
// The process's accessor over files on disk; its base folder is the program folder.
TFileAccessor* GlobalFileAccessor();

// ---- the decoded-picture cache

// Handles alive in the cache, and whether it holds a key for the name (any letter case).
int32_t LiveImageHandleCount();
bool ImageCacheHasKey(const WideString& fileName);

// ---- placeholder pictures

// What a placeholder picture shows: two text lines drawn in TextColor on BackColor at Scale.
struct TPlaceholderText {
    WideString Lines[2];
    uint32_t TextColor = 0; // alpha, red, green, blue from the top byte down
    uint32_t BackColor = 0;
    double Scale = 0;
};
// Draws the placeholder in place of the text producer (tests); unset, the producer draws it.
using TPlaceholderPicture = TImage* (*)(const TPlaceholderText& text);
extern TPlaceholderPicture PlaceholderPictureHook;

// The picture that stands in for a file that is missing or does not decode.
[[nodiscard]] TRef<TImage> MakePlaceholderImage(const WideString& fileName, bool found, bool video);

// ---- path modifiers

struct TPathModifierItem {
    WideString Token;  // case-folded, with its percent signs
    WideString Folder; // absolute, without a trailing separator
    bool Default = false;
};
using TPathModifiersList = std::vector<TPathModifierItem>;

// False when index lies outside 0..count.
bool InsertPathModifier(TPathModifiersList& list, int index, const WideString& token, const WideString& folder,
                        bool isDefault);
// The index of the new item, or -1.
int AddPathModifier(TPathModifiersList& list, const WideString& token, const WideString& folder, bool isDefault);
void ClearPathModifiers(TPathModifiersList& list);
// The text before the first "|" (all of it without one).
WideString StripAlternativeName(const WideString& name);
// Each "%token%" of the path replaced by the folder of the first modifier under which the file
// exists, else by the folder of the last default modifier of that token; unknown tokens stay.
WideString ApplyPathModifiers(const TPathModifiersList& list, const WideString& path);

// "%styles%" and "%effects%", each under the program folder, then in the user's folders (default).
TPathModifiersList BuiltInPathModifiers();
// The global list that PathHook applies; replaced whole, read by any thread.
void SetPathModifiers(TPathModifiersList list);
std::shared_ptr<const TPathModifiersList> PathModifiers();
// The global modifiers applied to a path.
WideString PathHook(const WideString& path);

void InitFileAccessor();
void DoneFileAccessor();
