// Folders: relative paths against a base folder, percent tokens, the user's special folders and
// the folder tokens, the temporary folder, folder enumeration and small library helpers.
#pragma once

#include "base/zpLibrary.h"
#include "base/zpTime.h"
#include "base/zvFileUtils.h"

#include <cstdint>

constexpr int CSIDL_APPDATA = 26;
constexpr int CSIDL_LOCAL_APPDATA = 28;
constexpr int CSIDL_COMMON_APPDATA = 35;
constexpr int CSIDL_WINDOWS = 36;

// Kinds of AppDataFolder.
constexpr int kAppDataCommon = 0;
constexpr int kAppDataLocal = 1;
constexpr int kAppDataRoaming = 2;

// One folder entry.
struct TFileParams {
    WideString Name;
    int32_t ExtensionPos = 0; // 1-based index of the last "." in the name; length + 1 without one
    WideString ShortName;     // the long name: this system keeps no 8.3 names
    uint16_t Attributes = 0;
    bool Directory = false;
    int64_t Size = 0; // 0 for a folder
    TSystemTime CreationTime;
    TSystemTime LastAccessTime;
    TSystemTime LastWriteTime; // local times
};

// An empty path stays empty; otherwise one trailing separator is added (flag set) or removed.
void SetTrailingBackslash(WideString& path, bool withBackslash);
WideString ExtractLastName(const WideString& path);
WideString ExtractParentFolder(const WideString& path, bool withBackslash);
// Leading "..\" groups climb the base folder; a path with a drive part, or an absolute POSIX
// path, is returned unchanged.
WideString ExpandRelativePath(const WideString& baseFolder, const WideString& path);
WideString ExpandProgramPath(const WideString& path);
// Against the program folder (flag set) or the current directory.
WideString ResolveRelativePath(const WideString& path, bool againstProgramFolder);
// The next "%...%" token from the 1-based position; the position moves past it (or past the end).
bool NextPercentToken(const WideString& text, int& position, WideString& token, bool fold);

win::HMODULE LoadDll(std::u16string_view name);
win::FARPROC GetDllProc(win::HMODULE module, const char* name);
bool FreeDll(win::HMODULE module);

// The user's folders: roaming application data $XDG_CONFIG_HOME (~/.config), local application
// data $XDG_DATA_HOME (~/.local/share), common application data /var/lib; no Windows folder.
WideString ShellFolder(int csidl);
WideString SystemRootFolder(bool withBackslash);
WideString AppDataFolder(int kind, bool withBackslash);
// The first existing of %TMP%, %TEMP%, $TMPDIR and /tmp; else the program folder's "TEMP"
// subfolder when it exists or can be made; else the program folder.
WideString GetTempFolder(bool withBackslash);
// Replaces the tokens %APPDATA%, %LOCALAPPDATA%, %PROGRAMDATA%, %SYSTEMROOT% and %TEMP% (and one
// separator after them) by their folders; with atStart only a token that begins the path.
bool ExpandFolderTokens(WideString& path, bool atStart);

bool ReparseTarget(const WideString& path, WideString& target, bool& isJunction);
bool GetFileParams(const WideString& path, TFileParams& params);
// Receives each entry; returns whether it counts; may set stop.
using TEnumFolderCallback = bool (*)(void* data, int index, const TFileParams& params, bool& stop);
// The number of entries of folder matching mask; raises EFolderNotFound, EFolderAccessDenied or EFolderError.
int EnumFolder(void* data, const WideString& folder, const WideString& mask, TEnumFolderCallback callback);
