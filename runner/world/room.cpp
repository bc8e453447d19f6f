#include "runner/world/room.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <initializer_list>

#include "runner/objects/collision_tree.h"
#include "runner/world/event_presence.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/physics_hooks.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/error.h"
#include "runner/assets/background.h"
#include "runner/world/cameras.h"
#include "runner/foundation/saturate.h"
#include "runner/foundation/timing.h"
#include "runner/objects/builtin_variables.h"
#include "runner/world/layers.h"
#include "runner/interpreter/code.h"
#include "runner/objects/gc.h"
#include "runner/objects/current_room.h"
#include "runner/objects/room_lists.h"


namespace {

// Words of a room entry.
constexpr uint32_t kEntryName = 0x00, kEntryCaption = 0x04, kEntryWidth = 0x08, kEntryHeight = 0x0C,
                   kEntrySpeed = 0x10, kEntryPersistent = 0x14, kEntryColour = 0x18, kEntryShowColour = 0x1C,
                   kEntryCreationCode = 0x20, kEntryFlags = 0x24, kEntryBackgrounds = 0x28, kEntryViews = 0x2C,
                   kEntryInstances = 0x30, kEntryTiles = 0x34, kEntryPhysics = 0x38, kEntryGravityX = 0x4C,
                   kEntryGravityY = 0x50, kEntryPixelsPerMetre = 0x54, kEntryLayers = 0x58;
// The words every entry has, and those of format version 6 and up.
constexpr uint32_t kEntryWordsRead = 0x38, kEntryPhysicsWordsRead = 0x58;
constexpr uint32_t kBackgroundRecordSize = 40, kViewRecordSize = 56, kInstanceRecordSize = 40,
                   kTileRecordSize = 48;
// The first format version whose rooms carry physics words.
constexpr int kPhysicsFormatVersion = 6;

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

// The entries of a list word: its count checked against the file, and the
// offset of each of the first `limit` entries, each checked to hold
// entrySize bytes. An offset of 0 is an empty list.
bool ReadList(uint32_t list, uint32_t entrySize, uint32_t limit, std::vector<uint32_t>* out)
{
    if (list == 0) return true;
    uint32_t count;
    if (!GameFile_U32(list, &count) || !GameFile_Has(list + 4ull, 4ull * count)) return false;
    const uint32_t read = std::min(count, limit);
    out->reserve(read);
    for (uint32_t i = 0; i < read; ++i) {
        uint32_t at;
        GameFile_U32(list + 4ull + 4ull * i, &at);
        if (!GameFile_Has(at, entrySize)) return false;
        out->push_back(at);
    }
    return true;
}

bool ReadInstanceRecord(uint32_t at, RoomInstanceRecord* r)
{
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
    // The entry's code indices become slots of the room-instance code table;
    // an entry without code takes no slot (most have none, and every empty
    // slot would be walked again when the table is freed).
    r->creationCode = creation < 0 ? -1 : Code_AddCode(creation);
    r->preCreationCode = preCreation < 0 ? -1 : Code_AddCode(preCreation);
    return true;
}

void ReadTileRecord(uint32_t at, RoomTileRecord* t)
{
    int32_t colour = 0;
    ReadI32(at + 0x00, &t->x);
    ReadI32(at + 0x04, &t->y);
    ReadI32(at + 0x08, &t->background);
    ReadI32(at + 0x0C, &t->left);
    ReadI32(at + 0x10, &t->top);
    ReadI32(at + 0x14, &t->width);
    ReadI32(at + 0x18, &t->height);
    ReadI32(at + 0x1C, &t->depth);
    ReadI32(at + 0x20, &t->id);
    ReadF32(at + 0x24, &t->xScale);
    ReadF32(at + 0x28, &t->yScale);
    ReadI32(at + 0x2C, &colour);
    t->colour = static_cast<uint32_t>(colour);
}

void ReadBackground(uint32_t at, int32_t roomWidth, int32_t roomHeight, CRoomBackground* b)
{
    int32_t visible = 0, foreground = 0, x = 0, y = 0, tileH = 0, tileV = 0, speedH = 0, speedV = 0, stretch = 0;
    ReadI32(at + 0x00, &visible);
    ReadI32(at + 0x04, &foreground);
    ReadI32(at + 0x08, &b->index);
    ReadI32(at + 0x0C, &x);
    ReadI32(at + 0x10, &y);
    ReadI32(at + 0x14, &tileH);
    ReadI32(at + 0x18, &tileV);
    ReadI32(at + 0x1C, &speedH);
    ReadI32(at + 0x20, &speedV);
    ReadI32(at + 0x24, &stretch);
    b->visible = visible != 0;
    b->foreground = foreground != 0;
    b->x = static_cast<float>(x);
    b->y = static_cast<float>(y);
    b->tileH = tileH != 0;
    b->tileV = tileV != 0;
    b->speedH = static_cast<float>(speedH);
    b->speedV = static_cast<float>(speedV);
    b->blend = 0xFFFFFF;
    b->alpha = 1.0f;
    if (stretch == 0) return;
    // A stretched slot fills the room; without its background it keeps 1.0.
    if (const CBackground* background = Background_Data(b->index)) {
        if (background->m_Width > 0) b->xScale = static_cast<float>(roomWidth) / static_cast<float>(background->m_Width);
        if (background->m_Height > 0)
            b->yScale = static_cast<float>(roomHeight) / static_cast<float>(background->m_Height);
    }
}

void ReadView(uint32_t at, CView* v)
{
    int32_t visible = 0, x = 0, y = 0, w = 0, h = 0;
    ReadI32(at + 0x00, &visible);
    ReadI32(at + 0x04, &x);
    ReadI32(at + 0x08, &y);
    ReadI32(at + 0x0C, &w);
    ReadI32(at + 0x10, &h);
    ReadI32(at + 0x14, &v->portX);
    ReadI32(at + 0x18, &v->portY);
    ReadI32(at + 0x1C, &v->portW);
    ReadI32(at + 0x20, &v->portH);
    ReadI32(at + 0x24, &v->borderH);
    ReadI32(at + 0x28, &v->borderV);
    ReadI32(at + 0x2C, &v->speedH);
    ReadI32(at + 0x30, &v->speedV);
    ReadI32(at + 0x34, &v->object);
    v->visible = visible != 0;
    v->viewX = static_cast<float>(x);
    v->viewY = static_cast<float>(y);
    v->viewW = static_cast<float>(w);
    v->viewH = static_cast<float>(h);
    v->angle = 0.0f;
}

bool ReadText(uint32_t at, std::string* out)
{
    uint32_t ref;
    const char* text = nullptr;
    if (!GameFile_U32(at, &ref) || !GameFile_String(ref, &text)) return false;
    *out = text != nullptr ? text : "";
    return true;
}

CCode* CodeSlot(int32_t slot) { return slot >= 0 && slot < g_CodeTableCount ? g_ppCodeTable[slot] : nullptr; }

void DeleteList(CRoom* room, CInstanceList& list)
{
    const ChangeListBatch batch;
    Instance_UnlistTogether(list.m_pFirst, list.m_count);
    CInstance* first = list.m_pFirst;
    list = CInstanceList{};
    Instance_DeleteRoomList(room, first);
}

// The collector's roots: the instances of the current room and the objects
// that the data structures hold.
void WalkRoomRoots(GCRootVisitor visit, void* context)
{
    for (CInstance* first : {Room_FirstActive(), Room_FirstDeactivated()})
        for (CInstance* i = first; i != nullptr; i = i->m_pNext) visit(i, context);
    if (CInstance* layerScript = g_LayerBuiltins.layerScriptInstance) visit(layerScript, context);
    DS_WalkObjects(visit, context);
}

RoomTile TileFromRecord(const RoomTileRecord& r)
{
    RoomTile t;
    t.x = static_cast<float>(r.x);
    t.y = static_cast<float>(r.y);
    t.background = r.background;
    t.left = r.left;
    t.top = r.top;
    t.width = r.width;
    t.height = r.height;
    t.depth = static_cast<float>(r.depth);
    t.id = r.id;
    t.xScale = r.xScale;
    t.yScale = r.yScale;
    t.blend = static_cast<int32_t>(r.colour & 0xFFFFFF);
    t.alpha = static_cast<float>(r.colour >> 24) / 255.0f;
    t.visible = true;
    return t;
}

} // namespace

CRoom::~CRoom() { Free(); }

void PhysicsWorldDelete::operator()(CPhysicsWorld* world) const
{
    if (world != nullptr && g_PhysicsHooks.freeWorld != nullptr) g_PhysicsHooks.freeWorld(world);
}

double Room_FrameRate()
{
    if (g_GameHeader.newFormat) return Timing_GetSpeed();
    return CurrentRoom != nullptr ? CurrentRoom->Speed() : 30.0;
}

void CRoom::SetDefaults()
{
    m_width = 640;
    m_height = 480;
    m_speed = 30;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    m_persistent = false;
    m_caption.clear();
    m_creationCodeText.clear();
    m_pCreationCode = nullptr;
    m_instanceRecords.reset();
    m_tileRecords.clear();
    m_physicsWorldFlag = false;
    m_gravityX = m_gravityY = 0;
    m_pixelsPerMetre = 0.0f;
    for (CRoomBackground& b : m_backgrounds) b = CRoomBackground{};
    for (CView& v : m_views) {
        if (g_GameHeader.newFormat && v.cameraId != -1) CameraManager_DestroyCamera(v.cameraId);
        const int32_t surface = v.surfaceId;
        v = CView{};
        v.surfaceId = surface;
    }
    m_viewsEnabled = m_clearBeforeViews = m_clearDisplay = false;
    Layer_FreeAll(this);
    DeleteInstances();
    DeleteInactiveInstances();
    std::vector<int32_t>().swap(m_createdIds);
    FreeTiles();
    m_pPhysicsWorld.reset();
}

bool CRoom::LoadFromData(uint32_t e)
{
    SetDefaults();
    if (!GameFile_Has(e, kEntryWordsRead)) return false;
    int32_t persistent = 0, colour = 0, showColour = 0, creation = -1, flags = 0;
    if (!ReadText(e + kEntryName, &m_name) || !ReadText(e + kEntryCaption, &m_caption)) return false;
    ReadI32(e + kEntryWidth, &m_width);
    ReadI32(e + kEntryHeight, &m_height);
    ReadI32(e + kEntrySpeed, &m_speed);
    ReadI32(e + kEntryPersistent, &persistent);
    ReadI32(e + kEntryColour, &colour);
    ReadI32(e + kEntryShowColour, &showColour);
    ReadI32(e + kEntryCreationCode, &creation);
    ReadI32(e + kEntryFlags, &flags);
    m_persistent = persistent != 0;
    m_colour = static_cast<uint32_t>(colour);
    m_showColour = showColour != 0;
    m_pCreationCode = creation >= 0 ? CodeSlot(Code_AddCode(creation)) : nullptr;
    m_viewsEnabled = (flags & 1) != 0;
    m_clearBeforeViews = (flags & 2) != 0;
    m_clearDisplay = (flags & 4) == 0;

    if (g_GameHeader.bytecodeVersion >= kPhysicsFormatVersion) {
        if (!GameFile_Has(e, kEntryPhysicsWordsRead)) return false;
        int32_t physics = 0;
        float gravityX = 0, gravityY = 0;
        ReadI32(e + kEntryPhysics, &physics);
        ReadF32(e + kEntryGravityX, &gravityX);
        ReadF32(e + kEntryGravityY, &gravityY);
        ReadF32(e + kEntryPixelsPerMetre, &m_pixelsPerMetre);
        m_physicsWorldFlag = physics != 0;
        m_gravityX = SaturateToInt32(gravityX);
        m_gravityY = SaturateToInt32(gravityY);
        if (m_physicsWorldFlag && g_PhysicsHooks.createWorld != nullptr) {
            const int32_t speed = g_GameHeader.newFormat ? SaturateToInt32(g_GameHeader.gameSpeed) : m_speed;
            m_pPhysicsWorld.reset(g_PhysicsHooks.createWorld(m_pixelsPerMetre, speed, static_cast<float>(m_gravityX),
                                                             static_cast<float>(m_gravityY)));
        }
    }

    uint32_t backgrounds = 0, views = 0, instances = 0, tiles = 0;
    GameFile_U32(e + kEntryBackgrounds, &backgrounds);
    GameFile_U32(e + kEntryViews, &views);
    GameFile_U32(e + kEntryInstances, &instances);
    GameFile_U32(e + kEntryTiles, &tiles);
    // A room has eight slots of each: entries past the eighth are not read.
    std::vector<uint32_t> at;
    if (!ReadList(backgrounds, kBackgroundRecordSize, kRoomBackgrounds, &at)) return false;
    for (size_t i = 0; i < at.size(); ++i) ReadBackground(at[i], m_width, m_height, &m_backgrounds[i]);
    at.clear();
    if (!ReadList(views, kViewRecordSize, kRoomViews, &at)) return false;
    for (size_t i = 0; i < at.size(); ++i) {
        ReadView(at[i], &m_views[i]);
        if (g_GameHeader.newFormat) m_views[i].cameraId = CameraManager_CreateFromView(&m_views[i])->m_id;
    }
    at.clear();
    if (!ReadList(instances, kInstanceRecordSize, UINT32_MAX, &at)) return false;
    auto records = std::make_shared<std::vector<RoomInstanceRecord>>(at.size());
    for (size_t i = 0; i < at.size(); ++i)
        if (!ReadInstanceRecord(at[i], &(*records)[i])) return false;
    m_instanceRecords = std::move(records);
    at.clear();
    if (!ReadList(tiles, kTileRecordSize, UINT32_MAX, &at)) return false;
    m_tileRecords.resize(at.size());
    for (size_t i = 0; i < at.size(); ++i) ReadTileRecord(at[i], &m_tileRecords[i]);
    // The layer list is read from layer-data level 2 on (the flags' upper
    // half).
    if (static_cast<uint32_t>(flags) >> 16 < 2) return true;
    uint32_t layers = 0;
    if (!GameFile_Has(e, kEntryLayers + 4ull)) return false;
    GameFile_U32(e + kEntryLayers, &layers);
    return Layer_LoadFromRoomData(this, layers);
}

void CRoom::CreateEmptyData()
{
    m_speed = 30;
    m_instanceRecords = std::make_shared<std::vector<RoomInstanceRecord>>();
    m_tileRecords.clear();
    m_ownsData = true;
}

void CRoom::CopyFrom(const CRoom& s, bool createInstances)
{
    m_caption = s.m_caption;
    m_width = s.m_width;
    m_height = s.m_height;
    m_speed = s.m_speed;
    m_persistent = s.m_persistent;
    m_colour = s.m_colour;
    m_showColour = s.m_showColour;
    m_creationCodeText = s.m_creationCodeText;
    m_pCreationCode = s.m_pCreationCode;
    m_physicsWorldFlag = s.m_physicsWorldFlag;
    m_gravityX = s.m_gravityX;
    m_gravityY = s.m_gravityY;
    m_pixelsPerMetre = s.m_pixelsPerMetre;
    for (int32_t i = 0; i < kRoomBackgrounds; ++i) m_backgrounds[i] = s.m_backgrounds[i];
    m_viewsEnabled = s.m_viewsEnabled;
    m_clearBeforeViews = s.m_clearBeforeViews;
    m_clearDisplay = s.m_clearDisplay;
    for (int32_t i = 0; i < kRoomViews; ++i) {
        // The view surface is the room's own.
        const int32_t surface = m_views[i].surfaceId;
        if (g_GameHeader.newFormat && m_views[i].cameraId != -1) CameraManager_DestroyCamera(m_views[i].cameraId);
        m_views[i] = s.m_views[i];
        m_views[i].surfaceId = surface;
        if (g_GameHeader.newFormat) {
            const CCamera* clone = CameraManager_CloneCamera(s.m_views[i].cameraId);
            m_views[i].cameraId = clone != nullptr ? clone->m_id : -1;
        }
    }
    m_pPhysicsWorld.reset();
    if (s.m_pPhysicsWorld != nullptr && g_PhysicsHooks.copyWorld != nullptr)
        m_pPhysicsWorld.reset(g_PhysicsHooks.copyWorld(*s.m_pPhysicsWorld));
    m_tileRecords = s.m_tileRecords;
    Layer_CopyAll(this, &s);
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
            // An instance a layer names takes that layer, and its depth,
            // before it is placed by depth.
            if (m_instanceElementMap != nullptr) {
                CLayerInstanceElement** named = m_instanceElementMap->Find(r.id);
                if (named != nullptr && (*named)->m_instanceId == r.id && (*named)->m_layer != nullptr)
                    Layer_AddInstanceToLayer(this, (*named)->m_layer, instance);
            }
            instance->CreatePhysicsBody(this);
            m_active.InsertSorted(instance);
            Instance_AddId(r.id, instance);
            m_createdIds.push_back(r.id);
        }
        Event_CurrentObject = savedObject;
    }
    FreeTiles();
    if (createInstances) {
        const int32_t count = static_cast<int32_t>(s.m_tileRecords.size());
        if (count > 0) {
            m_pTiles = std::make_unique<RoomTile[]>(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) m_pTiles[i] = TileFromRecord(s.m_tileRecords[i]);
            m_tileCount = m_tileCapacity = count;
        }
    } else if (!m_ownsData && s.m_tileCount > 0) {
        m_pTiles = std::make_unique<RoomTile[]>(static_cast<size_t>(s.m_tileCount));
        std::copy(s.m_pTiles.get(), s.m_pTiles.get() + s.m_tileCount, m_pTiles.get());
        m_tileCount = m_tileCapacity = s.m_tileCount;
    }
    // A room state copied from another room state takes copies of its live
    // instances, under their own ids.
    for (const CInstanceList* list : {&s.m_active, &s.m_deactivated}) {
        const bool active = list == &s.m_active;
        for (CInstance* from = list->m_pFirst; from != nullptr; from = from->m_pNext) {
            auto* copy = new CInstance(from->m_X, from->m_Y, from->m_ID, from->m_ObjectIndex, false);
            copy->CopyFrom(from, active);
            if (active) m_active.InsertSorted(copy);
            else m_deactivated.Append(copy);
            Instance_AddId(copy->m_ID, copy);
        }
    }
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

int32_t CRoom::AddTile(const RoomTile& tile)
{
    if (m_tileCount == m_tileCapacity) {
        const int32_t capacity = m_tileCount + 10;
        auto grown = std::make_unique<RoomTile[]>(static_cast<size_t>(capacity));
        if (m_pTiles != nullptr) std::copy(m_pTiles.get(), m_pTiles.get() + m_tileCount, grown.get());
        m_pTiles = std::move(grown);
        m_tileCapacity = capacity;
    }
    RoomTile& added = m_pTiles[m_tileCount];
    added = tile;
    added.id = ++g_GameHeader.lastTileId;
    m_tileCacheIndex = m_tileCount++;
    return m_tileCacheIndex;
}

void CRoom::FreeTiles()
{
    m_pTiles.reset();
    m_tileCount = m_tileCapacity = 0;
    m_tileCacheIndex = -1;
}

void CRoom::DeleteInstances()
{
    // A deleted instance leaves the pending queues as it goes (its
    // destructor drops its entries).
    DeleteList(this, m_active);
}

void CRoom::DeleteInactiveInstances() { DeleteList(this, m_deactivated); }

void CRoom::Free(bool cleanUp)
{
    if (cleanUp && g_GameHeader.newFormat && !ErrorFlag && EventPresence::AnyObjectHas(EVENT_CLEANUP, 0)) {
        CRoom* previous = CurrentRoom;
        CurrentRoom = this;
        // The instances the room holds now: what their code makes lands in
        // this room and goes with it, without a Clean Up of its own.
        std::vector<CInstance*> instances;
        instances.reserve(static_cast<size_t>(m_active.m_count));
        for (CInstance* i = m_active.m_pFirst; i != nullptr; i = i->m_pNext) instances.push_back(i);
        EventPresence presence(EVENT_CLEANUP, 0);
        for (CInstance* i : instances)
            if (i->m_pRoomList == &m_active && !i->m_bMarked && !i->m_bDeactivated && !i->m_bPersistent &&
                presence.MayHave(i->m_ObjectIndex)) {
                PerformEvent(i, i, i->m_ObjectIndex, EVENT_CLEANUP, 0);
                presence.Forget();
            }
        CurrentRoom = previous == this ? nullptr : previous;
    }
    SetDefaults();
    m_name.clear();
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
    instance->CreatePhysicsBody(CurrentRoom);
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

CInstance* Room_CreateInstanceLayer(float x, float y, int32_t layerId, int32_t objectIndex)
{
    CRoom* room = CurrentRoom;
    CLayer* layer = room != nullptr ? room->FindLayerById(layerId) : nullptr;
    if (layer == nullptr) return nullptr;
    // The instance is made on its layer, whose depth it takes, before its
    // own placement by depth could make a layer of its own.
    auto* instance = new CInstance(x, y, Instance_TakeNewId(), objectIndex, true);
    instance->m_Depth = static_cast<float>(layer->m_depth);
    instance->CreatePhysicsBody(room);
    RoomList_Insert(instance);
    Instance_AddId(instance->m_ID, instance);
    Layer_AddInstanceToLayer(room, layer, instance);
    CollisionTree_AddInstance(instance);
    return instance;
}

void Room_RemoveInstance(CRoom* room, CInstance* instance)
{
    Layer_RemoveInstance(room != nullptr ? room : CurrentRoom, instance);
    // The instance's own list link says which of the room's lists holds it.
    Room_UnlinkInstance(instance);
    if (Instance_FindById(instance->m_ID) == instance) Instance_RemoveId(instance->m_ID);
    delete instance;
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

void DeleteDestroyed(CInstance* i) { Room_RemoveInstance(CurrentRoom, i); }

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

void Room_ScrollBackgrounds()
{
    if (CurrentRoom == nullptr) return;
    for (CRoomBackground& b : CurrentRoom->m_backgrounds) {
        b.x += b.speedH;
        b.y += b.speedV;
    }
}

// --- legacy tiles ----------------------------------------------------------------

namespace {

// The tile's span on one axis: start and start + size x scale, in order.
void Span(float start, int32_t size, float scale, float* low, float* high)
{
    const float end = start + static_cast<float>(size) * scale;
    *low = std::min(start, end);
    *high = std::max(start, end);
}

bool Contains(const RoomTile& t, float x, float y)
{
    float left, right, top, bottom;
    Span(t.x, t.width, t.xScale, &left, &right);
    Span(t.y, t.height, t.yScale, &top, &bottom);
    return x >= left && x < right && y >= top && y < bottom;
}

// Keeps, in order, the tiles the test does not remove; an emptied array is
// freed.
template <typename Removes>
void RemoveTiles(CRoom& room, Removes removes)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < room.m_tileCount; ++i)
        if (!removes(room.m_pTiles[i])) room.m_pTiles[kept++] = room.m_pTiles[i];
    if (kept == 0) {
        room.FreeTiles();
        return;
    }
    room.m_tileCount = kept;
    if (room.m_tileCacheIndex >= kept) room.m_tileCacheIndex = -1;
}

} // namespace

void Room_SortTilesByDepth()
{
    CRoom* room = CurrentRoom;
    if (room == nullptr) return;
    RoomTile* tiles = room->m_pTiles.get();
    const int32_t n = room->m_tileCount;
    bool ordered = true;
    for (int32_t i = 1; i < n && ordered; ++i) ordered = tiles[i].depth <= tiles[i - 1].depth;
    if (ordered) return;
    // Stable insertion sort, deepest first.
    for (int32_t i = 1; i < n; ++i) {
        const RoomTile t = tiles[i];
        int32_t j = i;
        for (; j > 0 && tiles[j - 1].depth < t.depth; --j) tiles[j] = tiles[j - 1];
        tiles[j] = t;
    }
}

void Room_DeleteTilesAtDepth(float depth)
{
    if (CurrentRoom == nullptr || CurrentRoom->m_tileCount == 0) return;
    RemoveTiles(*CurrentRoom, [depth](const RoomTile& t) { return t.depth == depth; });
}

void Room_DeleteTileById(int32_t id)
{
    if (CurrentRoom == nullptr || CurrentRoom->m_tileCount == 0) return;
    RemoveTiles(*CurrentRoom, [id](const RoomTile& t) { return t.id == id; });
}

int32_t Room_FindTileAt(float depth, float x, float y)
{
    CRoom* room = CurrentRoom;
    if (room == nullptr) return -1;
    int32_t found = -1;
    float nearest = 0.0f;
    for (int32_t i = 0; i < room->m_tileCount; ++i) {
        const RoomTile& t = room->m_pTiles[i];
        if (t.depth != depth || !Contains(t, x, y)) continue;
        const float cx = t.x + static_cast<float>(t.width) * t.xScale / 2.0f;
        const float cy = t.y + static_cast<float>(t.height) * t.yScale / 2.0f;
        const float d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
        if (found < 0 || d < nearest) {
            found = i;
            nearest = d;
        }
    }
    if (found >= 0) room->m_tileCacheIndex = found;
    return found;
}

void Room_DeleteTilesAt(float depth, float x, float y)
{
    if (CurrentRoom == nullptr || CurrentRoom->m_tileCount == 0) return;
    RemoveTiles(*CurrentRoom, [&](const RoomTile& t) { return t.depth == depth && Contains(t, x, y); });
}

void Room_InstallCollectorRoots() { GC_SetRootWalker(WalkRoomRoots); }
