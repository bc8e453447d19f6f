#pragma once
// What the layer, element, tilemap and tile builtins share: the room they
// work on, how a layer or element argument is looked up, the reports, and
// the array results.

#include <cstdint>
#include <vector>

#include "runner/rooms/layer_records.h"

class CRoom;
struct RValue;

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
// An element by id (the room's last-element cache, then its map); negative
// ids name nothing.
CLayerElementBase* LayerBuiltin_Element(CRoom* room, int32_t id);
template <typename T>
T* LayerBuiltin_ElementOf(CRoom* room, int32_t id, int32_t kind)
{
    CLayerElementBase* e = LayerBuiltin_Element(room, id);
    return e != nullptr && e->m_type == kind ? static_cast<T*>(e) : nullptr;
}
// The first element of the layer with that id, of any kind.
CLayerElementBase* LayerBuiltin_ElementOnLayer(CLayer* layer, int32_t id);

// True (after reporting "<name>() - wrong number of arguments" through the
// error reporter, not fatal) when argc is not the wanted count.
bool LayerBuiltin_WrongCount(int argc, int want, const char* name);
// The error reporter, not fatal, with a fixed text.
void LayerBuiltin_Error(const char* text);

// A new one-row array of numbers.
void LayerBuiltin_ResultArray(RValue& result, const std::vector<double>& values);

// Removes an element whatever its kind; a dynamic layer left empty goes
// (the destroy builtins of every element kind).
void LayerBuiltin_DestroyElement(CRoom* room, int32_t id);
// Adds a new element to the layer, started at once when the room is the
// running one (else when that room starts); its id.
int32_t LayerBuiltin_AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element);

// A tile set: a background of the table (null outside it or for an empty
// slot).
class CBackground;
CBackground* LayerBuiltin_TileSet(int32_t index);

// Registration of the three parts of the family, in order; InitLayerFunctions
// (layer_builtins.h) calls them.
void LayerBuiltins_RegisterLayers();
void LayerBuiltins_RegisterBackgroundsAndSprites();
void LayerBuiltins_RegisterActivation();
void LayerBuiltins_RegisterTilemapsAndTiles();
void LayerBuiltins_RegisterInstanceElements();
