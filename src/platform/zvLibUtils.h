// The records shared between the system and an image-library plug-in, and the four functions a
// plug-in exports ("OpenImage", "OpenImageFile", "ReadImage", "CloseImage"). Plain C layout:
// both sides are built from this header.
#pragma once

#include <cstdint>

extern "C" {

struct TImageData {
    void* Handle;         // the plug-in's own state for the image
    int32_t BitsPerPixel; // 24 (R8G8B8) or 32 (A8R8G8B8) are accepted
    int32_t Width;
    int32_t Height;
    uint8_t** ScanLines; // Height row addresses, top row first; nullptr until ReadImage filled them
};

// The stream the plug-in reads the picture through. Read and Write first move to the absolute
// position; they answer the bytes moved (-1 on failure) and never raise.
struct TImageStream {
    void* Stream;
    int64_t (*GetSize)(void* stream);
    void (*SetSize)(void* stream, int64_t size);
    int32_t (*Read)(void* stream, void* buffer, int32_t count, int64_t position);
    int32_t (*Write)(void* stream, const void* buffer, int32_t count, int64_t position);
    const char* Extension; // the name's extension with its dot, upper case, UTF-8
};

// The record stays valid until CloseImage; the plug-in may keep its address.
using TOpenImage = int32_t (*)(TImageData* image, const TImageStream* stream);
using TOpenImageFile = int32_t (*)(TImageData* image, const char* fileName);
using TReadImage = void (*)(TImageData* image);
using TCloseImage = void (*)(TImageData* image);
}
