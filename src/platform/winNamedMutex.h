// Named mutexes shared between processes, over lock files: a file in the folder of named objects
// (the usable runtime folder, else the private temporary root) per name, held with flock while a process
// owns the mutex. A lock dies with its process, so a mutex whose owner is gone can be taken.
#pragma once

#include "base/winThreads.h" // the wait results

#include <cstdint>
#include <string>

namespace win {

constexpr uint32_t MUTEX_ALL_ACCESS = 0x1F0001;

struct TNamedMutex;
using HMUTEX = TNamedMutex*;

// The mutex while a process holds it; nullptr when nobody does (there is none to open).
HMUTEX OpenMutexA(uint32_t access, bool inheritable, const char* name);
// The mutex of that name, owned at once when asked for and nobody holds it; nullptr when its
// lock file cannot be made.
HMUTEX CreateMutexA(const void* attributes, bool initialOwner, const char* name);
// Only a wait of 0 ms: WAIT_OBJECT_0 when the caller owns the mutex, WAIT_ABANDONED when it has
// just taken it from a process that is gone, WAIT_TIMEOUT while another process holds it.
uint32_t WaitForSingleObject(HMUTEX mutex, uint32_t milliseconds);
bool CloseHandle(HMUTEX mutex);

// Where the lock files lie; empty restores the default (tests).
void SetNamedObjectFolder(const std::string& folder);

} // namespace win
