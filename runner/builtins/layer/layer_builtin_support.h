#pragma once
// What the layer, element, tilemap and tile builtins share: the room they
// work on, how a layer or element argument is looked up, the reports, and
// the array results.

#include <cstdint>
#include <vector>

#include "runner/world/layer_records.h"
#include "runner/world/layers.h"

class CRoom;
struct RValue;

// The room the builtins work on and a layer argument's lookup
// (LayerBuiltin_Room, LayerBuiltin_Layer, LayerBuiltin_LayerById) are the
// world's: runner/world/layers.h, which the particle builtins share.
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
