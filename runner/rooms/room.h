#pragma once
// Rooms: a room definition (what the room table keeps per room index, read
// from the game data's ROOM chunk) and a room's run-time state (a copy of a
// definition with live instances), with the room operations that starting a
// room and the frame call.
//
// interim: the least of a room: size, speed, persistence, colour, creation code
// and instance entries. Backgrounds, views, tiles, layers and the physics world
// are added by the room subsystem (`CRoom::AddTile`, `CRoom::AddLayerElement`,
// `PhysicsWorld`), which replaces this record.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/instance_list.h"
#include "runner/rooms/current_room.h"

class CInstance;
struct CCode;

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

// interim: the least of a room's background slots, views and tile entries: the
// fields the room-editing builtins write. The room subsystem reads the room
// data into them and draws them (`CRoom::AddTile`, `BackgroundDrawing`).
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

struct CView {
    bool visible = false;
    float viewX = 0.0f, viewY = 0.0f, viewW = 640.0f, viewH = 480.0f;
    int32_t portX = 0, portY = 0, portW = 640, portH = 480;
    int32_t angle = 0;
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

constexpr int32_t kRoomBackgrounds = 8;
constexpr int32_t kRoomViews = 8;

class CRoom {
public:
    CRoom() = default;
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Builds a definition from its ROOM entry at that image offset; false
    // when the entry does not lie inside the image.
    bool LoadFromData(uint32_t recordOffset);
    // A room made at run time: its own empty record (speed 30, no instances).
    void CreateEmptyData();
    // Copies a definition into this room; with createInstances the source's
    // instance entries become live instances of this room at once, and their
    // ids its creation list.
    void CopyFrom(const CRoom& source, bool createInstances);
    // Releases everything the room owns, its instances included. With
    // cleanUp, in new-format games, the room is current for the while and
    // its active instances get their Clean Up event first; without, no game
    // code runs (the unload of a game).
    void Free(bool cleanUp = true);

    // Appends an instance entry for the object at (x, y), truncated, with the
    // next instance id; the new id. Rooms that share the old entries keep
    // them.
    int32_t AddInstanceData(float x, float y, int32_t objectIndex);
    // Appends a tile entry with the next tile id; the new id.
    int32_t AddTileData(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                        int32_t y, int32_t depth, float xScale, float yScale, uint32_t colour);

    void SetOwnsData(bool owns) { m_ownsData = owns; }
    bool OwnsData() const { return m_ownsData; }
    int32_t Speed() const { return m_speed; }

    int32_t m_width = 640;
    int32_t m_height = 480;
    int32_t m_speed = 30;
    bool m_persistent = false;
    uint32_t m_colour = 0xC0C0C0;
    bool m_showColour = true;
    bool m_viewsEnabled = false;
    CCode* m_pCreationCode = nullptr;  // shared with the code table; not owned
    std::string m_caption;
    // The creation code's text as a script set it; the code that runs when
    // the room starts is m_pCreationCode.
    std::string m_creationCodeText;
    CRoomBackground m_backgrounds[kRoomBackgrounds];
    CView m_views[kRoomViews];
    std::vector<RoomTileRecord> m_tileRecords;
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
};

// The running room and its index: CurrentRoom, CurrentRoomIndex
// (runner/rooms/current_room.h).

// A new instance of the object at (x, y) with the next instance id, in the
// current room's active list by depth and in the instance-id map.
CInstance* Room_CreateInstance(float x, float y, int32_t objectIndex);
// As Room_CreateInstance, at the given depth.
CInstance* Room_CreateInstanceDepth(float x, float y, float depth, int32_t objectIndex);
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
// interim: the per-step layer scroll, background scroll, application-surface
// size and room draw of the room subsystem; they do nothing until layers,
// backgrounds and drawing exist (`CLayer`, `BackgroundDrawing`).
void Room_UpdateLayers();
void Room_ScrollBackgrounds();
void Room_ResizeAppSurface(CRoom* room);
void Room_Draw();
// Hands the collector the current room's instances as roots.
void Room_InstallCollectorRoots();
