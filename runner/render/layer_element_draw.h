#pragma once
// The drawing of each kind of layer element, which the room drawing hands
// every element of a visible layer to in list order, and the drawing of a
// tilemap at a given place and of one tile (draw_tilemap, draw_tile).
//
// The visible rectangle is the view's, in room coordinates; positions are
// the element's plus its layer's offset, at the layer's draw depth, unless
// a layer is absent (draw_tilemap), when the given place and depth hold.

#include <cstdint>

#include "runner/graphics/view_state.h"

class CBackground;
class CLayer;
struct CLayerBackgroundElement;
struct CLayerInstanceElement;
struct CLayerSpriteElement;
struct CLayerTilemapElement;
struct CLayerTileElement;

void LayerElement_DrawBackground(const Graphics_RectI& visible, CLayer* layer, CLayerBackgroundElement* element);
// The instance drawn as the room drawing draws one (its Draw event, or the
// default sprite draw), when it exists, is visible, live and active.
void LayerElement_DrawInstance(CLayer* layer, CLayerInstanceElement* element);
void LayerElement_DrawSprite(CLayer* layer, CLayerSpriteElement* element);
void LayerElement_DrawTilemap(const Graphics_RectI& visible, CLayer* layer, CLayerTilemapElement* element, float x,
                              float y, float depth);
void LayerElement_DrawTile(const Graphics_RectI& visible, CLayer* layer, CLayerTileElement* element);

// The texture coordinates of a tile set, worked out per draw.
struct TileSetTexCoords {
    int32_t texture = -1;  // -1: nothing is drawn
    float uOffset = 0.0f, vOffset = 0.0f;
    float uSize = 0.0f, vSize = 0.0f;
    float uStride = 0.0f, vStride = 0.0f;
    float xScale = 1.0f, yScale = 1.0f;
    bool fast = false;
};
TileSetTexCoords TileSet_GetTexCoords(const CBackground* tileSet);
// One tile of the cell word at (x, y) and that depth (draw_tile).
void TileSet_DrawTile(const CBackground* tileSet, uint32_t word, int32_t frame, float x, float y, float depth);
