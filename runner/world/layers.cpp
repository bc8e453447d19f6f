/*
 * Builds and runs the layers of a room: a list of layers sorted by ascending depth, each holding a
 * list of typed elements whose records come from pools. Layer_LoadFromRoomData reads them from the
 * game data, Layer_CopyAll copies them from one room to another, and Layer_RoomStart then binds
 * instance elements to live instances and gives instances without a layer one by depth. Lists, the
 * room's id maps, its cached last element and the instance's own layer fields describe the same
 * state, so code that links or frees an element has to keep them in step. Room_UpdateLayers
 * advances scrolling and animation each step, and the LayerBuiltin functions at the end turn
 * script arguments into rooms and layers.
 */
#include "runner/world/layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "runner/world/instance_commands.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/memory_manager.h"
#include "runner/assets/background.h"
#include "runner/objects/current_room.h"
#include "runner/world/layer_pools.h"
#include "runner/world/room.h"
#include "runner/world/room_table.h"
#include "runner/assets/sprite.h"

// Shared by all rooms: the counters behind layer and element ids, so an id given out at run time
// does not start again for another room.
LayerIdsState g_LayerIds;
// Holds the room that the builtins are aimed at and the one script instance that layers share.
LayerBuiltinState g_LayerBuiltins;

namespace {

// Tells memory that belongs to the loaded image from memory that was allocated. FreeOwnedData must
// not free the former, and Layer_CopyAll can share it instead of copying. The end is exclusive,
// and without an image the answer is false.
bool InsideGameData(const void* p)
{
    const uint8_t* image = g_GameFile.image.get();
    const auto* q = static_cast<const uint8_t*>(p);
    return image != nullptr && q >= image && q < image + g_GameFile.size;
}

char* CopyText(const char* text)
{
    // A null text stays null. The result is null too when the allocation fails, so a layer may end
    // up without a name.
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(n, false));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Ignores case. A null name matches nothing, not even another null, so unnamed layers and elements
// are not found by name.
bool SameName(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

// Goes past both the last id given out and the highest id read from the game data, so a new layer
// cannot take a loaded layer's key in the map. With a last id of 3 and a highest data id of 10 it
// gives 11, then 12.
int32_t NewLayerId()
{
    LayerIdsState& ids = g_LayerIds;
    ids.lastLayerId = std::max(ids.lastLayerId, ids.highestDataLayerId) + 1;
    return ids.lastLayerId;
}

// The checked downcast used throughout: null for a null element or one of another kind, so callers
// can test and cast in one step.
CLayerInstanceElement* AsInstanceElement(CLayerElementBase* e)
{
    return e != nullptr && e->m_type == eLayerElement_Instance ? static_cast<CLayerInstanceElement*>(e) : nullptr;
}

// Frees what a background or tilemap element owns beside its record: the
// background's description and cells that do not lie in the game data.
void FreeOwnedData(CLayerElementBase* e)
{
    if (e->m_type == eLayerElement_Background) {
        auto* b = static_cast<CLayerBackgroundElement*>(e);
        MemoryManager::Free(b->m_desc);
        b->m_desc = nullptr;
    } else if (e->m_type == eLayerElement_Tilemap) {
        auto* t = static_cast<CLayerTilemapElement*>(e);
        // Cells read by ReadElements point into the game image and stay there; those that
        // Layer_CopyAll allocated are freed here.
        if (t->m_cells != nullptr && !InsideGameData(t->m_cells)) MemoryManager::Free(t->m_cells);
        t->m_cells = nullptr;
    }
}

// Gives an element back to the pool of its kind; what it owns went before.
void GiveBack(CLayerElementBase* e)
{
    // The type picks both the cast and the pool, so m_type must still be that of the record when
    // it comes here.
    switch (e->m_type) {
    case eLayerElement_Background: LayerPool_FreeBackgroundElement(static_cast<CLayerBackgroundElement*>(e)); break;
    case eLayerElement_Instance: LayerPool_FreeInstanceElement(static_cast<CLayerInstanceElement*>(e)); break;
    case eLayerElement_Sprite: LayerPool_FreeSpriteElement(static_cast<CLayerSpriteElement*>(e)); break;
    case eLayerElement_Tilemap: LayerPool_FreeTilemapElement(static_cast<CLayerTilemapElement*>(e)); break;
    case eLayerElement_Particle: LayerPool_FreeParticleElement(static_cast<CLayerParticleElement*>(e)); break;
    case eLayerElement_Tile: LayerPool_FreeTileElement(static_cast<CLayerTileElement*>(e)); break;
    default: break;
    }
}

// Clears the instance's side of the link alone. The element's own pointer, the lists and the maps
// are left to the caller.
void Detach(CInstance* instance)
{
    if (instance == nullptr) return;
    instance->m_LayerID = -1;
    instance->m_bOnLayer = false;
}

// FindElementById answers from m_lastElement without asking the map, so a record about to be
// reused must not stay cached there. Just the address is compared, which is why this may also run
// after the record went back to its pool.
void ForgetCached(CRoom* room, const CLayerElementBase* e)
{
    if (room->m_lastElement == e) room->m_lastElement = nullptr;
}

// Puts the layer right behind the given one, or at the front for null. The neighbours' links and
// the tail are set by hand here, so the count has to be raised by hand as well.
void MoveAfter(CIntrusiveList<CLayer>& list, CLayer* layer, CLayer* after)
{
    list.Unlink(layer);
    if (after == nullptr) {
        list.PushFront(layer);
        return;
    }
    layer->m_prev = after;
    layer->m_next = after->m_next;
    if (after->m_next != nullptr) after->m_next->m_prev = layer;
    else list.tail = layer;
    after->m_next = layer;
    ++list.count;
}

// The mirror of MoveAfter: null means the back of the list, and the head is what may need
// changing.
void MoveBefore(CIntrusiveList<CLayer>& list, CLayer* layer, CLayer* before)
{
    if (before == nullptr) {
        list.Unlink(layer);
        list.PushBack(layer);
        return;
    }
    // Unlinking comes first, because it may change the m_prev of the layer we insert before, which
    // is read just below.
    list.Unlink(layer);
    layer->m_next = before;
    layer->m_prev = before->m_prev;
    if (before->m_prev != nullptr) before->m_prev->m_next = layer;
    else list.head = layer;
    before->m_prev = layer;
    ++list.count;
}

} // namespace

// --- the layer lists of the room entries ---

namespace {

// The fields common to each layer record end here: the last one, visibility, is the word at 0x20.
// What follows depends on the layer's type.
constexpr uint32_t kLayerHead = 0x24;
constexpr uint32_t kBackgroundPayload = 0x28;  // 0x24 to 0x4B
// The last word read from a tile entry is at 0x2C, so 0x30 bytes, or 48, must be present.
constexpr uint32_t kTileEntrySize = 48;
constexpr uint32_t kSpriteEntrySize = 0x2C;

// Returns false so that a reader can report and fail in one statement.
bool Damaged(const char* what)
{
    GameFile_Damaged("ROOM", what);
    return false;
}

// Copies the bits, so 0xFFFFFFFF becomes -1. The result of the read is not passed on: callers
// check the record's range with GameFile_Has beforehand.
int32_t I32(uint64_t at)
{
    uint32_t v = 0;
    GameFile_U32(at, &v);
    int32_t out;
    std::memcpy(&out, &v, 4);
    return out;
}

// Reinterprets the word as a float rather than converting its value: 0x3F800000 gives 1.0.
float F32(uint64_t at)
{
    uint32_t v = 0;
    GameFile_U32(at, &v);
    float out;
    std::memcpy(&out, &v, 4);
    return out;
}

// A list of record offsets: a count and that many offsets, each record
// holding at least size bytes; empty for offset 0.
bool ReadOffsets(uint32_t list, uint32_t size, std::vector<uint32_t>* out)
{
    out->clear();
    if (list == 0) return true;
    uint32_t n = 0;
    // The sizes are worked out in 64 bits. In 32 bits a count of 0x40000000 times 4 would wrap to
    // 0 and pass the check.
    if (!GameFile_U32(list, &n) || !GameFile_Has(list + 4ull, 4ull * n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = 0;
        GameFile_U32(list + 4ull + 4ull * i, &at);
        // Checking each record here lets the callers read its fixed part without further tests. On
        // failure the vector may already hold earlier offsets, so it is of use only after true.
        if (!GameFile_Has(at, size)) return false;
        out->push_back(at);
    }
    return true;
}

// The name is reached in two steps: the word at this place is itself the offset of the text.
bool ReadName(uint32_t at, const char** name)
{
    uint32_t offset = 0;
    GameFile_U32(at, &offset);
    return GameFile_String(offset, name);
}

// The top byte of a colour word is its opacity: 0x80FFFFFF gives 128 / 255, about 0.5. The callers
// keep the low 24 bits as the blend colour.
float AlphaOf(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }

// One record's elements onto the layer; false for a damaged record.
bool ReadElements(CRoom* room, CLayer* layer, uint32_t r, int32_t type)
{
    // The type is the number stored in the layer record, 1 to 4. Any other number adds no elements
    // and still counts as success. Elements are added with start false, since binding them waits
    // for Layer_RoomStart.
    if (type == 1) {
        if (!GameFile_Has(r, kLayerHead + kBackgroundPayload)) return Damaged("layer background");
        auto* e = LayerPool_NewBackgroundElement();
        auto* d = static_cast<CBackgroundDesc*>(MemoryManager::AllocCleared(sizeof(CBackgroundDesc), true));
        d->visible = I32(r + 0x24) != 0;
        d->foreground = I32(r + 0x28) != 0;
        d->spriteIndex = I32(r + 0x2C);
        d->tileH = I32(r + 0x30) != 0;
        d->tileV = I32(r + 0x34) != 0;
        d->stretch = I32(r + 0x38) != 0;
        const auto colour = static_cast<uint32_t>(I32(r + 0x3C));
        d->blend = static_cast<int32_t>(colour & 0xFFFFFF);
        d->alpha = AlphaOf(colour);
        d->imageIndex = F32(r + 0x40);
        d->imageSpeed = F32(r + 0x44);
        d->speedType = I32(r + 0x48);
        // No scale is read from the record, so it is set to 1 here; the cleared memory would leave
        // it 0.
        d->xScale = d->yScale = 1.0f;
        e->m_desc = d;
        e->m_name = layer->m_name;
        room->AddLayerElement(layer, e, false);
    } else if (type == 2) {
        if (!GameFile_Has(r, kLayerHead + 4)) return Damaged("layer instances");
        const int32_t n = I32(r + 0x24);
        // The negative test must come before the cast, which would turn -1 into a count of over
        // four billion.
        if (n < 0 || !GameFile_Has(r + 0x28ull, 4ull * static_cast<uint32_t>(n))) return Damaged("layer instances");
        for (int32_t i = 0; i < n; ++i) {
            auto* e = LayerPool_NewInstanceElement();
            // Just the id is stored. AttachInstanceElement looks up the instance itself later,
            // when it exists. As each element is pushed to the front, ids 1, 2, 3 in the data end
            // up as 3, 2, 1 in the layer.
            e->m_instanceId = I32(r + 0x28ull + 4ull * static_cast<uint32_t>(i));
            room->AddLayerElement(layer, e, false);
        }
    } else if (type == 3) {
        if (!GameFile_Has(r, kLayerHead + 8)) return Damaged("layer assets");
        std::vector<uint32_t> tiles, sprites;
        // Both lists are checked before the first element is made, so a bad sprite list does not
        // leave the tiles half loaded.
        if (!ReadOffsets(static_cast<uint32_t>(I32(r + 0x24)), kTileEntrySize, &tiles) ||
            !ReadOffsets(static_cast<uint32_t>(I32(r + 0x28)), kSpriteEntrySize, &sprites))
            return Damaged("layer assets");
        for (uint32_t t : tiles) {
            auto* e = LayerPool_NewTileElement();
            e->m_visible = true;
            // Positions are stored as whole numbers and converted by value, unlike the scales
            // below, whose words already hold float bits.
            e->m_x = static_cast<float>(I32(t + 0x00));
            e->m_y = static_cast<float>(I32(t + 0x04));
            e->m_spriteIndex = I32(t + 0x08);
            e->m_sourceX = I32(t + 0x0C);
            e->m_sourceY = I32(t + 0x10);
            e->m_width = I32(t + 0x14);
            e->m_height = I32(t + 0x18);
            e->m_xScale = F32(t + 0x24);
            e->m_yScale = F32(t + 0x28);
            const auto colour = static_cast<uint32_t>(I32(t + 0x2C));
            e->m_blend = static_cast<int32_t>(colour & 0xFFFFFF);
            e->m_alpha = AlphaOf(colour);
            room->AddLayerElement(layer, e, false);
        }
        for (uint32_t sp : sprites) {
            const char* name = nullptr;
            if (!ReadName(sp, &name)) return Damaged("layer sprite name");
            auto* e = LayerPool_NewSpriteElement();
            e->m_name = name;
            e->m_spriteIndex = I32(sp + 0x04);
            e->m_x = static_cast<float>(I32(sp + 0x08));
            e->m_y = static_cast<float>(I32(sp + 0x0C));
            e->m_xScale = F32(sp + 0x10);
            e->m_yScale = F32(sp + 0x14);
            const auto colour = static_cast<uint32_t>(I32(sp + 0x18));
            e->m_blend = static_cast<int32_t>(colour & 0xFFFFFF);
            e->m_alpha = AlphaOf(colour);
            e->m_imageSpeed = F32(sp + 0x1C);
            e->m_speedType = I32(sp + 0x20);
            e->m_imageIndex = F32(sp + 0x24);
            e->m_rotation = F32(sp + 0x28);
            room->AddLayerElement(layer, e, false);
        }
    } else if (type == 4) {
        // 0x30 is the common head plus three words: tile set, width and height. The cells start
        // right after them.
        if (!GameFile_Has(r, 0x30)) return Damaged("layer tilemap");
        const int32_t w = I32(r + 0x28), h = I32(r + 0x2C);
        // Negative sizes count as 0 here so that the cast stays small; the next test rejects them.
        // The product needs 64 bits: 65536 by 65536 cells would come out as 0 in 32.
        const uint64_t cells = static_cast<uint64_t>(std::max(w, 0)) * static_cast<uint64_t>(std::max(h, 0));
        // The cells are read in place as 32-bit words.
        if (w < 0 || h < 0 || (r & 3) != 0 || !GameFile_Has(r + 0x30ull, cells * 4)) return Damaged("layer tilemap");
        auto* e = LayerPool_NewTilemapElement();
        e->m_tileSet = I32(r + 0x24);
        e->m_width = w;
        e->m_height = h;
        // The element points straight into the game image and owns no cells, which FreeOwnedData
        // recognises by the address.
        e->m_cells = cells > 0 ? reinterpret_cast<TileWord*>(g_GameFile.image.get() + r + 0x30) : nullptr;
        e->m_name = layer->m_name;
        room->AddLayerElement(layer, e, false);
    }
    return true;
}

} // namespace

bool Layer_LoadFromRoomData(CRoom* room, uint32_t listOffset)
{
    // A room without a layer list is valid and simply gets no layers.
    if (room == nullptr || listOffset == 0) return true;
    // The pools must be ready before the first record is taken from them below.
    if (!g_LayerPools.setUp) {
        LayerPool_SetUp();
        Layer_DeleteScriptInstance();
        g_LayerIds.tileMask = 0x7FFFFFFF;
    }
    std::vector<uint32_t> records;
    // Asking for kLayerHead bytes per record covers the fixed fields read in the loop, up to the
    // word at 0x20.
    if (!ReadOffsets(listOffset, kLayerHead, &records)) return Damaged("layer list");
    for (uint32_t r : records) {
        const char* name = nullptr;
        if (!ReadName(r, &name)) return Damaged("layer name");
        CLayer* layer = LayerPool_NewLayer();
        layer->m_name = name;
        layer->m_id = I32(r + 0x04);
        layer->m_depth = I32(r + 0x0C);
        layer->m_x = F32(r + 0x10);
        layer->m_y = F32(r + 0x14);
        layer->m_hspeed = F32(r + 0x18);
        layer->m_vspeed = F32(r + 0x1C);
        layer->m_visible = I32(r + 0x20) != 0;
        // The layer is the room's from here on, so that a damaged record
        // leaves nothing behind when the room is freed.
        room->InsertLayer(layer);
        // Keeps NewLayerId above the ids of the loaded layers.
        if (layer->m_id > g_LayerIds.highestDataLayerId) g_LayerIds.highestDataLayerId = layer->m_id;
        // A damaged element list stops the load. The layers read so far stay in the room until it
        // is freed.
        if (!ReadElements(room, layer, r, I32(r + 0x08))) return false;
    }
    return true;
}

// --- the room's maps and list ---

CHashMap<CLayer*>& CRoom::LayerMap()
{
    if (m_layerMap == nullptr) m_layerMap = std::make_unique<CHashMap<CLayer*>>(16);
    return *m_layerMap;
}

CHashMap<CLayerElementBase*>& CRoom::ElementMap()
{
    if (m_elementMap == nullptr) m_elementMap = std::make_unique<CHashMap<CLayerElementBase*>>(64);
    return *m_elementMap;
}

// Keyed by instance id, not element id. It finds the element that names an instance even before
// the two are bound.
CHashMap<CLayerInstanceElement*>& CRoom::InstanceElementMap()
{
    if (m_instanceElementMap == nullptr)
        m_instanceElementMap = std::make_unique<CHashMap<CLayerInstanceElement*>>(64);
    return *m_instanceElementMap;
}

// Goes behind layers of the same depth: with depths 0, 100, 200 a new layer of 100 lands between
// 100 and 200. The id must be set before the call, as it is the map's key.
void CRoom::InsertLayer(CLayer* layer)
{
    CLayer* at = m_layers.head;
    while (at != nullptr && at->m_depth <= layer->m_depth) at = at->m_next;
    if (at == nullptr) {
        m_layers.PushBack(layer);
    } else {
        layer->m_next = at;
        layer->m_prev = at->m_prev;
        if (at->m_prev != nullptr) at->m_prev->m_next = layer;
        else m_layers.head = layer;
        at->m_prev = layer;
        ++m_layers.count;
    }
    LayerMap().Insert(layer->m_id, layer);
}

// The text is copied, so the caller's name need not outlive the call.
CLayer* CRoom::CreateLayer(int32_t depth, const char* name)
{
    CLayer* layer = LayerPool_NewLayer();
    layer->m_id = NewLayerId();
    layer->m_depth = depth;
    layer->m_name = CopyText(name);
    InsertLayer(layer);
    return layer;
}

// A layer made to hold whatever was placed at a bare depth. It has no name, and the dynamic mark
// lets the removal functions destroy it once its last element goes.
CLayer* CRoom::CreateDynamicLayer(int32_t depth)
{
    CLayer* layer = LayerPool_NewLayer();
    layer->m_id = NewLayerId();
    layer->m_depth = depth;
    layer->m_dynamic = true;
    InsertLayer(layer);
    return layer;
}

// Moves the layer just as far as the sort order needs. Lowering a depth puts it in front of layers
// with the same depth, raising it puts it behind them: with 100, 200, 300, changing 300 to 100
// makes it the first, while changing 100 to 200 puts it between 200 and 300.
void CRoom::SetLayerDepth(CLayer* layer, int32_t depth)
{
    if (layer == nullptr || depth == layer->m_depth) return;
    const int32_t old = layer->m_depth;
    layer->m_depth = depth;
    if (depth < old) {
        CLayer* at = layer->m_prev;
        while (at != nullptr && at->m_depth >= depth) at = at->m_prev;
        // Already in the right place. Going on would unlink and relink the layer to no effect.
        if (at != nullptr && at->m_next == layer) return;
        // Null here means that no layer ahead has a smaller depth, so the layer becomes the head.
        MoveAfter(m_layers, layer, at);
    } else {
        CLayer* at = layer->m_next;
        while (at != nullptr && at->m_depth <= depth) at = at->m_next;
        if (at != nullptr && at->m_prev == layer) return;
        MoveBefore(m_layers, layer, at);
    }
}

// Walks from the head, so of several layers with the same name the one with the lowest depth wins.
CLayer* CRoom::FindLayerByName(const char* name)
{
    for (CLayer* l = m_layers.head; l != nullptr; l = l->m_next)
        if (SameName(l->m_name, name)) return l;
    return nullptr;
}

// Tests the map instead of calling LayerMap, so a mere lookup in a room without layers creates
// nothing.
CLayer* CRoom::FindLayerById(int32_t id)
{
    if (m_layerMap == nullptr) return nullptr;
    CLayer** found = m_layerMap->Find(id);
    return found != nullptr ? *found : nullptr;
}

CLayerElementBase* CRoom::FindElementById(int32_t id)
{
    // Repeated calls for the same element skip the map. This holds only while each path that frees
    // an element clears the cache, by ForgetCached or as Layer_FreeAll does.
    if (m_lastElement != nullptr && m_lastElement->m_id == id) return m_lastElement;
    if (m_elementMap == nullptr) return nullptr;
    CLayerElementBase** found = m_elementMap->Find(id);
    if (found == nullptr) return nullptr;
    m_lastElement = *found;
    return *found;
}

// Also kills the instances on the layer, as it removes elements with destroy set; Layer_FreeAll is
// the one that leaves them alive.
void Layer_Destroy(CRoom* room, int32_t id)
{
    if (room == nullptr) return;
    CLayer* layer = room->FindLayerById(id);
    if (layer == nullptr || layer->m_beingDestroyed) return;
    // Removing an element can kill its instance. Should that lead back here for the same layer,
    // the mark makes the inner call return instead of freeing the layer twice.
    layer->m_beingDestroyed = true;
    while (layer->m_elements.head != nullptr) room->RemoveLayerElement(layer, layer->m_elements.head, true);
    room->m_layers.Unlink(layer);
    room->LayerMap().Delete(id);
    layer->m_beingDestroyed = false;
    LayerPool_FreeLayer(layer);
}

void Layer_FreeAll(CRoom* room)
{
    if (room == nullptr) return;
    while (CLayer* layer = room->m_layers.head) {
        // Every element goes as RemoveLayerElement lets one go (without
        // destroying its instance), except that the room's maps and cached
        // element are dropped whole below instead of one entry at a time.
        // Ending an element detaches its instance; the records themselves
        // get their defaults when a pool hands them out again, so the
        // layer's chain goes back whole, each element let go of on the way.
        CLayerElementBase* chain = layer->m_elements.head;
        // The layer lets go of its chain before the records go back, so it does not keep pointers
        // to elements that a pool may hand out again.
        layer->m_elements.head = layer->m_elements.tail = nullptr;
        layer->m_elements.count = 0;
        LayerPool_FreeElementsWith(chain, [](CLayerElementBase* e, int32_t kind) {
            if (kind == eLayerElement_Instance) Detach(static_cast<CLayerInstanceElement*>(e)->m_instance);
            else FreeOwnedData(e);
        });
        room->m_layers.Unlink(layer);
        LayerPool_FreeLayer(layer);
    }
    // Dropped once the loop has freed what they point to. The accessors make new maps when the
    // room gets layers again.
    room->m_layerMap.reset();
    room->m_elementMap.reset();
    room->m_instanceElementMap.reset();
    room->m_lastElement = nullptr;
}

// --- elements ---

int32_t CRoom::AddLayerElement(CLayer* layer, CLayerElementBase* element, bool start)
{
    if (layer == nullptr || element == nullptr) return -1;
    element->m_id = g_LayerIds.nextElementId++;
    // New elements go to the front, ahead of deactivated instances, which are kept at the back.
    layer->m_elements.PushFront(element);
    element->m_layer = layer;
    ElementMap().Insert(element->m_id, element);
    if (CLayerInstanceElement* ie = AsInstanceElement(element)) InstanceElementMap().Insert(ie->m_instanceId, ie);
    if (start) Layer_StartElement(this, layer, element);
    return element->m_id;
}

int32_t Layer_AddElementAtDepth(int32_t depth, CLayerElementBase* element)
{
    CRoom* room = CurrentRoom;
    if (room == nullptr || element == nullptr) return -1;
    CLayer* layer = room->m_layers.head;
    // Stops at the dynamic layer of this depth or at the first deeper one, where the sorted list
    // rules out a match. With 0, a plain 100, a dynamic 100 and 200, depth 100 passes the plain
    // layer and takes the dynamic one.
    while (layer != nullptr && !(layer->m_dynamic && layer->m_depth == depth) && layer->m_depth <= depth)
        layer = layer->m_next;
    // The loop may have stopped at a deeper layer or run off the end, so the match is tested again
    // before it is used.
    if (layer == nullptr || !(layer->m_dynamic && layer->m_depth == depth)) layer = room->CreateDynamicLayer(depth);
    return room->AddLayerElement(layer, element, true);
}

void CRoom::RemoveLayerElement(CLayer* layer, CLayerElementBase* e, bool destroy)
{
    if (layer == nullptr || e == nullptr) return;
    ElementMap().Delete(e->m_id);
    ForgetCached(this, e);
    // Taken now because Layer_EndElement clears the element's pointer to it.
    CInstance* instance = nullptr;
    if (CLayerInstanceElement* ie = AsInstanceElement(e)) instance = ie->m_instance;
    Layer_EndElement(e);
    FreeOwnedData(e);
    if (CLayerInstanceElement* ie = AsInstanceElement(e)) {
        InstanceElementMap().Delete(ie->m_instanceId);
        Detach(instance);
        if (destroy) {
            // Looked up by id, as the element may not have been bound. An instance already marked
            // or deactivated is left alone.
            CInstance* live = Instance_FindById(ie->m_instanceId);
            if (live != nullptr && !live->m_bMarked && !live->m_bDeactivated) Action_KillObject(live);
        }
    }
    layer->m_elements.Unlink(e);
    // Last, since the steps above still read the record's type, ids and links.
    GiveBack(e);
}

// With dropEmpty, a dynamic layer that loses its last element is destroyed with it. Other layers
// stay even when empty.
void CRoom::RemoveLayerElementById(int32_t id, bool dropEmpty, bool destroy)
{
    CLayerElementBase* e = FindElementById(id);
    if (e == nullptr) return;
    // Remembered first: after the removal the record is back in its pool and must not be read.
    CLayer* layer = e->m_layer;
    RemoveLayerElement(layer, e, destroy);
    if (dropEmpty && layer != nullptr && layer->m_dynamic && layer->m_elements.count == 0) Layer_Destroy(this, layer->m_id);
}

// Moves within one room, so the element keeps its id and its map entries. The instance is told its
// new layer, but its depth is not changed here.
void Layer_MoveElement(CRoom* room, CLayerElementBase* element, CLayer* layer)
{
    if (room == nullptr || element == nullptr || layer == nullptr || element->m_layer == layer) return;
    if (element->m_layer != nullptr) element->m_layer->m_elements.Unlink(element);
    CLayerInstanceElement* ie = AsInstanceElement(element);
    if (ie != nullptr && ie->m_instance != nullptr) {
        ie->m_instance->m_LayerID = layer->m_id;
        ie->m_instance->m_bOnLayer = true;
    }
    layer->m_elements.PushFront(element);
    element->m_layer = layer;
    // Must come after the instance's layer id and the element's layer are set, as the function
    // returns without effect when the two disagree. It sends a deactivated instance to the back.
    if (ie != nullptr && ie->m_instance != nullptr) Layer_UpdateInstanceActivation(room, ie->m_instance);
}

CLayerElementBase* Layer_FindElementByName(CLayer* layer, const char* name)
{
    if (layer == nullptr) return nullptr;
    for (CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next)
        if (SameName(e->m_name, name)) return e;
    return nullptr;
}

// Does nothing for an element already started. An instance element stays unstarted when its
// instance does not exist yet, so Layer_AttachNamedInstance can bind it later.
void Layer_StartElement(CRoom* room, CLayer* layer, CLayerElementBase* element)
{
    if (element == nullptr || element->m_started) return;
    if (CLayerInstanceElement* ie = AsInstanceElement(element)) room->AttachInstanceElement(layer, ie);
    else element->m_started = true;
}

// The element stays in its layer and in the maps and keeps its instance id, so Layer_StartElement
// can bind it again.
void Layer_EndElement(CLayerElementBase* element)
{
    if (element == nullptr) return;
    if (CLayerInstanceElement* ie = AsInstanceElement(element)) {
        Detach(ie->m_instance);
        ie->m_instance = nullptr;
    }
    element->m_started = false;
}

// Binds an element to the live instance with its id. One instance belongs to one element, so an
// element of another layer that still holds it is freed first.
void CRoom::AttachInstanceElement(CLayer* layer, CLayerInstanceElement* e)
{
    if (layer == nullptr || e == nullptr) return;
    CInstance* instance = Instance_FindById(e->m_instanceId);
    if (instance == nullptr) return;
    if (instance->m_bOnLayer) {
        // The element that holds it elsewhere in this room goes.
        CLayer* other = FindLayerById(instance->m_LayerID);
        if (other != nullptr) {
            for (CLayerElementBase* x = other->m_elements.head; x != nullptr; x = x->m_next) {
                CLayerInstanceElement* held = AsInstanceElement(x);
                if (held == nullptr || held == e || held->m_instance != instance) continue;
                other->m_elements.Unlink(held);
                ElementMap().Delete(held->m_id);
                ForgetCached(this, held);
                LayerPool_FreeInstanceElement(held);
                // The walk must end here: x is the record just freed, and its next link can no
                // longer be relied on.
                break;
            }
        }
    }
    e->m_instance = instance;
    instance->m_LayerID = layer->m_id;
    instance->m_bOnLayer = true;
    // An instance's depth is its layer's: one bound here (a kept instance
    // that a layer of the room names) takes it, and its place by depth.
    const auto depth = static_cast<float>(layer->m_depth);
    // The sort is queued only when the depth really changes.
    if (instance->m_Depth != depth) {
        instance->m_Depth = depth;
        Instance_QueueDepthSort(instance);
    }
    e->m_started = true;
}

// --- instances ---

void Layer_AddInstance(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !g_GameHeader.newFormat || instance->m_bOnLayer) return;
    CLayer* layer = room->FindLayerById(instance->m_LayerID);
    if (layer == nullptr) {
        // Casting a float outside the int range is undefined, so the depth is held within
        // 2147483520, the largest float below 2 to the 31st. A depth that is not a number becomes
        // that upper bound, since fmin returns its other argument. Fractions are cut towards zero:
        // -1.5 gives -1.
        const auto d = static_cast<int32_t>(std::trunc(std::fmax(std::fmin(instance->m_Depth, 2147483520.0f), -2147483520.0f)));
        layer = room->m_layers.head;
        while (layer != nullptr && !(layer->m_dynamic && layer->m_depth == d) && layer->m_depth <= d) layer = layer->m_next;
        if (layer == nullptr || !(layer->m_dynamic && layer->m_depth == d)) layer = room->CreateDynamicLayer(d);
    }
    Layer_AddInstanceToLayer(room, layer, instance);
}

// Binds an instance to the element that was waiting for its id. Without such an element nothing
// happens, and no layer is made for it.
void Layer_AttachNamedInstance(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !g_GameHeader.newFormat || instance->m_bOnLayer ||
        room->m_instanceElementMap == nullptr)
        return;
    CLayerInstanceElement** found = room->m_instanceElementMap->Find(instance->m_ID);
    if (found == nullptr) return;
    CLayerInstanceElement* e = *found;
    if (e->m_instanceId != instance->m_ID || e->m_started || e->m_layer == nullptr) return;
    room->AttachInstanceElement(e->m_layer, e);
}

void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr || instance->m_bOnLayer) return;
    CLayerInstanceElement** found = room->InstanceElementMap().Find(instance->m_ID);
    CLayerInstanceElement* e = found != nullptr ? *found : nullptr;
    const bool isNew = e == nullptr;
    // An element that names this instance but is not bound is reused. A second one would replace
    // it under the same key in the instance map.
    if (isNew) {
        e = LayerPool_NewInstanceElement();
        e->m_id = g_LayerIds.nextElementId++;
        e->m_instanceId = instance->m_ID;
    } else if (e->m_instance != nullptr) {
        DebugConsole->Output("Attempting to add instance %d multiple times to a layer", instance->m_ID);
        return;
    }
    e->m_instance = instance;
    instance->m_LayerID = layer->m_id;
    instance->m_bOnLayer = true;
    // The instance takes the layer's depth, so a fraction it had is lost: 100.7 on a layer of 100
    // becomes 100.
    instance->m_Depth = static_cast<float>(layer->m_depth);
    e->m_started = true;
    if (isNew) Layer_LinkInstanceElement(room, layer, e, instance->m_bDeactivated);
    else if (instance->m_bDeactivated) Layer_UpdateInstanceActivation(room, instance);
}

// Links a new element into list and maps. Both its own id and its instance id must be set before.
// Deactivated instances go to the back because Room_UpdateLayers stops animating at the first one
// it meets.
void Layer_LinkInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* e, bool deactivated)
{
    if (deactivated) layer->m_elements.PushBack(e);
    else layer->m_elements.PushFront(e);
    e->m_layer = layer;
    room->ElementMap().Insert(e->m_id, e);
    room->InstanceElementMap().Insert(e->m_instanceId, e);
}

// Moves the instance's element to the end of the list that suits its state: the back when
// deactivated, else the front. Call it after m_bDeactivated has changed.
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !g_GameHeader.newFormat || !instance->m_bOnLayer) return;
    CLayer* layer = room->FindLayerById(instance->m_LayerID);
    if (layer == nullptr || room->m_instanceElementMap == nullptr) return;
    CLayerInstanceElement** found = room->m_instanceElementMap->Find(instance->m_ID);
    // The layer the instance names must be the one its element is on. Unlinking from another list
    // would upset that list's head, tail or count.
    if (found == nullptr || (*found)->m_layer != layer) return;
    layer->m_elements.Unlink(*found);
    if (instance->m_bDeactivated) layer->m_elements.PushBack(*found);
    else layer->m_elements.PushFront(*found);
}

void Layer_MoveDeactivatedToTail(CLayer* layer)
{
    if (layer == nullptr) return;
    // Goes from tail to head so that an element moved to the back is not met again; a forward walk
    // would keep running into those it had moved. From A, B, C with A and C deactivated the result
    // is B, C, A.
    for (CLayerElementBase* e = layer->m_elements.tail; e != nullptr;) {
        CLayerElementBase* prev = e->m_prev;
        CLayerInstanceElement* ie = AsInstanceElement(e);
        if (ie != nullptr && ie->m_instance != nullptr && ie->m_instance->m_bDeactivated) {
            layer->m_elements.Unlink(e);
            layer->m_elements.PushBack(e);
        }
        e = prev;
    }
}

void Layer_RemoveInstance(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !instance->m_bOnLayer) return;
    if (CLayer* layer = room->FindLayerById(instance->m_LayerID)) {
        Layer_RemoveInstanceFromLayer(room, layer, instance);
        return;
    }
    // The named layer is not in this room, so there is no element to take out and just the
    // instance's fields are reset.
    Detach(instance);
}

namespace {

// Takes out the element for an instance id without killing the instance, which may be null. If the
// element is on another layer than the caller claims, it reports that and changes nothing.
void RemoveInstanceElement(CRoom* room, CLayer* layer, int32_t instanceId, CInstance* instance)
{
    if (room->m_instanceElementMap == nullptr) return;
    CLayerInstanceElement** found = room->m_instanceElementMap->Find(instanceId);
    if (found == nullptr || (*found)->m_layer == nullptr) return;
    CLayerInstanceElement* e = *found;
    if (e->m_layer != layer) {
        DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId,
                             layer->m_id);
        return;
    }
    room->ElementMap().Delete(e->m_id);
    room->m_instanceElementMap->Delete(instanceId);
    layer->m_elements.Unlink(e);
    LayerPool_FreeInstanceElement(e);
    Detach(instance);
    ForgetCached(room, e);
    // The layer may be gone after this, so callers must not use their pointer to it again.
    if (layer->m_dynamic && layer->m_elements.count == 0) Layer_Destroy(room, layer->m_id);
}

} // namespace

void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    RemoveInstanceElement(room, layer, instance->m_ID, instance);
}

// For a caller that has just the id: no instance is passed on, so none is detached.
void Layer_RemoveInstanceElementById(CRoom* room, CLayer* layer, int32_t instanceId)
{
    if (room == nullptr || layer == nullptr) return;
    RemoveInstanceElement(room, layer, instanceId, nullptr);
}

// Gives the instance another layer when its whole depth no longer matches. On a layer of 100 a
// depth of 100.7 stays, while 101 moves it to a dynamic layer of 101.
void Layer_InstanceDepthChanged(CInstance* instance)
{
    CRoom* room = CurrentRoom;
    if (room == nullptr || instance == nullptr || !instance->m_bOnLayer) return;
    CLayer* layer = room->FindLayerById(instance->m_LayerID);
    if (layer == nullptr) return;
    const float t = std::trunc(instance->m_Depth);
    if (t == static_cast<float>(layer->m_depth)) return;
    // This may destroy the old layer when it was dynamic and held nothing else, so the layer
    // pointer is not used below.
    Layer_RemoveInstance(room, instance);
    instance->m_LayerID = -1;
    Layer_AddInstance(room, instance);
}

// --- room start and end, the step, copies ---

void Layer_RoomStart(CRoom* room)
{
    if (room == nullptr || !g_GameHeader.newFormat) return;
    for (CLayer* layer = room->m_layers.head; layer != nullptr; layer = layer->m_next)
        for (CLayerElementBase* e = layer->m_elements.head; e != nullptr;) {
            CLayerElementBase* next = e->m_next;
            Layer_StartElement(room, layer, e);
            e = next;
        }
    for (CInstanceList* list : {&room->m_active, &room->m_deactivated})
        for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNext) Layer_AddInstance(room, i);
    for (CLayer* layer = room->m_layers.head; layer != nullptr; layer = layer->m_next) Layer_MoveDeactivatedToTail(layer);
}

// Unbinds the elements but keeps the layers, so the room can be started again.
void Layer_RoomEnd(CRoom* room)
{
    if (room == nullptr) return;
    for (CLayer* layer = room->m_layers.head; layer != nullptr; layer = layer->m_next)
        for (CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next) Layer_EndElement(e);
    Layer_DeleteScriptInstance();
}

void Layer_RoomEndAndFreeAll(CRoom* room)
{
    if (room == nullptr) return;
    // Ending an element only detaches its instance and clears what the pool
    // clears anyway when it hands the record out again: freeing every layer
    // does both in its one walk over the elements.
    Layer_FreeAll(room);
    Layer_DeleteScriptInstance();
}

CInstance* Layer_EnsureScriptInstance()
{
    // A reference to the global pointer, so the assignment below stores the new instance for later
    // callers.
    CInstance*& instance = g_LayerBuiltins.layerScriptInstance;
    if (instance == nullptr) {
        instance = new CInstance(0.0f, 0.0f, 0, -1, false);
        // No object: the constructor reads -1 as object 0's index.
        instance->m_ObjectIndex = -1;
    }
    return instance;
}

// Deleting null does nothing, so this may run when no script instance was made. Clearing the
// pointer lets Layer_EnsureScriptInstance make a new one.
void Layer_DeleteScriptInstance()
{
    delete g_LayerBuiltins.layerScriptInstance;
    g_LayerBuiltins.layerScriptInstance = nullptr;
}

namespace {

void Animate(float& index, float speed, int32_t speedType, int32_t sprite, float fps)
{
    // Speed type 1 counts frames per step, other types frames per second: a speed of 15 at 30
    // steps per second adds 0.5, but with type 1 it adds 15.
    index += speedType == 1 ? speed : speed / fps;
    const CSprite* s = Sprite_Data(sprite);
    const int32_t n = s == nullptr ? 0 : (s->m_Kind == SPRITE_KIND_SKELETON ? 1 : s->m_NumFrames);
    const auto frames = static_cast<float>(n);
    // Wraps by one length at most per call: with 4 frames, 3.8 plus 0.5 gives 4.3 and then 0.3.
    // Without a sprite the length is 0 and the index runs on unchanged by this.
    if (index >= frames) index -= frames;
    else if (index < 0.0f) index += frames;
}

} // namespace

namespace {

// Whether an instance element from `from` up to (not including) `to` holds
// a deactivated instance.
bool AnyDeactivatedBefore(CLayerElementBase* from, const CLayerElementBase* to)
{
    // The end must be reachable from the start along m_next, else the walk would run past the last
    // element.
    for (CLayerElementBase* e = from; e != to; e = e->m_next) {
        const CLayerInstanceElement* ie = AsInstanceElement(e);
        if (ie != nullptr && ie->m_instance != nullptr && ie->m_instance->m_bDeactivated) return true;
    }
    return false;
}

} // namespace

void Room_UpdateLayers()
{
    CRoom* room = CurrentRoom;
    if (room == nullptr || !g_GameHeader.newFormat) return;
    // Stands in for a missing speed, as the value is divided by below.
    const float fps = g_GameHeader.gameSpeed > 0.0f ? g_GameHeader.gameSpeed : 30.0f;
    for (CLayer* layer = room->m_layers.head; layer != nullptr; layer = layer->m_next) {
        layer->m_x += layer->m_hspeed;
        layer->m_y += layer->m_vspeed;
        // A deactivated instance ends the layer's animation: the elements
        // after it stay as they are. Instance elements animate nothing, so
        // their instances are looked at only when an element that animates
        // follows them (a layer of thousands of instances is not read
        // through for nothing).
        CLayerElementBase* unchecked = nullptr;  // the first instance element not yet looked at
        for (CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next) {
            if (e->m_type == eLayerElement_Instance) {
                if (unchecked == nullptr) unchecked = e;
                continue;
            }
            // The instances passed since the last animating element are read now. Breaking leaves
            // the rest of this layer still, but other layers go on.
            if (unchecked != nullptr && AnyDeactivatedBefore(unchecked, e)) break;
            // That stretch is done, so each instance is read at most once per step.
            unchecked = nullptr;
            if (e->m_type == eLayerElement_Background) {
                CBackgroundDesc* d = static_cast<CLayerBackgroundElement*>(e)->m_desc;
                if (d != nullptr) Animate(d->imageIndex, d->imageSpeed, d->speedType, d->spriteIndex, fps);
            } else if (e->m_type == eLayerElement_Sprite) {
                auto* s = static_cast<CLayerSpriteElement*>(e);
                Animate(s->m_imageIndex, s->m_imageSpeed, s->m_speedType, s->m_spriteIndex, fps);
            } else if (e->m_type == eLayerElement_Tilemap) {
                auto* t = static_cast<CLayerTilemapElement*>(e);
                const CBackground* set = Background_Data(t->m_tileSet);
                // A set without a frame time or frames does not animate: its
                // frame would not be a number.
                if (set == nullptr || set->m_FrameTime <= 0 || set->m_FramesPerTile <= 0) continue;
                // With a frame time of 100000 and 30 steps per second this adds 10 / 30, a third
                // of a frame. Over 4 frames, 3.9 becomes 4.23 and wraps to 0.23; fmod also handles
                // a step longer than the whole cycle.
                t->m_frame = std::fmod(t->m_frame + 1000000.0f / static_cast<float>(set->m_FrameTime) / fps,
                                       static_cast<float>(set->m_FramesPerTile));
            }
        }
    }
}

// Replaces the target's layers with copies that keep the source's layer and element ids, so an id
// finds the matching record in either room. The two must be different rooms, because the target is
// emptied before the source is read.
void Layer_CopyAll(CRoom* target, const CRoom* source)
{
    if (target == nullptr || source == nullptr) return;
    Layer_FreeAll(target);
    for (const CLayer* from = source->m_layers.head; from != nullptr; from = from->m_next) {
        CLayer* layer = LayerPool_NewLayer();
        layer->m_id = from->m_id;
        layer->m_depth = from->m_depth;
        layer->m_x = from->m_x;
        layer->m_y = from->m_y;
        layer->m_hspeed = from->m_hspeed;
        layer->m_vspeed = from->m_vspeed;
        layer->m_visible = from->m_visible;
        layer->m_beginScript = from->m_beginScript;
        layer->m_endScript = from->m_endScript;
        layer->m_shader = from->m_shader;
        // A layer with a begin or end script needs the shared script instance to exist.
        if (layer->m_beginScript != -1 || layer->m_endScript != -1) Layer_EnsureScriptInstance();
        // A name in the game data is shared between the copies; one made at run time is
        // duplicated, so each layer has its own text.
        layer->m_name = from->m_name == nullptr || InsideGameData(from->m_name) ? from->m_name : CopyText(from->m_name);
        for (const CLayerElementBase* e = from->m_elements.head; e != nullptr; e = e->m_next) {
            CLayerElementBase* copy = nullptr;
            switch (e->m_type) {
            case eLayerElement_Background: {
                const auto* b = static_cast<const CLayerBackgroundElement*>(e);
                // A background without a description is left out of the copy: copy stays null and
                // the loop goes on.
                if (b->m_desc == nullptr) break;
                auto* c = LayerPool_NewBackgroundElement();
                // The copy gets its own description, as FreeOwnedData frees one per element and
                // animation writes the image index into it.
                c->m_desc = static_cast<CBackgroundDesc*>(MemoryManager::AllocCleared(sizeof(CBackgroundDesc), true));
                *c->m_desc = *b->m_desc;
                copy = c;
                break;
            }
            case eLayerElement_Instance: {
                auto* c = LayerPool_NewInstanceElement();
                // Just the id is taken over. The copy binds to its live instance when the target
                // room starts.
                c->m_instanceId = static_cast<const CLayerInstanceElement*>(e)->m_instanceId;
                copy = c;
                break;
            }
            case eLayerElement_Sprite: {
                auto* c = LayerPool_NewSpriteElement();
                *c = *static_cast<const CLayerSpriteElement*>(e);
                copy = c;
                break;
            }
            case eLayerElement_Tilemap: {
                const auto* t = static_cast<const CLayerTilemapElement*>(e);
                auto* c = LayerPool_NewTilemapElement();
                *c = *t;
                const uint64_t cells = static_cast<uint64_t>(std::max(t->m_width, 0)) * static_cast<uint64_t>(std::max(t->m_height, 0));
                // The assignment above brought the source's pointer along. Cleared here, it cannot
                // be freed by both rooms, and it stays null when there are no cells or the
                // allocation fails.
                c->m_cells = nullptr;
                if (t->m_cells != nullptr && cells > 0) {
                    // Allocated even when the source's cells lie in the game data, so changes to
                    // the copy's tiles do not reach the source.
                    c->m_cells = static_cast<TileWord*>(MemoryManager::Alloc(cells * sizeof(TileWord), false));
                    if (c->m_cells != nullptr) std::memcpy(c->m_cells, t->m_cells, cells * sizeof(TileWord));
                }
                copy = c;
                break;
            }
            case eLayerElement_Particle: {
                auto* c = LayerPool_NewParticleElement();
                // The copy refers to the same particle system by index; no system is made here.
                c->m_systemIndex = static_cast<const CLayerParticleElement*>(e)->m_systemIndex;
                copy = c;
                break;
            }
            case eLayerElement_Tile: {
                auto* c = LayerPool_NewTileElement();
                *c = *static_cast<const CLayerTileElement*>(e);
                copy = c;
                break;
            }
            default: break;
            }
            if (copy == nullptr) continue;
            // Set for each kind alike, which also replaces the source's layer and started state
            // where a whole record was assigned above.
            copy->m_type = e->m_type;
            copy->m_id = e->m_id;
            copy->m_name = e->m_name;
            copy->m_started = false;
            copy->m_layer = layer;
            // Pushing to the front turns the order round: data ids 1, 2, 3 are loaded as 3, 2, 1
            // and copied as 1, 2, 3.
            layer->m_elements.PushFront(copy);
            target->ElementMap().Insert(copy->m_id, copy);
            if (CLayerInstanceElement* ie = AsInstanceElement(copy)) target->InstanceElementMap().Insert(ie->m_instanceId, ie);
        }
        // The source list is already sorted, so appending keeps the depth order, ties included,
        // without a search by InsertLayer.
        target->m_layers.PushBack(layer);
        target->LayerMap().Insert(layer->m_id, layer);
    }
}

// ---------------------------------------------------------------------------
// The room and layers the builtins name

CRoom* LayerBuiltin_Room()
{
    // A valid target names the table's room: its definition, even when
    // that room runs or is kept persistent (those are states of their own,
    // copied from the definition when the room starts afresh).
    const int32_t target = g_LayerBuiltins.targetRoom;
    // An index out of range or an empty table entry falls through to the current room, which may
    // itself be null; the layer lookups below accept that.
    if (target >= 0 && target < Room_Count() && Room_Get(target) != nullptr) return Room_Get(target);
    return CurrentRoom;
}

// Negative ids find nothing and are not looked up.
CLayer* LayerBuiltin_LayerById(CRoom* room, int32_t id)
{
    return room != nullptr && id >= 0 ? room->FindLayerById(id) : nullptr;
}

// A string argument is taken as a name and anything else as an id, so the text "12" looks for a
// layer called 12, not for the id 12. Null when nothing matches.
CLayer* LayerBuiltin_Layer(CRoom* room, RValue* args, int i)
{
    if (room == nullptr) return nullptr;
    if (RValue_Kind(&args[i]) == VALUE_STRING) {
        const char* name = Arg_GetString(args, i);
        return name != nullptr ? room->FindLayerByName(name) : nullptr;
    }
    return LayerBuiltin_LayerById(room, Arg_GetInt32(args, i));
}
