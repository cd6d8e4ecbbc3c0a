#pragma once

#include <cstdint>

// Intrusive reference count shared by objects that several owners hold at
// once (meshes, software meshes, managed textures). The count itself is all
// it keeps: owners add and drop references, and the last one to drop deletes
// the object. A copy starts unowned (count 0): the source's owners are not
// the copy's, and a copied count could never drop to zero.
//
// Main thread only.
class RefCounter
{
public:
    RefCounter() = default;
    RefCounter(const RefCounter&) {}
    // Assignment changes what the object holds, not who holds it.
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

    int32_t AddRef() { return ++m_refCount; }
    // Deletes the object when the count reaches zero; returns the new count.
    int32_t Release()
    {
        const int32_t count = --m_refCount;
        if (count == 0)
            delete this;
        return count;
    }
    int32_t GetRefCount() const { return m_refCount; }

private:
    int32_t m_refCount = 0;
};

// Hooks for boost::intrusive_ptr, so owners hold counted references without
// pairing AddRef and Release by hand.
inline void intrusive_ptr_add_ref(RefCounter* object)
{
    object->AddRef();
}

inline void intrusive_ptr_release(RefCounter* object)
{
    object->Release();
}
