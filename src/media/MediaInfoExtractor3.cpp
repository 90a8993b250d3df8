/*
 * Identifies a sound file by its first bytes, then by its extension. ExtractMediaInfo handles RIFF
 * and MPEG audio itself and passes the rest to MediaInfoHook; without a hook they count as
 * unrecognised. PluginMediaInfo, installed as that hook, tries the matching decoder plug-in and
 * then the decoding library.
 */
#include "media/MediaInfoExtractor3.h"

#include "base/zvCaseFolding.h"
#include "media/DllDec.h"
#include "media/FFMpegDll.h"
#include "media/MpegInfo3.h"
#include "media/RiffInfo.h"

#include <cmath>
#include <cstring>

TMediaInfoHook MediaInfoHook = nullptr;

namespace {

bool SameExtension(const WideString& extension, std::u16string_view name) {
    return CaseFold(extension) == name;
}

bool AskHook(TStream* stream, const WideString& extension, TMediaInfo& info) {
    return MediaInfoHook && MediaInfoHook(stream, extension, info);
}

bool DecodingLibraryInfo(TStream* stream, const WideString& extension, TMediaInfo& info) {
    TFFMpegDll* library = ProgramFFMpegDll();
    if (!library)
        return false;
    // Only the extension is known here, so a made-up base name carries it to the library.
    win::ff::TMediaFile* file = library->OpenFile(u"qwe" + StripStreamSuffix(extension), stream);
    if (!file)
        return false;
    info.Kind = mkFFMpeg;
    // Rounds to nearest: 2500600 becomes 2501.
    info.Duration = uint32_t(std::llround(double(file->Duration) / 1000));
    info.Format = kDefaultWaveFormat;
    library->CloseFile(file);
    return true;
}

} // namespace

bool ExtractMediaInfo(TStream* stream, const WideString& extension, TMediaInfo& info) {
    info = TMediaInfo();
    char start[8];
    StreamWrapper()->Seek(stream, win::kStreamSeekSet, 0);
    if (StreamWrapper()->Read(stream, start, 8) < 8)
        return false;
    // Content goes before the name, so a RIFF file called .mp3 is parsed as RIFF. If that parser
    // refuses it, the hook still gets a try.
    if (std::memcmp(start, "RIFF", 4) == 0) {
        TRiffInfo riff;
        return riff.Parse(stream, info) || AskHook(stream, extension, info);
    }
    if (SameExtension(extension, u".mp3") || SameExtension(extension, u".mp2") || SameExtension(extension, u".mp1")) {
        TMpegInfo mpeg;
        return mpeg.Parse(stream, info, 0);
    }
    return AskHook(stream, extension, info);
}

bool PluginMediaInfo(TStream* stream, const WideString& extension, TMediaInfo& info) {
    TMediaKind kind = SameExtension(extension, u".ogg") ? mkOGG : SameExtension(extension, u".wma") ? mkWMA : mkNone;
    if (TDllDec* plugin = DecoderPlugin(kind)) {
        if (plugin->GetMediaInfo(stream, info)) {
            info.Kind = kind;
            return true;
        }
    }
    // Reached when there is no plug-in for the extension or it rejects the stream.
    return DecodingLibraryInfo(stream, extension, info);
}

void InitMediaInfoExtractor() {
    MediaInfoHook = PluginMediaInfo;
}

void DoneMediaInfoExtractor() {
    MediaInfoHook = nullptr;
}
