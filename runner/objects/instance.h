#pragma once
// Game instances: one live copy of an object, a ZVObjectBase of kind 1 whose
// built-in variables are fixed fields. Its bounding box and collision tests
// live in instance_collision.cpp.

#include <cstdint>

#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/objects/object_base.h"

// Instance ids start here; lower targets name objects and special targets.
constexpr int32_t kInstanceIdFirst = 100000;

class CObject;
struct CCode;
class CSprite;
class CSkeletonInstance;
struct CInstanceList;
class CInstance;
class CRoom;
class CPhysicsObject;

// A link of one of the collision index's intrusive lists (moved, update):
// an instance is on each list at most once.
struct CollisionListLink {
    CInstance* next = nullptr;
    CInstance* prev = nullptr;
    const void* list = nullptr;  // the list that holds it, or none
};

// Live instances whose persistent flag is set: a room's end looks for
// instances to carry only while there is one.
struct PersistentInstancesState {
    int64_t count = 0;
    void Reset() { count = 0; }
};

// An instance's persistent flag: a bool that keeps g_PersistentInstances
// counting the live instances that have it set (every write goes through
// it, and the instance's destructors take it off the count).
class PersistentFlag {
public:
    PersistentFlag() = default;
    PersistentFlag(const PersistentFlag&) = delete;
    inline ~PersistentFlag();
    inline PersistentFlag& operator=(bool on);
    PersistentFlag& operator=(const PersistentFlag& other) { return *this = other.m_on; }
    operator bool() const { return m_on; }

private:
    bool m_on = false;
};

class alignas(64) CInstance final : public ZVObjectBase {
public:
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists);
    ~CInstance() override;
    // An instance's variables take their first cells from its run.
    RValue* GetVarSlot(int id) override { return SlotOf(id, &m_cellRun); }

    // Instances live in the instance subsystem's own blocks, cleared.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    void SetObjectIndex(int32_t objectIndex, bool addToLists);
    // Copies the source's state, its id included (a caller making a new
    // instance gives it back its own id afterwards).
    void CopyFrom(CInstance* source, bool addToLists);
    void ChangeObject(int32_t objectIndex);
    // Gives the instance its body in the room's physics world when its
    // object uses physics and it has a sprite.
    void CreatePhysicsBody(CRoom* room);
    void ApplyObjectChange();
    void SetSpriteIndex(int32_t index);
    void SetPosition(float x, float y);
    void SetDirection(float degrees);
    void UpdateDirectionSpeed();
    void UpdateHVSpeed();
    void AddMotion(float direction, float speed);
    void ApplyFrictionGravity();
    int GetImageNumber() const;
    // The skeleton state, made on first use when the sprite is a skeleton
    // sprite with skeleton data; null otherwise.
    CSkeletonInstance* GetSkeletonInstance();
    // Starts following the path (a negative index only stores it; a missing
    // path, one of length 0 or a negative scale leaves none). Relative: the
    // path's start lies at the current position; absolute: the instance
    // moves onto the path.
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // One step along the instance's path; true when an end was reached with
    // a non-zero speed.
    bool AdvancePath();
    // The frame's animation step, with Animation End at the end of the images.
    void AdvanceAnimation();

    // The box and the tests: the box is brought up to date first.
    bool ComputeBoundingBox(bool updateCollisionIndex);
    void GetRotatedCorners(float corners[4][2]);
    static bool OBBOverlap(const float a[4][2], const float b[4][2]);
    static bool OBBSegment(const float corners[4][2], float x1, float y1, float x2, float y2);
    bool RotatedBoxMeetsSegment(float x1, float y1, float x2, float y2);
    bool CollisionPoint(float x, float y, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionInstance(CInstance* other);

    // The sprite the box and the masks come from: the mask when its index is
    // 0 or above, else the sprite; null when there is none or it has no
    // frames.
    CSprite* UsableSprite() const;
    void BringBoxUpToDate();
    // The skeleton branch of CollisionInstance: a has skeleton state.
    static bool CollisionSkeleton(CInstance* a, CInstance* b);
    // Poses the skeleton state for the instance's frame and placement; when
    // its bounds give a box, that becomes the instance's box (the collision
    // index follows when asked).
    void PoseSkeletonBox(CSkeletonInstance* skeleton, bool updateCollisionIndex);

    // The fields every frame's passes read come first, grouped by cache line
    // (instances start on a line; the object base takes the first 184
    // bytes, the end of whose third line holds the object kind that the
    // built-in variables test): in a room of tens of thousands of instances
    // each line a pass touches is a miss per instance. Keep each group's
    // bytes at 64 when adding to it (instance.cpp checks the groups).
    // The creation stamp, which every event pass tests, beside the kind.
    int64_t m_CreationStamp = 0;
    // The draw, the box and the collision pass: the pair search reads only
    // the first three of an instance it meets in the index, and the box and
    // the default draw only this line.
    CObject* m_pObject = nullptr;
    int32_t m_ObjectIndex = 0;
    int32_t m_CollisionStamp = -1;
    CSkeletonInstance* m_pSkeleton = nullptr;  // the skeleton state, made on demand
    float m_X = 0.0f, m_Y = 0.0f;
    int32_t m_SpriteIndex = -1;
    float m_ImageIndex = 0.0f;
    int32_t m_MaskIndex = -1;
    float m_ImageXScale = 1.0f, m_ImageYScale = 1.0f;
    float m_ImageAngle = 0.0f;
    bool m_bMarked = false;
    bool m_bDeactivated = false;
    bool m_bVisible = true;
    bool m_bBBoxDirty = true;
    bool m_bPrecise = false;
    PersistentFlag m_bPersistent;
    bool m_bTimelineRunning = false;
    bool m_bOutside = false;
    // The walks along the room's list: the frame's start and the motion.
    CInstance* m_pNext = nullptr;
    float m_ImageAlpha = 1.0f;
    int32_t m_ImageBlend = 0xFFFFFF;
    float m_ImageSpeed = 1.0f;
    float m_XPrevious = 0.0f, m_YPrevious = 0.0f;
    float m_HSpeed = 0.0f, m_VSpeed = 0.0f;
    float m_Friction = 0.0f;
    float m_Gravity = 0.0f;
    int32_t m_PathIndex = -1;
    float m_PathPosition = 0.0f, m_PathPositionPrevious = 0.0f;
    int32_t m_TimelineIndex = -1;
    float m_Speed = 0.0f;
    // The collision index's upkeep: everything the pass over the moved
    // boxes reads beside the line above (its list, its box, its leaf, its
    // room list, the index that holds its entry), so that it touches two
    // lines of a moved instance.
    CollisionListLink m_MovedLink;
    int32_t m_BBoxLeft = 0, m_BBoxTop = 0, m_BBoxRight = 0, m_BBoxBottom = 0;
    void* m_CollisionTreeLeaf = nullptr;   // the index's leaf that holds it
    CInstanceList* m_pRoomList = nullptr;  // the room list that links it, or none
    uint32_t m_CollisionTreeGeneration = 0;  // the index that holds its entry (0: none)
    // Its box was brought up to date while its entry in the index kept an
    // older one, which the index learns before anything reads it.
    bool m_bIndexBoxStale = false;
    // The pair search's list shares a line with what every event reads (its
    // first variable cells): the pairs and the events each touch this line
    // once, and a move marks it in its Step event.
    CollisionListLink m_UpdateLink;
    // The block of its first variable cells.
    CCellRun m_cellRun;
    int32_t m_ID = 0;
    int32_t m_FrameCount = 0;  // frames of the current sprite
    bool m_bSolid = false;
    bool m_bDestroyStarted = false;
    bool m_bRoomStartMarker = false;
    bool m_bCreated = false;
    CInstance* m_pPrev = nullptr;
    CObject* m_pPreviousObject = nullptr;
    // The rest.
    CPhysicsObject* m_pPhysicsBody = nullptr;  // its body in a physics world, or none
    float m_XStart = 0.0f, m_YStart = 0.0f;
    float m_Direction = 0.0f;
    float m_GravityDirection = 270.0f;
    int32_t m_Alarms[12];
    float m_PathSpeed = 0.0f;
    float m_PathScale = 1.0f;
    float m_PathOrientation = 0.0f;
    int32_t m_PathEndAction = 0;
    float m_PathXStart = 0.0f, m_PathYStart = 0.0f;
    float m_TimelinePositionPrevious = 0.0f;
    float m_TimelinePosition = 0.0f;
    float m_TimelineSpeed = 1.0f;
    bool m_bTimelineLoop = false;
    CCode* m_pCreationCode = nullptr;
    CCode* m_pPreCreationCode = nullptr;
    int32_t m_MouseState = 0;  // hover bits; 0: not yet known
    int32_t m_LayerID = -1;
    bool m_bOnLayer = false;
    float m_Depth = 0.0f;
    float m_SortedDepth = 0.0f;
    // The nodes of the id map and of the objects' lists that name it: when
    // a room's instances hold every node there is, their end empties those
    // structures whole.
    int32_t m_ListNodes = 0;
    // Ascending along its room list (keys are spaced out, so that most
    // insertions need no renumbering): puts a few instances in list order
    // without walking the list.
    uint64_t m_ListOrder = 0;
    // Its place in the current room's record of destroyed instances, or -1.
    int32_t m_DestroyedSlot = -1;
    // Its entries in the object-change, activation-change and depth-sort
    // lists and among the activation strays (see CInstancePtrList).
    int32_t m_ChangeListEntries[4] = {0, 0, 0, 0};
    // Already out of its objects' lists and the id map, which a room's end
    // sweeps whole before deleting its instances.
    bool m_bUnlisted = false;
};

// The object as a game instance; null for any other object (the global
// object, a script object) and for null.
inline CInstance* Object_AsInstance(ZVObjectBase* object)
{
    return object != nullptr && object->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

// The nodes of the instance-id map come from the object model's private
// node pool: a room of many thousands of instances lets its ids go without
// a heap call each. Clearing the map deletes the instances it still holds.
struct InstanceIdNodes {
    static void OnDelete(CInstance* instance) { --instance->m_ListNodes; }
    static void OnClear(CInstance* instance) { delete instance; }
    static void* AllocNode() { return ListNodePool.Alloc(false); }
    static void FreeNode(void* node) { ListNodePool.FreeOwn(node); }
};
constexpr int kInstanceIdBuckets = 256;

// The game's instances: the id map that owns them, the memory they live
// in, the count of persistent ones, the event-pass counter and the last id
// given. Declared so that the map, whose clearing deletes instances, goes
// before the memory and the count those deletions reach.
struct InstanceTableState {
    PersistentInstancesState persistent;
    // The runner's event-pass counter; an instance records it at creation.
    int64_t eventPassCounter = 0;
    // The runner-wide last instance id, taken from the header at load; a
    // creating command takes the next one.
    int32_t lastId = 0;
    // The instances' own memory: equal blocks, given back without a heap
    // call each (a room's end lets tens of thousands go at once). The chunks
    // go back to the heap once no instance is left (Instance_DeleteAll).
    CBlockSlab blocks{sizeof(CInstance), 256};
    CHash<CInstance, InstanceIdNodes> ids{kInstanceIdBuckets};

    // Deletes every instance the map holds (Instance_DeleteAll) and starts
    // the ids and counters again.
    void Reset();
};
// Hidden: only the program itself names it, so its code reaches it at a
// fixed distance instead of through the table of exported addresses.
extern InstanceTableState g_InstanceTable __attribute__((visibility("hidden")));

inline constexpr PersistentInstancesState& g_PersistentInstances = g_InstanceTable.persistent;
inline constexpr int64_t& g_EventPassCounter = g_InstanceTable.eventPassCounter;
inline constexpr int32_t& g_LastInstanceId = g_InstanceTable.lastId;

PersistentFlag::~PersistentFlag()
{
    if (m_on) --g_PersistentInstances.count;
}

PersistentFlag& PersistentFlag::operator=(bool on)
{
    if (on != m_on) {
        m_on = on;
        g_PersistentInstances.count += on ? 1 : -1;
    }
    return *this;
}

int32_t Instance_TakeNewId();

// The instance-id map. Adding refuses (false) an id below 0, which no
// lookup finds, and an id that already names an instance.
bool Instance_AddId(int32_t id, CInstance* instance);
bool Instance_RemoveId(int32_t id);
CInstance* Instance_FindById(int32_t id);
int Instance_IdCount();
// Before a chain of instances (linked through m_pNext) is deleted one by
// one: when the chain holds most instances, they leave their objects' lists
// and the id map in one sweep of each instead of one search per instance,
// and are marked unlisted, so that neither the caller nor their destructors
// search again. A short chain is left to the destructors. When the chain
// held every node, its instances' node counts are left stale: only
// Instance_DeleteRoomList may follow.
void Instance_UnlistTogether(CInstance* first, int32_t count);
// Deletes a room's list of instances (its first one given) in list order,
// each out of the room's layers and the id map first; an instance that
// holds nothing beyond its variable run and its object-table entry is let
// go inline, without its destructors, the rest through them.
void Instance_DeleteRoomList(CRoom* room, CInstance* first);
// Deletes every instance left in the map and empties it.
void InstanceIdMap_Clear();
void Instance_DeleteAll();
// Instances whose memory is in use (made and not yet deleted).
int64_t Instance_LiveBlockCount();
// Large regions of the instances' memory given back and kept for the next
// instances.
int32_t Instance_SpareRegionCount();
