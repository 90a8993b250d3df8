// Decoder plug-ins: the binding of one plug-in library with its five entries, and the two
// process-wide slots for the WMA and the OGG plug-in.
#pragma once

#include "base/zpLibrary.h"
#include "base/zvStream.h"
#include "media/MusicTypes.h"
#include "platform/winDecoderPlugin.h"

#include <string>

class TDllDec {
public:
    // Loads the library and looks up its entries; without all five it is freed again at once.
    explicit TDllDec(const std::string& path);
    ~TDllDec();
    TDllDec(const TDllDec&) = delete;
    TDllDec& operator=(const TDllDec&) = delete;

    bool Valid() const { return FValid; }

    // Clears the record; on success the plug-in's format, duration and data offset are in it.
    bool GetMediaInfo(TStream* stream, TMediaInfo& info);
    win::plugin::TDecoderHandle CreateDecoder(TStream* stream, void* userData, win::plugin::TWriteProc write);
    void DestroyDecoder(win::plugin::TDecoderHandle decoder);
    void Decode(win::plugin::TDecoderHandle decoder);
    // The plug-in moves as near to ms as it can and leaves the position reached there.
    void SetPosition(win::plugin::TDecoderHandle decoder, int32_t& ms);

private:
    win::HMODULE FModule = nullptr;
    bool FValid = false;
    win::plugin::TGetMediaInfo FGetMediaInfo = nullptr;
    win::plugin::TCreateDecoder FCreateDecoder = nullptr;
    win::plugin::TDestroyDecoder FDestroyDecoder = nullptr;
    win::plugin::TDecode FDecode = nullptr;
    win::plugin::TSetPosition FSetPosition = nullptr;
};

bool LoadOggDecoder(const WideString& path);
// Needs the Windows Media runtime ("Wmasf.dll", "WmvCore.dll") to be present.
bool LoadWmaDecoder(const WideString& path);
void UnloadOggDecoder();
void UnloadWmaDecoder();
// The plug-in of a media kind (WMA or OGG), or nullptr when none is loaded.
TDllDec* DecoderPlugin(TMediaKind kind);

void DoneDllDec();
