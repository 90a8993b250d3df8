/*
 * Reads a show archive: a trailer near the end of the file leads to a deflated text directory,
 * whose sections give the place, size and method of each entry. TVrxUnpack::Create opens the file
 * and reads the directory, and a failure leaves the reader closed instead of throwing a standard
 * exception at the caller. FindEntry then looks a name up, and its results go to OpenEntry, which
 * returns a stream over that part of the file. Sizes and offsets taken from the file are checked
 * against its real extent, and inflated data is capped.
 */
#include "show/zvVrxUnpack.h"

#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zpZLib.h"
#include "base/zvLog.h"
#include "base/zvStreamUtils.h"
#include "base/zvUTF8.h"

#include <algorithm>
#include <cstring>
#include <exception>

#ifndef VRX_ARCHIVE_KEY
#error "VRX_ARCHIVE_KEY (the build's archive cipher key) is not defined"
#endif

namespace {

constexpr int64_t kAppendedLengthSize = 8;
// Deflate's largest expansion: a length-258 match in as little as two bits, plus the bytes a
// stream needs before it can start one.
constexpr int64_t kDeflateRatio = 1032;
constexpr int64_t kDeflateStartBytes = 1032;

// A short read counts as no mark. The file position is left moved.
bool MarkAt(TStream* file, int64_t position) {
    char mark[kArchiveMark.size()];
    file->SetPosition(position);
    return file->ReadData(mark, int32_t(sizeof mark)) == int32_t(sizeof mark) &&
           std::memcmp(mark, kArchiveMark.data(), sizeof mark) == 0;
}

int64_t ReadInt64At(TStream* file, int64_t position) {
    file->SetPosition(position);
    return file->ReadInt64();
}

// Finds the trailer; false when there is none or when it does not satisfy
// 0 <= start <= end - 12 <= file size.
bool FindArchiveTrailer(TStream* file, int64_t& end, int64_t& start) {
    const int64_t size = file->GetSize();
    if (size < kArchiveTrailerSize)
        return false;
    // The mark at the very end means the file is nothing but an archive, so it starts at 0.
    if (MarkAt(file, size - int64_t(kArchiveMark.size()))) {
        end = size;
        start = 0;
        return true;
    }
    end = size - kAppendedLengthSize;
    if (end < kArchiveTrailerSize || !MarkAt(file, end - int64_t(kArchiveMark.size())))
        return false;
    // An archive appended to another file is followed by its own length. In a file of 1008 bytes,
    // end is 1000, and a length of 300 puts the start at 700. The length must cover the trailer
    // and may not reach back past the file's beginning.
    const int64_t length = ReadInt64At(file, end);
    if (length < kArchiveTrailerSize || length > end)
        return false;
    start = end - length;
    return true;
}

// The directory's text inflated, within its caps.
TStream* InflateDirectory(TStream* window) {
    TRef<TStream> text;
    try {
        text.Reset(InflateWhole(window, std::min(InflateLimit(window->GetSize()), kMaxDirectoryText)));
    } catch (const EInflateLimitError&) {
        // Running over the cap is reported with the same text as any other damaged directory.
        throw EStreamReadError(kDirectoryErrorText);
    }
    // Counted before parsing, because many short lines could fit the byte cap and still produce a
    // huge number of items.
    if (CountTextLines(text.get()) > kMaxDirectoryLines)
        throw EStreamReadError(kDirectoryErrorText);
    return text.Detach();
}

} // namespace

// Brackets delimit section names in the directory, so they cannot appear in one. "a[1]" becomes
// "a<1>", and a control character becomes # with two hex digits, so a tab gives "#09".
WideString EncodeEntryName(std::u16string_view name) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    WideString coded;
    coded.reserve(name.size());
    for (char16_t c : name) {
        if (c == u'[') {
            coded += u'<';
        } else if (c == u']') {
            coded += u'>';
        } else if (c < 32) {
            coded += u'#';
            coded += kHex[c >> 4];
            coded += kHex[c & 15];
        } else {
            coded += c;
        }
    }
    return coded;
}

int64_t CountTextLines(TStream* text) {
    int64_t lines = 0;
    // Holds the first byte of a possible two-byte line end. It outlives the read loop, so a CR LF
    // pair split between two buffers still counts once, while two LFs count as two.
    uint8_t buffer[65536], pending = 0;
    text->SetPosition(0);
    for (int32_t n; (n = text->ReadData(buffer, int32_t(sizeof buffer))) > 0;)
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t b = buffer[i];
            if (b != '\r' && b != '\n') {
                pending = 0;
            } else if (pending && b != pending) {
                pending = 0; // the second byte of a pair
            } else {
                ++lines;
                pending = b;
            }
        }
    text->SetPosition(0);
    return lines + 1;
}

int64_t InflateLimit(int64_t storedSize) {
    constexpr int64_t kHardCap = TMemoryStream::kMaxSize;
    // Tested before multiplying, so the product cannot overflow or pass the hard cap. A stored
    // size of 100 gives 100 * 1032 + 1032 = 104232.
    if (storedSize >= kHardCap / kDeflateRatio)
        return kHardCap;
    return std::max<int64_t>(storedSize, 0) * kDeflateRatio + kDeflateStartBytes;
}

// ---- TUnpackStruc

void TUnpackStruc::Create(TStream* stream) {
    TDynByteArray text;
    if (stream->ReadTextAsUTF8(text, CP_ACP) == kTextFailed)
        throw EStreamReadError(kDirectoryErrorText);
    Create(std::move(text));
}

void TUnpackStruc::Create(TDynByteArray text) {
    if (!text.empty())
        FIni->LoadFromText(TByteString(std::move(text)));
}

TIniSection* TUnpackStruc::FindSection(std::u16string_view fileName) const {
    if (TIniSection* section = FIni->FindSection(EncodeEntryName(fileName)))
        return section;
    // A project authored on Windows names "pictures\photo.jpg" what a packer on Linux stored as
    // "pictures/photo.jpg", and the other way round.
    for (auto [from, to] : {std::pair{u'\\', u'/'}, std::pair{u'/', u'\\'}}) {
        if (fileName.find(from) == std::u16string_view::npos)
            continue;
        // Each pass converts one kind of slash throughout, starting from the original name:
        // "a\b/c" is tried as "a/b/c" and then as "a\b\c".
        WideString folded(fileName);
        std::replace(folded.begin(), folded.end(), from, to);
        if (TIniSection* section = FIni->FindSection(EncodeEntryName(folded)))
            return section;
    }
    return nullptr;
}

// ---- TVrxUnpack

void TVrxUnpack::Create(const WideString& fileName) {
    FKey = TByteString(std::string_view(VRX_ARCHIVE_KEY));
    try {
        FFileStream.Reset(
            New<TBufferedFileStream>(fileName, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING));
    } catch (const std::exception&) {
        LogCurrentException("Show archive " + WideToUTF8(fileName) + " not opened");
        FErrorText = kFileNotFoundText;
        return;
    }
    // Kept only after a successful open, since OpenFileStream opens the file again by this name.
    FFileName = fileName;
    try {
        // A false result means no usable trailer or directory position and sets no error text
        // here; exceptions supply their own below.
        if (!ReadDirectory())
            Close();
    } catch (const std::exception& e) {
        LogCurrentException("Show archive " + WideToUTF8(fileName) + " not read");
        FErrorText = OSTextToWide(e.what());
        Close();
    }
}

void TVrxUnpack::Dispose() {
    Close();
    TRefObject::Dispose();
}

void TVrxUnpack::Close() {
    FDirectory.Reset();
    FFileStream.Reset();
}

bool TVrxUnpack::ReadDirectory() {
    int64_t start = 0;
    if (!IsOpen() || !FindArchiveTrailer(FFileStream.get(), FArchiveEnd, start))
        return false;
    FFileSize = FFileStream->GetSize();
    const int64_t directoryEnd = FArchiveEnd - kArchiveTrailerSize;
    int64_t position = 0;
    // The stored offset counts from the archive's start. With start 700, offset 200 and end 1000,
    // the directory runs from 900 to 988, just before the 12-byte trailer. The checked addition
    // stops a huge offset from wrapping round into range.
    if (__builtin_add_overflow(start, ReadInt64At(FFileStream.get(), directoryEnd), &position) || position < 0 ||
        position > directoryEnd)
        return false;
    TRef<TPartialStream> window = MakeRef<TPartialStream>(FFileStream.get(), position, directoryEnd - position, false);
    window->SetPosition(0);
    // The inflated bytes go before the directory is parsed: one copy of its text at a time.
    TDynByteArray text;
    if (TRef<TStream>(InflateDirectory(window.get()))->ReadTextAsUTF8(text, CP_ACP) == kTextFailed)
        throw EStreamReadError(kDirectoryErrorText);
    FDirectory = MakeRef<TUnpackStruc>(std::move(text));
    FVersion = FDirectory->Ini()->ReadString(kArchiveInfoSection, kArchiveVersionKey, WideString());
    return true;
}

bool TVrxUnpack::FindEntry(std::u16string_view fileName, int64_t& position, int64_t& size, uint8_t& method) const {
    if (!IsOpen())
        return false;
    const TIniSection* section = FDirectory->FindSection(fileName);
    if (!section)
        return false;
    // The -1 defaults make an entry without position or size fail the final test.
    position = TIniItem::GetInt64(section->FindItem(u"_ps"), -1);
    size = TIniItem::GetInt64(section->FindItem(u"_sz"), -1);
    const int32_t stored = TIniItem::GetInteger(section->FindItem(u"_pm"), kMethodStored);
    method = stored == kMethodDeflated || stored == kMethodEnciphered ? uint8_t(stored) : kMethodStored;
    // Subtracting instead of adding avoids overflow, as position is known to be non-negative by
    // then. A position past the end makes the right side negative, and the test fails.
    return position >= 0 && size >= 0 && size <= FFileSize - position;
}

TStream* TVrxUnpack::OpenEntry(uint8_t method, int64_t position, int64_t size) {
    // Passing false keeps the file stream with this reader, which goes on using it for other
    // entries.
    return OpenArchiveEntry(FFileStream.get(), method, false, position, size, FKey);
}

TFileStream* TVrxUnpack::OpenFileStream() const {
    if (!IsOpen())
        return nullptr;
    try {
        // A separate stream with its own position, so reading it does not disturb the entries read
        // through FFileStream.
        return New<TBufferedFileStream>(FFileName, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    } catch (const std::exception&) {
        LogCurrentException("Show archive " + WideToUTF8(FFileName) + " not reopened");
        return nullptr;
    }
}

TStream* OpenArchiveEntry(TFileStream* fileStream, uint8_t method, bool ownsFile, int64_t position, int64_t size,
                          const TByteString& key, int64_t cap) {
    if (!fileStream)
        return nullptr;
    TRef<TPartialStream> window = MakeRef<TPartialStream>(fileStream, position, size, ownsFile);
    switch (method) {
    case kMethodDeflated:
        window->SetPosition(0);
        // Inflated completely into memory, so the window is no longer needed on return. The other
        // methods hand the window on and read from the file as they go.
        return InflateWhole(window.get(), std::min(InflateLimit(size), cap));
    case kMethodEnciphered:
        return New<TCryptStream>(window.Detach(), true, key);
    default:
        return window.Detach();
    }
}

bool ReadPackedShowVersion(const WideString& fileName, WideString& version) {
    try {
        TRef<TVrxUnpack> reader = MakeRef<TVrxUnpack>(fileName);
        if (!reader->IsOpen())
            return false;
        // Assigned only once the archive is open, so a file that cannot be read leaves the
        // caller's value untouched.
        version = reader->Version();
        return true;
    } catch (...) {
        LogCurrentException("Version of the show archive " + WideToUTF8(fileName));
        return false;
    }
}
