#include "runner/core/object_base.h"

#include "runner/foundation/memory_manager.h"

// interim: replaced by the object model.

ZVObjectBase::~ZVObjectBase()
{
    for (int32_t i = 0; i < m_capacity; ++i) RValue_Release(&m_yyvars[i]);
    MemoryManager::Free(m_yyvars);
}

void ZVObjectBase::Allocate(int32_t n)
{
    if (n <= m_capacity) return;
    m_yyvars = static_cast<RValue*>(MemoryManager::ReAlloc(m_yyvars, sizeof(RValue) * static_cast<uint64_t>(n)));
    for (int32_t i = m_capacity; i < n; ++i) m_yyvars[i] = RValue_Unset();
    m_capacity = n;
}

void ZVObjectBase::Free()
{
    delete this;
}
