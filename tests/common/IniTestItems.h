// A free ini key holding a value, for tests of the value readers.
#pragma once

#include "base/zvIni.h"

inline TRef<TIniItem> KeyWithValue(const char* value) {
    TRef<TIniItem> item = MakeRef<TIniItem>();
    item->SetValueBytes(TByteString(value));
    return item;
}
