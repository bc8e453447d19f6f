#include "runner/rooms/room.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <initializer_list>

#include "runner/core/collision_tree.h"
#include "runner/core/events.h"
#include "runner/core/game_data.h"
#include "runner/core/game_header.h"
#include "runner/core/instance.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/error.h"
#include "runner/foundation/saturate.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/gc.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/layers.h"
#include "runner/rooms/room_lists.h"

CurrentRoomState g_CurrentRoom;

namespace {

// Words of a room entry.
constexpr uint32_t kEntryWidth = 0x08, kEntryHeight = 0x0C, kEntrySpeed = 0x10, kEntryPersistent = 0x14,
                   kEntryColour = 0x18, kEntryShowColour = 0x1C, kEntryCreationCode = 0x20, kEntryFlags = 0x24,
                   kEntryInstances = 0x30, kEntryWordsRead = 0x38;
constexpr uint32_t kInstanceRecordSize = 40;

bool ReadI32(uint32_t offset, int32_t* out)
{
    uint32_t v;
    if (!GameFile_U32(offset, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool ReadF32(uint32_t offset, float* out)
{
    uint32_t v;
    if (!GameFile_U32(offset, &v)) return false;
    std::memcpy(out, &v, 4);
    return true;
}

bool ReadInstanceRecord(uint32_t at, RoomInstanceRecord* r)
{
    if (!GameFile_Has(at, kInstanceRecordSize)) return false;
    int32_t creation = -1, preCreation = -1, colour = 0;
    ReadI32(at + 0x00, &r->x);
    ReadI32(at + 0x04, &r->y);
    ReadI32(at + 0x08, &r->objectIndex);
    ReadI32(at + 0x0C, &r->id);
    ReadI32(at + 0x10, &creation);
    ReadF32(at + 0x14, &r->xScale);
    ReadF32(at + 0x18, &r->yScale);
    ReadI32(at + 0x1C, &colour);
    ReadF32(at + 0x20, &r->rotation);
    ReadI32(at + 0x24, &preCreation);
    // No lookup finds an instance id below 0, so such an instance could never
    // be taken out of the id map again: the entry is damaged.
    if (r->id < 0) return false;
    r->colour = static_cast<uint32_t>(colour);
    // The entry's code indices become slots of the room-instance code table.
    r->creationCode = Code_AddCode(creation < 0 ? -1 : creation);
    r->preCreationCode = Code_AddCode(preCreation < 0 ? -1 : preCreation);
    return true;
}

CCode* CodeSlot(int32_t slot) { return slot >= 0 && slot < g_CodeTableCount ? g_ppCodeTable[slot] : nullptr; }

void DeleteList(CInstanceList& list)
{
    const ChangeListBatch batch;
    while (list.m_pFirst != nullptr) {
        CInstance* instance = list.m_pFirst;
        list.m_pFirst = instance->m_pNext;
        instance->m_pNext = instance->m_pPrev = nullptr;
        // The whole list goes: the instance leaves it without relinking it.
        instance->m_pRoomList = nullptr;
        if (Instance_FindById(instance->m_ID) == instance) Instance_RemoveId(instance->m_ID);
        delete instance;
    }
    list = CInstanceList{};
}

// The collector's roots: the instances of the current room and the objects
// that the data structures hold.
void WalkRoomRoots(GCRootVisitor visit, void* context)
{
    for (CInstance* first : {Room_FirstActive(), Room_FirstDeactivated()})
        for (CInstance* i = first; i != nullptr; i = i->m_pNext) visit(i, context);
    DS_WalkObjects(visit, context);
}

} // namespace

CRoom::~CRoom() { Free(); }

bool CRoom::LoadFromData(uint32_t e)
{
    if (!GameFile_Has(e, kEntryWordsRead)) return false;
    int32_t persistent = 0, colour = 0, showColour = 0, creation = -1, flags = 0, instances = 0;
    ReadI32(e + kEntryWidth, &m_width);
    ReadI32(e + kEntryHeight, &m_height);
    ReadI32(e + kEntrySpeed, &m_speed);
    ReadI32(e + kEntryPersistent, &persistent);
    ReadI32(e + kEntryColour, &colour);
    ReadI32(e + kEntryShowColour, &showColour);
    ReadI32(e + kEntryCreationCode, &creation);
    ReadI32(e + kEntryFlags, &flags);
    ReadI32(e + kEntryInstances, &instances);
    m_persistent = persistent != 0;
    m_colour = static_cast<uint32_t>(colour);
    m_showColour = showColour != 0;
    m_viewsEnabled = (flags & 1) != 0;
    m_pCreationCode = creation >= 0 ? CodeSlot(Code_AddCode(creation)) : nullptr;

    auto records = std::make_shared<std::vector<RoomInstanceRecord>>();
    const uint32_t list = static_cast<uint32_t>(instances);
    if (list != 0) {
        uint32_t count;
        if (!GameFile_U32(list, &count) || !GameFile_Has(list + 4ull, 4ull * count)) return false;
        records->resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at;
            GameFile_U32(list + 4ull + 4ull * i, &at);
            if (!ReadInstanceRecord(at, &(*records)[i])) return false;
        }
    }
    m_instanceRecords = std::move(records);
    return true;
}

void CRoom::CreateEmptyData()
{
    m_speed = 30;
    m_instanceRecords = std::make_shared<std::vector<RoomInstanceRecord>>();
    m_ownsData = true;
}

void CRoom::CopyFrom(const CRoom& s, bool createInstances)
{
    m_width = s.m_width;
    m_height = s.m_height;
    m_speed = s.m_speed;
    m_persistent = s.m_persistent;
    m_colour = s.m_colour;
    m_showColour = s.m_showColour;
    m_viewsEnabled = s.m_viewsEnabled;
    m_pCreationCode = s.m_pCreationCode;
    m_caption = s.m_caption;
    m_creationCodeText = s.m_creationCodeText;
    for (int32_t i = 0; i < kRoomBackgrounds; ++i) m_backgrounds[i] = s.m_backgrounds[i];
    for (int32_t i = 0; i < kRoomViews; ++i) m_views[i] = s.m_views[i];
    m_tileRecords = s.m_tileRecords;
    // A run-time room owns a copy of the entries; other rooms share them.
    if (m_ownsData && s.m_instanceRecords != nullptr)
        m_instanceRecords = std::make_shared<std::vector<RoomInstanceRecord>>(*s.m_instanceRecords);
    else
        m_instanceRecords = s.m_instanceRecords;

    if (createInstances && s.m_instanceRecords != nullptr) {
        m_createdIds.clear();
        // Each instance is made as its object's; the current-event state is
        // given back afterwards, so that no later report names the last one.
        const int32_t savedObject = Event_CurrentObject;
        for (const RoomInstanceRecord& r : *s.m_instanceRecords) {
            if (r.objectIndex < 0) continue;
            // An id given twice would leave the id map holding a deleted
            // instance; ids made later must not meet the room's own.
            if (Instance_FindById(r.id) != nullptr) continue;
            if (r.id > g_LastInstanceId) g_LastInstanceId = r.id;
            auto* instance = new CInstance(static_cast<float>(r.x), static_cast<float>(r.y), r.id, r.objectIndex, true);
            instance->m_pCreationCode = CodeSlot(r.creationCode);
            instance->m_pPreCreationCode = CodeSlot(r.preCreationCode);
            instance->m_ImageXScale = r.xScale;
            instance->m_ImageYScale = r.yScale;
            instance->m_ImageAngle = r.rotation;
            instance->m_ImageBlend = static_cast<int32_t>(r.colour & 0xFFFFFF);
            instance->m_ImageAlpha = static_cast<float>(r.colour >> 24) / 255.0f;
            instance->m_bBBoxDirty = true;
            Event_CurrentObject = r.objectIndex;
            m_active.InsertSorted(instance);
            Instance_AddId(r.id, instance);
            m_createdIds.push_back(r.id);
        }
        Event_CurrentObject = savedObject;
    }
    // A room state copied from another room state takes copies of its live
    // instances.
    // interim: the instance state copy of the instances subsystem; room
    // definitions hold no live instances until room_assign of a room state
    // exists, with the room's own instance lists
    // (`CRoom::DeleteInactiveInstances`).
}

int32_t CRoom::AddInstanceData(float x, float y, int32_t objectIndex)
{
    auto records = m_instanceRecords != nullptr ? std::make_shared<std::vector<RoomInstanceRecord>>(*m_instanceRecords)
                                                : std::make_shared<std::vector<RoomInstanceRecord>>();
    RoomInstanceRecord r;
    r.x = SaturateToInt32(x);
    r.y = SaturateToInt32(y);
    r.objectIndex = objectIndex;
    r.id = Instance_TakeNewId();
    // An added instance runs no creation code.
    r.creationCode = -1;
    r.preCreationCode = -1;
    records->push_back(r);
    m_instanceRecords = std::move(records);
    return r.id;
}

int32_t CRoom::AddTileData(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                           int32_t y, int32_t depth, float xScale, float yScale, uint32_t colour)
{
    RoomTileRecord t;
    t.background = background;
    t.left = left;
    t.top = top;
    t.width = width;
    t.height = height;
    t.x = x;
    t.y = y;
    t.depth = depth;
    t.xScale = xScale;
    t.yScale = yScale;
    t.colour = colour;
    // The header's last tile id is the runner's tile id counter.
    t.id = ++g_GameHeader.lastTileId;
    m_tileRecords.push_back(t);
    return t.id;
}

void CRoom::Free(bool cleanUp)
{
    if (cleanUp && g_GameHeader.newFormat && !ErrorFlag) {
        CRoom* previous = CurrentRoom;
        CurrentRoom = this;
        // The instances the room holds now: what their code makes lands in
        // this room and goes with it, without a Clean Up of its own.
        std::vector<CInstance*> instances;
        instances.reserve(static_cast<size_t>(m_active.m_count));
        for (CInstance* i = m_active.m_pFirst; i != nullptr; i = i->m_pNext) instances.push_back(i);
        for (CInstance* i : instances)
            if (i->m_pRoomList == &m_active && !i->m_bMarked && !i->m_bDeactivated && !i->m_bPersistent)
                PerformEvent(i, i, i->m_ObjectIndex, EVENT_CLEANUP, 0);
        CurrentRoom = previous == this ? nullptr : previous;
    }
    DeleteList(m_active);
    DeleteList(m_deactivated);
    m_instanceRecords.reset();
    m_createdIds.clear();
    m_pCreationCode = nullptr;
    if (CurrentRoom == this) CurrentRoom = nullptr;
}

namespace {

CInstance* CreateInstance(float x, float y, int32_t objectIndex, const float* depth)
{
    auto* instance = new CInstance(x, y, Instance_TakeNewId(), objectIndex, true);
    if (depth != nullptr) instance->m_Depth = *depth;
    RoomList_Insert(instance);
    Instance_AddId(instance->m_ID, instance);
    if (CurrentRoom != nullptr) Layer_AddInstance(CurrentRoom, instance);
    CollisionTree_AddInstance(instance);
    // interim: the physics body takes the instance here once physics exists
    // (`CInstance::CreatePhysicsBody`).
    return instance;
}

} // namespace

CInstance* Room_CreateInstance(float x, float y, int32_t objectIndex)
{
    return CreateInstance(x, y, objectIndex, nullptr);
}

CInstance* Room_CreateInstanceDepth(float x, float y, float depth, int32_t objectIndex)
{
    return CreateInstance(x, y, objectIndex, &depth);
}

void Room_MarkDestroyed(CInstance* instance)
{
    ++Room_InstanceChangeCount;
    ++g_CurrentRoom.recordedMarks;
    instance->m_bMarked = true;
    std::vector<CInstance*>& destroyed = g_CurrentRoom.destroyed;
    const int32_t slot = instance->m_DestroyedSlot;
    if (slot >= 0 && static_cast<size_t>(slot) < destroyed.size() && destroyed[slot] == instance) return;
    instance->m_DestroyedSlot = static_cast<int32_t>(destroyed.size());
    destroyed.push_back(instance);
}

void Room_ForgetDestroyed(CInstance* instance)
{
    std::vector<CInstance*>& destroyed = g_CurrentRoom.destroyed;
    const int32_t slot = instance->m_DestroyedSlot;
    if (slot >= 0 && static_cast<size_t>(slot) < destroyed.size() && destroyed[slot] == instance)
        destroyed[slot] = nullptr;
    instance->m_DestroyedSlot = -1;
}

namespace {

void DeleteDestroyed(CInstance* i)
{
    Room_UnlinkInstance(i);
    if (Instance_FindById(i->m_ID) == i) Instance_RemoveId(i->m_ID);
    delete i;
}

// The marked instances of the room lists, in the order of a walk over the
// active list and then the deactivated one, found from the record of
// destroyed instances when that is cheaper than the walk. False when only
// the walk can tell (an instance marked otherwise than by being destroyed,
// or marks the record did not count).
bool DestroyedInListOrder(CRoom& room, std::vector<CInstance*>* out)
{
    CInstanceList* active = &room.m_active;
    CInstanceList* deactivated = &room.m_deactivated;
    const std::vector<CInstance*>& destroyed = g_CurrentRoom.destroyed;
    const int64_t listed = static_cast<int64_t>(active->m_count) + deactivated->m_count;
    if (g_CurrentRoom.markedOtherwise || g_CurrentRoom.recordedMarks == 0 ||
        g_CurrentRoom.recordedMarks != Room_InstanceChangeCount || static_cast<int64_t>(destroyed.size()) * 16 > listed)
        return false;
    for (CInstance* i : destroyed)
        if (i != nullptr && i->m_bMarked && (i->m_pRoomList == active || i->m_pRoomList == deactivated))
            out->push_back(i);
    std::sort(out->begin(), out->end(), [active](const CInstance* a, const CInstance* b) {
        const bool aActive = a->m_pRoomList == active, bActive = b->m_pRoomList == active;
        if (aActive != bActive) return aActive;
        return a->m_ListOrder < b->m_ListOrder;
    });
    return true;
}

// Keeps the entries of instances still alive (marked outside the room
// lists, which a later purge may meet), renumbered.
void CompactDestroyed()
{
    std::vector<CInstance*>& destroyed = g_CurrentRoom.destroyed;
    size_t kept = 0;
    for (CInstance* i : destroyed) {
        if (i == nullptr) continue;
        if (!i->m_bMarked) {
            i->m_DestroyedSlot = -1;
            continue;
        }
        i->m_DestroyedSlot = static_cast<int32_t>(kept);
        destroyed[kept++] = i;
    }
    destroyed.resize(kept);
}

} // namespace

void Room_PurgeDestroyedInstances()
{
    const ChangeListBatch batch;
    // After many destructions one rebuild of the collision index is cheaper
    // than removing each instance from it.
    const bool rebuild = CollisionIndex_InUse() && Room_InstanceChangeCount > 250;
    if (rebuild) CollisionTree_Delete();
    // The order of deletion shapes the collision index, so a few destroyed
    // instances in a large room are deleted in the order the walk over both
    // lists would meet them.
    std::vector<CInstance*> inOrder;
    if (CurrentRoom == nullptr) {
        // No room lists to purge: instances marked outside them wait.
    } else if (DestroyedInListOrder(*CurrentRoom, &inOrder)) {
        for (CInstance* i : inOrder) DeleteDestroyed(i);
    } else {
        for (CInstanceList* list : {&CurrentRoom->m_active, &CurrentRoom->m_deactivated}) {
            CInstance* i = list->m_pFirst;
            while (i != nullptr) {
                CInstance* next = i->m_pNext;
                if (i->m_bMarked) DeleteDestroyed(i);
                i = next;
            }
        }
    }
    CompactDestroyed();
    if (rebuild) CollisionTree_Rebuild();
    Room_InstanceChangeCount = 0;
    g_CurrentRoom.recordedMarks = 0;
    g_CurrentRoom.markedOtherwise = false;
}

void Room_PurgeDestroyedInstancesOfFrame()
{
    // Nothing was destroyed or marked since the last purge: the walk over
    // every instance would find nothing to delete.
    if (Room_InstanceChangeCount == 0 && !g_CurrentRoom.markedOtherwise) return;
    Room_PurgeDestroyedInstances();
}

namespace {

// The deactivated instances of the active list go to the deactivated list's
// tail in active-list order; then the active instances of the deactivated
// list go into the active list by depth in deactivated-list order.
void MoveChangedByWalk(CInstanceList& active, CInstanceList& deactivated)
{
    for (CInstance* i = active.m_pFirst; i != nullptr;) {
        CInstance* next = i->m_pNext;
        if (i->m_bDeactivated) {
            Room_UnlinkInstance(i);
            deactivated.Append(i);
        }
        i = next;
    }
    for (CInstance* i = deactivated.m_pFirst; i != nullptr;) {
        CInstance* next = i->m_pNext;
        if (!i->m_bDeactivated) {
            Room_UnlinkInstance(i);
            active.InsertSorted(i);
        }
        i = next;
    }
}

// The same moves, found among the instances whose activation changed (only
// they can be in the wrong list), put in list order by their order keys.
void MoveChangedFromRecords(CInstanceList& active, CInstanceList& deactivated)
{
    std::vector<CInstance*> leaving, returning;
    for (const CInstancePtrList* list : {&g_ActivationChangeList, &g_ActivationStrays}) {
        for (int32_t k = 0; k < list->m_count; ++k) {
            CInstance* i = list->m_items[k];
            if (i->m_pRoomList == &active && i->m_bDeactivated) leaving.push_back(i);
            else if (i->m_pRoomList == &deactivated && !i->m_bDeactivated) returning.push_back(i);
        }
    }
    auto inListOrder = [](std::vector<CInstance*>& instances) {
        std::sort(instances.begin(), instances.end(),
                  [](const CInstance* a, const CInstance* b) { return a->m_ListOrder < b->m_ListOrder; });
        instances.erase(std::unique(instances.begin(), instances.end()), instances.end());
    };
    inListOrder(leaving);
    for (CInstance* i : leaving) {
        Room_UnlinkInstance(i);
        deactivated.Append(i);
    }
    inListOrder(returning);
    for (CInstance* i : returning) {
        Room_UnlinkInstance(i);
        active.InsertSorted(i);
    }
}

} // namespace

void Room_UpdateActiveLists()
{
    CRoom* room = CurrentRoom;
    if (room != nullptr) {
        CInstanceList& active = room->m_active;
        CInstanceList& deactivated = room->m_deactivated;
        const int64_t records = static_cast<int64_t>(g_ActivationChangeList.m_count) + g_ActivationStrays.m_count;
        if (records * 8 <= static_cast<int64_t>(active.m_count) + deactivated.m_count)
            MoveChangedFromRecords(active, deactivated);
        else
            MoveChangedByWalk(active, deactivated);
    }
    // Instances outside the current room's lists wait among the strays for
    // an update of the room that holds them.
    std::vector<CInstance*> waiting;
    for (const CInstancePtrList* list : {&g_ActivationChangeList, &g_ActivationStrays}) {
        for (int32_t k = 0; k < list->m_count; ++k) {
            const CInstanceList* holder = list->m_items[k]->m_pRoomList;
            if (room == nullptr || (holder != &room->m_active && holder != &room->m_deactivated))
                waiting.push_back(list->m_items[k]);
        }
    }
    g_ActivationStrays.Reset();
    for (CInstance* i : waiting) Activation_NoteStray(i);
}

void Room_UpdateLayers() {}
void Room_ScrollBackgrounds() {}
void Room_ResizeAppSurface(CRoom*) {}
void Room_Draw() {}

void Room_InstallCollectorRoots() { GC_SetRootWalker(WalkRoomRoots); }
