#include "runner/rooms/layer_element_draw.h"

// interim: replaced by the layer element drawing (backgrounds, sprites,
// tilemaps with their tile-set coordinates and batched cells, single
// tiles); until then those elements draw nothing. Instance elements are
// drawn by the room drawing (room_draw_instances.cpp).

void LayerElement_DrawBackground(const Graphics_RectI&, CLayer*, CLayerBackgroundElement*) {}
void LayerElement_DrawSprite(CLayer*, CLayerSpriteElement*) {}
void LayerElement_DrawTilemap(const Graphics_RectI&, CLayer*, CLayerTilemapElement*, float, float, float) {}
void LayerElement_DrawTile(const Graphics_RectI&, CLayer*, CLayerTileElement*) {}

TileSetTexCoords TileSet_GetTexCoords(const CBackground*)
{
    return {};
}

void TileSet_DrawTile(const CBackground*, uint32_t, int32_t, float, float, float) {}
