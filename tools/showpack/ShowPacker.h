// The show packer: writes a show archive in the layout the archive reader reads (zvVrxUnpack.h):
// the entries one after another (stored, deflated or enciphered), the raw-deflated directory
// with the reserved version section, D, ".dne" and, in the appended forms, L. It is a tool of
// the build and the tests; the player never writes an archive.
#pragma once

#include "base/zpExceptions.h"
#include "base/zvIni.h"
#include "base/zvStream.h"

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_set>
#include <vector>

ZV_DECLARE_EXCEPTION(EShowPackError, Exception);

enum class TArchiveForm {
    WholeFile,           // ends with ".dne"; start 0, the prefix lies among the entries
    Appended,            // ends with L; start 0, as in a show executable
    AppendedAfterPrefix, // ends with L; start just behind the prefix
};

// Where the parts of a written archive lie, counted from the start of the file.
struct TPackedArchive {
    int64_t Start = 0;
    int64_t DirectoryPosition = 0;
    int64_t DirectoryLength = 0;
    int64_t End = 0;
};

// The whole content of a file; EShowPackError when it cannot be read.
TDynByteArray ReadFileBytes(const WideString& path);

// Raw deflate (no zlib header) of the bytes.
TDynByteArray RawDeflate(std::span<const uint8_t> data, int level = Z_DEFAULT_COMPRESSION);

class TShowPacker {
public:
    // Sees the directory before it is compressed (tests damage entries through it).
    using TDirectoryHook = std::function<void(TIniFile& directory)>;

    // The bytes at the start of the file: the player executable.
    void SetPrefix(TDynByteArray bytes) { FPrefix = std::move(bytes); }
    void SetVersion(const WideString& version) { FVersion = version; }
    void SetDirectoryHook(TDirectoryHook hook) { FHook = std::move(hook); }

    // The method is written to "_pm" as given: 1 deflates the data, 2 enciphers it, any other
    // stores it. Raises EShowPackError for an empty name, a name with blanks at either end
    // (the directory text would lose them) and a name equal to an added one without regard to
    // letter case and to "\\" against "/" once encoded.
    void AddEntry(const WideString& name, TDynByteArray data, int32_t method);
    void AddFile(const WideString& name, const WideString& path, int32_t method);
    // Every file under the folder, named by its path relative to the folder with "/" between the
    // parts, in name order; links are not followed.
    void AddFolder(const WideString& folder, int32_t method);

    // Whether an added entry has a name the reader would find under this one.
    bool HasEntry(const WideString& name) const;

    // The file starts at the output's position.
    TPackedArchive Save(TStream* output, TArchiveForm form) const;
    // A file that cannot be written whole is removed again.
    TPackedArchive SaveToFile(const WideString& fileName, TArchiveForm form) const;

private:
    struct TEntry {
        WideString Name;
        TDynByteArray Data;
        int32_t Method;
    };

    static WideString FoldedName(const WideString& name);
    // The bytes written for the entry, made in scratch when they differ from its data.
    std::span<const uint8_t> StoredBytes(const TEntry& entry, TDynByteArray& scratch) const;

    TDynByteArray FPrefix;
    WideString FVersion;
    TDirectoryHook FHook;
    std::vector<TEntry> FEntries;
    std::unordered_set<WideString> FFoldedNames;
};
