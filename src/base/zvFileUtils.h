// File utilities over the file gate: raising file calls, path texts, folder tests and the
// program's own file name. Path helpers accept "\" and "/" alike; where they add a separator
// they take the one the path already uses ("\" when it has none).
#pragma once

#include "base/zvFileAPI.h"

#include <cstdint>
#include <string_view>

// Raising file calls; the errors carry the thread's last error and its system text.
win::HANDLE FileOpen(const WideString& name, uint32_t access, uint32_t share, uint32_t creation,
                     const win::TSecurityAttributes* security = nullptr);
int64_t FileSeek(win::HANDLE handle, uint32_t origin, int64_t offset);
int64_t FileSize(win::HANDLE handle);
void FileSetSize(win::HANDLE handle, int64_t size);
void FileTruncate(win::HANDLE handle, int64_t position, int64_t size);
int32_t FileRead(win::HANDLE handle, void* buffer, int32_t count, int32_t offset);
int32_t FileWrite(win::HANDLE handle, const void* buffer, int32_t count, int32_t offset);
void FileClose(win::HANDLE handle);
// Deletes a file, clearing its read-only attribute when needed; a missing file is no error.
void ForceDeleteFile(const WideString& name);

bool IsPathDelimiter(char16_t c);
WideString IncludeTrailingBackslash(const WideString& path);
WideString ExcludeTrailingBackslash(const WideString& path);
int DrivePartLength(std::u16string_view path);
WideString ExtractFileDrive(const WideString& path);
WideString ExtractFilePath(const WideString& path, bool withBackslash);
WideString ExtractFileName(const WideString& path);
// 1-based index of the extension's "."; length + 1 when there is none.
int ExtensionPos(std::u16string_view path);
WideString ExtractFileExt(const WideString& path);
WideString ChangeFileExt(const WideString& path, const WideString& extension);
WideString ExtractRelativePath(const WideString& baseFolder, const WideString& target);
WideString CombinePath(const WideString& folder, const WideString& name);
WideString GetCurrentDir(bool withBackslash);
bool SetCurrentDir(const WideString& path);

bool DirectoryExists(const WideString& path);
bool FileExists(const WideString& path);
bool ForceDirectories(const WideString& path);
bool CreateDirectoryChain(const WideString& path);
bool DeleteDirectory(const WideString& path);
// Deletes a folder and its contents; links and mount points are removed as links, never entered.
bool DeleteTree(const WideString& path, uint32_t attributes);

// The executable's full path and its folder with a trailing separator.
const WideString& ProgramFileName();
const WideString& ProgramFolder();
// Replaces both (tests; the unit sets them from the gate when it starts).
void SetProgramFileName(const WideString& fileName);

void InitFileUtils();
