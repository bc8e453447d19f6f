#pragma once
// The reference counting and interface lookup that every runtime class of
// the component shares: an object starts with one reference and deletes
// itself when the last one goes. Objects that support weak references hand
// out one weak reference each, which resolves to null once they have gone.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "pellory/pellory.h"

namespace pellory {

// Every object of the library that is alive (runtime objects and weak
// references): the library may go only when the host holds none of them.
inline std::atomic<int32_t> g_liveObjects{0};

inline bool SameIid(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

// The weak reference of one object. The object detaches it as it goes; a
// resolve takes a reference on the object only while its count is above 0,
// under the lock the detach takes, so that it never brings back an object
// that is being deleted.
class WeakReference final : public IWeakReference {
public:
    WeakReference(IInspectable* target, std::atomic<uint32_t>* targetRefs) : m_target(target), m_targetRefs(targetRefs)
    {
        g_liveObjects.fetch_add(1);
    }
    WeakReference(const WeakReference&) = delete;
    WeakReference& operator=(const WeakReference&) = delete;

    HRESULT QueryInterface(const char* iid, void** out) override
    {
        if (out == nullptr) return kPointer;
        *out = nullptr;
        if (!SameIid(iid, kIidUnknown) && !SameIid(iid, kIidWeakReference)) return kNoInterface;
        AddRef();
        *out = static_cast<IWeakReference*>(this);
        return kOk;
    }
    uint32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
    uint32_t Release() override
    {
        const uint32_t left = m_refs.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Resolve(const char* iid, IInspectable** object) override
    {
        if (object == nullptr) return kPointer;
        *object = nullptr;
        IInspectable* target = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_target != nullptr) {
                uint32_t n = m_targetRefs->load();
                while (n != 0 && !m_targetRefs->compare_exchange_weak(n, n + 1)) {
                }
                if (n != 0) target = m_target;
            }
        }
        // Gone: the answer is null.
        if (target == nullptr) return kOk;
        void* face = nullptr;
        const HRESULT r = target->QueryInterface(iid, &face);
        target->Release();
        if (Failed(r)) return r;
        *object = static_cast<IInspectable*>(face);
        return kOk;
    }
    uint32_t References() const { return m_refs.load(); }
    // The object is going: later resolves answer null.
    void Detach()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_target = nullptr;
        m_targetRefs = nullptr;
    }

private:
    ~WeakReference() { g_liveObjects.fetch_sub(1); }

    std::atomic<uint32_t> m_refs{1};
    std::mutex m_lock;
    IInspectable* m_target;
    std::atomic<uint32_t>* m_targetRefs;
};

template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() { g_liveObjects.fetch_add(1); }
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
    // The runtime class name as the platform's text.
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
    // How many of the library's live objects this object and its weak
    // reference are when the library's own reference on it is the only one
    // (and no one else holds the weak reference): 1 or 2; 0 while anyone
    // else holds either.
    int32_t ObjectsHeldByNoOneElse() const
    {
        if (m_refs.load() != 1) return 0;
        const WeakReference* weak = m_weak.load();
        if (weak == nullptr) return 1;
        return weak->References() == 1 ? 2 : 0;
    }

protected:
    virtual ~ComObject()
    {
        if (WeakReference* weak = m_weak.load()) {
            weak->Detach();
            weak->Release();
        }
        g_liveObjects.fetch_sub(1);
    }
    // Hands out an interface of this object with a reference taken.
    template <class Interface>
    HRESULT Hand(Interface* face, void** out)
    {
        face->AddRef();
        *out = face;
        return kOk;
    }
    // The object's weak reference (made at the first request), with a
    // reference taken; self is the object as IInspectable.
    HRESULT HandWeakReference(IInspectable* self, IWeakReference** out)
    {
        if (out == nullptr) return kPointer;
        WeakReference* weak = m_weak.load();
        if (weak == nullptr) {
            auto* made = new WeakReference(self, &m_refs);
            if (m_weak.compare_exchange_strong(weak, made)) {
                weak = made;
            } else {
                made->Release();
            }
        }
        weak->AddRef();
        *out = weak;
        return kOk;
    }

private:
    std::atomic<uint32_t> m_refs{1};
    std::atomic<WeakReference*> m_weak{nullptr};
};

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
