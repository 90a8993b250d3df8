// The replaceable file gate: every file-system call of the system goes through the gate object
// installed here. Paths are wide texts in either separator form; the gate applies the long-path
// rule, turns the result into a POSIX path (falling back to a case-insensitive match per path
// component when the exact name is absent) and reports failures through the thread's last error.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win {

using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t FILE_SHARE_DELETE = 4;

constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;

constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 1;

constexpr uint32_t IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
constexpr uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// Security attributes of a created folder or file: its POSIX permission bits (before the umask).
struct TSecurityAttributes {
    uint32_t Mode = 0777;
};

// One directory entry; times are FILETIME values (100 ns since 1601-01-01 UTC).
struct TWin32FindData {
    uint32_t FileAttributes = 0;
    int64_t CreationTime = 0;
    int64_t LastAccessTime = 0;
    int64_t LastWriteTime = 0;
    int64_t FileSize = 0;
    WideString FileName;
    WideString AlternateFileName; // this system keeps no 8.3 names: always empty
};

// One entry of an open folder. The name is the entry's own bytes: it names one entry of that
// folder and is never read as a path.
struct TFolderEntry {
    enum TKind : uint8_t { kFile, kFolder, kMountPoint }; // links are files
    std::string Name;
    TKind Kind = kFile;
};

} // namespace win

class TFileAPI : public TRefObject {
public:
    // Module 0 is the executable.
    virtual WideString GetModuleFileName(intptr_t module);
    virtual WideString GetCommandLine();
    // The process's argument words, as they were passed.
    virtual std::vector<WideString> GetCommandLineWords();
    virtual WideString GetCurrentDirectory();
    virtual bool SetCurrentDirectory(const WideString& path);
    // "*" and "?" wildcards in the last element, compared without case; "*.*" matches every name.
    virtual win::HANDLE FindFirstFile(const WideString& pattern, win::TWin32FindData& data);
    virtual bool FindNextFile(win::HANDLE search, win::TWin32FindData& data);
    virtual bool FindClose(win::HANDLE search);
    virtual uint32_t GetFileAttributes(const WideString& path);
    virtual bool SetFileAttributes(const WideString& path, uint32_t attributes);
    virtual bool CreateDirectory(const WideString& path, const win::TSecurityAttributes* security);
    virtual bool RemoveDirectory(const WideString& path);
    // Share mode 0 takes an exclusive advisory lock; a file locked so elsewhere gives ERROR_SHARING_VIOLATION.
    virtual win::HANDLE CreateFile(const WideString& path, uint32_t access, uint32_t share,
                                   const win::TSecurityAttributes* security, uint32_t creation, uint32_t flags,
                                   win::HANDLE templateFile);
    virtual int64_t GetFileSize(win::HANDLE file);
    virtual bool CloseHandle(win::HANDLE handle);
    virtual bool MoveFile(const WideString& oldName, const WideString& newName, uint32_t flags);
    // A read-only file is refused with ERROR_ACCESS_DENIED, as the system it stands in for does.
    virtual bool DeleteFile(const WideString& path);
    // Major shl 16 or minor; -1 when the file has no version block (files here never have one).
    virtual int32_t GetFileVersion(const WideString& path);
    virtual bool GetShortPathName(const WideString& path, std::string& shortPath);
    // The reparse data of a link or mount point: its target and tag. A target that holds a "\"
    // is refused (ERROR_INVALID_NAME): the gate would read it as a separator.
    virtual bool GetReparsePoint(const WideString& path, WideString& target, uint32_t& tag);

    // Folders walked by handle, so that no name, link or rename can lead a walk out of its tree.
    // A folder opens only when the last element of its path (or the name) is no link; the handle
    // is closed with CloseHandle.
    virtual win::HANDLE OpenFolder(const WideString& path);
    virtual win::HANDLE OpenFolderAt(win::HANDLE folder, const std::string& name);
    // The entries of an open folder but "." and "..".
    virtual bool ReadFolder(win::HANDLE folder, std::vector<win::TFolderEntry>& entries);
    // Removes one entry of an open folder: an empty folder, or a file or link.
    virtual bool DeleteAt(win::HANDLE folder, const std::string& name, bool isFolder);
    // Gives the owner the right to change the folder's entries when it lacks it.
    virtual bool MakeFolderWritable(win::HANDLE folder);

    static int64_t Seek(win::HANDLE file, uint32_t moveMethod, int64_t distance);
    static bool SetEndOfFile(win::HANDLE file);
    static bool ReadFile(win::HANDLE file, void* buffer, int32_t count, int32_t& read);
    static bool WriteFile(win::HANDLE file, const void* buffer, int32_t count, int32_t& written);

    // The long-path rule and its inverse.
    static WideString LongPathForm(const WideString& path);
    static WideString RemoveLongPathPrefix(const WideString& text);

protected:
    // The POSIX path of a path in its long form.
    virtual std::string NativePath(const WideString& longPath);

private:
    std::string Native(const WideString& path) { return NativePath(LongPathForm(path)); }
};

// The installed gate (there is always one once the unit has started).
TFileAPI& FileAPI();
// Installs a gate (nullptr: the default one); returns the previous gate, which the caller frees
// unless it is the default.
TFileAPI* SetFileAPI(TFileAPI* gate);

void InitFileAPI();
void DoneFileAPI();
