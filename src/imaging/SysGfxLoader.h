// The system's own picture container: "ZVGF", a count of key/value text pairs, then a raw-deflated
// BMP file of the pixels. Its loader comes first in the registry and takes any entry that carries
// the magic, whatever its name.
#pragma once

#include "base/zvHashLists.h"
#include "imaging/SysImage.h"

class TFieldValue : public TRefObject {
public:
    explicit TFieldValue(WideString value) : Value(std::move(value)) {}
    WideString Value;
};

class TGfxImage : public TRefObject {
public:
    TRef<THashList> Fields = MakeRef<THashList>(THashList::DefaultBucketCount);
    int32_t Width = 0;
    int32_t Height = 0;
    WideString File;
    int32_t OriginalSize = 0;
    TRef<TStream> Payload; // the packed pixels, in memory until decoded
    TRef<TDirectBitmap> Bitmap;
    TCommonPixelFormat* PixelFormat = nullptr;
    WideString Name;
    // Level 0's size: the payload's BMP's, or the failure picture's when the payload cannot
    // decode within its budget. The header's Width and Height may differ from both.
    TSize LevelSize;

    void Dispose() override;
    // Reads a container at the stream's position; a refusal sets the stream back.
    bool Load(TStream* stream, const WideString& name, bool headerOnly);
    // The first value of the key, or nullptr.
    TFieldValue* FindField(const WideString& key);
    bool GetText(const WideString& key, WideString& text);
    bool GetInteger(const WideString& key, int32_t& value);
    // Decodes the payload on first use; a payload that does not decode gives the opaque green
    // failure picture of LevelSize.
    TDirectBitmap* GetBitmap();

private:
    bool ReadFields(TStream* stream);
    bool ReadPayload(TStream* stream);
    bool PeekPayloadSize();
    void Decode();

    bool FDecodable = false;
};

class TGfxBitmapStore : public TSysBitmapStore {
public:
    TRef<TGfxImage> Image;

    void Create(const WideString& name, TLoadHookFactory factory, void* factoryData, TGfxImage* image);
    void LoadMipLevel(int32_t level, TMipLevelResult& result) override;
};

// Reads four bytes; the caller restores the position.
bool HasGfxMagic(TStream* stream);
// A uint16 byte count and that many UTF-8 bytes. False when the count is missing or the bytes are
// no UTF-8; a text cut short by the stream's end reads as empty.
bool ReadGfxString(TStream* stream, WideString& text);

[[nodiscard]] TBitmapStore* LoadGfxStore(TStream* stream, const WideString& name, bool ownsStream,
                                         TLoadHookFactory factory, void* factoryData);

void InitGfxLoader();
