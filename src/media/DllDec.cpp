/*
 * Binds a decoder plug-in library and keeps at most one loaded for WMA and one for OGG. Loading
 * fills a slot only if the library has the required entries, and DecoderPlugin then lends the
 * slot's object to callers, who create, position, run and destroy decoders through it. Unloading
 * deletes that object, so decoders must be destroyed and borrowed pointers dropped first.
 */
#include "media/DllDec.h"

#include "base/SysLock.h"
#include "base/zpStringUtils.h"
#include "base/zvLog.h"
#include "media/FFMpegDll.h"

#include <memory>

namespace {

std::unique_ptr<TDllDec> gWmaSlot;
std::unique_ptr<TDllDec> gOggSlot;

bool LoadDecoderDll(const WideString& path, std::unique_ptr<TDllDec>& slot) {
    // A filled slot wins: the path of a second load is ignored until the slot has been unloaded.
    if (slot)
        return true;
    slot = std::make_unique<TDllDec>(WideToAnsiRange(path, 1, int(path.size())));
    if (!slot->Valid())
        slot.reset();
    return bool(slot);
}

// Loads and frees a library at once, to learn whether it is there.
bool LibraryPresent(const char* name) {
    win::HMODULE module = LoadLibraryExeDirA(name);
    if (!module)
        return false;
    win::FreeLibrary(module);
    return true;
}

template <class T> bool Find(win::HMODULE module, const char* name, T& entry) {
    entry = reinterpret_cast<T>(win::GetProcAddress(module, name));
    return entry != nullptr;
}

} // namespace

TDllDec::TDllDec(const std::string& path) {
    FModule = LoadLibraryExeDirA(path);
    if (!FModule)
        return;
    // The single & evaluates each lookup even after one has failed, where && would stop at the
    // first.
    FValid = Find(FModule, "GetMediaInfo", FGetMediaInfo) & Find(FModule, "CreateDecoder", FCreateDecoder) &
             Find(FModule, "DestroyDecoder", FDestroyDecoder) & Find(FModule, "Decode", FDecode) &
             Find(FModule, "SetPosition", FSetPosition);
    if (!FValid) {
        win::FreeLibrary(FModule);
        // Cleared so that the destructor does not free the library a second time.
        FModule = nullptr;
    }
}

TDllDec::~TDllDec() {
    if (FModule) {
        SysSleep(0);
        win::FreeLibrary(FModule);
    }
}

bool TDllDec::GetMediaInfo(TStream* stream, TMediaInfo& info) {
    info = TMediaInfo();
    uint32_t duration = 0, offset = 0;
    // Only the low byte of the result decides. Format is passed straight through, while duration
    // and offset are copied on success alone.
    if ((FGetMediaInfo(stream, GatewayCallbacks(), &duration, &offset, &info.Format) & 0xFF) == 0)
        return false;
    info.Duration = duration;
    info.DataOffset = offset;
    return true;
}

win::plugin::TDecoderHandle TDllDec::CreateDecoder(TStream* stream, void* userData, win::plugin::TWriteProc write) {
    return FCreateDecoder(stream, GatewayCallbacks(), 0, userData, write);
}

void TDllDec::DestroyDecoder(win::plugin::TDecoderHandle decoder) {
    FDestroyDecoder(decoder);
}

void TDllDec::Decode(win::plugin::TDecoderHandle decoder) {
    FDecode(decoder);
}

void TDllDec::SetPosition(win::plugin::TDecoderHandle decoder, int32_t& ms) {
    FSetPosition(decoder, &ms);
}

bool LoadOggDecoder(const WideString& path) {
    return LoadDecoderDll(path, gOggSlot);
}

bool LoadWmaDecoder(const WideString& path) {
    // Checked on each call, so even with the slot already filled the answer is false when the
    // runtime cannot be loaded.
    if (!LibraryPresent("Wmasf.dll") || !LibraryPresent("WmvCore.dll"))
        return false;
    return LoadDecoderDll(path, gWmaSlot);
}

void UnloadOggDecoder() {
    gOggSlot.reset();
}

void UnloadWmaDecoder() {
    gWmaSlot.reset();
}

TDllDec* DecoderPlugin(TMediaKind kind) {
    if (kind == mkWMA)
        return gWmaSlot.get();
    if (kind == mkOGG)
        return gOggSlot.get();
    return nullptr;
}

void DoneDllDec() {
    UnloadWmaDecoder();
    UnloadOggDecoder();
    UnloadFFMpegDll();
}
