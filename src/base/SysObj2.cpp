/*
 * Implements the life cycle of reference-counted objects: AddRef and Release count, and Free
 * carries out the disposal for both ways of dropping a reference. Flag bits record which base
 * steps ran, so that Free can report a class that skipped an inherited call.
 */
#include "base/SysObj2.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"

const TGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

void TRefObject::FreeInstance() {
    delete this;
}

void TRefObject::Dispose() {
    FFlags |= kDisposeRan;
}

int32_t TRefObject::AddRef() {
    return FRefCount.fetch_add(1) + 1;
}

int32_t TRefObject::Release() {
    int32_t count = FRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        // Free takes one off itself, so the count is put back to 1 for it to reach 0 there.
        FRefCount.store(1);
        Free(this);
    }
    return count;
}

int32_t TRefObject::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IUnknown) {
        *out = this;
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

std::string TRefObject::ClassName() const {
    return ClassNameOf(typeid(*this));
}

void TRefObject::AfterConstruction() {
    if (FRefCount.load() > 0)
        FFlags |= kConstructed;
    else
        AssertFailed("No Inherited Create call at " + ClassName(), __FILE__, __LINE__);
}

void Free(TRefObject* object) {
    if (!object)
        return;
    int32_t count = object->FRefCount.fetch_sub(1) - 1;
    if (count > 0)
        return;
    // A count below zero means the last reference was already dropped; raising here keeps Dispose
    // from running twice.
    if (count < 0 && (object->FFlags & TRefObject::kConstructed))
        AssertFailed("Dupliacte free or _release at " + object->ClassName(), __FILE__, __LINE__);
    try {
        object->Dispose();
    } catch (...) {
        AssertFailed("Unhandled Exception at \"" + object->ClassName() + "\" Disposing", __FILE__, __LINE__);
    }
    if (!(object->FFlags & TRefObject::kCreateRan))
        AssertFailed("Error: inherited " + object->ClassName() + ".Create not called!", __FILE__, __LINE__);
    if (!(object->FFlags & TRefObject::kDisposeRan))
        AssertFailed("Error: inherited " + object->ClassName() + ".Dispose not called!", __FILE__, __LINE__);
    // A reference taken during Dispose and still held leaves the count above 0, and the memory
    // then stays.
    if (object->FRefCount.load() == 0)
        object->FreeInstance();
}
