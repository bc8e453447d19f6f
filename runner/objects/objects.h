#pragma once
// Object definitions: the record each instance is made from, with its flags,
// sprite, mask, depth, parent, physics properties and event handlers; the
// object table keyed by object index; the instance lists each object keeps;
// the per-event dispatch lists and the collision pairs.

#include <cstddef>
#include <cstdint>

#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"

class CInstance;
class CEvent;
struct ChunkBody;

// Event types.
constexpr int32_t EVENT_CREATE = 0;
constexpr int32_t EVENT_DESTROY = 1;
constexpr int32_t EVENT_ALARM = 2;
constexpr int32_t EVENT_STEP = 3;
constexpr int32_t EVENT_COLLISION = 4;
constexpr int32_t EVENT_KEYBOARD = 5;
constexpr int32_t EVENT_MOUSE = 6;
constexpr int32_t EVENT_OTHER = 7;
constexpr int32_t EVENT_DRAW = 8;
constexpr int32_t EVENT_KEYPRESS = 9;
constexpr int32_t EVENT_KEYRELEASE = 10;
constexpr int32_t EVENT_TRIGGER = 11;
constexpr int32_t EVENT_CLEANUP = 12;
constexpr int32_t EVENT_GESTURE = 13;
constexpr int32_t EVENT_PRECREATE = 14;
constexpr int32_t EVENT_TYPE_COUNT = 15;

// Object flag bits.
constexpr uint32_t OBJECT_SOLID = 0x1;
constexpr uint32_t OBJECT_VISIBLE = 0x2;
constexpr uint32_t OBJECT_PERSISTENT = 0x4;
// Set on both objects of every Collision event (the one that has it and the
// one it names), when the dispatch lists are built; an instance of an object
// without it is in no colliding pair. Never cleared: an event taken away
// leaves a pass that looks and finds nothing.
constexpr uint32_t OBJECT_HAS_COLLISIONS = 0x8;
constexpr uint32_t OBJECT_COLLISIONS_ON = 0x10;
constexpr uint32_t OBJECT_DEFAULT_FLAGS = OBJECT_VISIBLE | OBJECT_COLLISIONS_ON;

// A doubly linked list of nodes that point at their elements; appending puts
// the node at the tail.
template <typename T>
class CLinkedList {
public:
    struct Node {
        Node* next;
        Node* prev;
        T* element;
    };

    void Add(T* element);
    // Removes the first node holding the element; false when there is none.
    bool Remove(T* element);
    // Removes every node whose element the test picks, in one walk.
    // The kept nodes are linked again in their order as the walk meets them.
    template <typename Pick>
    void RemovePicked(Pick&& pick)
    {
        m_Count -= SweepChain(m_pFirst, m_pLast, [&](Node* n) {
            if (!pick(static_cast<const T*>(n->element))) return false;
            --n->element->m_ListNodes;
            ListNodePool.FreeOwn(n);
            return true;
        });
    }
    // Frees the nodes; the elements are not touched.
    void FreeNodes();
    // Empties the list without visiting its nodes, whose memory its owner
    // takes back by other means.
    void Forget()
    {
        m_pFirst = m_pLast = nullptr;
        m_Count = 0;
    }
    // Deletes every element through its deleting destructor, then frees the
    // nodes.
    void Clear();

    Node* m_pFirst = nullptr;
    Node* m_pLast = nullptr;
    int32_t m_Count = 0;
};

struct CEventList {
    int32_t count;
    CEvent** events;  // indexed by subtype; an entry may be none
};

struct CPhysicsPoint {
    float x, y;
};

class CObject {
public:
    explicit CObject(int32_t index);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    void Clear();
    void SetName(const char* name);

    CEvent* GetEvent(int32_t type, int32_t subtype) const;
    CEvent* GetEventInherited(int32_t type, int32_t subtype) const;
    bool HasEvent(int32_t type, int32_t subtype) const;
    bool IsDescendantOf(int32_t objectIndex) const;

    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);

    // The handler of (type, subtype), made (with an empty name text) when the
    // list has none; grows the list as needed.
    CEvent* MakeEvent(int32_t type, int32_t subtype);

    uint32_t m_Flags = OBJECT_DEFAULT_FLAGS;
    int32_t m_SpriteIndex = -1;
    int32_t m_Depth = 0;
    int32_t m_ParentIndex = -1;
    int32_t m_MaskIndex = -1;
    char* m_pName = nullptr;
    int32_t m_Index = 0;
    bool m_UsesPhysics = false;
    bool m_Sensor = false;
    int32_t m_ShapeKind = 0;
    int32_t m_CollisionGroup = 0;
    float m_Density = 0.0f;
    float m_Restitution = 0.0f;
    float m_LinearDamping = 0.0f;
    float m_AngularDamping = 0.0f;
    float m_Friction = 0.0f;
    bool m_Awake = false;
    bool m_Kinematic = false;
    int32_t m_ShapePointCount = 0;
    CPhysicsPoint* m_pShapePoints = nullptr;
    CObject* m_pParent = nullptr;
    CEventList m_Events[EVENT_TYPE_COUNT] = {};
    CLinkedList<CInstance> m_Instances;
    CLinkedList<CInstance> m_InstancesAll;
};

// The object table.
void Object_InitTable();
void ObjectHash_Clear();
CObject* Object_Lookup(int32_t index);
const char* Object_GetName(int32_t index);
int Object_FindByName(const char* name);
int32_t Object_Add();
// Removes and frees the definition; false when there is none, or while an
// instance of it or of a descendant of it lives (in the running room, a kept
// room or an object change still pending), whose lists still hold it.
bool Object_Delete(int32_t index);
void Object_LinkParents();
void Object_Prepare();
void Object_ClearInstanceLists();
// Calls f(object) for every object, in table order.
void Object_ForEach(void (*f)(CObject* object, void* context), void* context);

// Per-event dispatch lists: the object indices, ascending, of every object
// that handles (type, subtype) itself or through its ancestors.
constexpr int32_t kEventSubtypeLists = 256;
struct EventObjectList {
    int32_t count;
    int32_t capacity;
    int32_t* objects;
};
const EventObjectList& EventObjectLists(int32_t type, int32_t subtype);

struct CollisionPair {
    int32_t first;
    int32_t second;
    CObject* pFirst;
    CObject* pSecond;
    uint8_t active;
};

void ObjectLists_Rebuild();
void CollisionPairs_Build();
// Frees the dispatch lists and the collision pairs (game end).
void ObjectLists_Free();

// The table owns its objects: emptying it deletes them.
struct ObjectTableEntries {
    static void OnDelete(CObject*) {}
    static void OnClear(CObject* object) { delete object; }
};
using ObjectHashTable = CHash<CObject, ObjectTableEntries>;

// The game's objects: the table of their definitions by index, the
// per-event dispatch lists and the collision pairs built from them.
struct ObjectTablesState {
    // Made by Object_InitTable; none before the game's objects are read.
    ObjectHashTable* table = nullptr;
    // The table's objects by index (null where there is none): the table's
    // 512 chains keep the order of its walks, while a lookup, which start-up
    // makes for every object and instance, reads one entry. `byIndexShort`:
    // an index could not be entered (its growth failed), and lookups past
    // the entries go to the table.
    CObject** byIndex = nullptr;
    int32_t byIndexCapacity = 0;
    bool byIndexShort = false;
    // Indices given so far: the next object added takes this one.
    int32_t count = 0;
    EventObjectList eventLists[EVENT_TYPE_COUNT][kEventSubtypeLists] = {};
    CollisionPair* collisionPairs = nullptr;
    int32_t collisionPairCount = 0;
    int32_t collisionPairCapacity = 0;
    // Whether any object has a Collision event (with any object); built
    // with the pairs. Without one the collision pass has nothing to look for.
    bool anyCollisionEvent = false;
    // The steps the last rebuild of the dispatch lists and the collision
    // pairs took: objects and handlers looked at, links of parent chains
    // and of the children of the objects that collision events name, pairs
    // found. It grows with the objects, handlers and pairs, never with the
    // square of the objects.
    uint64_t rebuildSteps = 0;
    // Counts the changes that may change which handler an object finds for
    // an event (objects added or deleted, handlers made, parents set; the
    // dispatch lists' rebuild): a handler found earlier holds while it is
    // the same.
    uint32_t handlerGeneration = 0;

    // Frees the dispatch lists and the pairs (ObjectLists_Free), then the
    // table and its objects (ObjectHash_Clear).
    void Reset();
};
// Hidden: only the program itself names it, so its code reaches it at a
// fixed distance instead of through the table of exported addresses.
extern ObjectTablesState g_ObjectTables __attribute__((visibility("hidden")));

inline constexpr int32_t& g_ObjectCount = g_ObjectTables.count;
inline constexpr CollisionPair*& g_CollisionPairs = g_ObjectTables.collisionPairs;
inline constexpr int32_t& g_CollisionPairCount = g_ObjectTables.collisionPairCount;
