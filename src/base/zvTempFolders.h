// Private temporary folders of this process. They live under one shared root of mode 0700,
// "ZORVEK_TEMP_ROOT", inside $XDG_RUNTIME_DIR when set (checked, never changed), else inside a
// per-user folder of mode 0700 in the temporary folder with the user id in its name. When that
// root is taken (another user's, or a link), a fresh folder made by mkdtemp holds it instead.
// Each folder "[GUID]" has a lock file
// "[GUID].lock" beside it that this process holds locked while it lives; a lock file nobody holds
// marks a folder left by a process that is gone, which the next process that makes a temporary
// folder removes. Clean-up never follows links.
#pragma once

#include "base/zvFileStream.h"

// The root with a trailing separator; made and cleaned on first use.
WideString GetVendorTempRoot();
// A new, empty folder of this process; raises EFolderError when none can be made.
WideString CreateTempFolder(bool withBackslash);
// Removes a folder of this process and releases its lock; False when it is not one of ours or
// cannot be removed (its unheld lock file then marks it for a later start).
bool DeleteTempFolder(const WideString& folder);
void DeleteAllTempFolders();

// Deletes every folder of this process and forgets the root.
void DoneTempFolders();
