#pragma once
// Rooms: a room definition (what the room table keeps per room index, read
// from the game data's ROOM chunk), a room's run-time state (a copy of a
// definition with live instances and legacy tiles) and a room made at run
// time, with the room operations that starting a room and the frame call.
//
// A definition and the states copied from it share their instance entries;
// a run-time room's entries are its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/instance_list.h"
#include "runner/foundation/hash_map.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/layer_records.h"

class CInstance;
class CPhysicsWorld;
struct CCode;
struct SavedLayer;

// Frees a room's physics world (through the physics subsystem, which lies
// above rooms).
struct PhysicsWorldDelete {
    void operator()(CPhysicsWorld* world) const;
};

// One instance entry of a room definition. The two code fields hold slots of
// the room-instance code table (Code_AddCode), -1 for none.
struct RoomInstanceRecord {
    int32_t x = 0, y = 0;
    int32_t objectIndex = -1;  // negative: the entry makes no instance
    int32_t id = 0;
    int32_t creationCode = -1;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;  // blend in the low 24 bits, alpha in the top byte
    float rotation = 0.0f;
    int32_t preCreationCode = -1;
};

// One legacy background slot.
struct CRoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f, y = 0.0f;
    bool tileH = true, tileV = true;
    float speedH = 0.0f, speedV = 0.0f;
    float xScale = 1.0f, yScale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

// One view of a room; in new-format games it looks through its camera.
struct CView {
    bool visible = false;
    float viewX = 0.0f, viewY = 0.0f, viewW = 640.0f, viewH = 480.0f;
    int32_t portX = 0, portY = 0, portW = 640, portH = 480;
    float angle = 0.0f;
    int32_t borderH = 32, borderV = 32;
    int32_t speedH = -1, speedV = -1;
    int32_t object = -1;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

// One tile entry of a room definition.
struct RoomTileRecord {
    int32_t x = 0, y = 0;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t depth = 0;
    int32_t id = 0;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;  // blend in the low 24 bits, alpha in the top byte
};

// One legacy tile of a running room.
struct RoomTile {
    float x = 0.0f, y = 0.0f;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xScale = 1.0f, yScale = 1.0f;
    int32_t blend = 0xFFFFFF;  // low 24 bits
    float alpha = 1.0f;
    bool visible = true;
};

constexpr int32_t kRoomBackgrounds = 8;
constexpr int32_t kRoomViews = 8;

class CRoom {
public:
    CRoom() = default;
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Every field back to its default: instances, tiles and the physics
    // world dropped, and in new-format games the views' cameras destroyed.
    void SetDefaults();
    void SetName(const char* name) { m_name = name != nullptr ? name : ""; }
    // Builds a definition from its ROOM entry at that image offset; false
    // when the entry or a list it names does not lie inside the image.
    bool LoadFromData(uint32_t recordOffset);
    // A room made at run time: its own empty record (speed 30, no instances).
    void CreateEmptyData();
    // Copies a room into this one; with createInstances the source's
    // instance and tile entries become live instances and tiles of this room
    // at once, and the instances' ids its creation list.
    void CopyFrom(const CRoom& source, bool createInstances);
    // Releases everything the room owns, its instances included. With
    // cleanUp, in new-format games, the room is current for the while and
    // its active instances get their Clean Up event first; without, no game
    // code runs (the unload of a game).
    void Free(bool cleanUp = true);
    // Deletes every active, or every deactivated, instance.
    void DeleteInstances();
    void DeleteInactiveInstances();

    // Appends an instance entry for the object at (x, y), truncated, with the
    // next instance id; the new id. Rooms that share the old entries keep
    // them.
    int32_t AddInstanceData(float x, float y, int32_t objectIndex);
    // Appends a tile entry with the next tile id; the new id.
    int32_t AddTileData(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                        int32_t y, int32_t depth, float xScale, float yScale, uint32_t colour);
    // Appends a legacy tile with the next tile id; its index, which the tile
    // cache index remembers.
    int32_t AddTile(const RoomTile& tile);
    // Frees the tile array (count and capacity 0).
    void FreeTiles();

    // Layers (new-format data; layers.cpp). The list is kept in depth order,
    // lowest first; layers of equal depth keep their insertion order.
    void InsertLayer(CLayer* layer);
    CLayer* CreateLayer(int32_t depth, const char* name);
    CLayer* CreateDynamicLayer(int32_t depth);
    // A layer moved towards the head goes before the layers of its new
    // depth, one moved towards the tail after them.
    void SetLayerDepth(CLayer* layer, int32_t depth);
    // The first layer in list order whose name matches, ignoring case.
    CLayer* FindLayerByName(const char* name);
    CLayer* FindLayerById(int32_t id);
    // Adds at the head of the layer; the element's new id, -1 for a missing
    // layer or element.
    int32_t AddLayerElement(CLayer* layer, CLayerElementBase* element, bool start);
    void RemoveLayerElement(CLayer* layer, CLayerElementBase* element, bool destroy);
    void RemoveLayerElementById(int32_t id, bool dropEmpty, bool destroy);
    CLayerElementBase* FindElementById(int32_t id);
    void AttachInstanceElement(CLayer* layer, CLayerInstanceElement* element);
    // The id maps, made on first use.
    CHashMap<CLayer*>& LayerMap();
    CHashMap<CLayerElementBase*>& ElementMap();
    CHashMap<CLayerInstanceElement*>& InstanceElementMap();
    // A layer of a saved game into this room under its saved id, its
    // elements with new ids, started when the room is (about to be) the
    // running one (layer_save.cpp).
    void LoadLayerState(const SavedLayer& saved, bool start);

    void SetOwnsData(bool owns) { m_ownsData = owns; }
    bool OwnsData() const { return m_ownsData; }
    int32_t Speed() const { return m_speed; }

    // The index of the tile found or added last, -1 for none.
    int32_t m_tileCacheIndex = -1;
    std::string m_name;
    int32_t m_width = 640;
    int32_t m_height = 480;
    int32_t m_speed = 30;
    bool m_persistent = false;
    uint32_t m_colour = 0xC0C0C0;
    bool m_showColour = true;
    bool m_viewsEnabled = false;
    // Clear the window before the views are drawn.
    bool m_clearBeforeViews = false;
    // Clear the window once a frame around Pre Draw.
    bool m_clearDisplay = false;
    bool m_physicsWorldFlag = false;
    int32_t m_gravityX = 0, m_gravityY = 0;
    // The physics scale, in metres per pixel (the name is the record's).
    float m_pixelsPerMetre = 0.0f;
    std::unique_ptr<CPhysicsWorld, PhysicsWorldDelete> m_pPhysicsWorld;
    CCode* m_pCreationCode = nullptr;  // shared with the code table; not owned
    std::string m_caption;
    // The creation code's text as a script set it; the code that runs when
    // the room starts is m_pCreationCode.
    std::string m_creationCodeText;
    CRoomBackground m_backgrounds[kRoomBackgrounds];
    CView m_views[kRoomViews];
    // The tile entries of the definition; a room state's tiles are made from
    // them when it is first entered.
    std::vector<RoomTileRecord> m_tileRecords;
    // The legacy tiles of a running room; capacity grows by 10.
    std::unique_ptr<RoomTile[]> m_pTiles;
    int32_t m_tileCount = 0;
    int32_t m_tileCapacity = 0;
    bool m_ownsData = false;
    // The instance entries, shared by a definition and the rooms copied from
    // it (a run-time room's entries are its own).
    std::shared_ptr<const std::vector<RoomInstanceRecord>> m_instanceRecords;
    // Ids of the instances to create, in creation order: made when a room
    // state is built and used once, when it is first entered.
    std::vector<int32_t> m_createdIds;
    // The room's instances: the active ones by depth, the deactivated ones in
    // the order they were deactivated. A kept persistent room keeps them
    // here while another room runs.
    CInstanceList m_active;
    CInstanceList m_deactivated;
    // The layers: the list, the three id maps and the element found last by
    // id.
    CIntrusiveList<CLayer> m_layers;
    std::unique_ptr<CHashMap<CLayer*>> m_layerMap;
    std::unique_ptr<CHashMap<CLayerElementBase*>> m_elementMap;
    std::unique_ptr<CHashMap<CLayerInstanceElement*>> m_instanceElementMap;
    CLayerElementBase* m_lastElement = nullptr;
};

// The running room and its index: CurrentRoom, CurrentRoomIndex
// (runner/rooms/current_room.h).

// Frames per second of the running game, as the physics world and skeleton
// animations count them: in new-format games the frame clock's rate (its set
// speed, else the rate of the last frame, else 30), in legacy games the
// current room's speed (30 without a room).
double Room_FrameRate();

// A new instance of the object at (x, y) with the next instance id, in the
// current room's active list by depth and in the instance-id map.
CInstance* Room_CreateInstance(float x, float y, int32_t objectIndex);
// As Room_CreateInstance, at the given depth.
CInstance* Room_CreateInstanceDepth(float x, float y, float depth, int32_t objectIndex);
// As Room_CreateInstance, on the current room's layer of that id at its
// depth; null when the room has no such layer.
CInstance* Room_CreateInstanceLayer(float x, float y, int32_t layerId, int32_t objectIndex);
// Marks the instance as destroyed, to be deleted by the next purge.
void Room_MarkDestroyed(CInstance* instance);
// Forgets the instance's entry among the destroyed (it is being deleted).
void Room_ForgetDestroyed(CInstance* instance);
// Removes the current room's instances marked as destroyed.
void Room_PurgeDestroyedInstances();
// The same at the end of a frame: skipped when no instance can be marked.
void Room_PurgeDestroyedInstancesOfFrame();
// Moves instances between the current room's active and deactivated lists
// by their deactivated flag.
void Room_UpdateActiveLists();
// Once a step: the current room's layers scroll by their speeds and their
// sprites, backgrounds and tilemaps animate (new-format data).
void Room_UpdateLayers();
// The render size for the room: its visible views' ports, or the room
// itself (room start and game load).
void Room_ResizeAppSurface(CRoom* room);
// One frame of the current room (runner/rooms/room_draw.h).
void Room_Draw();
// Moves the current room's eight legacy backgrounds by their speeds.
void Room_ScrollBackgrounds();
// Each visible view of the current room follows its target: through its
// camera in new-format games (view_current set to the view), else by the
// view's own fields; then the window views table and the port scale factors.
void Room_UpdateViews();

// The current room's legacy tiles.
// Sorts by decreasing depth (stable); an array in order is left alone.
void Room_SortTilesByDepth();
void Room_DeleteTilesAtDepth(float depth);
// Removes the tile of that id, keeping the others' order; the array goes
// when none remains.
void Room_DeleteTileById(int32_t id);
// The index of the tile of that depth containing (x, y) whose centre is
// nearest, the earlier on a tie; -1 for none.
int32_t Room_FindTileAt(float depth, float x, float y);
void Room_DeleteTilesAt(float depth, float x, float y);
// Hands the collector the current room's instances as roots.
void Room_InstallCollectorRoots();
