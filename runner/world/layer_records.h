#pragma once
// The records a room's layers are made of: the layer, the common head of
// every element and the element kinds, and the lists that link them. Every
// record comes from a pool (layer_pools.h) and is never allocated singly.

#include <cstdint>

#include "runner/foundation/memory_manager.h"

class CInstance;
class IBuffer;

// A doubly linked list whose nodes carry their own links (m_next, m_prev).
// deletionKind says what emptying the whole list does with its nodes: 0
// keeps them, 1 deletes each as an object, 2 or 3 frees each through the
// memory manager.
template <typename T>
struct CIntrusiveList {
    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;
    int32_t deletionKind = 0;

    // The node's own links are left as they were.
    bool Unlink(T* node)
    {
        if (node->m_prev != nullptr) node->m_prev->m_next = node->m_next;
        else head = node->m_next;
        if (node->m_next != nullptr) node->m_next->m_prev = node->m_prev;
        else tail = node->m_prev;
        --count;
        return true;
    }
    void PushFront(T* node)
    {
        ++count;
        node->m_prev = nullptr;
        node->m_next = head;
        if (head != nullptr) head->m_prev = node;
        else tail = node;
        head = node;
    }
    void PushBack(T* node)
    {
        ++count;
        node->m_next = nullptr;
        node->m_prev = tail;
        if (tail != nullptr) tail->m_next = node;
        else head = node;
        tail = node;
    }
    void FreeAll()
    {
        for (T* node = head; node != nullptr;) {
            T* next = node->m_next;
            if (deletionKind == 1) node->~T();
            if (deletionKind != 0) MemoryManager::Free(node);
            node = next;
        }
        head = tail = nullptr;
        count = 0;
    }
};

class CLayer;

enum LayerElementKind : int32_t {
    eLayerElement_Background = 1,
    eLayerElement_Instance = 2,
    eLayerElement_TileBatch = 3,  // reserved: nothing makes one
    eLayerElement_Sprite = 4,
    eLayerElement_Tilemap = 5,
    eLayerElement_Particle = 6,
    eLayerElement_Tile = 7,
};

// The head of every element.
struct CLayerElementBase {
    int32_t m_type = 0;
    int32_t m_id = -1;  // unique in the room; -1 before it is added
    bool m_started = false;
    const char* m_name = nullptr;  // shared, never freed by the element
    CLayer* m_layer = nullptr;
    CLayerElementBase* m_next = nullptr;
    CLayerElementBase* m_prev = nullptr;
};

// What a background element shows; owned by the element.
struct CBackgroundDesc {
    bool visible = false;
    bool foreground = false;
    int32_t spriteIndex = 0;
    bool tileH = false;
    bool tileV = false;
    float xScale = 0.0f;
    float yScale = 0.0f;
    bool stretch = false;
    int32_t blend = 0;  // low 24 bits
    float alpha = 0.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 0.0f;
    int32_t speedType = 0;
};

struct CLayerBackgroundElement : CLayerElementBase {
    CBackgroundDesc* m_desc = nullptr;
};

struct CLayerInstanceElement : CLayerElementBase {
    int32_t m_instanceId = -1;
    CInstance* m_instance = nullptr;
};

struct CLayerSpriteElement : CLayerElementBase {
    int32_t m_spriteIndex = -1;
    float m_imageIndex = 0.0f;
    float m_imageSpeed = 1.0f;
    int32_t m_speedType = 0;  // 1: frames per game frame, otherwise per second
    float m_xScale = 1.0f, m_yScale = 1.0f;
    float m_rotation = 0.0f;  // degrees
    int32_t m_blend = -1;
    float m_alpha = 1.0f;
    float m_x = 0.0f, m_y = 0.0f;
};

// A tilemap cell: bits 0-18 the tile index (0 empty), bit 28 mirror, bit 29
// flip, bit 30 rotate.
using TileWord = uint32_t;

struct CLayerTilemapElement : CLayerElementBase {
    int32_t m_tileSet = -1;  // a background index
    float m_x = 0.0f, m_y = 0.0f;
    int32_t m_width = 0, m_height = 0;
    float m_frame = 0.0f;
    TileWord* m_cells = nullptr;  // width x height, row by row; owned unless inside the game data
    int32_t m_mask = 0x7FFFFFFF;
};

struct CLayerParticleElement : CLayerElementBase {
    int32_t m_systemIndex = -1;
};

struct CLayerTileElement : CLayerElementBase {
    bool m_visible = false;
    int32_t m_spriteIndex = -1;
    float m_x = 0.0f, m_y = 0.0f;
    int32_t m_width = 0, m_height = 0;
    float m_xScale = 1.0f, m_yScale = 1.0f;
    int32_t m_blend = -1;
    float m_alpha = 1.0f;
    int32_t m_sourceX = 0, m_sourceY = 0;
};

class CLayer {
public:
    // Writes the layer and its background, tilemap, sprite and tile elements
    // into a saved game (layer_save.cpp).
    void SaveState(IBuffer* buffer) const;

    int32_t m_id = -1;
    int32_t m_depth = 0;
    float m_x = 0.0f, m_y = 0.0f;
    float m_hspeed = 0.0f, m_vspeed = 0.0f;
    bool m_visible = true;
    bool m_beingDestroyed = false;
    bool m_dynamic = false;
    // Texts of the loaded game data are shared, others owned (a
    // memory-manager block).
    const char* m_name = nullptr;
    int32_t m_beginScript = -1;
    int32_t m_endScript = -1;
    int32_t m_shader = -1;
    CIntrusiveList<CLayerElementBase> m_elements{nullptr, nullptr, 0, 1};
    CLayer* m_next = nullptr;
    CLayer* m_prev = nullptr;
};
