#pragma once
// The pools every layer and layer element comes from. A pool is a free list
// of ready records, refilled from the memory manager in batches that double
// each time (a pool grows by as many records as it has made), and never
// handed back while the program runs: a take pops the head of the free list
// and hands the record out with its defaults, a give-back pushes it at the
// head, so the record given back last is the next one taken.

#include <cstdint>
#include <type_traits>

#include "runner/rooms/layer_records.h"

template <typename T>
struct LayerPool {
    // Elements are linked through their common head.
    using Node = std::remove_pointer_t<decltype(T::m_next)>;
    CIntrusiveList<Node> freeList{nullptr, nullptr, 0, 3};
    int32_t refillCount = 0;  // 0: not set up
    int32_t made = 0;         // records made so far
};

// The seven pools (tile batches have none: nothing makes one) and the
// once-only set-up.
struct LayerPoolsState {
    LayerPool<CLayer> layers;
    LayerPool<CLayerBackgroundElement> backgrounds;
    LayerPool<CLayerInstanceElement> instances;
    LayerPool<CLayerSpriteElement> sprites;
    LayerPool<CLayerTilemapElement> tilemaps;
    LayerPool<CLayerParticleElement> particles;
    LayerPool<CLayerTileElement> tiles;
    bool setUp = false;

    // Frees every free record and forgets the set-up (program exit, and
    // tests between cases); records that rooms still hold are not touched.
    void Reset();
};
extern LayerPoolsState g_LayerPools;

// The set-up, once in the program's life: every pool makes its first batch.
// A take before it (a game whose rooms have no layer list calling a layer
// builtin) sets the pools up first.
void LayerPool_SetUp();

// Gives back every element of a chain linked through m_next, each to the
// pool of its kind, in chain order, as one give-back after another would;
// what the elements own went before.
void LayerPool_FreeElements(CLayerElementBase* first);

void LayerPool_InitLayers();
CLayer* LayerPool_NewLayer();
void LayerPool_FreeLayer(CLayer* layer);
void LayerPool_ReleaseLayers();

void LayerPool_InitBackgroundElements();
CLayerBackgroundElement* LayerPool_NewBackgroundElement();
void LayerPool_FreeBackgroundElement(CLayerBackgroundElement* element);
void LayerPool_ReleaseBackgroundElements();

void LayerPool_InitInstanceElements();
CLayerInstanceElement* LayerPool_NewInstanceElement();
void LayerPool_FreeInstanceElement(CLayerInstanceElement* element);
void LayerPool_ReleaseInstanceElements();

void LayerPool_InitSpriteElements();
CLayerSpriteElement* LayerPool_NewSpriteElement();
void LayerPool_FreeSpriteElement(CLayerSpriteElement* element);
void LayerPool_ReleaseSpriteElements();

void LayerPool_InitTilemapElements();
CLayerTilemapElement* LayerPool_NewTilemapElement();
void LayerPool_FreeTilemapElement(CLayerTilemapElement* element);
void LayerPool_ReleaseTilemapElements();

void LayerPool_InitParticleElements();
CLayerParticleElement* LayerPool_NewParticleElement();
void LayerPool_FreeParticleElement(CLayerParticleElement* element);
void LayerPool_ReleaseParticleElements();

void LayerPool_InitTileElements();
CLayerTileElement* LayerPool_NewTileElement();
void LayerPool_FreeTileElement(CLayerTileElement* element);
void LayerPool_ReleaseTileElements();
