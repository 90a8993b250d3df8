#include "player/zvVrxEngine2.h"

#include "base/zvIni.h"
#include "show/zvVrxFileAccessor2.h"

#include <utility>

void TOpenParams::Dispose() {
    FreeAndNil(Accessor);
    FreeAndNil(ProjectText);
    TRefObject::Dispose();
}

void TOpenParams::Assign(TOpenParams* other) {
    RequestNumber = other->RequestNumber;
    FreeAndNil(Accessor);
    Accessor = std::exchange(other->Accessor, nullptr);
    FreeAndNil(ProjectText);
    ProjectText = std::exchange(other->ProjectText, nullptr);
    StartTime = other->StartTime;
}

TOpenParams* TOpenParams::Clone() {
    auto* clone = New<TOpenParams>();
    clone->Assign(this);
    return clone;
}
