#pragma once
// The pools every layer and layer element comes from. A pool is a free list
// of ready records, refilled from the memory manager in batches that double
// each time (a pool grows by as many records as it has made), and never
// handed back while the program runs: a take pops the head of the free list
// and hands the record out with its defaults, a give-back pushes it at the
// head, so the record given back last is the next one taken.

#include <cstdint>
#include <type_traits>

#include "runner/world/layer_records.h"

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

// The free list of the pool of an element kind; null for a kind no pool holds.
CIntrusiveList<CLayerElementBase>* LayerPool_FreeListOf(int32_t kind);

// Gives back every element of a chain linked through m_next, each to the
// pool of its kind, in chain order, as one give-back after another would;
// `each(element, kind)` runs on every element (of any kind) just before it
// goes, in the same walk, to let go of what the element owns or holds.
template <typename Each>
void LayerPool_FreeElementsWith(CLayerElementBase* first, Each each)
{
    // A chain holds long runs of one kind (a room's instances): each run goes
    // to its pool with the head of the pool's list held in a local, pushed at
    // the front one element after another as single give-backs would push
    // them. An element's back link is set by the push that follows it; the
    // last one pushed gets none.
    for (CLayerElementBase* e = first; e != nullptr;) {
        const int32_t kind = e->m_type;
        CIntrusiveList<CLayerElementBase>* list = LayerPool_FreeListOf(kind);
        if (list == nullptr) {
            CLayerElementBase* next = e->m_next;
            each(e, kind);
            e = next;
            continue;
        }
        CLayerElementBase* head = list->head;
        CLayerElementBase* next = e->m_next;
        each(e, kind);
        e->m_next = head;
        if (head != nullptr) head->m_prev = e;
        else list->tail = e;
        head = e;
        int32_t added = 1;
        for (e = next; e != nullptr && e->m_type == kind; e = next) {
            next = e->m_next;
            each(e, kind);
            e->m_next = head;
            head->m_prev = e;
            head = e;
            ++added;
        }
        head->m_prev = nullptr;
        list->head = head;
        list->count += added;
    }
}

// The same, for a chain whose elements own nothing any more.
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
