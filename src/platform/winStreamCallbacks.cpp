#include "platform/winStreamCallbacks.h"

#include <cstdio>

namespace win {

int64_t TStreamRef::SeekTo(int64_t offset, int whence) const {
    int32_t origin = kStreamSeekSet;
    if (whence == SEEK_CUR)
        origin = kStreamSeekCur;
    else if (whence == SEEK_END) {
        origin = kStreamSeekBackFromEnd;
        offset = -offset;
    } else if (whence != SEEK_SET)
        return -1;
    return Callbacks->Seek64(Handle, uint32_t(offset), int32_t(uint64_t(offset) >> 32), origin);
}

} // namespace win
