// TRefObject: the reference-counted root of the system's classes.
//
// An object is made through New<T>() with one reference; Free() drops one and only the last
// drop runs the virtual Dispose and releases the memory. A class whose construction can fail
// after it has taken resources puts that step into a method Create(...): New<T>(args...) then
// builds T and calls Create(args...), and when Create raises it frees the complete object, so
// the most-derived Dispose cleans up whatever was made.
#pragma once

#include "base/zpTypes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = int32_t(0x80004002);
extern const TGUID IID_IUnknown;

class TRefObject {
public:
    TRefObject() = default;
    TRefObject(const TRefObject&) = delete;
    TRefObject& operator=(const TRefObject&) = delete;

    // Clean-up of the class; every override ends by calling the inherited Dispose.
    virtual void Dispose();

    int32_t AddRef();
    int32_t Release();
    virtual int32_t QueryInterface(const TGUID& iid, void** out);

    std::string ClassName() const;
    int32_t RefCount() const { return FRefCount.load(); }

    // Run once the outermost constructor has returned (New<T> calls it).
    void AfterConstruction();

protected:
    virtual ~TRefObject() = default;
    // Releases the memory once the last reference went and Dispose ran; a class that must keep
    // its memory a while longer defers the delete.
    virtual void FreeInstance();

private:
    friend void Free(TRefObject* object);

    static constexpr uint8_t kCreateRan = 1;
    static constexpr uint8_t kConstructed = 2;
    static constexpr uint8_t kDisposeRan = 4;

    std::atomic<int32_t> FRefCount{1};
    uint8_t FFlags = kCreateRan;
};

// Drops one reference (nothing for nullptr); the last one disposes and releases the object.
void Free(TRefObject* object);

template <class T> void FreeAndNil(T*& object) {
    T* old = object;
    object = nullptr;
    Free(old);
}

template <class T, class... A> [[nodiscard]] T* New(A&&... args) {
    T* object;
    if constexpr (requires(T & t) { t.Create(std::forward<A>(args)...); }) {
        object = new T();
        object->AfterConstruction();
        try {
            object->Create(std::forward<A>(args)...);
        } catch (...) {
            try {
                Free(object);
            } catch (...) {
                // The failed disposal wrote its own assertion line; the construction failure is what the caller sees.
            }
            throw;
        }
    } else {
        object = new T(std::forward<A>(args)...);
        object->AfterConstruction();
    }
    return object;
}

// Holds one reference and drops it when it goes.
template <class T> class TRef {
public:
    TRef() = default;
    explicit TRef(T* adopted) : FObject(adopted) {}
    TRef(const TRef& other) : FObject(other.FObject) { AddRefIfSet(); }
    TRef(TRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
    template <class U> TRef(TRef<U>&& other) noexcept : FObject(other.Detach()) {}
    ~TRef() { Reset(); }

    TRef& operator=(TRef other) noexcept {
        std::swap(FObject, other.FObject);
        return *this;
    }

    // A holder that shares an object someone else also holds.
    static TRef Share(T* object) {
        TRef ref(object);
        ref.AddRefIfSet();
        return ref;
    }

    T* get() const { return FObject; }
    T* operator->() const { return FObject; }
    T& operator*() const { return *FObject; }
    explicit operator bool() const { return FObject != nullptr; }

    T* Detach() { return std::exchange(FObject, nullptr); }

    void Reset(T* adopted = nullptr) noexcept {
        T* old = std::exchange(FObject, adopted);
        try {
            Free(old);
        } catch (...) {
            // A failed disposal has already written its assertion line; a holder going out of scope cannot raise.
        }
    }

private:
    void AddRefIfSet() {
        if (FObject)
            FObject->AddRef();
    }
    T* FObject = nullptr;
};

template <class T, class... A> TRef<T> MakeRef(A&&... args) {
    return TRef<T>(New<T>(std::forward<A>(args)...));
}
