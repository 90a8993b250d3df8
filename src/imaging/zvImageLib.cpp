/*
 * Decodes pictures through run-time libraries and presents them as bitmap stores.
 * RegisterImageLibrary records a plug-in with its extensions and enters LoadImageLibStore in the
 * image loader registry; that function later walks the recorded plug-ins, binds a matching one and
 * lets it open the stream. The resulting store holds the plug-in, the open picture and the stream
 * record together, and reads the rows only when level 0 is asked for. The plug-in reaches the
 * stream through four callbacks that turn exceptions into log lines. The plug-in list and the load
 * state of its entries are shared under one lock.
 */
#include "imaging/zvImageLib.h"

#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvFileUtils.h"
#include "base/zvFolders.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// Lib is empty until the first picture needs it. Failed remembers an unsuccessful load, so it is
// neither repeated nor logged again for every picture.
struct TLibLoader {
    WideString Path;
    TRef<TImageLib> Lib;
    bool Failed = false;
    std::vector<std::string> Extensions;
};

std::mutex gLoadersLock;
// Stable addresses: loads run without the lock. Made by the first registration and freed by
// DoneImageLib, never by static destruction (the module registry may be gone by then).
std::vector<std::unique_ptr<TLibLoader>>* gLoaders = nullptr;

// Serves for whole names and for bare normalised extensions, so both sides of the comparison have
// one form: "photos/a.jpg" and ".jpg" both give ".JPG".
std::string UpperExtension(const WideString& name) {
    return WideToUTF8(UpperCase(ImageNameExtension(name)));
}

// Like the other callbacks, it is called from the plug-in, so an Exception is stopped here and
// reported as -1.
int64_t StreamSize(void* stream) {
    try {
        return static_cast<TStream*>(stream)->GetSize();
    } catch (const Exception& e) {
        GetLog()->Write(u"Image library stream: " + UTF8ToWide(e.what()));
        return -1;
    }
}

// There is no result to carry a failure, so the plug-in is not told of it; only the log shows it.
void StreamSetSize(void* stream, int64_t size) {
    try {
        static_cast<TStream*>(stream)->SetSize(size);
    } catch (const Exception& e) {
        GetLog()->Write(u"Image library stream: " + UTF8ToWide(e.what()));
    }
}

int32_t StreamRead(void* stream, void* buffer, int32_t count, int64_t position) {
    try {
        auto* s = static_cast<TStream*>(stream);
        // Each call brings its own absolute position, so the plug-in does not rely on where an
        // earlier call left the stream.
        s->SetPosition(position);
        return s->ReadData(buffer, count);
    } catch (const Exception& e) {
        GetLog()->Write(u"Image library stream: " + UTF8ToWide(e.what()));
        return -1;
    }
}

int32_t StreamWrite(void* stream, const void* buffer, int32_t count, int64_t position) {
    try {
        auto* s = static_cast<TStream*>(stream);
        s->SetPosition(position);
        return s->WriteData(buffer, count);
    } catch (const Exception& e) {
        GetLog()->Write(u"Image library stream: " + UTF8ToWide(e.what()));
        return -1;
    }
}

// The plug-in of the loader, bound on first use; nullptr when it cannot be used.
TImageLib* UsableLib(TLibLoader& loader) {
    // The lock is held during the load itself, so two threads that need the same plug-in at once
    // bind it only once.
    std::lock_guard lock(gLoadersLock);
    if (!loader.Lib && !loader.Failed) {
        TRef<TImageLib> lib = MakeRef<TImageLib>();
        if (lib->Load(loader.Path))
            loader.Lib = std::move(lib);
        else
            loader.Failed = true;
    }
    return loader.Lib.get();
}

} // namespace

bool TImageLib::Load(const WideString& path) {
    Handle = LoadLibraryExeDirW(path);
    if (!Handle) {
        GetLog()->Write(u"Image library not loaded: " + path);
        return false;
    }
    OpenImage = reinterpret_cast<TOpenImage>(win::GetProcAddress(Handle, "OpenImage"));
    OpenImageFile = reinterpret_cast<TOpenImageFile>(win::GetProcAddress(Handle, "OpenImageFile"));
    ReadImage = reinterpret_cast<TReadImage>(win::GetProcAddress(Handle, "ReadImage"));
    CloseImage = reinterpret_cast<TCloseImage>(win::GetProcAddress(Handle, "CloseImage"));
    if (OpenImage && OpenImageFile && ReadImage && CloseImage)
        return true;
    GetLog()->Write(u"Image library lacks a function: " + path);
    // Clearing the handle keeps Dispose from freeing the library a second time.
    win::FreeLibrary(std::exchange(Handle, nullptr));
    return false;
}

void TImageLib::Dispose() {
    if (Handle)
        win::FreeLibrary(std::exchange(Handle, nullptr));
    TRefObject::Dispose();
}

TImageStreamHolder::TImageStreamHolder(TStream* stream, std::string extension)
    : Stream(TRef<TStream>::Share(stream)), Extension(std::move(extension)) {
    // The record points to the stream and into this object's Extension, so the holder must stay at
    // one address while a plug-in uses the record; it is passed on by unique_ptr for that.
    Record = {stream, StreamSize, StreamSetSize, StreamRead, StreamWrite, Extension.c_str()};
}

void TImageLibStore::Create(const WideString& name, TLoadHookFactory factory, void* factoryData, TImageLib* lib,
                            const TImageData& data, std::unique_ptr<TImageStreamHolder> source) {
    // From here on the store owns the open picture, and its Dispose closes it.
    Lib = TRef<TImageLib>::Share(lib);
    ImageData = data;
    Source = std::move(source);
    TSysBitmapStore::Create(name, factory, factoryData,
                            data.BitsPerPixel == 32 ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8,
                            {data.Width, data.Height});
}

void TImageLibStore::Dispose() {
    // The picture is closed while the library is still bound and the stream record still exists;
    // releasing Lib or Source first could leave CloseImage without its code or its stream.
    if (Lib && ImageData.Handle)
        Lib->CloseImage(&ImageData);
    Lib.Reset();
    Source.reset();
    TSysBitmapStore::Dispose();
}

void TImageLibStore::LoadMipLevel(int32_t level, TMipLevelResult& result) {
    // The result is left untouched, which leaves the smaller levels to be derived from level 0.
    if (level > 0)
        return;
    // Rows that are already there, from OpenImage or an earlier call, are not read again.
    if (!ImageData.ScanLines)
        Lib->ReadImage(&ImageData);
    const TSize size{ImageData.Width, ImageData.Height};
    TCommonPixelFormat* format = ImageData.BitsPerPixel == 32 ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
    if (!ImageData.ScanLines) {
        GetLog()->Write(u"Image library gave no rows: " + Params.Name);
        result = {CreateSysBitmapOfSize(size, format), true, 0};
        return;
    }
    // ScanLines must hold an entry for each of the Height rows. The rows belong to the open
    // picture, which this store closes in Dispose.
    TScanLines rows(ImageData.ScanLines, ImageData.ScanLines + ImageData.Height);
    result = {New<TRefBitmap>(size, format, std::move(rows), this, false), true, 0};
}

bool RegisterImageLibrary(const WideString& path, const std::vector<WideString>& extensions) {
    const WideString full = ResolveRelativePath(path, true);
    if (!IsModuleAvailable(full) && !FileExists(full))
        return false;
    auto loader = std::make_unique<TLibLoader>(TLibLoader{full, {}, false, {}});
    // Nothing is loaded here. An extension given as "*.abc" is kept as ".ABC", the form
    // LoadImageLibStore looks up.
    for (const WideString& extension : extensions) {
        RegisterImageLoader(LoadImageLibStore, {extension});
        loader->Extensions.push_back(UpperExtension(NormalizeImageExtension(extension)));
    }
    std::lock_guard lock(gLoadersLock);
    if (!gLoaders)
        gLoaders = new std::vector<std::unique_ptr<TLibLoader>>();
    gLoaders->push_back(std::move(loader));
    return true;
}

TBitmapStore* LoadImageLibStore(TStream* stream, const WideString& name, bool ownsStream, TLoadHookFactory factory,
                                void* factoryData) {
    const std::string extension = UpperExtension(name);
    const int64_t start = stream->GetPosition();
    for (size_t i = 0;; ++i) {
        TLibLoader* loader;
        {
            // Taken anew for each entry and released before the plug-in runs, so a slow decode
            // does not block other threads. The entry is held by unique_ptr and keeps its address
            // when the list grows.
            std::lock_guard lock(gLoadersLock);
            if (!gLoaders || i >= gLoaders->size())
                break;
            loader = (*gLoaders)[i].get();
        }
        if (std::find(loader->Extensions.begin(), loader->Extensions.end(), extension) == loader->Extensions.end())
            continue;
        TImageLib* lib = UsableLib(*loader);
        if (!lib)
            continue;
        auto source = std::make_unique<TImageStreamHolder>(stream, extension);
        TImageData data{};
        if (!lib->OpenImage(&data, &source->Record))
            continue;
        // Other depths have no matching pixel format here; the picture is closed because no store
        // will do it, and the next plug-in gets its turn.
        if (data.BitsPerPixel != 24 && data.BitsPerPixel != 32) {
            lib->CloseImage(&data);
            continue;
        }
        TBitmapStore* store = New<TImageLibStore>(name, factory, factoryData, lib, data, std::move(source));
        // The holder has its own reference to the stream, so the caller's can go while the store
        // still reads.
        if (ownsStream)
            Free(stream);
        return store;
    }
    // The callbacks have moved the stream, and a refusing loader must leave it where it was.
    stream->SetPosition(start);
    return nullptr;
}

void DoneImageLib() {
    std::lock_guard lock(gLoadersLock);
    if (!gLoaders)
        return;
    // A store that is still alive keeps its own reference to its plug-in, so that library stays
    // bound until the store is disposed.
    while (!gLoaders->empty())
        gLoaders->pop_back();
    delete std::exchange(gLoaders, nullptr);
}
