#include "runner/objects/objects.h"

#include <cstring>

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
    auto* node = static_cast<Node*>(ListNodePool.Alloc(false));
    node->next = nullptr;
    node->element = element;
    if (element != nullptr) ++element->m_ListNodes;
    node->prev = m_pLast;
    if (m_pLast != nullptr) m_pLast->next = node;
    else m_pFirst = node;
    m_pLast = node;
    ++m_Count;
}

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

template <typename T>
void CLinkedList<T>::Clear()
{
    for (Node* n = m_pFirst; n != nullptr; n = n->next) delete n->element;
    FreeNodes();
}

template class CLinkedList<CInstance>;

// ---------------------------------------------------------------------------
// The object record

CObject::CObject(int32_t index)
{
    Clear();
    m_Index = index;
    m_pParent = nullptr;
}

CObject::~CObject() { Clear(); }

void* CObject::operator new(size_t size) { return MemoryManager::AllocCleared(size, true); }

void CObject::operator delete(void* block) { MemoryManager::Free(block); }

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
        list = CEventList{};
    }
    m_Instances.FreeNodes();
    m_InstancesAll.FreeNodes();
    g_CollisionGrid.NoteObject(this);
}

void CObject::SetName(const char* name)
{
    MemoryManager::Free(m_pName);
    m_pName = nullptr;
    if (name == nullptr || *name == '\0') return;
    const size_t length = std::strlen(name);
    m_pName = static_cast<char*>(MemoryManager::Alloc(length + 1, false));
    std::memcpy(m_pName, name, length + 1);
}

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
        ++g_ObjectTables.handlerGeneration;
    }
    return list.events[subtype];
}

namespace {

bool BadEventArguments(int32_t type, int32_t subtype)
{
    if (subtype >= 0 && type >= 0 && type < EVENT_TYPE_COUNT) return false;
    Error_Report("Invalid event argument", true);
    return true;
}

} // namespace

CEvent* CObject::GetEvent(int32_t type, int32_t subtype) const
{
    if (BadEventArguments(type, subtype)) return nullptr;
    const CEventList& list = m_Events[type];
    if (subtype >= list.count) return nullptr;
    CEvent* event = list.events[subtype];
    return event != nullptr && event->Present() ? event : nullptr;
}

CEvent* CObject::GetEventInherited(int32_t type, int32_t subtype) const
{
    int32_t holder;
    return Event_Find(m_Index, type, subtype, &holder);
}

bool CObject::HasEvent(int32_t type, int32_t subtype) const
{
    if (BadEventArguments(type, subtype)) return false;
    // A chain of parents that loops back is walked at most once per object.
    int32_t steps = g_ObjectCount + 1;
    for (const CObject* o = this; o != nullptr && steps-- > 0; o = Object_Lookup(o->m_ParentIndex)) {
        if (o->GetEvent(type, subtype) != nullptr) return true;
        if (o->m_ParentIndex < 0) break;
    }
    return false;
}

bool CObject::IsDescendantOf(int32_t objectIndex) const
{
    int32_t steps = g_ObjectCount + 1;
    for (const CObject* o = m_pParent; o != nullptr && steps-- > 0; o = o->m_pParent)
        if (o->m_Index == objectIndex) return true;
    return false;
}

void CObject::AddInstance(CInstance* instance)
{
    g_CollisionGrid.NoteObject(this);
    m_Instances.Add(instance);
    int32_t steps = g_ObjectCount + 1;
    for (CObject* o = this; o != nullptr && steps-- > 0; o = o->m_pParent) o->m_InstancesAll.Add(instance);
}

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

void ObjectTablesState::Reset()
{
    ObjectLists_Free();
    ObjectHash_Clear();
}

namespace {

constexpr ObjectHashTable*& g_ObjectHash = g_ObjectTables.table;

} // namespace

void Object_InitTable()
{
    ObjectHash_Clear();
    g_ObjectCount = 0;
    g_ObjectHash = new ObjectHashTable(512);
}

void ObjectHash_Clear()
{
    delete g_ObjectHash;
    g_ObjectHash = nullptr;
    g_ObjectCount = 0;
    ++g_ObjectTables.handlerGeneration;
    // The flag goes with the objects whose events set it.
    g_ObjectTables.anyCollisionEvent = false;
}

CObject* Object_Lookup(int32_t index)
{
    return g_ObjectHash != nullptr ? g_ObjectHash->Find(index) : nullptr;
}

const char* Object_GetName(int32_t index)
{
    const CObject* object = Object_Lookup(index);
    if (object == nullptr) return "<undefined>";
    return object->m_pName != nullptr ? object->m_pName : "";
}

void Object_ForEach(void (*f)(CObject* object, void* context), void* context)
{
    if (g_ObjectHash == nullptr) return;
    g_ObjectHash->ForEach([&](int32_t, CObject* object) { f(object, context); });
}

int Object_FindByName(const char* name)
{
    if (g_ObjectHash == nullptr || name == nullptr) return -1;
    int found = -1;
    g_ObjectHash->ForEach([&](int32_t key, CObject* object) {
        if (found < 0 && object->m_pName != nullptr && std::strcmp(object->m_pName, name) == 0) found = key;
    });
    return found;
}

int32_t Object_Add()
{
    if (g_ObjectHash == nullptr) Object_InitTable();
    const int32_t index = g_ObjectCount;
    auto* object = new CObject(index);
    char name[32];
    snprintf(name, sizeof name, "__newobject%d", static_cast<int>(index));
    object->SetName(name);
    g_ObjectHash->Insert(index, object);
    ++g_ObjectCount;
    ++g_ObjectTables.handlerGeneration;
    return index;
}

namespace {

// Whether the object or one of its ancestors is the definition.
bool MadeFrom(const CObject* object, const CObject* definition)
{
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
    for (int32_t i = 0; i < g_ObjectTable.capacity; ++i) {
        ZVObjectBase* entry = g_ObjectTable.entries[i];
        if (entry == nullptr || entry->m_kind != OBJECT_KIND_INSTANCE) continue;
        const auto* instance = static_cast<const CInstance*>(entry);
        if (MadeFrom(instance->m_pObject, definition) || MadeFrom(instance->m_pPreviousObject, definition)) return true;
    }
    return false;
}

} // namespace

bool Object_Delete(int32_t index)
{
    CObject* object = Object_Lookup(index);
    if (object == nullptr) return false;
    // An instance points at its object and at every ancestor's list of all
    // instances, and leaves them when it goes: the definition stays while
    // one of them lives.
    if (HasLiveInstances(object)) return false;
    g_ObjectHash->Delete(index);
    delete object;
    ++g_ObjectTables.handlerGeneration;
    return true;
}

void Object_LinkParents()
{
    Object_ForEach(
        [](CObject* object, void*) {
            object->m_pParent = nullptr;
            if (object->m_ParentIndex >= 0 && object->m_ParentIndex <= 99999)
                object->m_pParent = Object_Lookup(object->m_ParentIndex);
        },
        nullptr);
}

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
            object->m_Instances.FreeNodes();
            object->m_InstancesAll.FreeNodes();
            g_CollisionGrid.NoteObject(object);
        },
        nullptr);
}

// ---------------------------------------------------------------------------
// The OBJT chunk

namespace {

bool Damaged(const char* what)
{
    GameFile_Damaged("OBJT", what);
    return false;
}

// Position in the body of a record that a file offset names.
bool BodyPos(const ChunkBody& body, uint32_t offset, uint32_t size, uint32_t* pos)
{
    if (offset < body.fileOffset) return false;
    *pos = offset - body.fileOffset;
    return body.Has(*pos, size);
}

bool ReadFlag(const ChunkBody& body, uint32_t pos, bool* out)
{
    int32_t v;
    if (!body.I32(pos, &v)) return false;
    *out = v != 0;
    return true;
}

bool ReadEvents(const ChunkBody& body, uint32_t pos, CObject* object, uint32_t objectCount)
{
    uint32_t typeCount;
    if (!body.U32(pos, &typeCount)) return Damaged("event table");
    if (typeCount > EVENT_TYPE_COUNT) typeCount = EVENT_TYPE_COUNT;
    // A subtype names a key, an alarm, a step kind or, for collisions, an
    // object: it lies below the larger of the subtype range and the object
    // count, or the file is damaged.
    const uint32_t subtypeLimit = objectCount > kEventSubtypeLists ? objectCount : kEventSubtypeLists;
    for (uint32_t t = 0; t < typeCount; ++t) {
        uint32_t listOffset, listPos, eventCount;
        if (!body.U32(pos + 4 + 4 * t, &listOffset) || !BodyPos(body, listOffset, 4, &listPos))
            return Damaged("event list");
        body.U32(listPos, &eventCount);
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
            if (actionCount > 0) {
                uint32_t actionOffset, actionPos;
                if (!body.U32(eventPos + 8, &actionOffset) || !BodyPos(body, actionOffset, 36, &actionPos))
                    return Damaged("action record");
                body.I32(actionPos + 32, &codeIndex);
            }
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
    object->Clear();
    int32_t sprite, depth, parent, mask;
    bool visible, solid, persistent;
    if (!body.I32(pos + 4, &sprite) || !ReadFlag(body, pos + 8, &visible) || !ReadFlag(body, pos + 12, &solid) ||
        !body.I32(pos + 16, &depth) || !ReadFlag(body, pos + 20, &persistent) || !body.I32(pos + 24, &parent) ||
        !body.I32(pos + 28, &mask))
        return Damaged("object record");
    if ((static_cast<uint32_t>(sprite) & 0x70000000u) == 0) {
        // Bit 31 marks the data for the debug overlay's banner.
        if ((static_cast<uint32_t>(sprite) & 0x80000000u) != 0) g_DebugOverlay.objectMarker = true;
        sprite = static_cast<int32_t>(static_cast<uint32_t>(sprite) & 0x7FFFFFFFu);
    }
    object->m_SpriteIndex = sprite;
    if (solid) object->m_Flags |= OBJECT_SOLID;
    if (visible) object->m_Flags |= OBJECT_VISIBLE;
    else object->m_Flags &= ~OBJECT_VISIBLE;
    if (persistent) object->m_Flags |= OBJECT_PERSISTENT;
    object->m_Depth = depth;
    object->m_ParentIndex = parent;
    object->m_MaskIndex = mask;
    uint32_t next = pos + 32;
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
        if (points > (body.length - (pointsAt < body.length ? pointsAt : body.length)) / 8)
            return Damaged("shape points");
        if (points > 0) {
            object->m_pShapePoints =
                static_cast<CPhysicsPoint*>(MemoryManager::Alloc(sizeof(CPhysicsPoint) * static_cast<uint64_t>(points), false));
            std::memcpy(object->m_pShapePoints, body.data + pointsAt, 8ull * points);
        }
        object->m_ShapePointCount = static_cast<int32_t>(points);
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
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) return Damaged("object count");
    g_ObjectCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset, pos;
        body.U32(4 + 4 * i, &offset);
        if (offset == 0) continue;
        if (!BodyPos(body, offset, 32, &pos)) return Damaged("object offset");
        auto* object = new CObject(static_cast<int32_t>(i));
        const char* name = nullptr;
        if (!body.String(pos, &name)) {
            delete object;
            return Damaged("object name");
        }
        // Entered first, so that a damaged record still goes with the table.
        g_ObjectHash->Insert(static_cast<int32_t>(i), object);
        if (!ReadObject(body, pos, object, count)) return false;
        object->SetName(name);
    }
    Object_LinkParents();
    return true;
}

// ---------------------------------------------------------------------------
// Dispatch lists and collision pairs

namespace {

constexpr auto& g_EventObjectLists = g_ObjectTables.eventLists;
const EventObjectList kNoObjects = {0, 0, nullptr};

void AppendIndex(EventObjectList& list, int32_t index)
{
    if (list.count >= list.capacity) {
        const int32_t capacity = list.capacity + 5;
        auto* grown = static_cast<int32_t*>(
            MemoryManager::ReAlloc(list.objects, sizeof(int32_t) * static_cast<uint64_t>(capacity)));
        if (grown == nullptr) return;
        list.objects = grown;
        list.capacity = capacity;
    }
    list.objects[list.count++] = index;
}

constexpr int32_t& g_CollisionPairCapacity = g_ObjectTables.collisionPairCapacity;

bool AnyObjectUsesPhysics()
{
    bool any = false;
    Object_ForEach([](CObject* object, void* found) { *static_cast<bool*>(found) |= object->m_UsesPhysics; }, &any);
    return any;
}

} // namespace


const EventObjectList& EventObjectLists(int32_t type, int32_t subtype)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0 || subtype >= kEventSubtypeLists) return kNoObjects;
    return g_EventObjectLists[type][subtype];
}

void CollisionPairs_Build()
{
    g_CollisionPairCount = 0;
    const bool buildPairs = AnyObjectUsesPhysics() || (g_GameHeader.featureMask >> 57 & 1) != 0 || !CollisionIndex_InUse();
    for (int32_t a = 0; a < g_ObjectCount; ++a) {
        CObject* first = Object_Lookup(a);
        if (first == nullptr) continue;
        for (int32_t j = 0; j < g_ObjectCount; ++j) {
            if (first->GetEventInherited(EVENT_COLLISION, j) == nullptr) continue;
            CObject* second = Object_Lookup(j);
            if (second == nullptr) continue;
            first->m_Flags |= OBJECT_HAS_COLLISIONS;
            second->m_Flags |= OBJECT_HAS_COLLISIONS;
            g_ObjectTables.anyCollisionEvent = true;
            if (!buildPairs) continue;
            const int32_t lo = a < j ? a : j, hi = a < j ? j : a;
            bool known = false;
            for (int32_t p = 0; p < g_CollisionPairCount && !known; ++p)
                known = g_CollisionPairs[p].first == lo && g_CollisionPairs[p].second == hi;
            if (known) continue;
            if (g_CollisionPairCount >= g_CollisionPairCapacity) {
                const int32_t capacity = g_CollisionPairCapacity + 5;
                auto* grown = static_cast<CollisionPair*>(
                    MemoryManager::ReAlloc(g_CollisionPairs, sizeof(CollisionPair) * static_cast<uint64_t>(capacity)));
                if (grown == nullptr) return;
                g_CollisionPairs = grown;
                g_CollisionPairCapacity = capacity;
            }
            g_CollisionPairs[g_CollisionPairCount++] = CollisionPair{a, j, first, second, 1};
        }
    }
}

void ObjectLists_Rebuild()
{
    struct TypeRange {
        int32_t type, highest;
    };
    static const TypeRange kRanges[] = {
        {EVENT_CREATE, 0},      {EVENT_DESTROY, 0},    {EVENT_ALARM, 12},   {EVENT_STEP, 16},
        {EVENT_KEYBOARD, 128},  {EVENT_MOUSE, 128},    {EVENT_OTHER, 128},  {EVENT_DRAW, 77},
        {EVENT_KEYPRESS, 128},  {EVENT_KEYRELEASE, 128}, {EVENT_GESTURE, 128}, {EVENT_PRECREATE, 0},
    };
    ++g_ObjectTables.handlerGeneration;
    for (EventObjectList& list : g_EventObjectLists[EVENT_COLLISION]) list.count = 0;
    for (const TypeRange& range : kRanges) {
        for (EventObjectList& list : g_EventObjectLists[range.type]) list.count = 0;
        for (int32_t s = 0; s <= range.highest; ++s) {
            for (int32_t i = 0; i < g_ObjectCount; ++i) {
                const CObject* object = Object_Lookup(i);
                if (object != nullptr && object->GetEventInherited(range.type, s) != nullptr)
                    AppendIndex(g_EventObjectLists[range.type][s], i);
            }
        }
    }
    CollisionPairs_Build();
}

void ObjectLists_Free()
{
    for (auto& type : g_EventObjectLists) {
        for (EventObjectList& list : type) {
            MemoryManager::Free(list.objects);
            list = EventObjectList{0, 0, nullptr};
        }
    }
    MemoryManager::Free(g_CollisionPairs);
    g_CollisionPairs = nullptr;
    g_CollisionPairCount = g_CollisionPairCapacity = 0;
}
