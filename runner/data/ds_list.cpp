#include "runner/data/ds_list.h"

#include <vector>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"

namespace {

// interim: replaced by the data-structure subsystem's list table.
std::vector<CDS_List*> g_lists;

} // namespace

CDS_List::~CDS_List()
{
    for (int32_t i = 0; i < m_count; ++i) RValue_Release(&m_items[i]);
    MemoryManager::Free(m_items);
}

void CDS_List::Add(const RValue* value)
{
    if (m_count == m_capacity) {
        const int32_t grown = m_capacity < 128 ? m_capacity + 16 : m_capacity + m_capacity / 8;
        m_items = static_cast<RValue*>(
            MemoryManager::ReAlloc(m_items, static_cast<uint64_t>(grown) * sizeof(RValue)));
        m_capacity = grown;
    }
    RValue* slot = &m_items[m_count++];
    *slot = RValue_Unset();
    RValue_Copy(slot, value);
}

RValue* CDS_List::Get(int32_t i) { return &m_items[i]; }

int32_t DsList_Create()
{
    for (size_t i = 0; i < g_lists.size(); ++i) {
        if (g_lists[i] == nullptr) {
            g_lists[i] = new CDS_List();
            return static_cast<int32_t>(i);
        }
    }
    g_lists.push_back(new CDS_List());
    return static_cast<int32_t>(g_lists.size() - 1);
}

int32_t DsList_SlotCount() { return static_cast<int32_t>(g_lists.size()); }

CDS_List* DsList_Get(int32_t index)
{
    if (index < 0 || index >= DsList_SlotCount()) return nullptr;
    return g_lists[static_cast<size_t>(index)];
}

void DsList_Destroy(int32_t index)
{
    if (DsList_Get(index) == nullptr) return;
    delete g_lists[static_cast<size_t>(index)];
    g_lists[static_cast<size_t>(index)] = nullptr;
}

void DsList_FreeAll()
{
    for (CDS_List* list : g_lists) delete list;
    g_lists.clear();
}
