/*
 * Wraps the file gate in calls that throw on failure, and adds path text helpers, existence tests,
 * folder creation and tree deletion. The path helpers work on the text alone and build on
 * LastDelimiter, DrivePartLength and ExtensionPos, while the tests ask the gate for attributes.
 * The folder functions report failure by returning false instead of throwing. Deletion goes from
 * DeleteDirectory to DeleteTree and then recurses between two helpers that work on open folder
 * handles. The program's file name and folder are shared state, empty until InitFileUtils or
 * SetProgramFileName sets both together.
 */
#include "base/zvFileUtils.h"

#include "base/winError.h"
#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"

#include <algorithm>
#include <vector>

namespace {

WideString gProgramFileName;
WideString gProgramFolder;

// The separator a path already uses, "\" when it has none.
char16_t DelimiterOf(std::u16string_view path) {
    size_t pos = path.find_first_of(u"\\/");
    return pos == std::u16string_view::npos ? u'\\' : path[pos];
}

bool EndsWithDelimiter(std::u16string_view path) {
    return !path.empty() && IsPathDelimiter(path.back());
}

// Looks backwards through the indexes below "before" and gives the 0-based index of the first
// separator met, or npos. Passing size() - 1 makes the search ignore a trailing separator.
size_t LastDelimiter(std::u16string_view path, size_t before) {
    for (size_t i = std::min(before, path.size()); i > 0; --i)
        if (IsPathDelimiter(path[i - 1]))
            return i - 1;
    return std::u16string_view::npos;
}

WideString WithSeparatorsAsBackslash(WideString path) {
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return path;
}

} // namespace

// ---- raising file calls

win::HANDLE FileOpen(const WideString& name, uint32_t access, uint32_t share, uint32_t creation,
                     const win::TSecurityAttributes* security) {
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    try {
        handle = FileAPI().CreateFile(name, access, share, security, creation, win::FILE_ATTRIBUTE_NORMAL, 0);
    } catch (...) {
        // Any failure inside the open reports as the open error below.
    }
    // An exception in CreateFile and a returned invalid handle both end up here, since the handle
    // keeps its initial value in the first case.
    if (handle == win::INVALID_HANDLE_VALUE)
        throw EFileOpenError(WideToOSText(name), win::GetLastError());
    return handle;
}

int64_t FileSeek(win::HANDLE handle, uint32_t origin, int64_t offset) {
    int64_t position = TFileAPI::Seek(handle, origin, offset);
    // -1 counts as a failure only when the thread's last error is set; otherwise it is returned as
    // it is. FileSize follows the same rule.
    if (position == -1 && win::GetLastError() != 0)
        throw EFileSeekError();
    return position;
}

int64_t FileSize(win::HANDLE handle) {
    int64_t size = FileAPI().GetFileSize(handle);
    if (size == -1 && win::GetLastError() != 0)
        throw EFileError();
    return size;
}

void FileTruncate(win::HANDLE handle, int64_t position, int64_t size) {
    // The end of the file is set where the handle stands, so the handle goes to size first and to
    // position last. FileTruncate(h, 10, 100) makes the file 100 bytes long and leaves the handle
    // at 10.
    if (TFileAPI::Seek(handle, win::FILE_BEGIN, size) == -1 || !TFileAPI::SetEndOfFile(handle) ||
        TFileAPI::Seek(handle, win::FILE_BEGIN, position) == -1)
        throw EFileAccessError();
}

void FileSetSize(win::HANDLE handle, int64_t size) {
    int64_t position = TFileAPI::Seek(handle, win::FILE_CURRENT, 0);
    if (position == -1)
        throw EFileAccessError();
    // The old position is restored without being limited to the new size: at 500, a cut to 100
    // leaves the handle at 500.
    FileTruncate(handle, position, size);
}

int32_t FileRead(win::HANDLE handle, void* buffer, int32_t count, int32_t offset) {
    int32_t read = 0;
    if (!TFileAPI::ReadFile(handle, static_cast<uint8_t*>(buffer) + offset, count, read))
        throw EFileReadError();
    // Fewer bytes than requested is not an error here, so callers must use the returned count.
    return read;
}

int32_t FileWrite(win::HANDLE handle, const void* buffer, int32_t count, int32_t offset) {
    int32_t written = 0;
    if (!TFileAPI::WriteFile(handle, static_cast<const uint8_t*>(buffer) + offset, count, written))
        throw EFileWriteError();
    return written;
}

void FileClose(win::HANDLE handle) {
    if (!FileAPI().CloseHandle(handle))
        throw EFileAccessError();
}

void ForceDeleteFile(const WideString& name) {
    TFileAPI& api = FileAPI();
    // FileExists is also false for a folder and for a failed attribute query, so those cases end
    // here without an error.
    if (api.DeleteFile(name) || !FileExists(name))
        return;
    uint32_t attributes = api.GetFileAttributes(name);
    api.SetFileAttributes(name, win::FILE_ATTRIBUTE_NORMAL);
    if (api.DeleteFile(name))
        return;
    // Read before the attributes are restored, because that call can replace the thread's last
    // error.
    uint32_t error = win::GetLastError();
    api.SetFileAttributes(name, attributes);
    throw EFileAccessError(error);
}

// ---- path texts

bool IsPathDelimiter(char16_t c) {
    return c == u'\\' || c == u'/';
}

WideString IncludeTrailingBackslash(const WideString& path) {
    // An empty path becomes "\", so a caller that needs it to stay empty must test for that first.
    return EndsWithDelimiter(path) ? path : path + DelimiterOf(path);
}

WideString ExcludeTrailingBackslash(const WideString& path) {
    // Removes a single separator, also from a root: "C:\" becomes "C:" and "/" becomes empty.
    return EndsWithDelimiter(path) ? path.substr(0, path.size() - 1) : path;
}

int DrivePartLength(std::u16string_view path) {
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        return 2;
    // The shortest server path is "\\a\b" with 5 characters, and a third leading separator rules
    // the form out.
    if (path.size() <= 4 || !IsPathDelimiter(path[0]) || !IsPathDelimiter(path[1]) || IsPathDelimiter(path[2]))
        return 0;
    size_t serverEnd = 2;
    while (serverEnd < path.size() && !IsPathDelimiter(path[serverEnd]))
        ++serverEnd;
    if (serverEnd + 1 >= path.size())
        return 0;
    size_t shareEnd = serverEnd + 1;
    while (shareEnd < path.size() && !IsPathDelimiter(path[shareEnd]))
        ++shareEnd;
    // The share name must not be empty. For "\\srv\data\x" serverEnd is 5 and shareEnd is 10, so
    // the drive part is "\\srv\data".
    return shareEnd > serverEnd + 1 ? int(shareEnd) : 0;
}

WideString ExtractFileDrive(const WideString& path) {
    return path.substr(0, size_t(DrivePartLength(path)));
}

WideString ExtractFilePath(const WideString& path, bool withBackslash) {
    if (path.empty())
        return {};
    // The last character is left out of the search, so a trailing separator does not count:
    // "C:\a\b\" gives "C:\a\", or "C:\a" without the separator. "C:\" and "/" have no parent and
    // give an empty text.
    size_t pos = LastDelimiter(path, path.size() - 1);
    if (pos == std::u16string_view::npos)
        return {};
    return path.substr(0, withBackslash ? pos + 1 : pos);
}

WideString ExtractFileName(const WideString& path) {
    WideString trimmed = ExcludeTrailingBackslash(path);
    size_t pos = LastDelimiter(trimmed, trimmed.size());
    return pos == std::u16string_view::npos ? trimmed : trimmed.substr(pos + 1);
}

int ExtensionPos(std::u16string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        // A dot in a folder name is no extension, so the search ends at the last separator:
        // "a.b\c" gives 6, its length plus 1, while "x.tar.gz" gives 6 for the second dot.
        if (IsPathDelimiter(path[i - 1]))
            break;
        if (path[i - 1] == u'.')
            return int(i);
    }
    return int(path.size()) + 1;
}

WideString ExtractFileExt(const WideString& path) {
    size_t pos = size_t(ExtensionPos(path));
    // Covers both a missing extension and a lone dot at the end: "name." has position 5 and size
    // 5, so the result is empty.
    if (pos >= path.size())
        return {};
    return path.substr(pos - 1);
}

WideString ChangeFileExt(const WideString& path, const WideString& extension) {
    // Without an extension the position is length + 1, so the stem is the whole path. An empty new
    // extension therefore just strips the old one, dot included.
    WideString stem = path.substr(0, size_t(ExtensionPos(path)) - 1);
    if (!extension.empty() && extension[0] != u'.')
        return stem + u"." + extension;
    return stem + extension;
}

WideString ExtractRelativePath(const WideString& baseFolder, const WideString& target) {
    // The comparison runs on upper-case copies with "\" throughout, while the result is cut from
    // the target as given. From "C:\a\b" to "C:\a\c\f.txt" the last common separator is at index
    // 4; one folder of the base remains, which gives "..\c\f.txt".
    WideString base = WithSeparatorsAsBackslash(UpperCase(IncludeTrailingBackslash(baseFolder)));
    WideString upperTarget = WithSeparatorsAsBackslash(UpperCase(target));
    size_t drive = size_t(DrivePartLength(base));
    // Without a drive part, or with different ones, no relative path is formed and the target
    // comes back unchanged.
    if (drive == 0 || base.substr(0, drive) != upperTarget.substr(0, size_t(DrivePartLength(upperTarget))))
        return target;
    size_t i = drive, lastCommon = drive - 1;
    while (i < base.size() && i < upperTarget.size() && base[i] == upperTarget[i]) {
        if (base[i] == u'\\')
            lastCommon = i;
        ++i;
    }
    // The target ended exactly at a folder of the base, so that folder is common although the
    // target has no separator there. Base "C:\a\b" and target "C:\a" give "..\", and a target
    // equal to the base gives an empty text.
    if (i == upperTarget.size() && i < base.size() && base[i] == u'\\')
        lastCommon = i;
    WideString result;
    for (size_t j = lastCommon + 1; j < base.size(); ++j)
        if (base[j] == u'\\')
            result += u"..\\";
    return result + (lastCommon + 1 <= target.size() ? target.substr(lastCommon + 1) : WideString());
}

WideString CombinePath(const WideString& folder, const WideString& name) {
    if (folder.empty())
        return name;
    if (name.empty())
        return folder;
    // Exactly one separator is wanted at the joint: when both sides bring one, the folder's is
    // dropped and the name's kept.
    bool folderEnds = EndsWithDelimiter(folder), nameBegins = IsPathDelimiter(name[0]);
    if (folderEnds && nameBegins)
        return folder.substr(0, folder.size() - 1) + name;
    if (folderEnds || nameBegins)
        return folder + name;
    return folder + DelimiterOf(folder) + name;
}

WideString GetCurrentDir(bool withBackslash) {
    WideString dir = FileAPI().GetCurrentDirectory();
    return withBackslash ? IncludeTrailingBackslash(dir) : ExcludeTrailingBackslash(dir);
}

bool SetCurrentDir(const WideString& path) {
    return FileAPI().SetCurrentDirectory(path);
}

// ---- folder and file tests

bool DirectoryExists(const WideString& path) {
    // A failed query gives INVALID_FILE_ATTRIBUTES, which has to be tested before the folder bit.
    // It makes both this test and FileExists false, so neither is the opposite of the other.
    uint32_t attributes = FileAPI().GetFileAttributes(path);
    return attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const WideString& path) {
    uint32_t attributes = FileAPI().GetFileAttributes(path);
    return attributes != win::INVALID_FILE_ATTRIBUTES && !(attributes & win::FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const WideString& path) {
    if (path.empty())
        return false;
    if (DirectoryExists(path))
        return true;
    return CreateDirectoryChain(ExcludeTrailingBackslash(path));
}

bool CreateDirectoryChain(const WideString& path) {
    // Recursion climbs until a parent exists, then creates the folders from the top down on the
    // way back. An empty parent part ends it with false.
    WideString parent = ExtractFilePath(path, false);
    if (parent.empty())
        return false;
    if (!DirectoryExists(parent) && !CreateDirectoryChain(parent))
        return false;
    return FileAPI().CreateDirectory(path, nullptr);
}

bool DeleteDirectory(const WideString& path) {
    if (path.empty())
        return false;
    WideString folder = ExcludeTrailingBackslash(path);
    return DeleteTree(folder, FileAPI().GetFileAttributes(folder));
}

namespace {

// Declared ahead because the two helpers call each other, one level of folders deeper each time.
bool DeleteFolderContents(TFileAPI& api, win::HANDLE folder);

// A vanished entry counts as deleted.
bool DeleteEntryAt(TFileAPI& api, win::HANDLE folder, const win::TFolderEntry& entry) {
    if (entry.Kind == win::TFolderEntry::kFolder) {
        win::HANDLE inner = api.OpenFolderAt(folder, entry.Name);
        if (inner != win::INVALID_HANDLE_VALUE) {
            bool emptied = DeleteFolderContents(api, inner);
            // Closed whether or not emptying worked, and before the folder itself is deleted
            // below.
            api.CloseHandle(inner);
            if (!emptied)
                return false;
        }
        // Swapped for a link or a file since the listing: it goes as such, never entered.
        else if (api.DeleteAt(folder, entry.Name, false) || win::GetLastError() == win::ERROR_FILE_NOT_FOUND)
            return true;
    }
    return api.DeleteAt(folder, entry.Name, entry.Kind != win::TFolderEntry::kFile) ||
           win::GetLastError() == win::ERROR_FILE_NOT_FOUND;
}

bool DeleteFolderContents(TFileAPI& api, win::HANDLE folder) {
    std::vector<win::TFolderEntry> entries;
    // The folder is made writable before its entries are deleted, and the listing is complete
    // before the first deletion. The first entry that fails stops the walk and leaves the later
    // ones in place.
    if (!api.MakeFolderWritable(folder) || !api.ReadFolder(folder, entries))
        return false;
    for (const win::TFolderEntry& entry : entries)
        if (!DeleteEntryAt(api, folder, entry))
            return false;
    return true;
}

} // namespace

// The walk goes by folder handles and entry names as the file system holds them, so that a name
// like "..\\x", a link or a folder renamed during the walk never leads it outside the tree.
bool DeleteTree(const WideString& path, uint32_t attributes) {
    TFileAPI& api = FileAPI();
    bool isLink = attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
    if (!isLink) {
        win::HANDLE folder = api.OpenFolder(path);
        // ERROR_CANT_RESOLVE_FILENAME is let through, so that the path goes straight to
        // RemoveDirectory like a known link; other open errors end the deletion.
        if (folder == win::INVALID_HANDLE_VALUE && win::GetLastError() != win::ERROR_CANT_RESOLVE_FILENAME)
            return false;
        if (folder != win::INVALID_HANDLE_VALUE) {
            bool emptied = DeleteFolderContents(api, folder);
            api.CloseHandle(folder);
            if (!emptied)
                return false;
        }
    }
    return api.RemoveDirectory(path);
}

// ---- the program's file

const WideString& ProgramFileName() {
    return gProgramFileName;
}

const WideString& ProgramFolder() {
    return gProgramFolder;
}

void SetProgramFileName(const WideString& fileName) {
    // The folder is derived from the name, so both must change together. The accessors return
    // references, which show a later change.
    gProgramFileName = fileName;
    gProgramFolder = ExtractFilePath(fileName, true);
}

void InitFileUtils() {
    // Module 0 stands for the running executable.
    SetProgramFileName(FileAPI().GetModuleFileName(0));
}
