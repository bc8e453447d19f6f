#include "runner/objects/object_base.h"

#include <pcre.h>

#include <algorithm>
#include <climits>
#include <new>
#include <typeinfo>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/error.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/gc.h"
#include "runner/objects/variable_names.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"

ObjectModelState g_ObjectModel;

void ObjectModelState::Reset() { ObjectModel_Reset(); }

namespace {

constexpr ZVObjectBase*& g_objectFreeList = g_ObjectModel.freeList;
constexpr std::vector<ZVObjectBase*>& g_markStack = g_ObjectModel.markStack;

uint32_t CurrentPass()
{
    return static_cast<uint32_t>(g_GCPassNumber);
}

// A cell for the slot map: kind = the object's default kind, payload 0. The
// flags word is cleared too, so no attribute of the cell's earlier life can
// leak into the new variable.
// Cells of a game instance's run (one block of the slot-table pool).
constexpr int32_t kCellRunLength = static_cast<int32_t>(hashmap_detail::SlotKey::kPooledTableBytes / sizeof(RValue));
static_assert(kCellRunLength * sizeof(RValue) == hashmap_detail::SlotKey::kPooledTableBytes, "a cell run fills one pool block");

bool InRun(const RValue* cell, const RValue* run)
{
    const auto c = reinterpret_cast<uintptr_t>(cell), r = reinterpret_cast<uintptr_t>(run);
    return run != nullptr && c >= r && c < r + hashmap_detail::SlotKey::kPooledTableBytes;
}

RValue* NewCell(CCellRun* run, int32_t defaultKind)
{
    RValue* cell;
    if (run != nullptr && run->used < kCellRunLength) {
        if (run->cells == nullptr) run->cells = static_cast<RValue*>(SlotTablePool.Alloc(false));
        cell = run->cells + run->used++;
    } else {
        cell = static_cast<RValue*>(ObjectBlockPool.Alloc(false));
    }
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = static_cast<uint32_t>(defaultKind);
    return cell;
}

static_assert(sizeof(CSlotMap) <= kSlotMapBytes && alignof(CSlotMap) <= 8, "the slot map fits its storage");

// The object's slot map, made in the object's own storage.
CSlotMap* NewSlotMap(ZVObjectBase* object)
{
    return new (object->m_slotMapStorage) CSlotMap(8);
}

void DeleteSlotMap(CSlotMap* map)
{
    map->~CSlotMap();
}

void FillKinds(RValue* slots, int32_t count, int32_t kind)
{
    for (int32_t i = 0; i < count; ++i) {
        slots[i].v64 = 0;
        slots[i].flags = 0;
        slots[i].kind = static_cast<uint32_t>(kind);
    }
}

void ReleaseRegex(ZVObjectBase* object)
{
    if (object->m_regexStudy != nullptr) pcre_free_study(static_cast<pcre_extra*>(object->m_regexStudy));
    if (object->m_regex != nullptr) pcre_free(object->m_regex);
    object->m_regex = nullptr;
    object->m_regexStudy = nullptr;
}

bool PointsAt(const RValue& value, const ZVObjectBase* target)
{
    const uint32_t kind = value.kind & KIND_MASK;
    return (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value.pObj == target;
}

// True when the holder refers to the target directly.
bool Holds(ZVObjectBase* holder, const ZVObjectBase* target)
{
    if (holder->m_prototype == target || holder->m_scopeLink == target) return true;
    if (holder->m_kind == OBJECT_KIND_SCRIPTREF) {
        auto* ref = static_cast<CScriptRef*>(holder);
        if (PointsAt(ref->m_capturedScope, target) || PointsAt(ref->m_boundThis, target)) return true;
    }
    if (holder->m_slots != nullptr) {
        for (int32_t i = 0; i < holder->m_slotCount; ++i)
            if (PointsAt(holder->m_slots[i], target)) return true;
    }
    bool found = false;
    if (holder->m_slotMap != nullptr) {
        holder->m_slotMap->ForEach([&](int32_t, RValue* cell) { found = found || PointsAt(*cell, target); });
    }
    return found;
}

struct ReferenceSearch {
    const ZVObjectBase* target;
    bool found;
};

// True when anything the runner keeps refers to the target: a registered
// object, the global object, or a root that the extra-root walker knows.
// Used after a "dispose" function ran, which may have stored its object.
bool IsReferenced(ZVObjectBase* target)
{
    if (g_pGlobal == target) return true;
    if (g_pGlobal != nullptr && g_pGlobal->m_tableSlot < 0 && Holds(g_pGlobal, target)) return true;
    for (int32_t i = 0; i < g_ObjectTable.capacity; ++i) {
        ZVObjectBase* holder = g_ObjectTable.entries[i];
        if (holder != nullptr && holder != target && Holds(holder, target)) return true;
    }
    ReferenceSearch search{target, false};
    GC_WalkExtraRoots(
        [](ZVObjectBase* root, void* context) {
            auto* s = static_cast<ReferenceSearch*>(context);
            if (root == s->target) s->found = true;
        },
        &search);
    return search.found;
}

// Whether no variable name table holds "dispose". Most games never name it,
// and freeing a short-lived object (the Number a method call on a number
// makes) would otherwise look the name up on every object of its chain.
bool DisposeNameAbsent()
{
    ObjectModelState::NameTablesMark& mark = g_ObjectModel.disposeAbsent;
    const VariableNameTables& t = g_VariableNames;
    const int64_t epoch = Variable_NameTablesEpoch();
    if (mark.epoch == epoch && mark.globals == t.globalNames.used && mark.instances == t.instanceNames.used &&
        mark.mapOnly == t.mapOnlyNames.used)
        return true;
    if (Variable_FindInstanceSlot("dispose") >= 0 || Variable_FindGlobalSlot("dispose") >= 0) return false;
    mark = {epoch, t.globalNames.used, t.instanceNames.used, t.mapOnlyNames.used};
    return true;
}

// Whether every object of the chain reads its own properties from its slots
// alone (no hook, or the plain objects' reader): then a name no table holds
// is no property anywhere on it. Other hooks may answer names of their own.
bool ChainReadsSlotsOnly(ZVObjectBase* object)
{
    ZVObjectBase* slow = object;
    int steps = 0;
    for (ZVObjectBase* o = object; o != nullptr; o = o->m_prototype) {
        if (o->m_getOwnProperty != nullptr && o->m_getOwnProperty != JS_GetOwnProperty) return false;
        if ((++steps & 1) == 0) slow = slow->m_prototype;
        if (o->m_prototype == slow) break;
    }
    return true;
}

// Runs the object's "dispose" function when it has one; true when it ran.
bool CallDispose(ZVObjectBase* object)
{
    if (ChainReadsSlotsOnly(object) && DisposeNameAbsent()) return false;
    RValue dispose = RValue_Unset();
    // The chain is walked with a second pointer at half speed, so that a
    // prototype chain that loops back on itself ends the search.
    ZVObjectBase* hookOwner = nullptr;
    ZVObjectBase* slow = object;
    int steps = 0;
    for (ZVObjectBase* o = object; o != nullptr; o = o->m_prototype) {
        if (o->m_getOwnProperty != nullptr) {
            hookOwner = o;
            break;
        }
        if ((++steps & 1) == 0) slow = slow->m_prototype;
        if (o->m_prototype == slow) break;
    }
    // Without any hook on the chain no object of it has the property. The
    // hooks answer with a borrowed view of the property's value.
    if (hookOwner != nullptr) {
        hookOwner->m_getOwnProperty(object, &dispose, "dispose");
        if ((dispose.kind & KIND_MASK) == VALUE_UNSET && object->m_prototype != nullptr)
            JS_GetProperty(object->m_prototype, &dispose, "dispose");
    }

    bool called = false;
    switch (dispose.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET:
        break;
    case VALUE_OBJECT:
        if (dispose.pObj != nullptr && dispose.pObj->m_kind == OBJECT_KIND_SCRIPTREF) {
            RValue result = RValue_Undefined();
            JS_Call(object, &result, &dispose, 0, nullptr);
            RValue_Release(&result);
            called = true;
        }
        break;
    default:
        ZVError("unhandled type for JS_IsCallable %d", static_cast<int>(dispose.kind & KIND_MASK));
        break;
    }
    return called;
}

} // namespace

// --- construction and the free list -------------------------------------------

namespace {

// An object an interpreter site remembers is losing its cells or going:
// every such site must resolve again.
inline void ForgetSites(ZVObjectBase* object)
{
    if ((object->m_flags & OBJECT_FLAG_SITE_CACHED) == 0) [[likely]]
        return;
    object->m_flags &= ~OBJECT_FLAG_SITE_CACHED;
    ++g_ScriptObjectRuntime.siteEpoch;
}

} // namespace

ZVObjectBase::ZVObjectBase(int slotCount, int defaultKind)
    : m_slotCount(slotCount),
      m_defaultKind(defaultKind),
      m_capacity(slotCount),
      m_markStamp(CurrentPass()),
      m_birthStamp(CurrentPass())
{
}

ZVObjectBase::~ZVObjectBase()
{
    ForgetSites(this);
    GC_UnregisterObject(this);
    // A game instance has let its variables go already.
    if (m_slots != nullptr || m_slotMap != nullptr || m_regex != nullptr || m_regexStudy != nullptr)
        FreeSlots();
    else
        m_prototype = nullptr;
    if (m_ownedBlock != nullptr) MemoryManager::Free(m_ownedBlock);
    m_ownedBlock = nullptr;
}

void* ZVObjectBase::operator new(size_t size)
{
    void* block = MemoryManager::AllocCleared(size, true);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void ZVObjectBase::operator delete(void* block)
{
    MemoryManager::Free(block);
}

ZVObjectBase* ZVObjectBase::Allocate(int slotCount, int defaultKind, bool withArray)
{
    ZVObjectBase* object = g_objectFreeList;
    if (object != nullptr) {
        g_objectFreeList = object->m_nextFree;
        object->m_nextFree = nullptr;
        if (object->m_capacity < slotCount) {
            object->m_capacity = slotCount;
            if (withArray) {
                object->m_slots = static_cast<RValue*>(
                    MemoryManager::ReAlloc(object->m_slots, sizeof(RValue) * static_cast<uint64_t>(slotCount)));
            }
        }
        object->m_slotCount = slotCount;
        object->m_defaultKind = defaultKind;
        object->m_kind = OBJECT_KIND_PLAIN;
        // A recycled object starts as a new one would: extensible, no hooks.
        object->m_flags = OBJECT_FLAG_EXTENSIBLE;
        object->m_getOwnProperty = nullptr;
        object->m_deleteProperty = nullptr;
        object->m_defineOwnProperty = nullptr;
        if (object->m_slots != nullptr) FillKinds(object->m_slots, slotCount, defaultKind);
    } else {
        object = new ZVObjectBase(slotCount, defaultKind);
    }
    if (withArray && object->m_slots == nullptr) {
        const int32_t cells = slotCount > 0 ? slotCount : 1;
        object->m_slots = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<uint64_t>(cells), true));
        object->m_capacity = slotCount;
        FillKinds(object->m_slots, slotCount, defaultKind);
    }
    object->m_tableSlot = GC_RegisterObject(object);
    object->m_birthStamp = CurrentPass();
    object->m_age = 0;
    return object;
}

void ZVObjectBase::Free(ZVObjectBase* object)
{
    if (object == nullptr) return;
    ForgetSites(object);
    if (object->m_kind == OBJECT_KIND_SCRIPTREF) {
        GC_UnregisterObject(object);
        delete object;
        return;
    }
    GC_UnregisterObject(object);
    object->m_age = 0;

    if (object->m_kind == OBJECT_KIND_PLAIN && object->m_slots == nullptr && g_DisposeEnabled &&
        CallDispose(object) && IsReferenced(object)) {
        // The dispose function stored its object somewhere: it lives on.
        object->m_tableSlot = GC_RegisterObject(object);
        return;
    }

    // Only a plain object can be handed out again as one; a game instance
    // ends through its own destructor.
    if (typeid(*object) != typeid(ZVObjectBase)) {
        delete object;
        return;
    }
    object->m_className = nullptr;
    object->m_prototype = nullptr;
    object->FreeSlots();
    object->m_scopeLink = nullptr;
    object->m_nextFree = g_objectFreeList;
    g_objectFreeList = object;
}

// Inlined into FreeSlots, which lets go of every object's cells.
[[gnu::always_inline]] inline void ZVObjectBase::FreeCells(CSlotMap* map, CCellRun* cellRun)
{
    // Every cell of the map came from NewCell, and only the map holds them.
    RValue* run = nullptr;
    int32_t used = 0;
    if (cellRun != nullptr) {
        run = cellRun->cells;
        used = cellRun->used;
        *cellRun = CCellRun{};
    }
    if (run != nullptr && used < kCellRunLength && map->Count() == used) {
        // The run never filled, so every cell lies in it: its cells are
        // released in the order they were made, and the map need not be
        // walked. The cells go with the run: only what their values own is
        // released.
        CellRun_ReleaseValues(run, used);
    } else {
        map->ForEach([run](int32_t, RValue* cell) {
            RValue_Release(cell);
            if (!InRun(cell, run)) ObjectBlockPool.FreeOwn(cell);
        });
    }
    if (run != nullptr) SlotTablePool.FreeOwn(run);
}

void ZVObjectBase::FreeSlots(CCellRun* run)
{
    ForgetSites(this);
    if (m_slots != nullptr) {
        RValue* slots = m_slots;
        const int32_t count = m_slotCount;
        m_slots = nullptr;
        m_slotCount = 0;
        m_capacity = 0;
        for (int32_t i = 0; i < count; ++i) RValue_Release(&slots[i]);
        MemoryManager::Free(slots);
    }
    if (m_slotMap != nullptr) {
        CSlotMap* map = m_slotMap;
        m_slotMap = nullptr;
        FreeCells(map, run);
        DeleteSlotMap(map);
    }
    ReleaseRegex(this);
    m_prototype = nullptr;
}

// --- variable slots -------------------------------------------------------------

RValue* ZVObjectBase::GetVarSlot(int id) { return SlotOf(id, nullptr); }

RValue* ZVObjectBase::SlotOf(int id, CCellRun* run)
{
    // Ids -1 and 0x7FFFFFFF cannot be keys of the slot map; no name ever
    // gets them, so they are answered with a fresh cell that is not kept.
    if (static_cast<int32_t>((static_cast<uint32_t>(id) + 1u) & 0x7FFFFFFFu) == 0) {
        static RValue scratch;
        RValue_Release(&scratch);
        scratch.kind = static_cast<uint32_t>(m_defaultKind);
        return &scratch;
    }
    if (m_slotMap == nullptr) m_slotMap = NewSlotMap(this);
    if (RValue** found = m_slotMap->Find(id)) return *found;
    RValue* cell = NewCell(run, m_defaultKind);
    m_slotMap->Insert(id, cell);
    return cell;
}

RValue* ZVObjectBase::VarRef(int id)
{
    if (m_slots != nullptr) return id >= 0 && id < m_slotCount ? &m_slots[id] : nullptr;
    return GetVarSlot(id);
}

bool ZVObjectBase::GrowSlots(int32_t count)
{
    if (m_slots == nullptr) return false;
    if (count <= m_slotCount) return true;
    if (count > m_capacity) {
        // Names tend to come one after another: grow by half again.
        const int64_t wanted = std::max<int64_t>(count, static_cast<int64_t>(m_capacity) + m_capacity / 2 + 16);
        const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX / static_cast<int64_t>(sizeof(RValue))));
        if (capacity < count) return false;
        auto* slots = static_cast<RValue*>(
            MemoryManager::ReAlloc(m_slots, sizeof(RValue) * static_cast<uint64_t>(capacity)));
        if (slots == nullptr) return false;
        m_slots = slots;
        m_capacity = capacity;
    }
    FillKinds(m_slots + m_slotCount, count - m_slotCount, m_defaultKind);
    m_slotCount = count;
    return true;
}

void ZVObjectBase::CopyVars(ZVObjectBase* source, CCellRun* run)
{
    if (source == nullptr || source->m_slotMap == nullptr) return;
    if (m_slotMap != nullptr) {
        ForgetSites(this);
        // Not expected (new objects have no map), but never leak the old one.
        FreeCells(m_slotMap, run);
        DeleteSlotMap(m_slotMap);
    }
    m_slotMap = NewSlotMap(this);
    CSlotMap* map = m_slotMap;
    source->m_slotMap->ForEach([run, map](int32_t id, RValue* from) {
        RValue* cell = NewCell(run, VALUE_UNDEFINED);
        RValue_Copy(cell, from);
        map->Insert(id, cell);
    });
}

RValue* ZVObjectBase::FindVar(const char* name)
{
    const bool globalNames = this == g_pGlobal && (g_GameHeader.infoFlags & kInfoScriptObjects) == 0;
    const int32_t slot = globalNames ? Variable_FindGlobalSlot(name) : Variable_FindInstanceSlot(name);
    if (slot < 0) return nullptr;
    return VarRef(slot);
}

RValue* ZVObjectBase::GetVarByName(ZVObjectBase* object, const char* name)
{
    if (object == nullptr) return nullptr;
    const int32_t slot = Variable_FindOrAddSlot(object, name);
    if (slot < 0) return nullptr;
    return object->VarRef(slot);
}

bool ZVObjectBase::FindCallstack()
{
    if (m_slotMap == nullptr) return false;
    const int32_t slot = Variable_FindInstanceSlot("callstack");
    if (slot < 0) return false;
    RValue** cell = m_slotMap->Find(slot);
    return cell != nullptr && ((*cell)->kind & KIND_MASK) != VALUE_UNSET;
}

// --- property setters -------------------------------------------------------------

RValue* ZVObjectBase::SlotForSet(const char* name)
{
    if ((m_flags & OBJECT_FLAG_EXTENSIBLE) == 0) return nullptr;
    RValue* slot = GetVarByName(this, name);
    if (slot != nullptr) RValue_Release(slot);
    return slot;
}

void ZVObjectBase::AddObject(const char* name, ZVObjectBase* object, uint32_t flags)
{
    if (RValue* slot = SlotForSet(name)) {
        slot->pObj = object;
        slot->flags = flags;
        slot->kind = VALUE_OBJECT;
    }
}

void ZVObjectBase::AddBool(const char* name, bool value)
{
    if (RValue* slot = SlotForSet(name)) *slot = RValue_Bool(value);
}

void ZVObjectBase::AddInt(const char* name, int value, uint32_t flags)
{
    if (RValue* slot = SlotForSet(name)) {
        *slot = RValue_Real(value);
        slot->flags = flags;
    }
}

void ZVObjectBase::AddReal(const char* name, double value)
{
    if (RValue* slot = SlotForSet(name)) *slot = RValue_Real(value);
}

void ZVObjectBase::AddString(const char* name, const char* text, uint32_t flags)
{
    if (RValue* slot = SlotForSet(name)) {
        ZVSetString(slot, text);
        slot->flags = flags;
    }
}

void ZVObjectBase::AddPtr(const char* name, void* pointer, uint32_t flags)
{
    if (RValue* slot = SlotForSet(name)) {
        slot->ptr = pointer;
        slot->flags = flags;
        slot->kind = VALUE_PTR;
    }
}

void ZVObjectBase::AddValue(const char* name, const RValue* value, uint32_t flags)
{
    if ((m_flags & OBJECT_FLAG_EXTENSIBLE) == 0) return;
    RValue* slot = GetVarByName(this, name);
    if (slot == nullptr) return;
    ContextStack_Push(this);
    // The value may live inside what the slot releases: assignment pins it.
    RValue_Assign(slot, value);
    slot->flags = flags;
    ContextStack_Pop();
}

// --- marking ------------------------------------------------------------------------

void RValue_MarkObject(const RValue* value, uint32_t* bitmap, int32_t bitCount)
{
    const uint32_t kind = value->kind & KIND_MASK;
    if (value->pObj != nullptr && (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR)) value->pObj->Mark(bitmap, bitCount);
}

void ZVObjectBase::Mark(uint32_t* bitmap, int32_t bitCount)
{
    const uint32_t pass = CurrentPass();
    const size_t base = g_markStack.size();
    g_markStack.push_back(this);
    auto push = [](ZVObjectBase* o) {
        if (o != nullptr) g_markStack.push_back(o);
    };
    auto pushValue = [&](const RValue& v) {
        const uint32_t kind = v.kind & KIND_MASK;
        if (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) push(v.pObj);
    };
    while (g_markStack.size() > base) {
        ZVObjectBase* o = g_markStack.back();
        g_markStack.pop_back();
        if (o->m_markStamp >= pass) continue;
        ++g_GCMarkVisits;
        o->m_flags &= ~OBJECT_FLAG_UNMARKED;
        o->m_markStamp = pass;
        if (o->m_kind == OBJECT_KIND_SCRIPTREF) {
            auto* ref = static_cast<CScriptRef*>(o);
            pushValue(ref->m_capturedScope);
            pushValue(ref->m_boundThis);
        }
        if (o->m_tableSlot >= 0 && o->m_tableSlot < bitCount)
            bitmap[o->m_tableSlot / 32] |= 1u << (o->m_tableSlot % 32);
        push(o->m_prototype);
        // A locals object's enclosing scope is reached through this link
        // alone when the scope was captured.
        push(o->m_scopeLink);
        if (o->m_slotMap != nullptr) o->m_slotMap->ForEach([&](int32_t, RValue* cell) { pushValue(*cell); });
        if (o->m_slots != nullptr) {
            for (int32_t i = 0; i < o->m_slotCount; ++i) pushValue(o->m_slots[i]);
        }
    }
}

// --- script references ----------------------------------------------------------------

CScriptRef::CScriptRef() : ZVObjectBase(0, VALUE_UNSET)
{
    m_kind = OBJECT_KIND_SCRIPTREF;
    m_capturedScope = RValue_Unset();
    m_boundThis = RValue_Unset();
    m_tableSlot = GC_RegisterObject(this);
}

CScriptRef::~CScriptRef()
{
    RValue_Release(&m_capturedScope);
    RValue_Release(&m_boundThis);
}

// --- the object table -------------------------------------------------------------------

void ObjectModel_Reset()
{
    // Objects on the free list belong to the model.
    while (g_objectFreeList != nullptr) {
        ZVObjectBase* object = g_objectFreeList;
        g_objectFreeList = object->m_nextFree;
        object->m_nextFree = nullptr;
        delete object;
    }
    // Plain objects and function objects belong to the collector, so they
    // go; a game instance belongs to the instance lists, which free it.
    g_DisposeEnabled = false;
    for (int32_t i = 0; i < g_ObjectTable.capacity; ++i) {
        ZVObjectBase* object = g_ObjectTable.entries[i];
        if (object != nullptr && (typeid(*object) == typeid(ZVObjectBase) || typeid(*object) == typeid(CScriptRef))) {
            GC_UnregisterObject(object);
            delete object;
        }
    }
    MemoryManager::Free(g_ObjectTable.entries);
    MemoryManager::Free(g_ObjectTable.freeSlots);
    g_ObjectTable = CObjectTable{};
    g_markStack.clear();
    g_GCPassNumber = 0;
    g_GCMarkVisits = 0;
    g_DisposeEnabled = true;
    g_ObjectModel.disposeAbsent = {};
    g_pGlobal = nullptr;
}

int GC_RegisterObject(ZVObjectBase* object)
{
    CObjectTable& t = g_ObjectTable;
    int32_t slot;
    if (t.freeCount > 0) {
        std::pop_heap(t.freeSlots, t.freeSlots + t.freeCount, std::greater<int32_t>());
        slot = t.freeSlots[--t.freeCount];
    } else {
        if (t.used >= t.capacity) {
            const int32_t capacity = t.capacity == 0 ? kObjectTableInitialCapacity : t.capacity * 3 / 2;
            auto* entries = static_cast<ZVObjectBase**>(
                MemoryManager::ReAlloc(t.entries, sizeof(ZVObjectBase*) * static_cast<uint64_t>(capacity)));
            if (entries == nullptr) return -1;
            t.entries = entries;
            auto* freeSlots = static_cast<int32_t*>(
                MemoryManager::ReAlloc(t.freeSlots, sizeof(int32_t) * static_cast<uint64_t>(capacity)));
            if (freeSlots == nullptr) return -1;
            t.freeSlots = freeSlots;
            t.capacity = capacity;
        }
        slot = t.used++;
    }
    t.entries[slot] = object;
    ++t.count;
    return slot;
}

int GC_RegisteredCount()
{
    return g_ObjectTable.count;
}
