#include "runner/objects/instance.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

#include "runner/objects/collision_grid.h"
#include "runner/objects/collision_tree.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/object_hooks.h"
#include "runner/objects/objects.h"
#include "runner/objects/physics_hooks.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/saturate.h"
#include "runner/objects/variable_names.h"
#include "runner/assets/path.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"
#include "runner/objects/current_room.h"

InstanceTableState g_InstanceTable;
PhysicsHooks g_PhysicsHooks;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A value within 0.0001 of an integer becomes that integer.
double Snap(double v)
{
    const double r = std::round(v);
    return std::fabs(v - r) < 0.0001 ? r : v;
}

constexpr auto& g_InstanceIds = g_InstanceTable.ids;
constexpr CBlockSlab& g_InstanceBlocks = g_InstanceTable.blocks;

// The slab starts its blocks on a cache line when their size is a whole
// number of lines: the record's field groups then fall on the lines they
// were laid out for.
static_assert(sizeof(CInstance) % 64 == 0, "an instance is a whole number of cache lines");

// The groups of fields that the frame's passes read together stay on one
// line each (see the record's layout).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t LineOf(size_t offset) { return offset / 64; }
static_assert(LineOf(offsetof(CInstance, m_pObject)) == LineOf(offsetof(CInstance, m_bOutside)),
              "the draw, box and collision fields share a line");
static_assert(LineOf(offsetof(CInstance, m_pNext)) == LineOf(offsetof(CInstance, m_Speed)),
              "the fields of the walks along the room's list share a line");
static_assert(LineOf(offsetof(CInstance, m_MovedLink)) == LineOf(offsetof(CInstance, m_BBoxBottom)) &&
                  LineOf(offsetof(CInstance, m_MovedLink)) == LineOf(offsetof(CInstance, m_CollisionTreeLeaf)) &&
                  LineOf(offsetof(CInstance, m_MovedLink)) == LineOf(offsetof(CInstance, m_pRoomList)) &&
                  LineOf(offsetof(CInstance, m_MovedLink)) ==
                      LineOf(offsetof(CInstance, m_CollisionTreeGeneration) + sizeof(uint32_t) - 1) &&
                  LineOf(offsetof(CInstance, m_MovedLink)) == LineOf(offsetof(CInstance, m_bIndexBoxStale)),
              "the moved list, the box, the index's leaf, the room list, the entry's index and whether that "
              "entry waits for the box share a line");
static_assert(LineOf(offsetof(CInstance, m_UpdateLink)) == LineOf(offsetof(CInstance, m_cellRun)),
              "the pair search's list and the first variable cells share a line");
#pragma GCC diagnostic pop

} // namespace

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists)
    : ZVObjectBase(Variable_InstanceNameCount(), VALUE_UNSET)
{
    m_CreationStamp = g_EventPassCounter;
    for (int32_t& alarm : m_Alarms) alarm = -1;
    SetObjectIndex(objectIndex, addToLists);
    m_X = m_XStart = m_XPrevious = x;
    m_Y = m_YStart = m_YPrevious = y;
    m_ID = id;
    m_tableSlot = GC_RegisterObject(this);
    // With the script object system on, script code sees every built-in
    // instance variable as an accessor property of the instance; the object
    // model holds those once for all instances (JS_InstanceAccessor), so
    // the instance itself takes none of them.
    m_kind = OBJECT_KIND_INSTANCE;
    m_ownedBlock = nullptr;
    m_traceTag = nullptr;
}

void* CInstance::operator new(size_t size)
{
    // Only a CInstance itself is made here (the class has no subclasses).
    if (size != sizeof(CInstance)) throw std::bad_alloc();
    void* block = g_InstanceBlocks.Alloc();
    std::memset(block, 0, size);
    // Counted as the memory manager counts a heap block of this size, so
    // that the figure it reports stays what it was.
    MemoryManager::AdjustTotalBytes(static_cast<int64_t>(size));
    return block;
}

void CInstance::operator delete(void* block)
{
    if (block == nullptr) return;
    MemoryManager::AdjustTotalBytes(-static_cast<int64_t>(sizeof(CInstance)));
    g_InstanceBlocks.Free(block);
}

int64_t Instance_LiveBlockCount() { return g_InstanceBlocks.UsedCount(); }
int32_t Instance_SpareRegionCount() { return g_InstanceBlocks.SpareRegionCount(); }

namespace {

// The cells of an instance's run: one block of the slot-table pool.
constexpr int32_t kRunCells = static_cast<int32_t>(hashmap_detail::SlotKey::kPooledTableBytes / sizeof(RValue));
static_assert(VALUE_ARRAY == VALUE_STRING + 1 && VALUE_PTR == VALUE_STRING + 2, "the kinds that can own are adjacent");

// Whether every variable of the instance lies in its run of cells, as
// nearly every instance's do (an instance with a variable map).
inline bool VariablesAllInRun(const CInstance* self)
{
    const int32_t used = self->m_cellRun.used;
    return self->m_slotMap != nullptr && self->m_cellRun.cells != nullptr && used < kRunCells &&
           self->m_slotMap->Count() == used;
}

// Whether any of a run's first `used` cells may hold a kind that can own (a
// string, an array or a pointer). A run holds a handful of cells: each is
// looked at without a branch on its kind, entered by the count. A kind's
// bit is taken modulo 32: the owning kinds, below 32, each have their own,
// and another kind that shares one (none does today) only sends the run to
// the exact look.
inline bool AnyMayOwn(const RValue* cells, int32_t used)
{
    static_assert(kRunCells == 8, "one entry per cell of a run");
    static_assert(VALUE_PTR < 32, "each owning kind has a bit of its own");
    constexpr uint32_t kOwning = 1u << VALUE_STRING | 1u << VALUE_ARRAY | 1u << VALUE_PTR;
    uint32_t kinds = 0;
    auto look = [&](int32_t i) { kinds |= 1u << (cells[i].kind & 31u); };
    switch (used) {
    case 8: look(7); [[fallthrough]];
    case 7: look(6); [[fallthrough]];
    case 6: look(5); [[fallthrough]];
    case 5: look(4); [[fallthrough]];
    case 4: look(3); [[fallthrough]];
    case 3: look(2); [[fallthrough]];
    case 2: look(1); [[fallthrough]];
    case 1: look(0); [[fallthrough]];
    default: break;
    }
    return (kinds & kOwning) != 0;
}

// Lets the variables of such an instance go: the cells go with the run, so
// only what their values own is released (a number owns nothing), and the
// run and the map's table go back to their pool.
inline void ReleaseRun(CInstance* self)
{
    CSlotMap* map = self->m_slotMap;
    RValue* cells = self->m_cellRun.cells;
    const int32_t used = self->m_cellRun.used;
    // Strings, arrays and pointers are the only kinds that can own; a run of
    // numbers is let go after one look at each kind.
    if (AnyMayOwn(cells, used)) CellRun_ReleaseValues(cells, used);
    self->m_cellRun = CCellRun{};
    SlotTablePool.FreeOwn(cells);
    self->m_slotMap = nullptr;
    map->~CSlotMap();
    self->m_prototype = nullptr;
}

// ReleaseRun when the instance's variables allow it and nothing else of its
// own needs the general path; false, with nothing done, otherwise (FreeSlots
// lets those go).
inline bool ReleaseRunVariables(CInstance* self)
{
    if (!VariablesAllInRun(self) || self->m_slots != nullptr || self->m_regex != nullptr ||
        self->m_regexStudy != nullptr)
        return false;
    ReleaseRun(self);
    return true;
}

} // namespace

CInstance::~CInstance()
{
    if (m_pPhysicsBody != nullptr && g_PhysicsHooks.destroyBody != nullptr) g_PhysicsHooks.destroyBody(this);
    if (m_pSkeleton != nullptr) Skeleton_Retire(m_pSkeleton);
    m_pSkeleton = nullptr;
    // Only the change lists that hold the instance are touched.
    if ((m_ChangeListEntries[0] | m_ChangeListEntries[1] | m_ChangeListEntries[2] | m_ChangeListEntries[3]) != 0) {
        for (CInstancePtrList* list : {&g_ActivationChangeList, &g_DepthSortList, &g_ObjectChangeList, &g_ActivationStrays})
            if (m_ChangeListEntries[list->m_kind] > 0) list->Remove(this);
    }
    // Once the room's index went whole (the end of a room) an instance is
    // in no tree and, unless a list of moved or changed boxes holds it,
    // there is nothing to take it out of.
    if (g_CollisionTree != nullptr || m_MovedLink.list != nullptr || m_UpdateLink.list != nullptr)
        CollisionTree_RemoveInstance(this);
    // An instance on a layer is the running room's: its element goes with it.
    if (m_bOnLayer && g_ObjectHooks.leaveLayer != nullptr) g_ObjectHooks.leaveLayer(CurrentRoom, this);
    if (m_DestroyedSlot >= 0 && g_ObjectHooks.forgetDestroyed != nullptr) g_ObjectHooks.forgetDestroyed(this);
    if (m_pRoomList != nullptr) Room_UnlinkInstance(this);
    if (!m_bUnlisted) {
        if (Instance_FindById(m_ID) == this) Instance_RemoveId(m_ID);
        if (m_pObject != nullptr) m_pObject->RemoveInstance(this);
        if (m_pPreviousObject != nullptr && m_pPreviousObject != m_pObject) m_pPreviousObject->RemoveInstance(this);
    }
    // The variables go while the run that holds their first cells is still
    // the instance's (the base's destructor then finds none).
    if (!ReleaseRunVariables(this)) FreeSlots(&m_cellRun);
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool addToLists)
{
    m_ObjectIndex = objectIndex;
    if (m_pObject != nullptr) m_pObject->RemoveInstance(this);
    m_pObject = nullptr;
    if (objectIndex == -1) m_ObjectIndex = 0;
    CObject* object = Object_Lookup(objectIndex);
    if (object != nullptr) {
        m_pObject = object;
        if (addToLists) object->AddInstance(this);
        m_MaskIndex = object->m_MaskIndex;
        m_Depth = static_cast<float>(object->m_Depth);
        m_bSolid = (object->m_Flags & OBJECT_SOLID) != 0;
        m_bVisible = (object->m_Flags & OBJECT_VISIBLE) != 0;
        m_bPersistent = (object->m_Flags & OBJECT_PERSISTENT) != 0;
        SetSpriteIndex(object->m_SpriteIndex);
    }
    m_bBBoxDirty = true;
    CollisionTree_MarkMoved(this);
}

void CInstance::CopyFrom(CInstance* source, bool addToLists)
{
    if (m_pObject != nullptr) m_pObject->RemoveInstance(this);
    m_bRoomStartMarker = false;
    m_ID = source->m_ID;
    m_SpriteIndex = source->m_SpriteIndex;
    m_FrameCount = source->m_FrameCount;
    m_ImageIndex = source->m_ImageIndex;
    m_ImageSpeed = source->m_ImageSpeed;
    m_ImageXScale = source->m_ImageXScale;
    m_ImageYScale = source->m_ImageYScale;
    m_ImageAngle = source->m_ImageAngle;
    m_ImageAlpha = source->m_ImageAlpha;
    m_ImageBlend = source->m_ImageBlend;
    m_MaskIndex = source->m_MaskIndex;
    m_Depth = source->m_Depth;
    m_bPrecise = source->m_bPrecise;
    m_X = source->m_X, m_Y = source->m_Y;
    m_XStart = source->m_XStart, m_YStart = source->m_YStart;
    m_XPrevious = source->m_XPrevious, m_YPrevious = source->m_YPrevious;
    m_Direction = source->m_Direction;
    m_Speed = source->m_Speed;
    m_Friction = source->m_Friction;
    m_GravityDirection = source->m_GravityDirection;
    m_Gravity = source->m_Gravity;
    m_HSpeed = source->m_HSpeed, m_VSpeed = source->m_VSpeed;
    m_bBBoxDirty = source->m_bBBoxDirty;
    if (m_bBBoxDirty) CollisionTree_MarkMoved(this);
    m_BBoxLeft = source->m_BBoxLeft, m_BBoxTop = source->m_BBoxTop;
    m_BBoxRight = source->m_BBoxRight, m_BBoxBottom = source->m_BBoxBottom;
    m_bVisible = source->m_bVisible;
    m_bSolid = source->m_bSolid;
    m_bPersistent = source->m_bPersistent;
    m_ObjectIndex = source->m_ObjectIndex;
    m_pObject = source->m_pObject;
    if (addToLists && m_pObject != nullptr) m_pObject->AddInstance(this);
    for (int i = 0; i < 12; ++i) m_Alarms[i] = source->m_Alarms[i];
    CopyVars(source, &m_cellRun);
    m_bMarked = source->m_bMarked;
    if (m_bMarked) g_CurrentRoom.markedOtherwise = true;
    m_bDeactivated = source->m_bDeactivated;
    // A deactivated copy sits in the active list until the next activation
    // update moves it.
    if (m_bDeactivated) Activation_NoteStray(this);
    m_PathIndex = source->m_PathIndex;
    m_PathPosition = source->m_PathPosition, m_PathPositionPrevious = source->m_PathPositionPrevious;
    m_PathSpeed = source->m_PathSpeed;
    m_PathScale = source->m_PathScale;
    m_PathOrientation = source->m_PathOrientation;
    m_PathEndAction = source->m_PathEndAction;
    m_TimelineIndex = source->m_TimelineIndex;
    m_TimelinePosition = source->m_TimelinePosition;
    m_TimelinePositionPrevious = source->m_TimelinePositionPrevious;
    m_TimelineSpeed = source->m_TimelineSpeed;
    m_bTimelineRunning = source->m_bTimelineRunning;
    m_bTimelineLoop = source->m_bTimelineLoop;
    m_pCreationCode = source->m_pCreationCode;
    m_pPreCreationCode = source->m_pPreCreationCode;
    m_bOutside = source->m_bOutside;
    Skeleton_Retire(m_pSkeleton);
    m_pSkeleton = nullptr;
    if (source->m_pSkeleton != nullptr) {
        m_pSkeleton = new CSkeletonInstance();
        m_pSkeleton->CopyFrom(source->m_pSkeleton);
    }
    m_LayerID = source->m_LayerID;
}

void CInstance::ChangeObject(int32_t objectIndex)
{
    if (!g_ObjectChangeList.Contains(this)) g_ObjectChangeList.Add(this);
    m_ObjectIndex = objectIndex;
    if (m_pPreviousObject == nullptr) m_pPreviousObject = m_pObject;
    CObject* object = Object_Lookup(objectIndex);
    if (object == nullptr) return;
    m_pObject = object;
    m_MaskIndex = object->m_MaskIndex;
    if (!g_GameHeader.newFormat) {
        m_Depth = static_cast<float>(object->m_Depth);
        m_bSolid = (object->m_Flags & OBJECT_SOLID) != 0;
        m_bVisible = (object->m_Flags & OBJECT_VISIBLE) != 0;
        m_bPersistent = (object->m_Flags & OBJECT_PERSISTENT) != 0;
        SetSpriteIndex(object->m_SpriteIndex);
        Instance_QueueDepthSort(this);
    }
    if (m_pPhysicsBody != nullptr && g_PhysicsHooks.destroyBody != nullptr) g_PhysicsHooks.destroyBody(this);
    if (object->m_UsesPhysics) CreatePhysicsBody(CurrentRoom);
    m_bBBoxDirty = true;
    CollisionTree_MarkMoved(this);
}

void CInstance::CreatePhysicsBody(CRoom* room)
{
    if (g_PhysicsHooks.createBody != nullptr) g_PhysicsHooks.createBody(this, room);
}

void CInstance::ApplyObjectChange()
{
    if (m_pPreviousObject != nullptr) m_pPreviousObject->RemoveInstance(this);
    m_pPreviousObject = nullptr;
    if (m_pObject != nullptr) m_pObject->AddInstance(this);
    if (!m_bDeactivated && m_pRoomList != nullptr) m_pRoomList->InsertSorted(this);
}

void CInstance::SetSpriteIndex(int32_t index)
{
    m_SpriteIndex = index;
    const CSprite* sprite = Sprite_Data(index);
    // The state of the old sprite goes; the next use makes one for the new.
    Skeleton_Retire(m_pSkeleton);
    m_pSkeleton = nullptr;
    m_FrameCount = sprite != nullptr ? sprite->m_NumFrames : 0;
    if (SaturateToInt32(m_ImageIndex) >= m_FrameCount) m_ImageIndex = 0.0f;
    m_bBBoxDirty = true;
    CollisionTree_MarkMoved(this);
}

void CInstance::SetPosition(float x, float y)
{
    if (m_pSkeleton == nullptr && x == m_X && y == m_Y) return;
    m_X = x;
    m_Y = y;
    m_bBBoxDirty = true;
    CollisionTree_MarkMoved(this);
}

void CInstance::SetDirection(float degrees)
{
    // One remainder instead of repeated steps of 360: a huge or infinite
    // direction would never come into range by adding or subtracting 360 in
    // a 32-bit float. The results agree for every ordinary value.
    float d = 0.0f;
    if (std::isfinite(degrees)) {
        double r = std::fmod(static_cast<double>(degrees), 360.0);
        if (r < 0.0) r += 360.0;
        d = static_cast<float>(r);
        if (d >= 360.0f) d = 0.0f;
    }
    m_Direction = d;
    UpdateHVSpeed();
}

void CInstance::UpdateDirectionSpeed()
{
    const double h = m_HSpeed, v = m_VSpeed;
    double direction;
    if (h == 0.0) {
        direction = v > 0.0 ? 270.0 : (v < 0.0 ? 90.0 : 0.0);
    } else {
        const double a = std::atan2(v, h) * 180.0 / kPi;
        direction = a <= 0.0 ? -a : 360.0 - a;
    }
    m_Direction = static_cast<float>(std::fmod(Snap(direction), 360.0));
    m_Speed = static_cast<float>(Snap(std::sqrt(h * h + v * v)));
    m_bBBoxDirty = true;
    CollisionTree_MarkMoved(this);
}

void CInstance::UpdateHVSpeed()
{
    const double d = m_Direction * kPi / 180.0;
    m_HSpeed = static_cast<float>(Snap(std::cos(d) * m_Speed));
    m_VSpeed = static_cast<float>(Snap(-std::sin(d) * m_Speed));
    m_bBBoxDirty = true;
    CollisionTree_MarkMoved(this);
}

void CInstance::AddMotion(float direction, float speed)
{
    const double d = direction * kPi / 180.0;
    m_HSpeed = static_cast<float>(m_HSpeed + std::cos(d) * speed);
    m_VSpeed = static_cast<float>(m_VSpeed - std::sin(d) * speed);
    UpdateDirectionSpeed();
}

void CInstance::ApplyFrictionGravity()
{
    if (m_Friction != 0.0f) {
        const float speed = m_Speed > 0.0f ? m_Speed - m_Friction : m_Speed + m_Friction;
        if ((m_Speed > 0.0f && speed < 0.0f) || (m_Speed < 0.0f && speed > 0.0f)) {
            m_Speed = 0.0f;
            UpdateHVSpeed();
        } else if (m_Speed != 0.0f && speed != m_Speed) {
            m_Speed = speed;
            UpdateHVSpeed();
        }
    }
    if (m_Gravity != 0.0f) AddMotion(m_GravityDirection, m_Gravity);
}

int CInstance::GetImageNumber() const
{
    const CSprite* sprite = Sprite_Data(m_SpriteIndex);
    if (sprite != nullptr && sprite->m_Kind == SPRITE_KIND_SKELETON) {
        // The state is made on demand: the count is the current animation's.
        CSkeletonInstance* state = const_cast<CInstance*>(this)->GetSkeletonInstance();
        return state != nullptr ? state->GetAnimationFrames() : 0;
    }
    return sprite != nullptr ? sprite->m_NumFrames : 0;
}

CSkeletonInstance* CInstance::GetSkeletonInstance()
{
    if (m_pSkeleton != nullptr) return m_pSkeleton;
    CSprite* sprite = Sprite_Data(m_SpriteIndex);
    if (sprite == nullptr || sprite->m_Kind != SPRITE_KIND_SKELETON || sprite->m_pSkeleton == nullptr) return nullptr;
    m_pSkeleton = new CSkeletonInstance(sprite->m_pSkeleton);
    return m_pSkeleton;
}

void CInstance::StartPath(int32_t path, float speed, float scale, float orientation, bool relative,
                          int32_t endAction)
{
    m_PathIndex = path;
    if (path < 0) return;
    const CPath* p = Path_Get(path);
    if (p == nullptr || !(p->Length() > 0.0f) || !(scale >= 0.0f)) {
        m_PathIndex = -1;
        return;
    }
    m_PathSpeed = speed;
    m_PathPosition = m_PathPositionPrevious = speed < 0.0f ? 1.0f : 0.0f;
    m_PathScale = scale;
    m_PathOrientation = orientation;
    m_PathEndAction = endAction;
    if (relative) {
        m_PathXStart = m_X;
        m_PathYStart = m_Y;
        return;
    }
    float x, y, pointSpeed;
    p->GetPosition(m_PathPosition, &x, &y, &pointSpeed);
    SetPosition(x, y);
    p->GetPosition(0.0f, &m_PathXStart, &m_PathYStart, &pointSpeed);
}

bool CInstance::AdvancePath()
{
    if (m_PathIndex < 0) return false;
    const CPath* p = Path_Get(m_PathIndex);
    if (p == nullptr || !(p->Length() > 0.0f)) return false;

    float x, y, pointSpeed;
    p->GetPosition(m_PathPosition, &x, &y, &pointSpeed);
    m_PathPosition += m_PathSpeed * (pointSpeed / (100.0f * m_PathScale)) / p->Length();

    float x0, y0, x1, y1;
    p->GetPosition(0.0f, &x0, &y0, &pointSpeed);
    const double o = m_PathOrientation * kPi / 180.0;
    const double c = std::cos(o), s = std::sin(o);
    // A path offset turned by the orientation and scaled.
    auto turned = [&](double dx, double dy, double* tx, double* ty) {
        *tx = m_PathScale * (c * dx + s * dy);
        *ty = m_PathScale * (c * dy - s * dx);
    };

    // An instance whose path speed is 0 stands where it is on the path: it
    // reaches no end, and the end action does not move it on.
    bool ended = false;
    if ((m_PathPosition >= 1.0f || m_PathPosition <= 0.0f) && m_PathSpeed != 0.0f) {
        ended = true;
        const bool forward = m_PathPosition >= 1.0f;
        switch (m_PathEndAction) {
        case 0:
            m_PathPosition = m_PathSpeed < 0.0f ? 0.0f : 1.0f;
            m_PathIndex = -1;
            break;
        case 1:
            m_PathPosition += forward ? -1.0f : 1.0f;
            break;
        case 2: {
            p->GetPosition(1.0f, &x1, &y1, &pointSpeed);
            double tx, ty;
            turned(x1 - x0, y1 - y0, &tx, &ty);
            const double sign = forward ? 1.0 : -1.0;
            m_PathXStart = static_cast<float>(m_PathXStart + sign * tx);
            m_PathYStart = static_cast<float>(m_PathYStart + sign * ty);
            m_PathPosition += forward ? -1.0f : 1.0f;
            break;
        }
        case 3:
            if (m_PathPosition < 0.0f) {
                m_PathPosition = -m_PathPosition;
                m_PathSpeed = std::fabs(m_PathSpeed);
            } else {
                m_PathPosition = 2.0f - m_PathPosition;
                m_PathSpeed = -std::fabs(m_PathSpeed);
            }
            break;
        default:
            m_PathPosition = 1.0f;
            m_PathIndex = -1;
            break;
        }
    }

    p->GetPosition(m_PathPosition, &x, &y, &pointSpeed);
    double tx, ty;
    turned(x - x0, y - y0, &tx, &ty);
    const auto targetX = static_cast<float>(m_PathXStart + tx);
    const auto targetY = static_cast<float>(m_PathYStart + ty);
    // The step towards the target gives the direction of travel; the
    // instance does not move by itself on top of it.
    const float h = targetX - m_X, v = targetY - m_Y;
    if (h != m_HSpeed) {
        m_HSpeed = h;
        UpdateDirectionSpeed();
    }
    if (v != m_VSpeed) {
        m_VSpeed = v;
        UpdateDirectionSpeed();
    }
    m_Speed = 0.0f;
    UpdateHVSpeed();
    SetPosition(targetX, targetY);
    return ended;
}

// ---------------------------------------------------------------------------
// Ids

int32_t Instance_TakeNewId() { return ++g_LastInstanceId; }

bool Instance_AddId(int32_t id, CInstance* instance)
{
    // A negative id is never found again, and a second node under a taken id
    // would outlive its instance: either would leave the map holding an
    // instance after it is deleted.
    if (id < 0 || instance == nullptr || g_InstanceIds.Find(id) != nullptr) return false;
    g_InstanceIds.Insert(id, instance);
    ++instance->m_ListNodes;
    // The bucket count doubles with the instance count, so that chains stay
    // short in rooms of many thousands of instances.
    if (g_InstanceIds.Count() > g_InstanceIds.BucketCount()) g_InstanceIds.Rehash(2 * g_InstanceIds.BucketCount());
    return true;
}

bool Instance_RemoveId(int32_t id) { return g_InstanceIds.Delete(id); }

CInstance* Instance_FindById(int32_t id) { return id < 0 ? nullptr : g_InstanceIds.Find(id); }

int Instance_IdCount() { return g_InstanceIds.Count(); }

void Instance_UnlistTogether(CInstance* first, int32_t count)
{
    // A sweep visits every instance in the lists and the map: worth it only
    // when the chain holds at least half of them.
    constexpr int32_t kSweepMinimum = 64;
    if (count < kSweepMinimum || static_cast<int64_t>(count) * 2 < g_InstanceIds.Count()) return;
    // Each object that loses an instance is noted once, as its own removal
    // would note it (the note only marks the object's collision grids stale).
    const CObject* noted = nullptr;
    const CObject* notedPrevious = nullptr;
    int64_t nodes = 0;
    for (CInstance* i = first; i != nullptr; i = i->m_pNext) {
        i->m_bUnlisted = true;
        nodes += i->m_ListNodes;
        if (i->m_pObject != nullptr && i->m_pObject != noted) {
            g_CollisionGrid.NoteObject(i->m_pObject);
            noted = i->m_pObject;
        }
        CObject* previous = i->m_pPreviousObject;
        if (previous != nullptr && previous != i->m_pObject && previous != notedPrevious) {
            g_CollisionGrid.NoteObject(previous);
            notedPrevious = previous;
        }
    }
    if (nodes == ListNodePool.UsedCount()) {
        // The chain's instances hold every node of the id map and of the
        // objects' lists (the pool serves nothing else): the structures are
        // emptied and the pool taken back whole, without a visit to any node.
        // The instances' counts of their nodes are left stale: the chain is
        // deleted next, and an instance deleted through its destructors has
        // its count cleared there (Instance_DeleteRoomList).
        g_InstanceIds.Init(kInstanceIdBuckets);
        Object_ForEach(
            [](CObject* object, void*) {
                object->m_Instances.Forget();
                object->m_InstancesAll.Forget();
            },
            nullptr);
        ListNodePool.ReclaimAll();
        return;
    }
    g_InstanceIds.DeletePicked([](const CInstance* instance) { return instance->m_bUnlisted; });
    Object_ForEach(
        [](CObject* object, void*) {
            auto unlisted = [](const CInstance* instance) { return instance->m_bUnlisted; };
            object->m_Instances.RemovePicked(unlisted);
            object->m_InstancesAll.RemovePicked(unlisted);
        },
        nullptr);
}

namespace {

// True when the instance's destructors would do nothing but let its
// variable run go, leave the object table and give its block back: in no
// change list, collision structure, layer, room list but the one that is
// going whole (its caller's), record of destroyed
// instances, id map or object list, not persistent (its flag's destructor
// keeps the count of persistent instances), without skeleton state,
// physics body, slot array, regular expression or block of its own, and
// with every variable in its run (or none at all).
//
// The caller has found the collision tree gone. The fields are folded
// together instead of tested one by one: nearly every instance passes, and
// at the end of a large room each test is paid tens of thousands of times.
bool EndsPlain(const CInstance* i)
{
    uint64_t entries[2];
    static_assert(sizeof(entries) == sizeof(i->m_ChangeListEntries), "four 32-bit counts");
    std::memcpy(entries, i->m_ChangeListEntries, sizeof(entries));
    const uintptr_t held =
        reinterpret_cast<uintptr_t>(i->m_pSkeleton) | reinterpret_cast<uintptr_t>(i->m_pPhysicsBody) |
        reinterpret_cast<uintptr_t>(i->m_MovedLink.list) | reinterpret_cast<uintptr_t>(i->m_UpdateLink.list) |
        reinterpret_cast<uintptr_t>(i->m_slots) |
        reinterpret_cast<uintptr_t>(i->m_regex) | reinterpret_cast<uintptr_t>(i->m_regexStudy) |
        reinterpret_cast<uintptr_t>(i->m_ownedBlock);
    const uint32_t flags = static_cast<uint32_t>(i->m_bOnLayer) | static_cast<uint32_t>(!i->m_bUnlisted) |
                           static_cast<uint32_t>(static_cast<bool>(i->m_bPersistent)) |
                           (static_cast<uint32_t>(i->m_DestroyedSlot) >> 31 ^ 1u);
    if ((entries[0] | entries[1] | held | flags) != 0) return false;
    if (i->m_slotMap == nullptr) return i->m_cellRun.cells == nullptr;
    return VariablesAllInRun(i);
}

} // namespace

void Instance_DeleteRoomList(CRoom* room, CInstance* first)
{
    int64_t plain = 0;
    // The runs, map tables and instance blocks of instances let go inline go
    // back to their pools in chains, put back before anything else can give
    // a block back to the same pool (a destructor, a released value) and at
    // the end: the pools' free lists end as one give-back after another
    // would leave them.
    BlockChain tables, blocks;
    auto putBack = [&tables, &blocks] {
        SlotTablePool.FreeOwnChain(tables);
        g_InstanceBlocks.FreeChain(blocks);
    };
    // With a collision tree every instance leaves it one by one.
    const bool treeGone = g_CollisionTree == nullptr;
    while (first != nullptr) {
        CInstance* instance = first;
        first = instance->m_pNext;
        if (!treeGone || !EndsPlain(instance)) {
            putBack();
            // The whole list goes: the instance leaves it without relinking it.
            instance->m_pNext = instance->m_pPrev = nullptr;
            instance->m_pRoomList = nullptr;
            if (instance->m_bOnLayer && g_ObjectHooks.leaveLayer != nullptr) g_ObjectHooks.leaveLayer(room, instance);
            if (!instance->m_bUnlisted && Instance_FindById(instance->m_ID) == instance)
                Instance_RemoveId(instance->m_ID);
            // An unlisted instance's nodes went with their structures.
            if (instance->m_bUnlisted) instance->m_ListNodes = 0;
            delete instance;
            continue;
        }
        // What the destructors would do, and nothing else: the only member
        // with a destructor of its own, the persistent flag, is clear. Its
        // links to the list, which goes whole, and its fields that name its
        // run and map go with its block.
        if (CSlotMap* map = instance->m_slotMap) {
            RValue* cells = instance->m_cellRun.cells;
            const int32_t used = instance->m_cellRun.used;
            if (AnyMayOwn(cells, used)) {
                putBack();
                CellRun_ReleaseValues(cells, used);
            }
            tables.Add(cells);
            if (map->Table() != nullptr && map->TableBytes() == hashmap_detail::SlotKey::kPooledTableBytes)
                tables.Add(map->Table());
            else
                map->~CSlotMap();
        }
        GC_UnregisterObject(instance);
        blocks.Add(instance);
        ++plain;
    }
    putBack();
    // Counted off together, as each block's give-back would count it.
    if (plain > 0) MemoryManager::AdjustTotalBytes(-plain * static_cast<int64_t>(sizeof(CInstance)));
}

void InstanceIdMap_Clear()
{
    g_InstanceIds.Clear();
    g_InstanceIds.Init(kInstanceIdBuckets);
}

void Instance_DeleteAll()
{
    const ChangeListBatch batch;
    // Each instance leaves the map before it is deleted, so that nothing
    // finds it by id while it goes.
    // The scan goes on from the bucket of the last deletion instead of
    // starting over, so that a large map is emptied in one sweep; a second
    // sweep catches anything that a destructor put back.
    while (g_InstanceIds.Count() > 0) {
        for (int b = 0; b < g_InstanceIds.BucketCount() && g_InstanceIds.Count() > 0;) {
            auto* node = g_InstanceIds.BucketHead(b);
            if (node == nullptr) {
                ++b;
                continue;
            }
            CInstance* instance = node->value;
            g_InstanceIds.Delete(node->key);
            delete instance;
        }
    }
    InstanceIdMap_Clear();
    // Instances that no map holds (carried by no room) keep their chunks.
    g_InstanceBlocks.ReleaseIfUnused();
}

void InstanceTableState::Reset()
{
    Instance_DeleteAll();
    lastId = 0;
    eventPassCounter = 0;
    // The deletions took every persistent instance off the count.
    persistent.Reset();
}
