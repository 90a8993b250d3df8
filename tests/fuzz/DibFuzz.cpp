// DIB headers and BMP run-length data from any bytes: byte 0 chooses a DIB section or plain memory,
// the next 52 bytes are the header and the three mask entries, the rest is run-length data. A
// header the DIB refuses raises its own error; an accepted one decodes, wraps and saves with the
// size the header promises.
#include "base/zvPictureLimits.h"
#include "imaging/ImagingUnits.h"
#include "imaging/winDib.h"
#include "platform/PlatformUnits.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 1 + 40 + 12;
    if (size < kHeader)
        return 0;
    win::BITMAPINFO info{};
    std::memcpy(&info.bmiHeader, data + 1, 40);
    std::memcpy(static_cast<void*>(info.bmiColors), data + 41, 12);
    // Any side up to the cap; the pixels within what a picture decode may take without a file
    // to back it.
    const win::BITMAPINFOHEADER& h = info.bmiHeader;
    const int64_t pixels = std::abs(int64_t(h.biWidth)) * std::abs(int64_t(h.biHeight));
    if (h.biBitCount > 0 && pixels > kPictureBudgetFloor * 8 / h.biBitCount)
        return 0;
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->UseDibSection = (data[0] & 1) != 0;
    try {
        dib->SetSizeFromInfo(info);
    } catch (const EDibError&) {
        return 0;
    } catch (const EPictureSizeError&) {
        return 0;
    }
    // The DIB may hold more bits a pixel than the header names (it widens counts it cannot hold),
    // so its real size is checked too.
    if (int64_t(dib->RowBytes) * dib->Height > kPictureBudgetFloor)
        return 0;
    const std::span<const uint8_t> runs(data + kHeader, size - kHeader);
    if (dib->BitCount() == 8)
        dib->DecodeRLE8(runs);
    else if (dib->BitCount() == 4)
        dib->DecodeRLE4(runs);
    const int32_t bits = dib->BitCount();
    if (dib->Pixels && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        TRef<TDibBitmap> view(dib->CreateBitmap(false));
        FuzzCheck(view->Height == dib->Height && view->Width == dib->Width(), "the view has the DIB's size");
        std::vector<uint8_t> row(size_t(dib->RowBytes));
        view->GetPixels(row, 0, 0, view->Height - 1, view->Width);
    }
    TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
    dib->SaveToStream(out.get());
    uint32_t fileSize;
    std::memcpy(&fileSize, out->Memory() + 2, 4);
    FuzzCheck(out->GetSize() == int64_t(fileSize), "the file is as long as its header says");
    return 0;
}
