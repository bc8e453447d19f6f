#include "runner/data/ds_tables.h"

#include "runner/data/async_requests.h"
#include "runner/data/ds_compare.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/rvalue.h"

DataStructureTables g_DsTables;

void DS_DestroyMarked(const RValue* value)
{
    if (!DS_IsMarked(value->kind)) return;
    const int32_t index = DS_MarkedIndex(value);
    if ((value->kind & DS_MARK_MAP) != 0) {
        CDS_Map* map = g_DsTables.maps.Get(index);
        if (map == nullptr || map->m_clearing) return;
        g_DsTables.maps.Take(index);
        CDS_Map::Delete(map);
    } else {
        CDS_List* list = g_DsTables.lists.Get(index);
        if (list == nullptr || list->m_clearing) return;
        g_DsTables.lists.Take(index);
        delete list;
    }
}

void DS_FreeAll()
{
    DS_AutoMutex lock;
    // A map's clear may destroy containers further on: each slot is read
    // when its turn comes.
    for (int32_t i = 0; i < g_DsTables.maps.count; ++i) CDS_Map::Delete(g_DsTables.maps.Take(i));
    for (int32_t i = 0; i < g_DsTables.lists.count; ++i) delete g_DsTables.lists.Take(i);
    // interim: stacks, queues, grids and priority queues are freed here once
    // the data-structure registration frees every kind.
    g_DsTables.netEventMap = -1;
    g_AsyncRequests.asyncLoad = -1;
}

void DataStructureTables::Reset()
{
    DS_FreeAll();
    DS_AutoMutex lock;
    maps = {};
    lists = {};
    netEventMap = -1;
    DS_Precision = 1e-08;
}

namespace {

void VisitValue(const RValue* v, DsObjectVisitor visit, void* context)
{
    const uint32_t kind = v->kind & KIND_MASK;
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v->pObj != nullptr) visit(v->pObj, context);
}

} // namespace

void DS_WalkObjects(DsObjectVisitor visit, void* context)
{
    DS_AutoMutex lock;
    for (int32_t i = 0; i < g_DsTables.maps.count; ++i) {
        if (const CDS_Map* map = g_DsTables.maps.Get(i)) {
            map->ForEach([&](const CDS_MapElement* e) {
                VisitValue(&e->m_key, visit, context);
                VisitValue(&e->m_value, visit, context);
            });
        }
    }
    for (int32_t i = 0; i < g_DsTables.lists.count; ++i) {
        if (CDS_List* list = g_DsTables.lists.Get(i)) {
            for (int32_t k = 0; k < list->m_count; ++k) VisitValue(list->Get(k), visit, context);
        }
    }
}
