// Private temporary folders of this process. They live under one shared root of mode 0700,
// "ZORVEK_TEMP_ROOT", inside $XDG_RUNTIME_DIR when it can be used (an absolute path to a
// writable real folder of this user; checked, never changed), else inside the one per-user folder
// of mode 0700 in the temporary folder with the user id in its name. When both are taken
// (another user's, or a link), a fresh folder made by mkdtemp holds the root for this process
// and is removed at its exit. Each folder "[GUID]" has a lock file "[GUID].lock" beside it that
// this process holds locked while it lives; a lock file nobody holds marks a folder left by a
// process that is gone, which the next process that opens the root removes. Clean-up never
// follows links.
#pragma once

#include "base/zvFileStream.h"

// $XDG_RUNTIME_DIR with a trailing separator when it can be used; empty otherwise.
WideString UsableRuntimeFolder();
// The root with a trailing separator; made and cleaned on first use.
WideString GetVendorTempRoot();
// Opens the root, which removes the folders of processes that are gone; a failure is logged.
void RemoveStaleTempFolders();
// A new, empty folder of this process; raises EFolderError when none can be made.
WideString CreateTempFolder(bool withBackslash);
// Removes a folder of this process and releases its lock; False when it is not one of ours or
// cannot be removed (its unheld lock file then marks it for a later start).
bool DeleteTempFolder(const WideString& folder);
void DeleteAllTempFolders();

// Deletes every folder of this process and forgets the root.
void DoneTempFolders();
