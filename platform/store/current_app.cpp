/*
 * Gives store objects their shared reference counting, interface query and kept object.
 * QueryInterface adds a reference for each caller it satisfies, and the Release that brings the
 * count to zero deletes the object, whose destructor then lets go of what SetObject kept.
 */
#include "platform/store/current_app.h"

int32_t ICurrentApp::SetObject(IRuntimeObject* object)
{
    if (object != m_object) {
        // Taken before the old object is released, since that release could otherwise free the new
        // one too.
        if (object != nullptr) object->AddRef();
        if (m_object != nullptr) m_object->Release();
        m_object = object;
    }
    return 0;
}

int32_t ICurrentApp::ReloadSimulator(StorageFile*, AsyncOperation** action)
{
    *action = nullptr;
    return 0;
}

ICurrentApp::~ICurrentApp()
{
    if (m_object != nullptr) m_object->Release();
}

int32_t CurrentAppBase::QueryInterface(const Guid& iid, void** object)
{
    if (iid == kCurrentAppIid) {
        AddRef();
        *object = static_cast<ICurrentApp*>(this);
        return 0;
    }
    *object = nullptr;
    return kStoreErrorNoInterface;
}

uint32_t CurrentAppBase::AddRef() { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CurrentAppBase::Release()
{
    // fetch_sub returns the earlier count: from 1, left is 0 and this caller deletes.
    const uint32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

int32_t CurrentAppBase::GetIids(uint32_t* count, const Guid** iids)
{
    static constexpr Guid kIids[] = {kCurrentAppIid};
    *count = 1;
    *iids = kIids;
    return 0;
}

int32_t CurrentAppBase::GetRuntimeClassName(const char** name)
{
    *name = m_className;
    return 0;
}

int32_t CurrentAppBase::GetTrustLevel(int32_t* level)
{
    *level = 0;  // the base trust of an object of the program's own
    return 0;
}
