/*
 * Collects entries in memory and writes them as one archive. The Add methods all end in AddEntry,
 * which checks the name before it keeps the data, so Save can rely on valid, distinct names. Save
 * writes straight through without seeking back: prefix, entries, compressed directory, directory
 * position and mark, then a length in the appended forms. SaveToFile adds the clean-up of a failed
 * write.
 */
#include "tools/showpack/ShowPacker.h"

#include "base/zvCaseFolding.h"
#include "base/zvFileStream.h"
#include "base/zvFileUtils.h"
#include "base/zvStreamUtils.h"
#include "show/zvVrxUnpack.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#ifndef VRX_ARCHIVE_KEY
#error "VRX_ARCHIVE_KEY (the build's archive cipher key) is not defined"
#endif

namespace {

// WriteData takes a 32-bit count, so 2.5 GiB goes out in three calls of at most 1 GiB. A short
// count is an error, not retried.
void WriteAll(TStream* output, std::span<const uint8_t> bytes) {
    constexpr size_t kChunk = 1 << 30;
    for (size_t done = 0; done < bytes.size();) {
        const int32_t n = int32_t(std::min(bytes.size() - done, kChunk));
        if (output->WriteData(bytes.data() + done, n) != n)
            throw EStreamWriteError();
        done += size_t(n);
    }
}

// Low byte first: 258 becomes 02 01 and six zero bytes.
void WriteInt64(TStream* output, int64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
    WriteAll(output, bytes);
}

std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

[[noreturn]] void Refuse(const char* reason, const WideString& name) {
    throw EShowPackError(std::string(reason) + ": \"" + WideToOSText(name) + "\"");
}

// The file opened as asked, or EShowPackError with the system's reason.
TRef<TFileStream> OpenFile(const WideString& path, bool forWriting) {
    try {
        return forWriting ? MakeRef<TFileStream>(path, win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ,
                                                 win::CREATE_ALWAYS)
                          : MakeRef<TFileStream>(path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    } catch (const std::exception& e) {
        throw EShowPackError(std::string(forWriting ? "Cannot create the file" : "Cannot open the file") + " \"" +
                             WideToOSText(path) + "\": " + e.what());
    }
}

} // namespace

TDynByteArray ReadFileBytes(const WideString& path) {
    TRef<TFileStream> file = OpenFile(path, false);
    TDynByteArray bytes(size_t(file->GetSize()));
    if (file->ReadData(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
        Refuse("Cannot read the file", path);
    return bytes;
}

TDynByteArray RawDeflate(std::span<const uint8_t> data, int level) {
    // avail_in is a uInt, which would silently cut a larger size.
    if (data.size() > UINT_MAX)
        throw EShowPackError("Entry too large to deflate");
    z_stream stream{};
    // Negative window bits leave out the zlib header and checksum, so the reader has to inflate
    // with negative bits too.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EShowPackError("deflateInit2 failed");
    // deflateBound covers the worst case, so a single call with Z_FINISH can reach Z_STREAM_END.
    TDynByteArray packed(deflateBound(&stream, uLong(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = packed.data();
    stream.avail_out = uInt(packed.size());
    const int result = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    // Comes before the result check so that zlib's state is freed on failure too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw EShowPackError("deflate failed");
    return packed;
}

// The reader finds names without regard to letter case and takes "\\" and "/" for one another.
WideString TShowPacker::FoldedName(const WideString& name) {
    // Encoded first, as Save does for section names, so the key stands for what the directory will
    // hold.
    WideString folded = CaseFold(EncodeEntryName(name));
    std::replace(folded.begin(), folded.end(), u'\\', u'/');
    return folded;
}

void TShowPacker::AddEntry(const WideString& name, TDynByteArray data, int32_t method) {
    if (name.empty() || name.front() == u' ' || name.back() == u' ')
        Refuse("Entry name the directory cannot hold", name);
    // insert tests and claims the name in one step; second is false for a name already held.
    if (!FFoldedNames.insert(FoldedName(name)).second)
        Refuse("Entry name already in the archive (letter case and separators aside)", name);
    FEntries.push_back({name, std::move(data), method});
}

void TShowPacker::AddFile(const WideString& name, const WideString& path, int32_t method) {
    AddEntry(name, ReadFileBytes(path), method);
}

void TShowPacker::AddFolder(const WideString& folder, int32_t method) {
    const std::filesystem::path root = WideToOSText(folder);
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overloads end the loop on a failure, which is reported behind it.
    // is_regular_file follows links, hence the separate is_symlink test.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error))
            files.push_back(it->path());
    if (error)
        throw EShowPackError("Cannot read the folder \"" + WideToOSText(folder) + "\": " + error.message());
    // Directory order is unspecified; sorting makes the archive repeatable.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files)
        AddFile(OSTextToWide(file.lexically_relative(root).generic_string()), OSTextToWide(file.string()), method);
}

// The result may point into scratch, so it must be written out before the next call reuses it.
std::span<const uint8_t> TShowPacker::StoredBytes(const TEntry& entry, TDynByteArray& scratch) const {
    switch (entry.Method) {
    case kMethodDeflated:
        scratch = RawDeflate(entry.Data);
        return scratch;
    case kMethodEnciphered:
        // The cipher works in place, so it gets a copy and the entry stays usable for another
        // Save.
        scratch = entry.Data;
        ApplyCipher(scratch.data(), int32_t(scratch.size()), 0, TByteString(std::string_view(VRX_ARCHIVE_KEY)));
        return scratch;
    default:
        return entry.Data;
    }
}

TPackedArchive TShowPacker::Save(TStream* output, TArchiveForm form) const {
    // Positions count from where the output stood at the call, not from its own start.
    const int64_t origin = output->GetPosition();
    auto position = [&] { return output->GetPosition() - origin; };
    TPackedArchive archive;
    WriteAll(output, FPrefix);
    if (form == TArchiveForm::AppendedAfterPrefix)
        archive.Start = int64_t(FPrefix.size());

    TRef<TIniFile> directory = MakeRef<TIniFile>();
    directory->WriteString(kArchiveInfoSection, kArchiveVersionKey, FVersion);
    TDynByteArray scratch;
    for (const TEntry& entry : FEntries) {
        TIniSection* section = directory->AddSection(EncodeEntryName(entry.Name));
        TIniItem::SetInt64(section->AddItem(u"_ps"), position());
        const std::span<const uint8_t> stored = StoredBytes(entry, scratch);
        WriteAll(output, stored);
        TIniItem::SetInt64(section->AddItem(u"_sz"), int64_t(stored.size()));
        TIniItem::SetInteger(section->AddItem(u"_pm"), entry.Method);
    }
    // The entries are already written here, so the hook can change only what the directory says
    // about them.
    if (FHook)
        FHook(*directory);

    TRef<TMemoryStream> text = MakeRef<TMemoryStream>();
    if (!directory->SaveToStream(text.get(), true))
        throw EShowPackError("Cannot write the directory");
    archive.DirectoryPosition = position();
    WriteAll(output, RawDeflate({text->Memory(), size_t(text->GetSize())}));
    archive.DirectoryLength = position() - archive.DirectoryPosition;
    // With a 1000-byte prefix and the directory at 5000, AppendedAfterPrefix writes 4000 and the
    // other forms 5000.
    WriteInt64(output, archive.DirectoryPosition - archive.Start);
    WriteAll(output, Bytes(kArchiveMark));
    // Taken before the length is written, so that length does not count its own eight bytes.
    archive.End = position();
    if (form != TArchiveForm::WholeFile)
        WriteInt64(output, archive.End - archive.Start);
    return archive;
}

TPackedArchive TShowPacker::SaveToFile(const WideString& fileName, TArchiveForm form) const {
    // Opened outside the try, so a file that could not be created is not deleted.
    TRef<TFileStream> file = OpenFile(fileName, true);
    try {
        return Save(file.get(), form);
    } catch (const std::exception& e) {
        // A half-written archive would only fail later, in the player.
        file.Reset();
        // The stream is released first because Windows will not delete a file held open without
        // delete sharing.
        ForceDeleteFile(fileName);
        throw EShowPackError("Cannot write the file \"" + WideToOSText(fileName) + "\": " + e.what());
    }
}

bool TShowPacker::HasEntry(const WideString& name) const {
    return FFoldedNames.contains(FoldedName(name));
}
