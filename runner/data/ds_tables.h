#pragma once
// The container tables: one per container kind, each a growable array of
// container pointers named by index. A new container takes the lowest empty
// slot below the used count, else a new slot at the end (the capacity grows
// by 16 slots at a time); destroying one empties its slot; a table never
// shrinks while a game runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CDS_Grid;
class CDS_List;
class CDS_Map;
class CDS_Priority;
class CDS_Queue;
class CDS_Stack;
class ZVObjectBase;
struct RValue;

template <typename T>
class DsTable {
public:
    int32_t count = 0;  // slots in use, empty ones included

    int32_t Capacity() const { return static_cast<int32_t>(m_slots.size()); }
    // The container of an index, or null for an index outside the used
    // slots or an empty slot.
    T* Get(int32_t index) const
    {
        return index >= 0 && index < count ? m_slots[static_cast<size_t>(index)] : nullptr;
    }
    // The slot for a new container: the lowest empty one, else a new one at
    // the end. The caller fills it with Place before anything else takes a
    // slot. Games that make and drop many containers (a JSON text of many
    // small arrays, a map per event) keep this logarithmic: the empty slots
    // below the count wait in a min-heap instead of being searched from 0.
    int32_t AllocIndex()
    {
        if (!m_free.empty()) {
            std::pop_heap(m_free.begin(), m_free.end(), std::greater<int32_t>());
            const int32_t index = m_free.back();
            m_free.pop_back();
            return index;
        }
        if (count == Capacity()) m_slots.resize(m_slots.size() + 16, nullptr);
        return count++;
    }
    // Fills the slot AllocIndex gave.
    void Place(int32_t index, T* container) { m_slots[static_cast<size_t>(index)] = container; }
    // Takes the container out of its slot, which becomes free; null when
    // there is none.
    T* Take(int32_t index)
    {
        T* held = Get(index);
        if (held != nullptr) {
            m_slots[static_cast<size_t>(index)] = nullptr;
            m_free.push_back(index);
            std::push_heap(m_free.begin(), m_free.end(), std::greater<int32_t>());
        }
        return held;
    }

private:
    std::vector<T*> m_slots;     // capacity entries; null is an empty slot
    std::vector<int32_t> m_free;  // min-heap of the empty slots below count
};

// The tables of the container kinds, and the network event map.
struct DataStructureTables {
    // Guarded by the data-structure lock.
    DsTable<CDS_Map> maps;
    // Runner thread only (a list's clear takes the lock).
    DsTable<CDS_List> lists;
    // Runner thread only; the queue helpers' callers hold their own locks.
    DsTable<CDS_Stack> stacks;
    DsTable<CDS_Queue> queues;
    DsTable<CDS_Grid> grids;
    DsTable<CDS_Priority> priorities;
    // The map that networking events reuse; -1 until the first one.
    int32_t netEventMap = -1;
    // The store code's queue of deferred requests; -1 until it makes one.
    int32_t billingQueue = -1;
    // The map of the event being performed (the built-in variable
    // event_data): a gesture event or a skeleton animation event sets it
    // while the event runs; -1 outside them. Runner thread only.
    int32_t eventData = -1;
    // The runtime checks (`tesl_release_mode` turns them off): the grid
    // getter and setter the registry binds, the typed exports' tests and the
    // grid statistics' warnings follow it. Kept across games.
    bool RuntimeChecksEnabled = true;
    // The precision every container compares its values with
    // (`ds_set_precision`).
    double precision = 1e-08;
    // Nested containers that a clear has taken out of their slots and that
    // wait to be destroyed. They are destroyed one after another from this
    // list rather than by recursion, so that a chain of containers nested
    // to any depth ends without exhausting the stack. Empty between calls;
    // guarded by the data-structure lock.
    struct Doomed {
        CDS_Map* map;
        CDS_List* list;
    };
    std::vector<Doomed> doomed;
    bool destroyingDoomed = false;

    // Destroys every container and forgets the tables, as in a fresh
    // process; the precision returns to its start value too.
    void Reset();
};
extern DataStructureTables g_DsTables;

// End of a game: destroys every container (maps, lists, stacks, queues,
// grids, then priority queues) and sets `async_load` to -1; the tables
// keep their sizes with every slot empty, so the next game's first container
// of each kind gets index 0.
void DS_FreeAll();

// Hands the collector every script object that a container holds, under the
// data-structure lock.
using DsObjectVisitor = void (*)(ZVObjectBase* object, void* context);
void DS_WalkObjects(DsObjectVisitor visit, void* context);

// When the value carries a nesting mark that names a live list or map (the
// map mark is tested first), empties that container's slot and destroys it,
// with everything nested in it, before the outermost destruction under way
// returns. A container whose own clear is under way is left alone, so that
// cycles of marks end. The caller holds the data-structure lock.
void DS_DestroyMarked(const RValue* value);

// Data-structure type numbers (the `ds_type_*` constants).
constexpr int32_t kDsTypeMap = 1;
constexpr int32_t kDsTypeList = 2;
constexpr int32_t kDsTypeStack = 3;
constexpr int32_t kDsTypeQueue = 4;
constexpr int32_t kDsTypeGrid = 5;
constexpr int32_t kDsTypePriority = 6;

// Whether index names a live container of the type; under the lock.
bool DS_Exists(int32_t index, int32_t type);
