#pragma once
// The reference counting and interface lookup that every runtime class of
// the component shares: an object starts with one reference and deletes
// itself when the last one goes.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "pellory/pellory.h"

namespace pellory {

// The runtime class name as the platform's text.
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    uint32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
    uint32_t Release() override
    {
        const uint32_t left = m_refs.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetIids(uint32_t* count, const char* const** iids) override
    {
        if (count == nullptr || iids == nullptr) return kPointer;
        *count = Derived::kIidCount;
        *iids = Derived::kIids;
        return kOk;
    }
    HRESULT GetRuntimeClassName(const char16_t** name) override
    {
        if (name == nullptr) return kPointer;
        *name = Derived::kClassName;
        return kOk;
    }
    HRESULT GetTrustLevel(int32_t* level) override
    {
        if (level == nullptr) return kPointer;
        *level = 0;  // base trust
        return kOk;
    }

protected:
    virtual ~ComObject() = default;
    // Hands out an interface of this object with a reference taken.
    template <class Interface>
    HRESULT Hand(Interface* face, void** out)
    {
        face->AddRef();
        *out = face;
        return kOk;
    }

private:
    std::atomic<uint32_t> m_refs{1};
};

inline bool SameIid(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

// A held reference that is released when the holder goes.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* taken) : m_p(taken) {}  // adopts a reference
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }
    // Holds p with a reference of its own (the old one released).
    void Assign(T* p)
    {
        if (p != nullptr) p->AddRef();
        Reset();
        m_p = p;
    }
    void Reset()
    {
        if (m_p != nullptr) m_p->Release();
        m_p = nullptr;
    }
    T* Get() const { return m_p; }

private:
    T* m_p = nullptr;
};

} // namespace pellory
