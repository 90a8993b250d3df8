// A project text made from ini lines.
#pragma once

#include "base/zvIni.h"

#include <string>

inline TRef<TIniFile> ProjectFromText(const std::string& text) {
    TRef<TIniFile> file = MakeRef<TIniFile>();
    file->LoadFromText(TByteString(text));
    return file;
}
