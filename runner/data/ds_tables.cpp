/*
 * Holds the single global set of container tables and does the work that spans container kinds:
 * destroying nested containers, emptying the tables, testing whether an index is live, and showing
 * held objects to the collector. A mark in a value's kind makes it name a nested map or list by
 * index. DS_DestroyMarked moves such a container from its table to the doomed list, which
 * DestroyDoomed works off. The other entry points take the data-structure lock themselves.
 */
#include "runner/data/ds_tables.h"

#include "runner/data/async_requests.h"
#include "runner/data/ds_compare.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_priority.h"
#include "runner/data/ds_stack.h"
#include "runner/foundation/rvalue.h"

DataStructureTables g_DsTables;

namespace {

// Destroys the doomed containers; their clears doom the containers nested
// in them, which this same loop destroys next. Only the outermost call
// loops, so the stack stays flat however deep the nesting goes.
void DestroyDoomed()
{
    // Say list 3 holds list 4. The outer call deletes 3, whose clear dooms 4 and comes back here;
    // that inner call returns at once, and the outer loop then finds 4 in the list.
    if (g_DsTables.destroyingDoomed) return;
    g_DsTables.destroyingDoomed = true;
    while (!g_DsTables.doomed.empty()) {
        // Copied and removed before the destruction, because that may append to `doomed` and so
        // move its storage.
        const DataStructureTables::Doomed next = g_DsTables.doomed.back();
        g_DsTables.doomed.pop_back();
        if (next.map != nullptr) CDS_Map::Delete(next.map);
        else delete next.list;
    }
    g_DsTables.destroyingDoomed = false;
}

} // namespace

void DS_DestroyMarked(const RValue* value)
{
    if (!DS_IsMarked(value->kind)) return;
    const int32_t index = DS_MarkedIndex(value);
    if ((value->kind & DS_MARK_MAP) != 0) {
        CDS_Map* map = g_DsTables.maps.Get(index);
        // A null means the map has already left its slot, so a second value marking the same index
        // cannot destroy it twice. The flag covers a map that is being cleared while still in its
        // slot.
        if (map == nullptr || map->m_clearing) return;
        g_DsTables.doomed.push_back({g_DsTables.maps.Take(index), nullptr});
    } else {
        CDS_List* list = g_DsTables.lists.Get(index);
        if (list == nullptr || list->m_clearing) return;
        g_DsTables.doomed.push_back({nullptr, g_DsTables.lists.Take(index)});
    }
    DestroyDoomed();
}

void DS_FreeAll()
{
    DS_AutoMutex lock;
    // A map's clear may destroy containers further on: each slot is read
    // when its turn comes.
    for (int32_t i = 0; i < g_DsTables.maps.count; ++i) CDS_Map::Delete(g_DsTables.maps.Take(i));
    // Lists that went down with a map have left empty slots; Take gives null for them, and
    // deleting null does nothing.
    for (int32_t i = 0; i < g_DsTables.lists.count; ++i) delete g_DsTables.lists.Take(i);
    for (int32_t i = 0; i < g_DsTables.stacks.count; ++i) delete g_DsTables.stacks.Take(i);
    for (int32_t i = 0; i < g_DsTables.queues.count; ++i) delete g_DsTables.queues.Take(i);
    for (int32_t i = 0; i < g_DsTables.grids.count; ++i) delete g_DsTables.grids.Take(i);
    for (int32_t i = 0; i < g_DsTables.priorities.count; ++i) delete g_DsTables.priorities.Take(i);
    // No asynchronous event is under way: `async_load` reads -1.
    g_DsTables.netEventMap = -1;
    g_DsTables.billingQueue = -1;
    g_DsTables.eventData = -1;
    g_AsyncRequests.asyncLoad = -1;
}

bool DS_Exists(int32_t index, int32_t type)
{
    DS_AutoMutex lock;
    switch (type) {
    case kDsTypeMap: return g_DsTables.maps.Get(index) != nullptr;
    case kDsTypeList: return g_DsTables.lists.Get(index) != nullptr;
    case kDsTypeStack: return g_DsTables.stacks.Get(index) != nullptr;
    case kDsTypeQueue: return g_DsTables.queues.Get(index) != nullptr;
    case kDsTypeGrid: return g_DsTables.grids.Get(index) != nullptr;
    case kDsTypePriority: return g_DsTables.priorities.Get(index) != nullptr;
    default: return false;
    }
}

void DataStructureTables::Reset()
{
    // Has to come first: the tables hold plain pointers, so assigning {} would drop the containers
    // without destroying them. Its lock is released on return, before this function takes its own.
    DS_FreeAll();
    DS_AutoMutex lock;
    maps = {};
    lists = {};
    stacks = {};
    queues = {};
    grids = {};
    priorities = {};
    netEventMap = -1;
    billingQueue = -1;
    eventData = -1;
    RuntimeChecksEnabled = true;
    doomed = {};
    destroyingDoomed = false;
    precision = 1e-08;
}

namespace {

void VisitValue(const RValue* v, DsObjectVisitor visit, void* context)
{
    // Only the bits under KIND_MASK are compared, so a mark kept outside them does not hide an
    // object. The null test keeps the visitor from ever getting a null.
    const uint32_t kind = v->kind & KIND_MASK;
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v->pObj != nullptr) visit(v->pObj, context);
}

} // namespace

void DS_WalkObjects(DsObjectVisitor visit, void* context)
{
    // Held for the whole walk, so the visitor runs under it.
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
    for (int32_t i = 0; i < g_DsTables.stacks.count; ++i) {
        if (const CDS_Stack* stack = g_DsTables.stacks.Get(i))
            for (int32_t k = 0; k < stack->m_count; ++k) VisitValue(&stack->m_items[k], visit, context);
    }
    // A queue's dequeued slots keep their objects alive until overwritten.
    for (int32_t i = 0; i < g_DsTables.queues.count; ++i) {
        if (const CDS_Queue* queue = g_DsTables.queues.Get(i))
            for (int32_t k = 0; k < queue->m_capacity; ++k) VisitValue(&queue->m_items[k], visit, context);
    }
    // Grids and priority queues walk their own storage and pass each object to the same visitor
    // and context.
    for (int32_t i = 0; i < g_DsTables.grids.count; ++i)
        if (const CDS_Grid* grid = g_DsTables.grids.Get(i)) grid->MarkRefs(visit, context);
    for (int32_t i = 0; i < g_DsTables.priorities.count; ++i)
        if (const CDS_Priority* queue = g_DsTables.priorities.Get(i)) queue->MarkRefs(visit, context);
}
