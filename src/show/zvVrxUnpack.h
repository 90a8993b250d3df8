// The show archive reader. A show is one archive, appended to a copy of the player's executable
// or stored as a file of its own. All integers are little-endian; "end" and "start" come from
// the trailer:
//
//   whole file: the file's last 4 bytes are ".dne"            end = file size, start = 0
//   appended:   the 4 bytes at file size - 12 are ".dne"      end = file size - 8, start = end - L
//
//   [start, start + D)        entry data, one entry after another
//   [start + D, end - 12)     the directory: ini text (UTF-8 with a byte-order mark), raw deflate
//   [end - 12, end - 4)       D: int64, the directory's offset from start
//   [end - 4, end)            ".dne"
//   [end, end + 8)            L: int64, end - start (appended form only)
//
// The directory has one section per entry, named EncodeEntryName of the entry's name, with the
// keys "_ps" (int64: the first stored byte, counted from the start of the file whatever start
// is), "_sz" (int64: the stored bytes) and "_pm" (storage method: 1 raw deflate, 2 XOR with the
// cipher key from the entry's first byte, anything else stored as is). The reserved section
// kArchiveInfoSection holds the authoring tool's version text under "vrxversion"; its name
// begins with "[", which no encoded entry name holds.
//
// Method 2 is obfuscation, not protection: the key is a build setting shared by every show.
//
// Sizes and offsets read from the file are checked before use: a trailer that fails the checks
// means no archive, an entry that fails them counts as absent, and inflated data is bounded.
#pragma once

#include "base/SysObj2.h"
#include "base/zvByteString.h"
#include "base/zvFileStream.h"
#include "base/zvIni.h"
#include "base/zvStream.h"

#include <cstdint>
#include <string_view>

inline constexpr std::u16string_view kArchiveInfoSection = u"[VrxArchive";
inline constexpr std::u16string_view kArchiveVersionKey = u"vrxversion";
inline constexpr std::string_view kArchiveMark = ".dne";
// D and the mark.
inline constexpr int64_t kArchiveTrailerSize = 12;

inline constexpr uint8_t kMethodStored = 0;
inline constexpr uint8_t kMethodDeflated = 1;
inline constexpr uint8_t kMethodEnciphered = 2;

inline constexpr std::u16string_view kFileNotFoundText = u"Slideshow File not Found";

// "[" becomes "<", "]" becomes ">", a character below 32 "#" and its code in two upper-case
// hexadecimal digits; all others stay.
WideString EncodeEntryName(std::u16string_view name);

// The bytes a method-1 entry of that many stored bytes may inflate to: what deflate itself can
// reach (about 1032 to 1), at most what a memory stream holds.
int64_t InflateLimit(int64_t storedSize);
// The directory's text is refused beyond these, with kDirectoryErrorText, so that a small archive
// cannot make its parsed directory take gigabytes. A real show of 100,000 entries, each a section
// named by a full path (at most 260 characters), its three keys and a blank line, stays below both.
inline constexpr int64_t kMaxDirectoryText = int64_t(32) << 20;
inline constexpr int64_t kMaxDirectoryLines = 600000;
inline constexpr const char* kDirectoryErrorText = "Slideshow Directory cannot be read";

// The lines of an ini text from its start, as the ini reader counts them (CR LF and LF CR are one
// break, a lone CR or LF one); the position is 0 afterwards.
int64_t CountTextLines(TStream* text);

// The parsed directory.
class TUnpackStruc : public TRefObject {
public:
    void Create(TStream* stream);
    // From the directory's text in UTF-8.
    void Create(TDynByteArray text);
    // The section of an entry name, letter case aside; nil when missing. A name not stored as
    // spelt is also looked for with all its "\\" turned into "/" and with all its "/" into "\\".
    TIniSection* FindSection(std::u16string_view fileName) const;
    const TIniFile* Ini() const { return FIni.get(); }

private:
    TRef<TIniFile> FIni = MakeRef<TIniFile>();
};

class TVrxUnpack : public TRefObject {
public:
    // Never raises for the file's content: a reader that cannot open the file or its directory
    // stays closed, with the reason in ErrorText (empty when the file holds no archive).
    void Create(const WideString& fileName);
    void Dispose() override;

    bool ReadDirectory();
    bool IsOpen() const { return bool(FFileStream); }
    void Close();

    // False when closed, when the name has no section, or when its offset or size is missing or
    // lies outside the file.
    bool FindEntry(std::u16string_view fileName, int64_t& position, int64_t& size, uint8_t& method) const;
    // An entry over the reader's own file stream (not owned).
    [[nodiscard]] TStream* OpenEntry(uint8_t method, int64_t position, int64_t size);
    // A second, independent read handle on the container file; nil when closed or on failure.
    [[nodiscard]] TFileStream* OpenFileStream() const;

    const WideString& FileName() const { return FFileName; }
    const WideString& Version() const { return FVersion; }
    const WideString& ErrorText() const { return FErrorText; }
    const TByteString& Key() const { return FKey; }

private:
    // Opened read-only: the read sharing of the original open has no counterpart here.
    TRef<TFileStream> FFileStream;
    int64_t FArchiveEnd = 0;
    int64_t FFileSize = 0;
    TRef<TUnpackStruc> FDirectory;
    WideString FFileName;
    WideString FVersion;
    WideString FErrorText;
    TByteString FKey;
};

// An entry of a container file as a stream, or nil when fileStream is nil: a window over
// [position, position + size) (owning the file stream when asked, also when the window is
// refused); method 1 gives the whole entry inflated in memory (within InflateLimit of its size and
// within cap: inflating stops there and raises EInflateLimitError), method 2 a deciphering stream
// over the window, any other the window itself.
[[nodiscard]] TStream* OpenArchiveEntry(TFileStream* fileStream, uint8_t method, bool ownsFile, int64_t position,
                                        int64_t size, const TByteString& key, int64_t cap = INT64_MAX);

// True with the version text when the file opens as an archive; false otherwise, never raising.
bool ReadPackedShowVersion(const WideString& fileName, WideString& version);
