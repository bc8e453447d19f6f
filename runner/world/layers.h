#pragma once
// The layers of a room (new-format data): each room keeps its layers in
// depth order with three id maps (layer id, element id, instance id), every
// instance of the running room sits on exactly one layer through an instance
// element, and an instance whose depth changes moves to a layer of that
// depth, which is made on demand ("dynamic" layers, dropped when empty).

#include <cstdint>
#include <set>
#include <string>

#include "runner/world/layer_records.h"

class CRoom;
struct RValue;
class CInstance;

// Program-wide counters, never reset while the program runs (tests reset
// them between cases).
struct LayerIdsState {
    int32_t lastLayerId = 0;        // the highest id given to a layer made at run time
    int32_t highestDataLayerId = 0; // the highest id read from the rooms' layer lists
    int32_t nextElementId = 0;      // post-incremented for each added element
    uint32_t tileMask = 0x7FFFFFFF; // ANDed with every tilemap cell drawn
    // Element names read from saved games: elements share their names and
    // never free them, so each text is kept once, for the program's life.
    std::set<std::string> loadedNames;

    void Reset() { *this = LayerIdsState{}; }
};
extern LayerIdsState g_LayerIds;

// What the layer builtins set for the rest of the game: the room they work
// on (kept across room changes), the depth every layer is drawn at while
// forced, and the bare instance that layer begin and end scripts run as.
struct LayerBuiltinState {
    int32_t targetRoom = -1;  // index into the room table; -1: the running room
    bool drawDepthForced = false;
    int32_t forcedDepth = 0;
    // Owned: made when a layer is given a begin or end script (by a builtin,
    // a room copy or a loaded game) while none exists; deleted at room end.
    CInstance* layerScriptInstance = nullptr;

    void Reset() { *this = LayerBuiltinState{}; }
};
extern LayerBuiltinState g_LayerBuiltins;

// The target room when the stored index names a room of the table (its
// definition, also for the room that runs or is kept persistent), else the
// running room; null when there is neither.
CRoom* LayerBuiltin_Room();

// A layer argument: a string names a layer (ignoring case), anything else is
// an id. Ids are looked up through maps that compare 31-bit hashes, so a
// negative id would find the layer whose id differs from it in bit 31:
// negative ids name nothing.
CLayer* LayerBuiltin_Layer(CRoom* room, RValue* args, int i);
CLayer* LayerBuiltin_LayerById(CRoom* room, int32_t id);

// The layer-script instance, made when none exists: a bare instance at 0, 0
// with id 0 and no object, in no list.
CInstance* Layer_EnsureScriptInstance();
void Layer_DeleteScriptInstance();

// Builds a definition's layers from the room entry's layer list at that
// image offset; false when the list or a record does not lie inside the file.
bool Layer_LoadFromRoomData(CRoom* room, uint32_t listOffset);
// The room's own layer operations are CRoom members (room.h).

void Layer_Destroy(CRoom* room, int32_t id);
void Layer_FreeAll(CRoom* room);

int32_t Layer_AddElementAtDepth(int32_t depth, CLayerElementBase* element);
void Layer_MoveElement(CRoom* room, CLayerElementBase* element, CLayer* layer);
CLayerElementBase* Layer_FindElementByName(CLayer* layer, const char* name);
void Layer_StartElement(CRoom* room, CLayer* layer, CLayerElementBase* element);
void Layer_EndElement(CLayerElementBase* element);

// An instance onto its recorded layer, or a dynamic layer of its depth.
void Layer_AddInstance(CRoom* room, CInstance* instance);
// An instance that joins a started room (one carried in from the room
// before) onto the layer whose element names it and is not started yet, as
// the room's start binds the elements of the instances it finds: it takes
// that layer's depth. Nothing when no such element names it.
void Layer_AttachNamedInstance(CRoom* room, CInstance* instance);
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_LinkInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element, bool deactivated);
// Deactivated instances' elements sit at the tail of their layer, active
// ones ahead of them.
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* instance);
void Layer_MoveDeactivatedToTail(CLayer* layer);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstanceElementById(CRoom* room, CLayer* layer, int32_t instanceId);
// On the current room: the instance moves to a dynamic layer of its new depth.
void Layer_InstanceDepthChanged(CInstance* instance);

void Layer_RoomStart(CRoom* room);
void Layer_RoomEnd(CRoom* room);
// Layer_RoomEnd and then Layer_FreeAll, in one walk over the elements: for a
// room that is freed right after its end with no game code between them.
void Layer_RoomEndAndFreeAll(CRoom* room);
// Replaces the target's layers by a copy of the source's.
void Layer_CopyAll(CRoom* target, const CRoom* source);
