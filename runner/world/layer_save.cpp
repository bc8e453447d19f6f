// A layer in a saved game: written value by value by CLayer::SaveState,
// and rebuilt from its checked record by CRoom::LoadLayerState.

#include "runner/world/layer_save.h"

#include <algorithm>
#include <cstring>

#include "runner/data/buffer.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/world/layer_pools.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/world/tilemap_grid.h"

namespace {

// Writes single values to a buffer it does not own. The method chosen fixes the stored type, so
// changing one changes the saved layout.
class LayerWriter {
public:
    explicit LayerWriter(IBuffer* buffer) : m_buffer(buffer) {}

    void Item(int32_t type, double number)
    {
        // Numbers travel as a double, which holds every int32_t, uint32_t and float value exactly,
        // so nothing is rounded on the way to the buffer.
        RValue value = RValue_Real(number);
        m_buffer->Write(type, &value);
    }
    void S32(int32_t v) { Item(eBuffer_S32, v); }
    void U32(uint32_t v) { Item(eBuffer_U32, v); }
    void F32(float v) { Item(eBuffer_F32, v); }
    void Flag(bool v) { S32(v ? 1 : 0); }
    // A missing text is written as an empty one, and CopyText and KeptName turn an empty one back
    // into null.
    void Text(const char* text) { m_buffer->WriteString(text != nullptr ? text : ""); }

private:
    IBuffer* m_buffer;
};

// An owned copy of a text as a memory-manager block; an empty text is no
// name, as a layer without one is saved.
char* CopyText(const std::string& text)
{
    if (text.empty()) return nullptr;
    // The block includes the terminating zero. It comes from the memory manager because FreeName
    // later returns the layer's name there. When the allocation fails the layer simply has no
    // name.
    auto* copy = static_cast<char*>(MemoryManager::Alloc(text.size() + 1, false));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Element names are shared and never freed by their elements: a loaded
// name is kept once for the program's life.
const char* KeptName(const std::string& name)
{
    if (name.empty()) return nullptr;
    // Inserting a name already held yields the existing entry, so elements with equal names share
    // one text. The pointer is good only while the entry stays in loadedNames.
    return g_LayerIds.loadedNames.insert(name).first->c_str();
}

} // namespace

// The order and types of these writes are the saved format: the layer's own values, then
// backgrounds, tilemaps, sprites and tiles, each group led by its count. Instance and particle
// elements are left out. Order is kept within a kind but not between kinds: a tile between two
// sprites is written after both.
void CLayer::SaveState(IBuffer* buffer) const
{
    LayerWriter w(buffer);
    w.S32(m_id);
    w.Text(m_name);
    w.S32(m_depth);
    w.F32(m_x);
    w.F32(m_y);
    w.F32(m_hspeed);
    w.F32(m_vspeed);
    w.Flag(m_visible);
    w.Flag(m_dynamic);
    w.S32(m_beginScript);
    w.S32(m_endScript);
    w.S32(m_shader);

    // Counts come first in each group, so the list is walked once to count before the walks that
    // write.
    int32_t backgrounds = 0, tilemaps = 0, sprites = 0, tiles = 0;
    for (const CLayerElementBase* e = m_elements.head; e != nullptr; e = e->m_next) {
        switch (e->m_type) {
        case eLayerElement_Background:
            // This test must agree with the one in the writing loop below; counting a background
            // that is then skipped would shift everything read after it.
            if (static_cast<const CLayerBackgroundElement*>(e)->m_desc != nullptr) ++backgrounds;
            break;
        case eLayerElement_Tilemap: ++tilemaps; break;
        case eLayerElement_Sprite: ++sprites; break;
        case eLayerElement_Tile: ++tiles; break;
        default: break;
        }
    }

    w.S32(backgrounds);
    for (const CLayerElementBase* e = m_elements.head; e != nullptr; e = e->m_next) {
        if (e->m_type != eLayerElement_Background) continue;
        const CBackgroundDesc* d = static_cast<const CLayerBackgroundElement*>(e)->m_desc;
        if (d == nullptr) continue;
        w.Flag(d->visible);
        w.Flag(d->foreground);
        w.S32(d->spriteIndex);
        w.Flag(d->tileH);
        w.Flag(d->tileV);
        w.F32(d->xScale);
        w.F32(d->yScale);
        w.Flag(d->stretch);
        w.S32(d->blend);
        w.F32(d->alpha);
        w.F32(d->imageIndex);
        w.F32(d->imageSpeed);
        w.S32(d->speedType);
    }

    w.S32(tilemaps);
    for (const CLayerElementBase* e = m_elements.head; e != nullptr; e = e->m_next) {
        if (e->m_type != eLayerElement_Tilemap) continue;
        const auto* t = static_cast<const CLayerTilemapElement*>(e);
        // A grid without cells is written as 0 by 0, so that the reader's
        // count of cells always matches what follows.
        const bool hasCells = t->m_cells != nullptr && TilemapGrid_Cells(t->m_width, t->m_height) > 0;
        w.S32(t->m_tileSet);
        w.Text(t->m_name);
        w.F32(t->m_x);
        w.F32(t->m_y);
        // A 4 by 3 grid writes 4, 3, the frame, then 12 words; one without cells writes 0, 0, the
        // frame and no words.
        w.S32(hasCells ? t->m_width : 0);
        w.S32(hasCells ? t->m_height : 0);
        w.F32(t->m_frame);
        const int64_t cells = hasCells ? TilemapGrid_Cells(t->m_width, t->m_height) : 0;
        for (int64_t i = 0; i < cells; ++i) w.U32(t->m_cells[i]);
        w.U32(static_cast<uint32_t>(t->m_mask));
    }

    w.S32(sprites);
    for (const CLayerElementBase* e = m_elements.head; e != nullptr; e = e->m_next) {
        if (e->m_type != eLayerElement_Sprite) continue;
        const auto* s = static_cast<const CLayerSpriteElement*>(e);
        w.S32(s->m_spriteIndex);
        w.F32(s->m_imageSpeed);
        w.S32(s->m_speedType);
        w.F32(s->m_xScale);
        w.F32(s->m_yScale);
        w.F32(s->m_rotation);
        // The cast keeps the bits: the default blend of -1 is written as 4294967295, and the cast
        // in LoadLayerState makes it -1 again.
        w.U32(static_cast<uint32_t>(s->m_blend));
        w.F32(s->m_alpha);
        w.F32(s->m_x);
        w.F32(s->m_y);
    }

    w.S32(tiles);
    for (const CLayerElementBase* e = m_elements.head; e != nullptr; e = e->m_next) {
        if (e->m_type != eLayerElement_Tile) continue;
        const auto* t = static_cast<const CLayerTileElement*>(e);
        w.Flag(t->m_visible);
        w.S32(t->m_spriteIndex);
        w.F32(t->m_x);
        w.F32(t->m_y);
        w.S32(t->m_width);
        w.S32(t->m_height);
        w.F32(t->m_xScale);
        w.F32(t->m_yScale);
        // The slot holds its place in the record, so the blend and the values after it stay where
        // a reader expects them.
        w.F32(0.0f);  // reserved
        w.U32(static_cast<uint32_t>(t->m_blend));
        w.F32(t->m_alpha);
        w.S32(t->m_sourceX);
        w.S32(t->m_sourceY);
    }
}

// Builds one layer from its record: the layer is filled and inserted first, then each element is
// taken from its pool, filled and only then added to the layer. The start flag is passed on
// unchanged to every AddLayerElement call.
void CRoom::LoadLayerState(const SavedLayer& saved, bool start)
{
    CLayer* layer = LayerPool_NewLayer();
    layer->m_id = saved.id;
    // The layer owns its name and frees it when given back, so it needs a copy of its own rather
    // than a pointer into the record.
    layer->m_name = CopyText(saved.name);
    layer->m_depth = saved.depth;
    layer->m_x = saved.x;
    layer->m_y = saved.y;
    layer->m_hspeed = saved.hspeed;
    layer->m_vspeed = saved.vspeed;
    layer->m_visible = saved.visible;
    layer->m_dynamic = saved.dynamic;
    layer->m_beginScript = saved.beginScript;
    layer->m_endScript = saved.endScript;
    // -1 means no script; one script of the two is enough to need the instance.
    if (layer->m_beginScript != -1 || layer->m_endScript != -1) Layer_EnsureScriptInstance();
    layer->m_shader = saved.shader;
    InsertLayer(layer);
    // Layers made later must not take a loaded layer's id.
    g_LayerIds.lastLayerId = std::max(g_LayerIds.lastLayerId, saved.id);

    for (const CBackgroundDesc& d : saved.backgrounds) {
        CLayerBackgroundElement* e = LayerPool_NewBackgroundElement();
        // Each element owns its description, so it gets a separate block with the record's values
        // copied in.
        e->m_desc = static_cast<CBackgroundDesc*>(MemoryManager::AllocCleared(sizeof(CBackgroundDesc), true));
        *e->m_desc = d;
        AddLayerElement(layer, e, start);
    }
    for (const SavedTilemap& t : saved.tilemaps) {
        CLayerTilemapElement* e = LayerPool_NewTilemapElement();
        e->m_tileSet = t.tileSet;
        // Nothing frees an element's name, so a copy made as for the layer would never be
        // released; the kept set holds it instead.
        e->m_name = KeptName(t.name);
        e->m_x = t.x;
        e->m_y = t.y;
        // The reader checked that the cells are width x height words.
        if (!t.cells.empty()) {
            // Size and cells are set together. A record without cells leaves the pool's defaults,
            // 0 by 0 and a null pointer.
            e->m_width = t.width;
            e->m_height = t.height;
            e->m_cells = static_cast<TileWord*>(MemoryManager::Alloc(t.cells.size() * sizeof(TileWord), false));
            // Should the allocation fail, the size returns to 0 by 0 so that no walk over the grid
            // reads through the null pointer.
            if (e->m_cells != nullptr) std::memcpy(e->m_cells, t.cells.data(), t.cells.size() * sizeof(TileWord));
            else e->m_width = e->m_height = 0;
        }
        e->m_frame = t.frame;
        e->m_mask = static_cast<int32_t>(t.mask);
        AddLayerElement(layer, e, start);
    }
    // Fields the record does not carry, such as m_name, keep the defaults set when the element was
    // taken, so a reused element shows nothing of its earlier use.
    for (const SavedSpriteElement& s : saved.sprites) {
        CLayerSpriteElement* e = LayerPool_NewSpriteElement();
        e->m_spriteIndex = s.sprite;
        e->m_imageSpeed = s.imageSpeed;
        e->m_speedType = s.speedType;
        e->m_xScale = s.xScale;
        e->m_yScale = s.yScale;
        e->m_rotation = s.rotation;
        e->m_blend = static_cast<int32_t>(s.blend);
        e->m_alpha = s.alpha;
        e->m_x = s.x;
        e->m_y = s.y;
        AddLayerElement(layer, e, start);
    }
    // Tiles come last, as in SaveState; the reserved value written there has no field to fill
    // here.
    for (const SavedTileElement& t : saved.tiles) {
        CLayerTileElement* e = LayerPool_NewTileElement();
        e->m_visible = t.visible;
        e->m_spriteIndex = t.sprite;
        e->m_x = t.x;
        e->m_y = t.y;
        e->m_width = t.width;
        e->m_height = t.height;
        e->m_xScale = t.xScale;
        e->m_yScale = t.yScale;
        e->m_blend = static_cast<int32_t>(t.blend);
        e->m_alpha = t.alpha;
        e->m_sourceX = t.sourceX;
        e->m_sourceY = t.sourceY;
        AddLayerElement(layer, e, start);
    }
}
