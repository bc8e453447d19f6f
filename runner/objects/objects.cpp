/*
 * Keeps the game's object definitions: loads them from the OBJT chunk, finds them by index or
 * name, links them to their parents and records the instances made from them. Definitions sit in a
 * hash table with a direct array beside it, which lookups read first. From the definitions' event
 * lists the code derives the dispatch lists and the collision pairs, so a change to events or
 * parents shows there after ObjectLists_Rebuild. Parents must be linked before instances are
 * added, because AddInstance climbs m_pParent to reach the ancestors' lists.
 */
#include "runner/objects/objects.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "runner/objects/collision_grid.h"
#include "runner/objects/collision_tree.h"
#include "runner/objects/event_table.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/object_hooks.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/debug_overlay.h"

// ---------------------------------------------------------------------------
// Linked lists

template <typename T>
void CLinkedList<T>::Add(T* element)
{
    // Nodes come from a private pool: a room of many thousands of instances
    // gives them all back at its end without a heap call each.
    static_assert(sizeof(Node) <= 32, "a node fits a block of the list-node pool");
    // All node fields are assigned below, so nothing depends on what the pool's block held before.
    auto* node = static_cast<Node*>(ListNodePool.Alloc(false));
    node->next = nullptr;
    node->element = element;
    // Counts the nodes that hold this element across all lists it is in; Remove lowers it again.
    if (element != nullptr) ++element->m_ListNodes;
    node->prev = m_pLast;
    if (m_pLast != nullptr) m_pLast->next = node;
    else m_pFirst = node;
    m_pLast = node;
    ++m_Count;
}

// Searches from the front and unlinks the first node that holds the element, so an element added
// twice stays in once. False means that it was not in the list.
template <typename T>
bool CLinkedList<T>::Remove(T* element)
{
    for (Node* n = m_pFirst; n != nullptr; n = n->next) {
        if (n->element != element) continue;
        if (n->prev != nullptr) n->prev->next = n->next;
        else m_pFirst = n->next;
        if (n->next != nullptr) n->next->prev = n->prev;
        else m_pLast = n->prev;
        if (element != nullptr) --element->m_ListNodes;
        ListNodePool.FreeOwn(n);
        --m_Count;
        return true;
    }
    return false;
}

// Drops the nodes without touching the elements: Clear calls this after deleting them, when
// reading an element would reach freed memory. Elements that live on therefore keep their
// m_ListNodes count.
template <typename T>
void CLinkedList<T>::FreeNodes()
{
    for (Node* n = m_pFirst; n != nullptr;) {
        Node* next = n->next;
        ListNodePool.FreeOwn(n);
        n = next;
    }
    m_pFirst = m_pLast = nullptr;
    m_Count = 0;
}

// Deletes the elements as well as the nodes, so it suits a list that owns what it holds. CObject's
// instance lists use FreeNodes instead.
template <typename T>
void CLinkedList<T>::Clear()
{
    for (Node* n = m_pFirst; n != nullptr; n = n->next) delete n->element;
    FreeNodes();
}

// The member bodies are in this source file, so the instantiation other sources link against is
// made here. A list of another element type needs its own line.
template class CLinkedList<CInstance>;

// ---------------------------------------------------------------------------
// The object record

CObject::CObject(int32_t index)
{
    // Clear frees the name, the shape points and the event lists, so these fields must be null or
    // valid by the time this body runs.
    Clear();
    m_Index = index;
    m_pParent = nullptr;
}

CObject::~CObject() { Clear(); }

void* CObject::operator new(size_t size) { return MemoryManager::AllocCleared(size, true); }

void CObject::operator delete(void* block) { MemoryManager::Free(block); }

// Returns the record to its defaults but leaves m_Index alone, so ReadObject can clear an object
// already entered under its index. Events are deleted with their lists; instances are not, only
// the nodes that refer to them.
void CObject::Clear()
{
    m_SpriteIndex = -1;
    m_Depth = 0;
    m_pParent = nullptr;
    m_Flags = OBJECT_DEFAULT_FLAGS;
    m_ParentIndex = -1;
    m_MaskIndex = -1;
    MemoryManager::Free(m_pName);
    m_pName = nullptr;
    MemoryManager::Free(m_pShapePoints);
    m_pShapePoints = nullptr;
    m_ShapePointCount = 0;
    for (CEventList& list : m_Events) {
        for (int32_t s = 0; s < list.count; ++s) delete list.events[s];
        MemoryManager::Free(list.events);
        // Resetting pointer and count lets Clear run again without freeing twice, as it does when
        // ReadObject clears a record and the destructor clears it later.
        list = CEventList{};
    }
    m_Instances.FreeNodes();
    m_InstancesAll.FreeNodes();
    g_CollisionGrid.NoteObject(this);
}

// Stores a copy. The old name is freed before the new one is read, so the argument must not point
// at this object's own m_pName. Null and empty both leave m_pName null.
void CObject::SetName(const char* name)
{
    MemoryManager::Free(m_pName);
    m_pName = nullptr;
    if (name == nullptr || *name == '\0') return;
    const size_t length = std::strlen(name);
    m_pName = static_cast<char*>(MemoryManager::Alloc(length + 1, false));
    std::memcpy(m_pName, name, length + 1);
}

// Returns the event of a subtype, making it when missing; null means the list could not grow. The
// type and subtype are not checked here, so the caller must pass a type below EVENT_TYPE_COUNT and
// a subtype of at least 0. Asking for subtype 5 on an empty list makes six entries, with 0 to 4
// null.
CEvent* CObject::MakeEvent(int32_t type, int32_t subtype)
{
    CEventList& list = m_Events[type];
    if (subtype >= list.count) {
        const int32_t count = subtype + 1;
        auto* grown = static_cast<CEvent**>(
            MemoryManager::ReAlloc(list.events, sizeof(CEvent*) * static_cast<uint64_t>(count)));
        if (grown == nullptr) return nullptr;
        for (int32_t s = list.count; s < count; ++s) grown[s] = nullptr;
        list.events = grown;
        list.count = count;
    }
    if (list.events[subtype] == nullptr) {
        list.events[subtype] = new CEvent();
        // A new event can change which handler a lookup finds, so the generation moves on. Handing
        // back an existing event leaves it alone.
        ++g_ObjectTables.handlerGeneration;
    }
    return list.events[subtype];
}

namespace {

// Answers true for bad arguments, after reporting them, so that callers return before they index
// m_Events with them.
bool BadEventArguments(int32_t type, int32_t subtype)
{
    if (subtype >= 0 && type >= 0 && type < EVENT_TYPE_COUNT) return false;
    Error_Report("Invalid event argument", true);
    return true;
}

} // namespace

// Looks at this object's own events alone. An entry that exists but is not Present() counts as
// missing, the same as a subtype past the end of the list.
CEvent* CObject::GetEvent(int32_t type, int32_t subtype) const
{
    if (BadEventArguments(type, subtype)) return nullptr;
    const CEventList& list = m_Events[type];
    if (subtype >= list.count) return nullptr;
    CEvent* event = list.events[subtype];
    return event != nullptr && event->Present() ? event : nullptr;
}

// The holder that Event_Find writes is dropped here; code that needs it calls Event_Find itself.
CEvent* CObject::GetEventInherited(int32_t type, int32_t subtype) const
{
    int32_t holder;
    return Event_Find(m_Index, type, subtype, &holder);
}

// Climbs by m_ParentIndex through the table rather than by m_pParent, so the answer does not
// depend on Object_LinkParents having run.
bool CObject::HasEvent(int32_t type, int32_t subtype) const
{
    if (BadEventArguments(type, subtype)) return false;
    // A chain of parents that loops back is walked at most once per object.
    int32_t steps = g_ObjectCount + 1;
    for (const CObject* o = this; o != nullptr && steps-- > 0; o = Object_Lookup(o->m_ParentIndex)) {
        if (o->GetEvent(type, subtype) != nullptr) return true;
        // Without this stop a negative parent index would go to Object_Lookup, which asks the hash
        // for it when byIndexShort is set.
        if (o->m_ParentIndex < 0) break;
    }
    return false;
}

// Starts at the parent, so an object is not its own descendant unless its chain loops back to it.
// It follows m_pParent and needs linked parents.
bool CObject::IsDescendantOf(int32_t objectIndex) const
{
    // Bounds a looping chain: with 3 objects there are 4 steps, so two objects that name each
    // other are visited twice each and the walk ends.
    int32_t steps = g_ObjectCount + 1;
    for (const CObject* o = m_pParent; o != nullptr && steps-- > 0; o = o->m_pParent)
        if (o->m_Index == objectIndex) return true;
    return false;
}

// The instance goes on m_Instances of its exact object, and on m_InstancesAll of that object and
// its ancestors. For a child with one parent that makes three nodes: two in the child, one in the
// parent.
void CObject::AddInstance(CInstance* instance)
{
    g_CollisionGrid.NoteObject(this);
    m_Instances.Add(instance);
    int32_t steps = g_ObjectCount + 1;
    for (CObject* o = this; o != nullptr && steps-- > 0; o = o->m_pParent) o->m_InstancesAll.Add(instance);
}

// Undoes AddInstance by the same walk, so the parent links must be those the instance was added
// under; otherwise an ancestor's list keeps a pointer to it. With an unchanged object count, a
// looping chain removes as many nodes as it added.
void CObject::RemoveInstance(CInstance* instance)
{
    g_CollisionGrid.NoteObject(this);
    m_Instances.Remove(instance);
    int32_t steps = g_ObjectCount + 1;
    for (CObject* o = this; o != nullptr && steps-- > 0; o = o->m_pParent) o->m_InstancesAll.Remove(instance);
}

// ---------------------------------------------------------------------------
// The object table

ObjectTablesState g_ObjectTables;

// The collision pairs hold pointers to definitions, so the lists go before the table.
void ObjectTablesState::Reset()
{
    ObjectLists_Free();
    ObjectHash_Clear();
}

namespace {

// A reference to the shared state's own pointer: assigning through this name replaces
// g_ObjectTables.table.
constexpr ObjectHashTable*& g_ObjectHash = g_ObjectTables.table;

// Enters an object in the table and in the index beside it. The index keeps
// the object that the table's lookup finds: the first entered under its key.
void InsertObject(int32_t index, CObject* object)
{
    // The hash gets the object first, so it can still be found when the array below cannot grow.
    g_ObjectHash->Insert(index, object);
    ObjectTablesState& t = g_ObjectTables;
    if (index < 0) return;
    if (index >= t.byIndexCapacity) {
        // Doubles until the index fits: with capacity 64, index 200 leads to 128 and then 256. The
        // 64-bit count keeps the doubling from overflowing near INT32_MAX.
        int64_t capacity = t.byIndexCapacity < 64 ? 64 : t.byIndexCapacity;
        while (capacity <= index) capacity *= 2;
        // Capacity is stored in 32 bits, hence the cap. Index INT32_MAX itself then fits no array
        // and takes the failure path below.
        capacity = std::min<int64_t>(capacity, INT32_MAX);
        auto* grown = capacity > index ? static_cast<CObject**>(MemoryManager::ReAlloc(
                                             t.byIndex, sizeof(CObject*) * static_cast<uint64_t>(capacity)))
                                       : nullptr;
        if (grown == nullptr) {
            // From here on, lookups past the array's end ask the hash. The flag stays set until
            // ObjectHash_Clear.
            t.byIndexShort = true;
            return;
        }
        for (int64_t i = t.byIndexCapacity; i < capacity; ++i) grown[i] = nullptr;
        t.byIndex = grown;
        t.byIndexCapacity = static_cast<int32_t>(capacity);
    }
    if (t.byIndex[index] == nullptr) t.byIndex[index] = object;
}

} // namespace

// An earlier table is deleted first, so a first load and a reload both begin with no direct array
// and a count of zero.
void Object_InitTable()
{
    ObjectHash_Clear();
    g_ObjectCount = 0;
    g_ObjectHash = new ObjectHashTable(512);
}

// The direct array must go together with the hash, because Object_Lookup trusts an array entry
// without asking the hash.
void ObjectHash_Clear()
{
    delete g_ObjectHash;
    g_ObjectHash = nullptr;
    MemoryManager::Free(g_ObjectTables.byIndex);
    g_ObjectTables.byIndex = nullptr;
    g_ObjectTables.byIndexCapacity = 0;
    g_ObjectTables.byIndexShort = false;
    g_ObjectCount = 0;
    // Raised rather than zeroed, so that a generation noted before the clear does not come round
    // again.
    ++g_ObjectTables.handlerGeneration;
    // The flag goes with the objects whose events set it.
    g_ObjectTables.anyCollisionEvent = false;
}

// Within the array an entry is final, and null there means no such object. The hash is asked only
// for an index outside the array, and only after the array once failed to grow.
CObject* Object_Lookup(int32_t index)
{
    const ObjectTablesState& t = g_ObjectTables;
    if (index >= 0 && index < t.byIndexCapacity) return t.byIndex[index];
    return t.byIndexShort && g_ObjectHash != nullptr ? g_ObjectHash->Find(index) : nullptr;
}

// Tells a missing object ("<undefined>") from one without a name (""). A real name is borrowed
// from the object and lasts until SetName or Clear frees it.
const char* Object_GetName(int32_t index)
{
    const CObject* object = Object_Lookup(index);
    if (object == nullptr) return "<undefined>";
    return object->m_pName != nullptr ? object->m_pName : "";
}

// Does nothing while there is no table. It promises no index order; code that needs ascending
// order counts up to g_ObjectCount, as Family does.
void Object_ForEach(void (*f)(CObject* object, void* context), void* context)
{
    if (g_ObjectHash == nullptr) return;
    g_ObjectHash->ForEach([&](int32_t, CObject* object) { f(object, context); });
}

// Compares names exactly, case included, over the whole table. When several objects share a name,
// the first one the walk meets wins; -1 means none.
int Object_FindByName(const char* name)
{
    if (g_ObjectHash == nullptr || name == nullptr) return -1;
    int found = -1;
    g_ObjectHash->ForEach([&](int32_t key, CObject* object) {
        if (found < 0 && object->m_pName != nullptr && std::strcmp(object->m_pName, name) == 0) found = key;
    });
    return found;
}

// Makes an empty object at index g_ObjectCount, creating the table if needed. Object_Delete does
// not lower the count, so the index of a deleted object is not handed out again here. With a count
// of 12 the new object is "__newobject12".
int32_t Object_Add()
{
    if (g_ObjectHash == nullptr) Object_InitTable();
    const int32_t index = g_ObjectCount;
    auto* object = new CObject(index);
    // The prefix takes 11 characters, an index at most 10 digits and the terminator one: 22 of the
    // 32 bytes.
    char name[32];
    snprintf(name, sizeof name, "__newobject%d", static_cast<int>(index));
    object->SetName(name);
    InsertObject(index, object);
    ++g_ObjectCount;
    ++g_ObjectTables.handlerGeneration;
    return index;
}

namespace {

// Whether the object or one of its ancestors is the definition.
bool MadeFrom(const CObject* object, const CObject* definition)
{
    // Unlike IsDescendantOf, the walk begins with the object itself. A null object gives false, so
    // the caller need not check the instance's pointers.
    int32_t steps = g_ObjectCount + 1;
    for (const CObject* o = object; o != nullptr && steps-- > 0; o = o->m_pParent)
        if (o == definition) return true;
    return false;
}

// Whether a live instance anywhere (the running room's lists, a kept room's
// state, an object change still pending) is made from the definition or from
// a descendant of it. Every instance sits in the object table from its
// construction to its destruction, wherever its room keeps it.
bool HasLiveInstances(const CObject* definition)
{
    // Runs to the capacity, not to the count: emptied entries leave null gaps, and live objects
    // may sit beyond them.
    for (int32_t i = 0; i < g_ObjectTable.capacity; ++i) {
        ZVObjectBase* entry = g_ObjectTable.entries[i];
        if (entry == nullptr || entry->m_kind != OBJECT_KIND_INSTANCE) continue;
        const auto* instance = static_cast<const CInstance*>(entry);
        if (MadeFrom(instance->m_pObject, definition) || MadeFrom(instance->m_pPreviousObject, definition)) return true;
    }
    return false;
}

} // namespace

// False means either that no such object exists or that instances still depend on it.
// g_ObjectCount stays as it is, so the index becomes a gap that walks up to the count must skip.
bool Object_Delete(int32_t index)
{
    CObject* object = Object_Lookup(index);
    if (object == nullptr) return false;
    // An instance points at its object and at every ancestor's list of all
    // instances, and leaves them when it goes: the definition stays while
    // one of them lives.
    if (HasLiveInstances(object)) return false;
    g_ObjectHash->Delete(index);
    // Another object may have been entered under the same index and hidden until now; the hash
    // then finds it, else the entry becomes null.
    if (index < g_ObjectTables.byIndexCapacity) g_ObjectTables.byIndex[index] = g_ObjectHash->Find(index);
    // Freed last, once neither the hash nor the array leads to it any more.
    delete object;
    ++g_ObjectTables.handlerGeneration;
    return true;
}

// Turns parent indexes into pointers. It must run after all objects are entered, since a parent
// may have a higher index than its child.
void Object_LinkParents()
{
    Object_ForEach(
        [](CObject* object, void*) {
            // Cleared first, so that relinking drops a pointer whose index no longer names an
            // object. Indexes from 100000 up link no parent.
            object->m_pParent = nullptr;
            if (object->m_ParentIndex >= 0 && object->m_ParentIndex <= 99999)
                object->m_pParent = Object_Lookup(object->m_ParentIndex);
        },
        nullptr);
}

// Logs the objects, then links parents again, which picks up any m_ParentIndex changed since the
// chunk was loaded.
void Object_Prepare()
{
    const int count = g_ObjectHash != nullptr ? g_ObjectHash->Count() : 0;
    LoadLogConsole->Output("Preparing %d objects:\n", count);
    Object_ForEach(
        [](CObject* object, void*) {
            LoadLogConsole->Output("\tObjects %d: %s\n", static_cast<int>(object->m_Index),
                                   object->m_pName != nullptr ? object->m_pName : "");
        },
        nullptr);
    Object_LinkParents();
}

void Object_ClearInstanceLists()
{
    Object_ForEach(
        [](CObject* object, void*) {
            // Only the nodes go; the instances themselves are not deleted.
            object->m_Instances.FreeNodes();
            object->m_InstancesAll.FreeNodes();
            g_CollisionGrid.NoteObject(object);
        },
        nullptr);
}

// ---------------------------------------------------------------------------
// The OBJT chunk

namespace {

// Returns false in all cases, so that a reader can report and fail in one return statement.
bool Damaged(const char* what)
{
    GameFile_Damaged("OBJT", what);
    return false;
}

// Position in the body of a record that a file offset names.
bool BodyPos(const ChunkBody& body, uint32_t offset, uint32_t size, uint32_t* pos)
{
    // Offsets before the body are refused first, because the unsigned subtraction below would
    // wrap. With a body at file offset 1000, offset 1040 gives position 40.
    if (offset < body.fileOffset) return false;
    *pos = offset - body.fileOffset;
    return body.Has(*pos, size);
}

// Flags take four bytes in the file and any nonzero value is true. On failure out keeps its old
// value.
bool ReadFlag(const ChunkBody& body, uint32_t pos, bool* out)
{
    int32_t v;
    if (!body.I32(pos, &v)) return false;
    *out = v != 0;
    return true;
}

// Reads three levels: a type count with one list offset per type, a list's event count with its
// event offsets, then an event's subtype, action count and first action offset. The positions here
// are relative to the body, while the stored offsets are file offsets and go through BodyPos.
bool ReadEvents(const ChunkBody& body, uint32_t pos, CObject* object, uint32_t objectCount)
{
    uint32_t typeCount;
    if (!body.U32(pos, &typeCount)) return Damaged("event table");
    // m_Events has one list per known type, so types beyond that are left unread.
    if (typeCount > EVENT_TYPE_COUNT) typeCount = EVENT_TYPE_COUNT;
    // A subtype names a key, an alarm, a step kind or, for collisions, an
    // object: it lies below the larger of the subtype range and the object
    // count, or the file is damaged.
    const uint32_t subtypeLimit = objectCount > kEventSubtypeLists ? objectCount : kEventSubtypeLists;
    for (uint32_t t = 0; t < typeCount; ++t) {
        uint32_t listOffset, listPos, eventCount;
        if (!body.U32(pos + 4 + 4 * t, &listOffset) || !BodyPos(body, listOffset, 4, &listPos))
            return Damaged("event list");
        // BodyPos has already shown that these four bytes exist, so the read needs no check.
        body.U32(listPos, &eventCount);
        // Bounds the count by the offsets that fit: in a body of 100 bytes with the list at 80,
        // (100 - 80 - 4) / 4 allows 4 events. The unchecked offset reads below rely on this.
        if (eventCount > (body.length - listPos - 4) / 4) return Damaged("event count");
        for (uint32_t e = 0; e < eventCount; ++e) {
            uint32_t eventOffset, eventPos, actionCount;
            int32_t subtype;
            body.U32(listPos + 4 + 4 * e, &eventOffset);
            if (!BodyPos(body, eventOffset, 8, &eventPos)) return Damaged("event record");
            body.I32(eventPos, &subtype);
            body.U32(eventPos + 4, &actionCount);
            if (subtype < 0 || static_cast<uint32_t>(subtype) >= subtypeLimit) return Damaged("event subtype");
            int32_t codeIndex = -1;
            // Only the first action is looked at; its code index is the last four of its 36 bytes.
            // Without actions the index stays -1 and no code is attached.
            if (actionCount > 0) {
                uint32_t actionOffset, actionPos;
                if (!body.U32(eventPos + 8, &actionOffset) || !BodyPos(body, actionOffset, 36, &actionPos))
                    return Damaged("action record");
                body.I32(actionPos + 32, &codeIndex);
            }
            // A subtype that occurs twice gets the same CEvent back, and the later record's code
            // index then replaces the earlier code.
            CEvent* event = object->MakeEvent(static_cast<int32_t>(t), subtype);
            if (event == nullptr) return Damaged("event list size");
            event->m_pName = "";
            if (codeIndex >= 0 && g_ObjectHooks.eventCode != nullptr) event->m_pCode = g_ObjectHooks.eventCode(codeIndex);
        }
    }
    return true;
}

bool ReadObject(const ChunkBody& body, uint32_t pos, CObject* object, uint32_t objectCount)
{
    const int version = g_GameHeader.bytecodeVersion;
    // This also frees the name, which is why the caller sets it after this function returns.
    object->Clear();
    int32_t sprite, depth, parent, mask;
    bool visible, solid, persistent;
    // The fixed part is 32 bytes: the caller reads the name at 0, and these fields follow at 4 to
    // 28. Nothing is stored in the object until all of them were read.
    if (!body.I32(pos + 4, &sprite) || !ReadFlag(body, pos + 8, &visible) || !ReadFlag(body, pos + 12, &solid) ||
        !body.I32(pos + 16, &depth) || !ReadFlag(body, pos + 20, &persistent) || !body.I32(pos + 24, &parent) ||
        !body.I32(pos + 28, &mask))
        return Damaged("object record");
    // The top bit counts as a marker only when bits 28 to 30 are clear. 0x80000005 becomes sprite
    // 5 with the marker set, while -1 (0xFFFFFFFF) has those bits set and stays -1, no sprite.
    if ((static_cast<uint32_t>(sprite) & 0x70000000u) == 0) {
        // Bit 31 marks the data for the debug overlay's banner.
        if ((static_cast<uint32_t>(sprite) & 0x80000000u) != 0) g_DebugOverlay.objectMarker = true;
        sprite = static_cast<int32_t>(static_cast<uint32_t>(sprite) & 0x7FFFFFFFu);
    }
    object->m_SpriteIndex = sprite;
    // Visibility is written both ways, so the file decides it whatever the default flags hold;
    // solid and persistent are only added to them.
    if (solid) object->m_Flags |= OBJECT_SOLID;
    if (visible) object->m_Flags |= OBJECT_VISIBLE;
    else object->m_Flags &= ~OBJECT_VISIBLE;
    if (persistent) object->m_Flags |= OBJECT_PERSISTENT;
    object->m_Depth = depth;
    object->m_ParentIndex = parent;
    object->m_MaskIndex = mask;
    uint32_t next = pos + 32;
    // The physics block exists from version 6 with 36 bytes and has 48 from version 9. Versions 6
    // to 8 get fixed values for the three later fields.
    if (version >= 6) {
        const uint32_t p = next;
        uint32_t points;
        if (!ReadFlag(body, p, &object->m_UsesPhysics) || !ReadFlag(body, p + 4, &object->m_Sensor) ||
            !body.I32(p + 8, &object->m_ShapeKind) || !body.F32(p + 12, &object->m_Density) ||
            !body.F32(p + 16, &object->m_Restitution) || !body.I32(p + 20, &object->m_CollisionGroup) ||
            !body.F32(p + 24, &object->m_LinearDamping) || !body.F32(p + 28, &object->m_AngularDamping) ||
            !body.U32(p + 32, &points))
            return Damaged("physics block");
        uint32_t pointsAt = p + 36;
        if (version >= 9) {
            if (!body.F32(p + 36, &object->m_Friction) || !ReadFlag(body, p + 40, &object->m_Awake) ||
                !ReadFlag(body, p + 44, &object->m_Kinematic))
                return Damaged("physics block");
            pointsAt = p + 48;
        } else {
            object->m_Friction = 0.2f;
            object->m_Awake = true;
            object->m_Kinematic = false;
        }
        // The inner choice keeps the subtraction from wrapping when the block ends at or past the
        // body's end. With length 200 and points at 184, 16 / 8 allows 2 points. The bound also
        // protects the multiplications by 8 below.
        if (points > (body.length - (pointsAt < body.length ? pointsAt : body.length)) / 8)
            return Damaged("shape points");
        if (points > 0) {
            object->m_pShapePoints =
                static_cast<CPhysicsPoint*>(MemoryManager::Alloc(sizeof(CPhysicsPoint) * static_cast<uint64_t>(points), false));
            // Copies the file's bytes as they stand, so a CPhysicsPoint must be exactly 8 bytes
            // with the file's layout.
            std::memcpy(object->m_pShapePoints, body.data + pointsAt, 8ull * points);
        }
        object->m_ShapePointCount = static_cast<int32_t>(points);
        // The event table follows the points directly. For a version 9 record at 0 with 2 points
        // it starts at 32 + 48 + 16 = 96.
        next = pointsAt + 8 * points;
    }
    return ReadEvents(body, next, object, objectCount);
}

} // namespace

bool Object_LoadChunk(const ChunkBody& body)
{
    Object_InitTable();
    g_DebugOverlay.objectMarker = false;
    uint32_t count;
    // The successful read shows that the body has at least 4 bytes, so the subtraction cannot
    // wrap. A body of 20 bytes can hold at most 4 offsets.
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) return Damaged("object count");
    // The count covers the empty indexes too, since walks by index run up to it.
    g_ObjectCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset, pos;
        body.U32(4 + 4 * i, &offset);
        // A zero offset marks an index without an object; the index stays a gap and later objects
        // keep their numbers.
        if (offset == 0) continue;
        if (!BodyPos(body, offset, 32, &pos)) return Damaged("object offset");
        auto* object = new CObject(static_cast<int32_t>(i));
        const char* name = nullptr;
        if (!body.String(pos, &name)) {
            // The object is not in the table yet, so it has to be freed here.
            delete object;
            return Damaged("object name");
        }
        // Entered first, so that a damaged record still goes with the table.
        InsertObject(static_cast<int32_t>(i), object);
        if (!ReadObject(body, pos, object, count)) return false;
        // Only now, because ReadObject clears the record and would free a name set earlier.
        object->SetName(name);
    }
    Object_LinkParents();
    return true;
}

// ---------------------------------------------------------------------------
// Dispatch lists and collision pairs

namespace {

constexpr auto& g_EventObjectLists = g_ObjectTables.eventLists;
// Handed out by reference for events outside the table, so callers can loop over zero objects
// instead of testing for null.
const EventObjectList kNoObjects = {0, 0, nullptr};

// Lists grow by half again (at least 5 entries), so that a list of every
// object of a large game fills in linear time.
int32_t GrownCapacity(int32_t capacity)
{
    // Capacity 0 gives 5, 10 gives 15 and 100 gives 150. The sum is made in 64 bits and held at
    // INT32_MAX.
    return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{capacity} + std::max(5, capacity / 2)));
}

void AppendIndex(EventObjectList& list, int32_t index)
{
    if (list.count >= list.capacity) {
        const int32_t capacity = GrownCapacity(list.capacity);
        auto* grown = static_cast<int32_t*>(
            MemoryManager::ReAlloc(list.objects, sizeof(int32_t) * static_cast<uint64_t>(capacity)));
        if (grown == nullptr) return;
        list.objects = grown;
        list.capacity = capacity;
    }
    list.objects[list.count++] = index;
}

constexpr int32_t& g_CollisionPairCapacity = g_ObjectTables.collisionPairCapacity;

// False means the pair array could not grow; the pairs already stored stay counted.
bool AppendPair(const CollisionPair& pair)
{
    if (g_CollisionPairCount >= g_CollisionPairCapacity) {
        const int32_t capacity = GrownCapacity(g_CollisionPairCapacity);
        auto* grown = static_cast<CollisionPair*>(
            MemoryManager::ReAlloc(g_CollisionPairs, sizeof(CollisionPair) * static_cast<uint64_t>(capacity)));
        if (grown == nullptr) return false;
        g_CollisionPairs = grown;
        g_CollisionPairCapacity = capacity;
    }
    g_CollisionPairs[g_CollisionPairCount++] = pair;
    return true;
}

bool AnyObjectUsesPhysics()
{
    bool any = false;
    Object_ForEach([](CObject* object, void* found) { *static_cast<bool*>(found) |= object->m_UsesPhysics; }, &any);
    return any;
}

// The same test as GetEvent without its argument check, so the subtype must not be negative.
bool HasPresent(const CEventList& list, int32_t subtype)
{
    return subtype < list.count && list.events[subtype] != nullptr && list.events[subtype]->Present();
}

using Keys = std::vector<int32_t>;  // ascending, each once

// The objects by index with their parents as the handler lookup walks them:
// a parent index that names no object ends a chain, and a chain may loop.
// What an object finds through its chain is worked out once per object from
// its parent's, so a rebuild costs what the objects own and inherit, never
// a look at every (object, subtype) or (object, object) pair.
class Family {
public:
    // The step counter is kept by reference and must outlive the Family.
    explicit Family(uint64_t& steps) : m_steps(steps)
    {
        const int32_t count = g_ObjectCount > 0 ? g_ObjectCount : 0;
        m_objects.resize(static_cast<size_t>(count));
        m_parent.assign(static_cast<size_t>(count), -1);
        for (int32_t i = 0; i < count; ++i) m_objects[static_cast<size_t>(i)] = Object_Lookup(i);
        // A second pass, because a parent may have a higher index than its child: all objects must
        // be in place before a parent can be tested.
        for (int32_t i = 0; i < count; ++i) {
            const CObject* o = m_objects[static_cast<size_t>(i)];
            if (o != nullptr && o->m_ParentIndex >= 0 && Object(o->m_ParentIndex) != nullptr)
                m_parent[static_cast<size_t>(i)] = o->m_ParentIndex;
        }
        m_steps += static_cast<uint64_t>(count);
    }

    int32_t Count() const { return static_cast<int32_t>(m_objects.size()); }
    CObject* Object(int32_t index) const
    {
        return index >= 0 && index < Count() ? m_objects[static_cast<size_t>(index)] : nullptr;
    }

    // For each object, the union of own(o) over the objects of its chain
    // (itself, its parent, ...): own(i) and the parent's union, parents
    // first; the objects of a loop share the union of their own keys.
    template <typename Own>
    std::vector<Keys> Inherited(Own&& own)
    {
        // Climbs from each unfinished object to a root, a finished object or a loop, then works
        // back down the path. With parents 0 to 2 and 2 to 1, the start at 0 gives the path 0, 2,
        // 1, solved as 1, 2, 0; the later starts at 1 and 2 find their work done.
        const size_t count = m_objects.size();
        std::vector<Keys> out(count);
        std::vector<uint8_t> done(count, 0);
        std::vector<int32_t> path, onPath(count, -1);
        Keys merged;
        for (int32_t i = 0; i < Count(); ++i) {
            if (done[static_cast<size_t>(i)] != 0) continue;
            path.clear();
            int32_t x = i;
            // onPath holds the start index of the walk that last passed, so a mark equal to i
            // means this walk has been here before. The marks need no clearing between walks.
            while (x >= 0 && done[static_cast<size_t>(x)] == 0 && onPath[static_cast<size_t>(x)] != i) {
                onPath[static_cast<size_t>(x)] = i;
                path.push_back(x);
                x = m_parent[static_cast<size_t>(x)];
            }
            size_t rest = path.size();
            if (x >= 0 && done[static_cast<size_t>(x)] == 0) {
                // The walk came back to x: the path from x on is a loop.
                rest = static_cast<size_t>(std::find(path.begin(), path.end(), x) - path.begin());
                Keys loop;
                for (size_t k = rest; k < path.size(); ++k) {
                    // set_union needs both inputs sorted, so the own callback must deliver its
                    // keys in ascending order.
                    Keys keys = OwnKeys(path[k], own);
                    merged.clear();
                    std::set_union(loop.begin(), loop.end(), keys.begin(), keys.end(), std::back_inserter(merged));
                    loop.swap(merged);
                }
                for (size_t k = rest; k < path.size(); ++k) {
                    out[static_cast<size_t>(path[k])] = loop;
                    done[static_cast<size_t>(path[k])] = 1;
                    m_steps += loop.size() + 1;
                }
            }
            // Runs from the far end back to the start, so a parent's union is complete before its
            // child reads it.
            for (size_t k = rest; k-- > 0;) {
                const size_t at = static_cast<size_t>(path[k]);
                const int32_t parent = m_parent[at];
                Keys keys = OwnKeys(path[k], own);
                if (parent >= 0) {
                    const Keys& above = out[static_cast<size_t>(parent)];
                    // back_inserter appends, so what the last union left must be cleared first.
                    merged.clear();
                    std::set_union(keys.begin(), keys.end(), above.begin(), above.end(), std::back_inserter(merged));
                    keys.swap(merged);
                }
                m_steps += keys.size() + 1;
                out[at] = std::move(keys);
                done[at] = 1;
            }
        }
        return out;
    }

    // The children of each object, for the descendants' walks.
    void LinkChildren()
    {
        // Packs all child lists into one array: counts the children per parent, sums the counts
        // into start positions, then fills. Parents -1, 0, 0 give starts 0, 2, 2, 2 and children
        // 1, 2.
        const size_t count = m_objects.size();
        m_childStart.assign(count + 1, 0);
        for (int32_t p : m_parent)
            if (p >= 0) ++m_childStart[static_cast<size_t>(p) + 1];
        for (size_t i = 0; i < count; ++i) m_childStart[i + 1] += m_childStart[i];
        m_children.resize(static_cast<size_t>(m_childStart[count]));
        // The next free place for each parent; a copy, because m_childStart itself must keep the
        // starts.
        std::vector<int32_t> next(m_childStart.begin(), m_childStart.end() - 1);
        for (int32_t c = 0; c < Count(); ++c) {
            const int32_t p = m_parent[static_cast<size_t>(c)];
            if (p >= 0) m_children[static_cast<size_t>(next[static_cast<size_t>(p)]++)] = c;
        }
        m_steps += count;
    }

    // Adds to `out` the objects whose chain holds `root` (root itself
    // included) that `mark` does not yet hold as `stamp`, marking them.
    void Descendants(int32_t root, std::vector<int32_t>& mark, int32_t stamp, Keys& out)
    {
        // A root already marked was reached earlier under this stamp and its descendants with it,
        // so nothing is left to add. LinkChildren must have run before.
        if (mark[static_cast<size_t>(root)] == stamp) return;
        mark[static_cast<size_t>(root)] = stamp;
        // out serves as the queue too: the walk begins behind what earlier roots added and follows
        // the entries it appends. The marks end it when parents form a loop.
        size_t k = out.size();
        out.push_back(root);
        for (; k < out.size(); ++k) {
            const size_t at = static_cast<size_t>(out[k]);
            ++m_steps;
            for (int32_t c = m_childStart[at]; c < m_childStart[at + 1]; ++c) {
                const int32_t child = m_children[static_cast<size_t>(c)];
                if (mark[static_cast<size_t>(child)] == stamp) continue;
                mark[static_cast<size_t>(child)] = stamp;
                out.push_back(child);
            }
        }
    }

private:
    template <typename Own>
    Keys OwnKeys(int32_t index, Own& own)
    {
        Keys keys;
        // An index without an object yields no keys.
        if (const CObject* o = Object(index)) own(*o, keys);
        m_steps += keys.size();
        return keys;
    }

    uint64_t& m_steps;
    std::vector<CObject*> m_objects;
    // The parent's index, or -1 where the chain ends.
    std::vector<int32_t> m_parent;
    // The children of i lie in m_children from m_childStart[i] up to, but not including,
    // m_childStart[i + 1].
    std::vector<int32_t> m_childStart;
    std::vector<int32_t> m_children;
};

// The pairs of objects (a, j) where a, itself or through its parents, has a
// Collision event naming j or one of j's ancestors (where the handler lookup
// finds a's Collision event with j): both objects are flagged and, with
// `buildPairs`, (a, j) is appended unless (j, a) came first, for a ascending
// and each a's j ascending.
void CollisionPairsOf(Family& family, bool buildPairs, uint64_t& steps)
{
    const int32_t count = family.Count();
    // The objects that each object's Collision events name, inherited.
    const std::vector<Keys> named = family.Inherited([&](const CObject& o, Keys& keys) {
        // For a collision event the subtype is the index of the other object, so subtypes that
        // name no object are left out. Counting s upward gives the sorted keys that Inherited
        // needs.
        const CEventList& list = o.m_Events[EVENT_COLLISION];
        for (int32_t s = 0; s < list.count; ++s)
            if (HasPresent(list, s) && family.Object(s) != nullptr) keys.push_back(s);
    });
    family.LinkChildren();
    // Starts at -1 because 0 and the object indexes serve as stamps below.
    std::vector<int32_t> reached(static_cast<size_t>(count), -1);
    Keys others;
    if (!buildPairs) {
        // Only the flags: an object with any such pair, and every object
        // that a named object's family holds.
        for (int32_t a = 0; a < count; ++a) {
            const Keys& roots = named[static_cast<size_t>(a)];
            if (roots.empty()) continue;
            // The object exists here: a gap has neither keys of its own nor a parent to inherit
            // from.
            family.Object(a)->m_Flags |= OBJECT_HAS_COLLISIONS;
            g_ObjectTables.anyCollisionEvent = true;
            // One stamp serves all objects, since only the combined set matters; a family that
            // several objects name is walked once.
            for (int32_t s : roots) family.Descendants(s, reached, 0, others);
        }
        for (int32_t j : others) family.Object(j)->m_Flags |= OBJECT_HAS_COLLISIONS;
        return;
    }
    // A pair (a, j) with a < j is remembered, so that a's turn at j leaves
    // out (j, a) later.
    std::unordered_set<uint64_t> appended;
    for (int32_t a = 0; a < count; ++a) {
        CObject* first = family.Object(a);
        if (first == nullptr) continue;
        others.clear();
        // Stamping with a starts a fresh set per object without clearing the marks, and keeps j
        // from appearing twice when two named families overlap.
        for (int32_t s : named[static_cast<size_t>(a)]) family.Descendants(s, reached, a, others);
        // Descendants delivers walk order, while the pairs must come with j ascending.
        std::sort(others.begin(), others.end());
        for (int32_t j : others) {
            ++steps;
            CObject* second = family.Object(j);
            first->m_Flags |= OBJECT_HAS_COLLISIONS;
            second->m_Flags |= OBJECT_HAS_COLLISIONS;
            g_ObjectTables.anyCollisionEvent = true;
            // The smaller index goes in the upper half, so (3, 7) and (7, 3) share one key.
            const uint64_t key = static_cast<uint64_t>(std::min(a, j)) << 32 | static_cast<uint32_t>(std::max(a, j));
            // If 3 and 7 name each other, (3, 7) is appended at a = 3 and (7, 3) is left out at a
            // = 7. If only 7 names 3, no key was stored and (7, 3) is appended.
            if (j < a && appended.count(key) != 0) continue;
            if (!AppendPair(CollisionPair{a, j, first, second, 1})) return;
            if (a < j) appended.insert(key);
        }
    }
}

} // namespace


// The returned list is the live one, so its contents change with the next rebuild.
const EventObjectList& EventObjectLists(int32_t type, int32_t subtype)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0 || subtype >= kEventSubtypeLists) return kNoObjects;
    return g_EventObjectLists[type][subtype];
}

void CollisionPairs_Build()
{
    g_CollisionPairCount = 0;
    // The pairs are built if an object uses physics, if bit 57 of the feature mask is set or if
    // the collision index is not in use. Otherwise only the objects' collision flags are set.
    const bool buildPairs = AnyObjectUsesPhysics() || (g_GameHeader.featureMask >> 57 & 1) != 0 || !CollisionIndex_InUse();
    uint64_t steps = 0;
    Family family(steps);
    CollisionPairsOf(family, buildPairs, steps);
    // Added, not assigned: ObjectLists_Rebuild stores its own steps just before it calls this.
    g_ObjectTables.rebuildSteps += steps;
}

void ObjectLists_Rebuild()
{
    struct TypeRange {
        int32_t type, highest;
    };
    // The highest subtype is inclusive, so alarms cover 0 to 12. Collision events have no range
    // here; they are handled as pairs.
    static const TypeRange kRanges[] = {
        {EVENT_CREATE, 0},      {EVENT_DESTROY, 0},    {EVENT_ALARM, 12},   {EVENT_STEP, 16},
        {EVENT_KEYBOARD, 128},  {EVENT_MOUSE, 128},    {EVENT_OTHER, 128},  {EVENT_DRAW, 77},
        {EVENT_KEYPRESS, 128},  {EVENT_KEYRELEASE, 128}, {EVENT_GESTURE, 128}, {EVENT_PRECREATE, 0},
    };
    ++g_ObjectTables.handlerGeneration;
    // Only the counts are reset; the arrays keep their capacity, so a rebuild of similar size
    // needs no new memory.
    for (EventObjectList& list : g_EventObjectLists[EVENT_COLLISION]) list.count = 0;
    for (const TypeRange& range : kRanges)
        for (EventObjectList& list : g_EventObjectLists[range.type]) list.count = 0;
    // Each object, in ascending order, goes on the list of every (type,
    // subtype) that it or an ancestor handles, keyed type * 256 + subtype.
    uint64_t steps = 0;
    Family family(steps);
    const std::vector<Keys> handled = family.Inherited([](const CObject& o, Keys& keys) {
        for (const TypeRange& range : kRanges) {
            const CEventList& list = o.m_Events[range.type];
            for (int32_t s = 0; s <= range.highest && s < list.count; ++s)
                if (HasPresent(list, s)) keys.push_back(range.type * kEventSubtypeLists + s);
        }
        // The ranges need not list the types in ascending value, but the union in Inherited needs
        // sorted keys.
        std::sort(keys.begin(), keys.end());
    });
    for (int32_t i = 0; i < family.Count(); ++i) {
        if (family.Object(i) == nullptr) continue;
        // Splits the key again: type 3 with subtype 2 is 770, and 770 / 256 is 3 with remainder 2.
        // Objects come in ascending order and a key occurs once per object, so the lists are
        // sorted without duplicates.
        for (int32_t key : handled[static_cast<size_t>(i)])
            AppendIndex(g_EventObjectLists[key / kEventSubtypeLists][key % kEventSubtypeLists], i);
    }
    g_ObjectTables.rebuildSteps = steps;
    CollisionPairs_Build();
}

void ObjectLists_Free()
{
    for (auto& type : g_EventObjectLists) {
        for (EventObjectList& list : type) {
            MemoryManager::Free(list.objects);
            // Null with capacity 0 makes the next AppendIndex allocate afresh, so the lists can be
            // used again after this.
            list = EventObjectList{0, 0, nullptr};
        }
    }
    MemoryManager::Free(g_CollisionPairs);
    g_CollisionPairs = nullptr;
    g_CollisionPairCount = g_CollisionPairCapacity = 0;
}
