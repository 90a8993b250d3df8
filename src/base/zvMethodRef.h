// A method reference: an object and the code to call on it, compared as a pair, so that a
// subscriber can later be found again by the same reference.
#pragma once

template <class... Args> struct TMethodRef {
    using TCode = void (*)(void* object, Args... args);

    void* Object = nullptr;
    TCode Code = nullptr;

    // The reference to object->*Method; one code address per method, so equal pairs compare equal.
    template <auto Method, class T> static TMethodRef Of(T* object) {
        return {object, [](void* self, Args... args) { (static_cast<T*>(self)->*Method)(args...); }};
    }

    explicit operator bool() const { return Code != nullptr; }
    void operator()(Args... args) const { Code(Object, args...); }
    friend bool operator==(const TMethodRef&, const TMethodRef&) = default;
};
