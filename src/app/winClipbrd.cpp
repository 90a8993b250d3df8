/*
 * Moves Unicode text and pictures between the program and the system clipboard. Reads and writes
 * run inside WithinOpen, which pairs Open with Close on one counter, so a method may call another
 * while the clipboard is already open. Pictures travel as packed DIB blocks, built by SetDib and
 * parsed by GetDib. The two globals name one installed object, set by InitClipbrd and reset when
 * that object is disposed.
 */
#include "app/winClipbrd.h"

#include "app/winApplication.h"
#include "base/zvCaseFolding.h"
#include "base/zvLog.h"
#include "imaging/zvImage.h"
#include "platform/winClipboard.h"

#include <cstring>
#include <span>

namespace {

TClipbrd* gClipbrd = nullptr;
TClipboard* gClipboard = nullptr;

// The header, with its colour table or masks, before a DIB's pixels.
uint32_t DibHeaderSize(const win::BITMAPINFOHEADER& header) {
    // A full colour table of four-byte entries follows the 40 bytes: 48 bytes in all at 1 bit,
    // 1064 at 8 bits.
    if (header.biBitCount <= 8)
        return 40 + 4u * (1u << header.biBitCount);
    if ((header.biBitCount == 16 || header.biBitCount == 32) && header.biCompression == win::BI_BITFIELDS)
        return 52;
    return 40;
}

// The clipboard's text up to its terminating zero; empty without text.
WideString ClipboardText() {
    const std::vector<uint8_t>* data = win::GetClipboardData(win::CF_UNICODETEXT);
    if (!data)
        return {};
    // An odd last byte is dropped. c_str ends the text with a zero of its own, so the length
    // search below stops even when the block holds none.
    WideString text(data->size() / 2, u'\0');
    std::memcpy(text.data(), data->data(), text.size() * 2);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Runs the body within the clipboard's Open and Close; false when it cannot be opened.
template <class F> bool WithinOpen(TClipboard* clipboard, F body) {
    if (!clipboard->Open())
        return false;
    try {
        body();
    } catch (...) {
        // Without this Close an exception would leave the count raised and the system clipboard
        // held open.
        clipboard->Close();
        throw;
    }
    clipboard->Close();
    return true;
}

} // namespace

bool TClipbrd::SetBitmap(TBitmap* bitmap, const WideString& name) {
    TRef<TImage> image(BitmapToImageHook(bitmap, false, name));
    return image && SetImage(image.get());
}

void TClipboard::Dispose() {
    if (gClipboard == this) {
        gClipboard = nullptr;
        gClipbrd = nullptr;
    }
    TClipbrd::Dispose();
}

bool TClipboard::Open() {
    // The system clipboard is opened at the first level alone; nested calls just raise the count.
    // A failure returns before the count changes, so it must not be matched by a Close.
    if (FOpenCount == 0) {
        try {
            FOwner = WinApplication() ? WinApplication()->Handle() : nullptr;
        } catch (...) {
            LogCurrentException("clipboard");
            return false;
        }
        if (!win::OpenClipboard(FOwner)) {
            WriteLogLine("clipboard: it cannot be opened");
            return false;
        }
        FEmptied = false;
    }
    FOpenCount++;
    return true;
}

void TClipboard::Close() {
    if (FOpenCount == 0)
        return;
    // An inner Close, such as the one of Clear within SetText, goes from 2 to 1 and keeps the
    // clipboard open.
    if (--FOpenCount == 0) {
        win::CloseClipboard();
        FOwner = nullptr;
    }
}

void TClipboard::Clear() {
    WithinOpen(this, [] { win::EmptyClipboard(); });
}

void TClipboard::GetText(WideString& text) {
    text.clear();
    WithinOpen(this, [&] { text = ClipboardText(); });
}

void TClipboard::SetText(const WideString& text) {
    WithinOpen(this, [&] {
        // The two extra zero bytes are the terminator: "ab" takes 6 bytes.
        std::vector<uint8_t> memory(2 * text.size() + 2, 0);
        std::memcpy(memory.data(), text.data(), 2 * text.size());
        Clear();
        win::SetClipboardData(win::CF_UNICODETEXT, std::move(memory));
    });
}

bool TClipboard::HasText(const WideString& text, bool ignoreCase) {
    bool found = false;
    WithinOpen(this, [&] {
        if (!win::IsClipboardFormatAvailable(win::CF_UNICODETEXT))
            return;
        const WideString held = ClipboardText();
        // The view below takes text.size() units from held, which must have that many. For the
        // text "ab", a held "abc" matches and "a" does not.
        if (held.size() < text.size())
            return;
        const std::u16string_view start(held.data(), text.size());
        found = ignoreCase ? SameTextFolded(start, text) : start == text;
    });
    return found;
}

bool TClipboard::SetImage(TImage* image) {
    TRef<TFastDIB> dib(New<TFastDIB>());
    // An image that cannot be copied or has no area is refused before the clipboard is opened, so
    // what it held stays.
    if (!CopyImageToDib(image, dib.get()) || dib->Width() <= 0 || dib->Height <= 0)
        return false;
    SetDib(dib.get());
    Name = image->Params.Name;
    return true;
}

bool TClipboard::SetBitmap(TBitmap* bitmap, const WideString& name) {
    // A DIB bitmap goes out directly; others take the base method's route through a wrapper image
    // and come back in SetImage.
    auto* dibBitmap = dynamic_cast<TDibBitmap*>(bitmap);
    if (!dibBitmap)
        return TClipbrd::SetBitmap(bitmap, name);
    if (!dibBitmap->DIB || dibBitmap->DIB->Width() <= 0 || dibBitmap->DIB->Height <= 0)
        return false;
    SetDib(dibBitmap->DIB);
    Name = name;
    return true;
}

TImage* TClipboard::GetImage() {
    TRef<TFastDIB> dib(New<TFastDIB>());
    if (!GetDib(dib.get()) || dib->Width() <= 0 || dib->Height <= 0)
        return nullptr;
    TBitmap* bitmap = dib->CreateBitmap(true);
    dib.Detach();
    return BitmapToImageHook(bitmap, true, Name);
}

void TClipboard::GetChangeStamp(TByteString& stamp) {
    stamp = TByteString(std::to_string(win::GetClipboardSequenceNumber()));
}

bool TClipboard::SetDib(TFastDIB* dib) {
    return WithinOpen(this, [&] {
        // A second SetDib before the outermost Close adds its data without emptying again.
        if (!FEmptied) {
            win::EmptyClipboard();
            FEmptied = true;
        }
        win::BITMAPINFOHEADER header = dib->Info.bmiHeader;
        const uint32_t headerSize = DibHeaderSize(header);
        const size_t imageSize = size_t(dib->RowBytes) * size_t(dib->Height);
        header.biSizeImage = uint32_t(imageSize);
        // The block is the header, its table or masks, then the rows. At 24 bits with RowBytes 32
        // and Height 2 it has 40 + 64 = 104 bytes, and row 1 starts at 72.
        std::vector<uint8_t> memory(headerSize + imageSize);
        std::memcpy(memory.data(), &header, 40);
        std::memcpy(memory.data() + 40, dib->Info.bmiColors, headerSize - 40);
        for (int32_t row = 0; row < dib->Height; ++row)
            std::memcpy(memory.data() + headerSize + size_t(row) * dib->RowBytes,
                        dib->Pixels + size_t(row) * dib->RowBytes, size_t(dib->RowBytes));
        win::SetClipboardData(win::CF_DIB, std::move(memory));
    });
}

bool TClipboard::GetDib(TFastDIB* dib) {
    bool read = false;
    WithinOpen(this, [&] {
        const std::vector<uint8_t>* data = win::GetClipboardData(win::CF_DIB);
        if (!data || data->size() < 40)
            return;
        win::BITMAPINFO info{};
        std::memcpy(&info.bmiHeader, data->data(), 40);
        const uint32_t headerSize = DibHeaderSize(info.bmiHeader);
        if (data->size() < headerSize) {
            WriteLogLine("clipboard: the picture's header is cut short");
            return;
        }
        std::memcpy(info.bmiColors, data->data() + 40, headerSize - 40);
        const uint32_t compression = info.bmiHeader.biCompression;
        const std::span<const uint8_t> pixels(data->data() + headerSize, data->size() - headerSize);
        // The decoded picture is uncompressed, so the DIB is sized as BI_RGB; compression keeps
        // the original kind for choosing the decoder.
        if (compression == win::BI_RLE8 || compression == win::BI_RLE4)
            info.bmiHeader.biCompression = win::BI_RGB;
        dib->SetSizeFromInfo(info);
        if (compression == win::BI_RLE8 || compression == win::BI_RLE4) {
            // A size of zero means all bytes after the header, and a claimed size is cut to what
            // is there.
            const size_t size = info.bmiHeader.biSizeImage ? std::min<size_t>(info.bmiHeader.biSizeImage, pixels.size())
                                                           : pixels.size();
            compression == win::BI_RLE8 ? dib->DecodeRLE8(pixels.first(size)) : dib->DecodeRLE4(pixels.first(size));
            read = true;
            return;
        }
        size_t size = info.bmiHeader.biSizeImage;
        if (size == 0)
            size = size_t(dib->RowBytes) * size_t(dib->Height);
        // The size the header claims must be in the block, and the copy stays in the DIB.
        if (size > pixels.size()) {
            WriteLogLine("clipboard: the picture is larger than its data");
            return;
        }
        // With 100 bytes claimed and 64 in the DIB, 64 are copied; with fewer claimed, the
        // remaining rows are not written here.
        std::memcpy(dib->Pixels, pixels.data(), std::min(size, size_t(dib->RowBytes) * size_t(dib->Height)));
        read = true;
    });
    return read;
}

TClipbrd* Clipbrd() {
    return gClipbrd;
}

TClipboard* WinClipboard() {
    return gClipboard;
}

void InitClipbrd() {
    if (gClipbrd)
        Free(gClipbrd);
    gClipboard = New<TClipboard>();
    gClipbrd = gClipboard;
}

void DoneClipbrd() {
    // The object's Dispose resets the globals, so a second call finds nothing to free.
    if (gClipbrd)
        Free(gClipbrd);
}
