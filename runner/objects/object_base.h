#pragma once
// The object model base: every value a script treats as an object with named
// variables is a ZVObjectBase. Objects hold their variables either in a
// contiguous slot array or in a map of slot cells made on demand; they are
// registered in one object table that the collector walks, and plain objects
// are recycled through a free list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "runner/foundation/rvalue.h"

class CInstance;
class ZVObjectBase;
class CScriptRef;

namespace hashmap_detail {
template <typename KeyOps, typename V>
class RobinHoodMap;
struct SlotKey;
} // namespace hashmap_detail
// Variable slot id -> slot cell.
using CSlotMap = hashmap_detail::RobinHoodMap<hashmap_detail::SlotKey, RValue*>;
// The bytes of a CSlotMap (checked where the map is made).
constexpr size_t kSlotMapBytes = 24;

// The three property hooks of a script object (the script object runtime,
// runner/objects/js_object.h, gives their defaults and their rules).
// Get own property: (object, out value, name) writes the own property's
// value into out as a borrowed view (no reference taken), or leaves it unset
// when the object has no such property.
using GetOwnPropertyHook = void (*)(ZVObjectBase* object, RValue* out, const char* name);
// Delete: (object, out bool value, name, strict flag).
using DeletePropertyHook = void (*)(ZVObjectBase* object, RValue* out, const char* name, bool strict);
// Define own property: (object, name, descriptor, throw flag) -> 1 accepted,
// 0 rejected, 2 rejected and the caller must throw.
using DefineOwnPropertyHook = int32_t (*)(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
// The construct hook of a function object: the builtin signature (result,
// self = the function object, other, argument count, arguments).
using ConstructHook = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The has-instance hook: (function object, value) -> 0 false, 1 true, 2 the
// function's prototype property is no object (the caller throws).
using HasInstanceHook = int32_t (*)(CScriptRef* function, const RValue* value);

class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    // The variable slot of an id, made when missing.
    virtual RValue* GetVarSlot(int id) = 0;

    // The one rule for a slot by id: the slot array when there is one, else
    // the object's own lookup. The caller keeps id inside the array.
    RValue* GetVarRef(int id) { return m_slots != nullptr ? &m_slots[id] : GetVarSlot(id); }

    RValue* m_slots = nullptr;
};

// Object kinds.
constexpr int32_t OBJECT_KIND_PLAIN = 0;
constexpr int32_t OBJECT_KIND_INSTANCE = 1;
constexpr int32_t OBJECT_KIND_ACCESSOR = 2;
constexpr int32_t OBJECT_KIND_SCRIPTREF = 3;

constexpr uint32_t OBJECT_FLAG_EXTENSIBLE = 1;
// Cleared whenever the collector marks the object.
constexpr uint32_t OBJECT_FLAG_UNMARKED = 2;
// A locals object that a function object captured as its scope: the call
// that made it leaves it to the collector instead of freeing it.
constexpr uint32_t OBJECT_FLAG_CAPTURED = 4;
// An object that a call or property site of the interpreter remembers
// (its cells or what its calls need): when its cells go or it is freed, the
// runtime's site epoch moves on and every such site resolves again.
constexpr uint32_t OBJECT_FLAG_SITE_CACHED = 8;

// A game instance's first variable cells: one block of eight, used in
// order, so that its variables go at its end with one block instead of one
// each (other objects take every cell on its own).
struct CCellRun {
    RValue* cells = nullptr;
    int32_t used = 0;
};

// Releases what the values of a run's first `used` cells own; the cells go
// with their run, so they are not cleared.
inline void CellRun_ReleaseValues(RValue* cells, int32_t used)
{
    for (int32_t i = 0; i < used; ++i)
        if (RValue_OwnsPayload(&cells[i])) RValue_ReleaseShared(&cells[i]);
}

class ZVObjectBase : public CInstanceBase {
public:
    ZVObjectBase(int slotCount, int defaultKind);
    ~ZVObjectBase() override;
    RValue* GetVarSlot(int id) override;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // A plain object (kind 0) from the free list or new, registered in the
    // object table; withArray gives it a slot array of slotCount slots.
    static ZVObjectBase* Allocate(int slotCount, int defaultKind, bool withArray);
    // Removes the object from the object table and releases it: script
    // references and game instances are deleted, plain objects run their
    // "dispose" function and go back to the free list. An object that its
    // dispose made referenced again is registered again and kept.
    static void Free(ZVObjectBase* object);
    // The slot of a name, registering the name when it is new; null when the
    // object's slot array does not reach the name's slot.
    static RValue* GetVarByName(ZVObjectBase* object, const char* name);

    // As GetVarRef, but null for an id outside the slot array.
    RValue* VarRef(int id);
    // Makes the slot array reach count slots, the new ones of the default
    // kind; false when the object has no slot array (its slots are made on
    // demand) or the memory is not there.
    bool GrowSlots(int32_t count);
    // Gives this object (which has no slot map yet) copies of the source's
    // slot map; the new cells come from the run when there is one.
    void CopyVars(ZVObjectBase* source, CCellRun* run = nullptr);
    // The slot of an already registered name; null for an unknown name.
    RValue* FindVar(const char* name);
    // True when the slot map holds a set "callstack" variable.
    bool FindCallstack();
    // Releases every slot, the slot array, the slot map (with the run that
    // held its first cells, when it had one) and the compiled regular
    // expression.
    void FreeSlots(CCellRun* run = nullptr);
    // Releases the slot map's cells and their values and empties the cell
    // run; the map itself is left to the caller.
    static void FreeCells(CSlotMap* map, CCellRun* run);

    // Named property setters; each does nothing on a non-extensible object.
    void AddObject(const char* name, ZVObjectBase* object, uint32_t flags);
    void AddBool(const char* name, bool value);
    void AddInt(const char* name, int value, uint32_t flags);
    void AddReal(const char* name, double value);
    void AddString(const char* name, const char* text, uint32_t flags);
    void AddPtr(const char* name, void* pointer, uint32_t flags);
    void AddValue(const char* name, const RValue* value, uint32_t flags);

    // Marks this object and everything it refers to in the collector's
    // bitmap (one bit per object table entry, bitCount bits).
    void Mark(uint32_t* bitmap, int32_t bitCount);

    // The variable lookup's fields come first, in the object's first cache
    // line with the slot array pointer: a game instance's variables are
    // found from this line alone, then the map's element and the cell.
    // The slot map, when the object has one, lives in m_slotMapStorage.
    CSlotMap* m_slotMap = nullptr;
    int32_t m_slotCount = 0;
    int32_t m_defaultKind = VALUE_UNSET;
    alignas(8) unsigned char m_slotMapStorage[kSlotMapBytes] = {};

    ZVObjectBase* m_nextFree = nullptr;
    ZVObjectBase* m_scopeLink = nullptr;
    void* m_ownedBlock = nullptr;
    const char* m_traceTag = nullptr;
    ZVObjectBase* m_prototype = nullptr;
    void* m_regex = nullptr;
    void* m_regexStudy = nullptr;
    uint32_t m_flags = OBJECT_FLAG_EXTENSIBLE;
    int32_t m_capacity = 0;
    uint32_t m_markStamp = 0;
    int32_t m_age = 0;
    uint32_t m_birthStamp = 0;
    const char* m_className = nullptr;
    int32_t m_tableSlot = -1;
    int32_t m_kind = OBJECT_KIND_PLAIN;
    GetOwnPropertyHook m_getOwnProperty = nullptr;
    DeletePropertyHook m_deleteProperty = nullptr;
    DefineOwnPropertyHook m_defineOwnProperty = nullptr;
    // The text conversion's visit stamp: kept apart from the collector's mark
    // stamp, which the collector compares with its collection number.
    uint64_t m_textVisitStamp = 0;

protected:
    // The slot of an id as GetVarSlot gives it; a new cell comes from the
    // run when there is one with room.
    RValue* SlotOf(int id, CCellRun* run);

private:
    // The property setters' common part: the slot to overwrite, already
    // released, or null when nothing may be stored.
    RValue* SlotForSet(const char* name);
};

// A script or function reference (object kind 3).
class CScriptRef : public ZVObjectBase {
public:
    CScriptRef();
    ~CScriptRef() override;

    void* m_scriptCode = nullptr;
    void* m_nativeEntry = nullptr;
    RValue m_capturedScope;
    RValue m_boundThis;
    void* m_reserved = nullptr;
    HasInstanceHook m_hasInstanceHook = nullptr;
    ConstructHook m_constructHook = nullptr;
};

// A routine's self and other (the builtin signature's CInstance*, a compiled
// function's, an entry into code) may name any object: the global object, a
// script object, a game instance. They carry the object's own address, so
// they go to and from the object by these, never by a conversion between
// CInstance* and ZVObjectBase*, which would take the object for a game
// instance (a game instance's object part is at its start). Where only a
// game instance will do, Object_AsInstance (instance.h) checks the kind.
inline ZVObjectBase* Self_Object(CInstance* self) { return reinterpret_cast<ZVObjectBase*>(self); }
inline CInstance* Self_Of(ZVObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// The object table: every registered object, by index; an entry is empty
// when null. It does not own the objects. A new object takes the lowest empty
// entry: the emptied entries below `used` wait in a min-heap, so finding one
// costs O(log n) however full the table is; entries from `used` on were
// never taken. The heap has room for every entry, so emptying one never
// allocates; and like the entries it is plain memory, not a container with a
// destructor, because instances held by other static tables still empty
// their entries while the process exits.
struct CObjectTable {
    ZVObjectBase** entries = nullptr;
    int32_t* freeSlots = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t used = 0;
    int32_t freeCount = 0;
};
constexpr int32_t kObjectTableInitialCapacity = 128;

// The object model of the game: the object table, the global object, the
// collection counters and what marking and freeing keep between calls.
struct ObjectModelState {
    CObjectTable table;
    // The object that holds the game's global variables, once start-up made
    // it.
    ZVObjectBase* global = nullptr;
    // The collection number: raised by every collection; objects record the
    // collection in which they were born and last marked.
    int32_t passNumber = 0;
    // Off while every object is freed at game end: no "dispose" runs then.
    bool disposeEnabled = true;
    // Objects visited by marking since start.
    int64_t markVisits = 0;
    // The name tables (their epoch and sizes) as they stood when no slot
    // was named "dispose": while they stay so, no object can hold that
    // property and a freed object needs no search of its chain for it.
    // Epoch -1: not known.
    struct NameTablesMark {
        int64_t epoch = -1;
        int32_t globals = 0, instances = 0, mapOnly = 0;
    } disposeAbsent;
    // Released plain objects, linked through their next-free field.
    ZVObjectBase* freeList = nullptr;
    // Objects waiting to be visited by the marking in progress. Marking
    // follows chains of any length without recursing, so a long linked
    // structure cannot exhaust the native stack.
    std::vector<ZVObjectBase*> markStack;

    // Frees the recycled objects and the plain and function objects, empties
    // the table and clears the counters and the global object
    // (ObjectModel_Reset).
    void Reset();
};
// Hidden: only the program itself names it, so its code reaches it at a
// fixed distance instead of through the table of exported addresses.
extern ObjectModelState g_ObjectModel __attribute__((visibility("hidden")));

inline constexpr CObjectTable& g_ObjectTable = g_ObjectModel.table;
inline constexpr int32_t& g_GCPassNumber = g_ObjectModel.passNumber;
inline constexpr int64_t& g_GCMarkVisits = g_ObjectModel.markVisits;
inline constexpr bool& g_DisposeEnabled = g_ObjectModel.disposeEnabled;
inline constexpr ZVObjectBase*& g_pGlobal = g_ObjectModel.global;

// Registers an object in the object table; returns its index.
int GC_RegisterObject(ZVObjectBase* object);
// Empties the object's table entry (a game instance's destructor calls this).
// Inline: the end of a large room lets tens of thousands of objects go.
inline void GC_UnregisterObject(ZVObjectBase* object)
{
    CObjectTable& t = g_ObjectTable;
    const int32_t slot = object->m_tableSlot;
    object->m_tableSlot = -1;
    if (slot < 0 || slot >= t.capacity || t.entries[slot] != object) return;
    t.entries[slot] = nullptr;
    --t.count;
    t.freeSlots[t.freeCount++] = slot;
    std::push_heap(t.freeSlots, t.freeSlots + t.freeCount, std::greater<int32_t>());
}
// Number of objects registered in the object table.
int GC_RegisteredCount();
// Returns the object model to the state of a fresh process: plain and
// function objects (registered or recycled) are freed without their dispose
// functions, the table is emptied (game instances stay with the instance
// lists that own them), the collection counters and the global object are
// cleared.
void ObjectModel_Reset();

// Marks the object that an object or accessor value points at.
void RValue_MarkObject(const RValue* value, uint32_t* bitmap, int32_t bitCount);
