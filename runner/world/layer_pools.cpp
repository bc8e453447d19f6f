/*
 * Supplies a room's layers and layer elements from one free list per record type, so that taking
 * or returning a record is mostly a relinking. A New call goes through Take, which sets the pools
 * up or refills the list if needed; a Free call goes through GiveBack, which links the record in
 * again. All state is in g_LayerPools, and the element kind in m_type ties a record to its pool.
 * Elements are reset when taken, layers when returned, and what a layer owns must be let go before
 * that reset.
 */
#include "runner/world/layer_pools.h"

#include <cstdlib>
#include <new>
#include <type_traits>

#include "runner/gamefile/game_data.h"
#include "runner/foundation/error.h"

LayerPoolsState g_LayerPools;

namespace {

// Texts inside the loaded game data are shared with it and never freed.
bool InsideGameData(const void* p)
{
    const uint8_t* image = g_GameFile.image.get();
    const auto* q = static_cast<const uint8_t*>(p);
    // The range is half open: a pointer at image + size is already outside. With no image loaded,
    // no text counts as shared.
    return image != nullptr && q >= image && q < image + g_GameFile.size;
}

template <typename T>
void Defaults(T* record, int32_t kind)
{
    *record = T{};
    record->m_type = kind;
}

// Overload resolution prefers this to the template for layers, which have no m_type, so the kind
// is ignored. The assignment also overwrites m_name and the element list without freeing anything.
void Defaults(CLayer* layer, int32_t)
{
    *layer = CLayer{};
}

// Makes n records with their defaults at the head of the free list.
template <typename T>
void Refill(LayerPool<T>& pool, int32_t n, int32_t kind)
{
    for (int32_t i = 0; i < n; ++i) {
        void* block = MemoryManager::AllocCleared(sizeof(T), true);
        // A pool that cannot grow has no record to hand out, and every
        // caller counts on one: the run cannot go on.
        if (block == nullptr) {
            ZVError("Out of memory making layer records\n");
            std::abort();
        }
        // Cleared bytes are not enough, as several members default to -1 or 1; constructing the
        // record in the block sets them.
        T* record = new (block) T{};
        Defaults(record, kind);
        ++pool.made;
        pool.freeList.PushFront(record);
    }
}

template <typename T>
void Init(LayerPool<T>& pool, int32_t firstBatch, int32_t kind)
{
    // Kind 3 frees each block through the memory manager without running a destructor, matching
    // how Refill allocates it.
    pool.freeList.deletionKind = 3;
    Refill(pool, firstBatch, kind);
    pool.refillCount = firstBatch;
}

template <typename T>
T* Take(LayerPool<T>& pool, int32_t kind)
{
    if (pool.refillCount == 0) LayerPool_SetUp();
    if (pool.freeList.count == 0) {
        // Growth in numbers, for sprites with none given back: the first batch is 64, the 65th
        // take makes 64 more and sets refillCount to 128, and the 129th take makes 128, for 256 in
        // all.
        Refill(pool, pool.refillCount, kind);
        pool.refillCount *= 2;
    }
    T* record = static_cast<T*>(pool.freeList.head);
    // Unlinking must come before Defaults, which wipes m_next and m_prev; the rest of the free
    // list would be lost otherwise.
    pool.freeList.Unlink(record);
    // Elements get their defaults as they are taken, not as they go back:
    // a room's end gives back every element of the room at once, and most
    // are never taken again before the process ends.
    if constexpr (!std::is_same_v<T, CLayer>) Defaults(record, kind);
    return record;
}

template <typename T>
void GiveBack(LayerPool<T>& pool, T* record, int32_t kind)
{
    if (record == nullptr) return;
    // A layer keeps getting its defaults here: the pool's release walks the
    // free layers' names and chains.
    if constexpr (std::is_same_v<T, CLayer>) Defaults(record, kind);
    else (void)kind;
    pool.freeList.PushFront(record);
}

void FreeName(CLayer* layer)
{
    if (layer->m_name != nullptr && !InsideGameData(layer->m_name))
        MemoryManager::Free(const_cast<char*>(layer->m_name));
    // Clearing the pointer lets a later walk over the same layer find no name, so the block is not
    // freed twice.
    layer->m_name = nullptr;
}

template <typename T>
void Release(LayerPool<T>& pool)
{
    pool.freeList.FreeAll();
    pool.refillCount = 0;
    pool.made = 0;
}

} // namespace

void LayerPoolsState::Reset()
{
    LayerPool_ReleaseLayers();
    LayerPool_ReleaseBackgroundElements();
    LayerPool_ReleaseInstanceElements();
    LayerPool_ReleaseSpriteElements();
    LayerPool_ReleaseTilemapElements();
    LayerPool_ReleaseParticleElements();
    LayerPool_ReleaseTileElements();
    setUp = false;
}

void LayerPool_SetUp()
{
    // Each Init releases its pool's free records and starts again from the first batch, so a
    // second run is kept out until Reset clears the flag.
    if (g_LayerPools.setUp) return;
    g_LayerPools.setUp = true;
    LayerPool_InitLayers();
    LayerPool_InitBackgroundElements();
    LayerPool_InitInstanceElements();
    LayerPool_InitSpriteElements();
    LayerPool_InitTilemapElements();
    LayerPool_InitParticleElements();
    LayerPool_InitTileElements();
}

// Makes the Init, New and Free functions of one element pool. The kind given here is stored in
// m_type and must match the case in LayerPool_FreeListOf, or a record would return to a pool of
// another type, where Take casts it wrongly.
#define LAYER_POOL_FAMILY(Name, Type, field, batch, kind)                      \
    void LayerPool_Init##Name##s()                                             \
    {                                                                          \
        Release(g_LayerPools.field);                                           \
        Init(g_LayerPools.field, batch, kind);                                 \
    }                                                                          \
    Type* LayerPool_New##Name() { return Take(g_LayerPools.field, kind); }     \
    void LayerPool_Free##Name(Type* record) { GiveBack(g_LayerPools.field, record, kind); }

LAYER_POOL_FAMILY(BackgroundElement, CLayerBackgroundElement, backgrounds, 32, eLayerElement_Background)
LAYER_POOL_FAMILY(InstanceElement, CLayerInstanceElement, instances, 256, eLayerElement_Instance)
LAYER_POOL_FAMILY(SpriteElement, CLayerSpriteElement, sprites, 64, eLayerElement_Sprite)
LAYER_POOL_FAMILY(TilemapElement, CLayerTilemapElement, tilemaps, 32, eLayerElement_Tilemap)
LAYER_POOL_FAMILY(ParticleElement, CLayerParticleElement, particles, 32, eLayerElement_Particle)
LAYER_POOL_FAMILY(TileElement, CLayerTileElement, tiles, 1024, eLayerElement_Tile)

#undef LAYER_POOL_FAMILY

CIntrusiveList<CLayerElementBase>* LayerPool_FreeListOf(int32_t kind)
{
    switch (kind) {
    case eLayerElement_Background: return &g_LayerPools.backgrounds.freeList;
    case eLayerElement_Instance: return &g_LayerPools.instances.freeList;
    case eLayerElement_Sprite: return &g_LayerPools.sprites.freeList;
    case eLayerElement_Tilemap: return &g_LayerPools.tilemaps.freeList;
    case eLayerElement_Particle: return &g_LayerPools.particles.freeList;
    case eLayerElement_Tile: return &g_LayerPools.tiles.freeList;
    default: return nullptr;
    }
}

void LayerPool_FreeElements(CLayerElementBase* first)
{
    LayerPool_FreeElementsWith(first, [](CLayerElementBase*, int32_t) {});
}

void LayerPool_InitLayers()
{
    // Plain Release would drop the free layers' blocks without looking at their names, so the
    // layer version runs first.
    LayerPool_ReleaseLayers();
    Init(g_LayerPools.layers, 32, 0);
}

CLayer* LayerPool_NewLayer() { return Take(g_LayerPools.layers, 0); }

void LayerPool_FreeLayer(CLayer* layer)
{
    if (layer == nullptr) return;
    // The name has to go before GiveBack, whose reset would overwrite the only pointer to it.
    FreeName(layer);
    // The layer core has removed every element before; nothing is freed here.
    layer->m_elements.FreeAll();
    GiveBack(g_LayerPools.layers, layer, 0);
}

void LayerPool_ReleaseLayers()
{
    // Only layers in the free list are visited; those held by rooms are not linked here. The walk
    // ends before Release frees the blocks it reads.
    for (CLayer* layer = g_LayerPools.layers.freeList.head; layer != nullptr; layer = layer->m_next) {
        FreeName(layer);
        layer->m_elements.FreeAll();
    }
    Release(g_LayerPools.layers);
}

void LayerPool_ReleaseBackgroundElements() { Release(g_LayerPools.backgrounds); }
void LayerPool_ReleaseInstanceElements() { Release(g_LayerPools.instances); }
void LayerPool_ReleaseSpriteElements() { Release(g_LayerPools.sprites); }
void LayerPool_ReleaseTilemapElements() { Release(g_LayerPools.tilemaps); }
void LayerPool_ReleaseParticleElements() { Release(g_LayerPools.particles); }
void LayerPool_ReleaseTileElements() { Release(g_LayerPools.tiles); }
