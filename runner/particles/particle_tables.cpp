// The particle tables: types, systems and each system's emitters, their
// creation, clearing and destruction, and how a system follows the room
// layers (games with room layers only): its particle element sits on a
// layer it was put on or on the dynamic layer of its depth, leaves the room
// at its end and finds its layer again when the next room starts.

#include <cmath>
#include <cstring>
#include <new>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/memory_manager.h"
#include "runner/particles/particles.h"
#include "runner/objects/current_room.h"
#include "runner/world/layer_pools.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"

// ParticleType_Data and ParticleSystem_Data check an index against typeCount and systemCount, so
// each count must change together with its table.
ParticleState g_Particles;

namespace {

bool LayerMode() { return g_GameHeader.newFormat; }

// A slot of a table of record pointers: the first for which `free` holds,
// else a new last slot (the array grows by one). The slot's old content is
// the caller's.
template <typename T, typename Free>
int32_t TakeSlot(T**& table, int32_t& count, Free free)
{
    // The lowest free index wins: {A, null, C} gives 1 and leaves the count at 3, while {A, B}
    // with nothing free grows to 3 and gives 2.
    for (int32_t i = 0; i < count; ++i)
        if (free(table[i])) return i;
    // The count is widened before the multiplication so the byte size is computed in 64 bits. The
    // block may move, so a pointer into the old table must not be kept across this call.
    table = static_cast<T**>(MemoryManager::ReAlloc(table, sizeof(T*) * (static_cast<uint64_t>(count) + 1)));
    table[count] = nullptr;
    return count++;
}

// A zeroed record from the memory manager.
template <typename T>
T* NewRecord()
{
    return new (MemoryManager::Alloc(sizeof(T), true)) T{};
}

void TypeDefaults(CParticleType* t, bool keepAdditiveAndRanges)
{
    // The whole record is overwritten below, so what a clear must keep is copied out first. After
    // ParticleType_SetColourRGB with 10, 20, 30, 40, 50, 60, a clear leaves three words of
    // 0xFFFFFF followed by 40, 50, 60.
    const bool additive = t->additive;
    int32_t ranges[3] = {t->colours[3], t->colours[4], t->colours[5]};
    *t = CParticleType{};
    t->sprite = -1;
    t->animate = true;
    t->sizeMin = t->sizeMax = 1.0f;
    t->xScale = t->yScale = 1.0f;
    t->lifeMin = t->lifeMax = 100;
    t->gravityDirection = 270.0f;
    t->colours[0] = t->colours[1] = t->colours[2] = 0xFFFFFF;
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
    if (keepAdditiveAndRanges) {
        t->additive = additive;
        std::memcpy(&t->colours[3], ranges, sizeof ranges);
    }
}

void FreeParticles(CParticleSystem* s)
{
    MemoryManager::Free(s->particles);
    s->particles = nullptr;
    s->capacity = s->count = 0;
}

void FreeEmitters(CParticleSystem* s)
{
    // Destroyed emitters are still records in their slots, so this loop frees them too. Earlier
    // emitter indices find nothing afterwards, and numbering starts again at 0.
    for (int32_t i = 0; i < s->emitterCount; ++i) MemoryManager::Free(s->emitters[i]);
    MemoryManager::Free(s->emitters);
    s->emitters = nullptr;
    s->emitterCount = 0;
}

// The element leaves the running room; an emptied dynamic layer goes too.
void RemoveElement(CParticleSystem* s)
{
    if (s->elementId != -1 && CurrentRoom != nullptr) CurrentRoom->RemoveLayerElementById(s->elementId, true, false);
    s->elementId = -1;
}

// A new element of the system on the dynamic layer of its depth in the
// running room; none while no room runs.
void AddAtDepth(CParticleSystem* s, int32_t index, CLayerParticleElement* element)
{
    element->m_systemIndex = index;
    // Truncation goes toward zero, so depths 3.9 and -3.9 land on layers 3 and -3 while s->depth
    // keeps its fraction.
    s->elementId = Layer_AddElementAtDepth(static_cast<int32_t>(std::trunc(s->depth)), element);
    // No layer took the element, so it goes back to the pool; the id of -1 lets
    // ParticleSystem_RoomStart try again.
    if (s->elementId == -1) LayerPool_FreeParticleElement(element);
}

CLayer* LayerOf(CRoom* room, int32_t layerId) { return LayerBuiltin_LayerById(room, layerId); }

} // namespace

void ParticleState::Reset()
{
    for (int32_t i = 0; i < systemCount; ++i) {
        if (CParticleSystem* s = systems[i]) {
            FreeParticles(s);
            FreeEmitters(s);
            MemoryManager::Free(s);
        }
    }
    for (int32_t i = 0; i < typeCount; ++i) MemoryManager::Free(types[i]);
    MemoryManager::Free(systems);
    MemoryManager::Free(types);
    *this = ParticleState{};
}

CParticleEmitter* ParticleEmitter_Data(int32_t system, int32_t emitter)
{
    const CParticleSystem* s = ParticleSystem_Data(system);
    return s != nullptr && emitter >= 0 && emitter < s->emitterCount ? s->emitters[emitter] : nullptr;
}

// --- types ---

int32_t ParticleType_Create()
{
    ParticleState& p = g_Particles;
    // A destroyed type's index is handed out again, so a script or particle that kept the old
    // number would then refer to the new type.
    const int32_t index = TakeSlot(p.types, p.typeCount, [](CParticleType* t) { return t == nullptr; });
    CParticleType* t = NewRecord<CParticleType>();
    TypeDefaults(t, false);
    p.types[index] = t;
    return index;
}

void ParticleType_Clear(int32_t type)
{
    if (CParticleType* t = ParticleType_Data(type)) TypeDefaults(t, true);
}

void ParticleType_SetColourRGB(int32_t type, int32_t rMin, int32_t rMax, int32_t gMin, int32_t gMax, int32_t bMin,
                               int32_t bMax)
{
    CParticleType* t = ParticleType_Data(type);
    if (t == nullptr) return;
    t->colourMode = 3;
    // Each channel's minimum and maximum sit side by side, as colour mode 3 expects. The six words
    // fill the whole array, so colours 1 to 3 of the other modes are overwritten.
    const int32_t words[6] = {rMin, rMax, gMin, gMax, bMin, bMax};
    std::memcpy(t->colours, words, sizeof words);
}

void ParticleType_SetColourHSV(int32_t type, int32_t hMin, int32_t hMax, int32_t sMin, int32_t sMax, int32_t vMin,
                               int32_t vMax)
{
    CParticleType* t = ParticleType_Data(type);
    if (t == nullptr) return;
    t->colourMode = 4;
    const int32_t words[6] = {hMin, hMax, sMin, sMax, vMin, vMax};
    std::memcpy(t->colours, words, sizeof words);
}

void ParticleType_Destroy(int32_t type)
{
    CParticleType* t = ParticleType_Data(type);
    if (t == nullptr) return;
    TypeDefaults(t, true);
    MemoryManager::Free(t);
    g_Particles.types[type] = nullptr;
}

void ParticleType_DestroyAll()
{
    ParticleState& p = g_Particles;
    for (int32_t i = 0; i < p.typeCount; ++i) MemoryManager::Free(p.types[i]);
    MemoryManager::Free(p.types);
    p.types = nullptr;
    p.typeCount = 0;
    // The effects' types lived in this table, so the flag must fall with it, or effectTypes would
    // hold indices of records that are gone.
    p.effectTypesMade = false;
}

bool ParticleType_Exists(int32_t type) { return ParticleType_Data(type) != nullptr; }

// --- systems ---

int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    // The element is obtained before a slot is taken, so the early returns of -1 leave the system
    // table as it was.
    CLayerParticleElement* element = nullptr;
    int32_t elementId = -1;
    const CLayer* layer = nullptr;
    if (LayerMode()) {
        if (layerId == -1) {
            element = LayerPool_NewParticleElement();
            if (element == nullptr) return -1;
            elementId = Layer_AddElementAtDepth(0, element);
        } else {
            CRoom* room = LayerBuiltin_Room();
            layer = LayerOf(room, layerId);
            if (layer == nullptr) return -1;
            element = LayerPool_NewParticleElement();
            if (element == nullptr) return -1;
            // A layer of another room: the system shows in this one at
            // depth 0 until that room starts.
            if (room != CurrentRoom) elementId = Layer_AddElementAtDepth(0, element);
            else elementId = room->AddLayerElement(const_cast<CLayer*>(layer), element, true);
            // Failure on a layer of the running room ends the creation. In the other cases -1 is
            // accepted and the system is made without an element.
            if (elementId == -1 && room == CurrentRoom) {
                LayerPool_FreeParticleElement(element);
                return -1;
            }
        }
        // Without a running room the element waits for the next room start.
        if (elementId == -1) {
            LayerPool_FreeParticleElement(element);
            element = nullptr;
        }
    }

    ParticleState& p = g_Particles;
    const int32_t index = TakeSlot(p.systems, p.systemCount, [](CParticleSystem* s) { return s == nullptr; });
    CParticleSystem* s = NewRecord<CParticleSystem>();
    // A zeroed record has elementId 0, which ParticleSystem_Clear would take for a real element
    // and try to remove from the running room, so both ids become -1 first.
    s->elementId = s->layerId = -1;
    p.systems[index] = s;
    // This finds the record through the table, so the slot is filled first; it also resets the
    // ids, depth and room-end flag, so the assignments below have to follow it.
    ParticleSystem_Clear(index);
    if (LayerMode()) {
        if (element != nullptr) element->m_systemIndex = index;
        s->elementId = elementId;
        // Without room layers `persistent` has no effect, as ParticleSystem_RoomEnd then does
        // nothing.
        s->destroyAtRoomEnd = !persistent;
        if (layerId != -1) {
            s->layerId = layerId;
            // The layer's depth is the fallback: put on a layer at depth 100, the system goes to
            // the dynamic layer at 100 in a later room that has no layer of this id.
            s->depth = static_cast<float>(layer->m_depth);
        }
    }
    return index;
}

bool ParticleSystem_Exists(int32_t system) { return ParticleSystem_Data(system) != nullptr; }

void ParticleSystem_Destroy(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Data(system);
    if (s == nullptr) return;
    ParticleSystem_Clear(system);
    MemoryManager::Free(s);
    g_Particles.systems[system] = nullptr;
}

void ParticleSystem_DestroyAll()
{
    ParticleState& p = g_Particles;
    for (int32_t i = 0; i < p.systemCount; ++i) ParticleSystem_Destroy(i);
    MemoryManager::Free(p.systems);
    p.systems = nullptr;
    p.systemCount = 0;
}

void ParticleSystem_Clear(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Data(system);
    if (s == nullptr) return;
    FreeParticles(s);
    FreeEmitters(s);
    s->oldestFirst = true;
    s->depth = 0.0f;
    s->x = s->y = 0.0f;
    s->automaticUpdate = s->automaticDraw = true;
    if (LayerMode()) RemoveElement(s);
    s->elementId = s->layerId = -1;
    // A system created as not persistent outlives the room end once it has been cleared;
    // ParticleSystem_Create sets the flag again after its own clear.
    s->destroyAtRoomEnd = false;
}

void ParticleSystem_ClearParticles(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Data(system)) FreeParticles(s);
}

void ParticleSystem_SetDepth(int32_t system, float depth)
{
    CParticleSystem* s = ParticleSystem_Data(system);
    if (s == nullptr) return;
    s->depth = depth;
    if (!LayerMode()) return;
    // The depth is stored above because AddAtDepth reads it, and the old element goes first so
    // that the system does not have two. With depth -15.7 the new element goes to the layer at
    // -15.
    RemoveElement(s);
    CLayerParticleElement* element = LayerPool_NewParticleElement();
    if (element == nullptr) return;
    s->layerId = -1;
    AddAtDepth(s, system, element);
}

void ParticleSystem_SetLayer(int32_t system, int32_t layerId)
{
    CParticleSystem* s = ParticleSystem_Data(system);
    if (s == nullptr || !LayerMode()) return;
    RemoveElement(s);
    CLayerParticleElement* element = LayerPool_NewParticleElement();
    if (element == nullptr) return;
    element->m_systemIndex = system;
    // Recorded even when the layer is missing: the next room start looks
    // for it again.
    s->layerId = layerId;
    CRoom* room = LayerBuiltin_Room();
    CLayer* layer = LayerOf(room, layerId);
    if (layer != nullptr && room == CurrentRoom) s->elementId = room->AddLayerElement(layer, element, true);
    // RemoveElement left the id at -1, so this catches a missing layer, a layer of another room
    // and a failed add alike. The fallback uses the system's earlier depth, as this function does
    // not take over the layer's.
    if (s->elementId == -1) AddAtDepth(s, system, element);
}

void ParticleSystem_RoomEnd()
{
    if (!LayerMode()) return;
    ParticleState& p = g_Particles;
    // CurrentRoom must still be the ending room here, since RemoveElement works on it. Destroying
    // a system only empties its slot, so the count and the loop index stay valid.
    for (int32_t i = 0; i < p.systemCount; ++i) {
        CParticleSystem* s = p.systems[i];
        if (s == nullptr) continue;
        // The layer id stays: the next room looks for a layer of that id.
        RemoveElement(s);
        if (s->destroyAtRoomEnd) ParticleSystem_Destroy(i);
    }
}

void ParticleSystem_RoomStart()
{
    if (!LayerMode() || CurrentRoom == nullptr) return;
    ParticleState& p = g_Particles;
    for (int32_t i = 0; i < p.systemCount; ++i) {
        CParticleSystem* s = p.systems[i];
        // A system that already has an element was placed before this call and would otherwise get
        // a second one.
        if (s == nullptr || s->elementId != -1) continue;
        CLayerParticleElement* element = LayerPool_NewParticleElement();
        if (element == nullptr) continue;
        element->m_systemIndex = i;
        // The recorded layer comes first; if this room has none of that id or the add fails, the
        // system falls back to its depth, and layerId is kept for later rooms.
        if (s->layerId != -1)
            if (CLayer* layer = LayerOf(CurrentRoom, s->layerId))
                s->elementId = CurrentRoom->AddLayerElement(layer, element, true);
        if (s->elementId == -1) AddAtDepth(s, i, element);
    }
}

bool ParticleSystem_DrawsAutomatically(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Data(system);
    return s != nullptr && s->automaticDraw;
}

bool ParticleSystem_OldestFirst(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Data(system);
    return s != nullptr && s->oldestFirst;
}

int32_t ParticleSystem_ParticleCount(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Data(system);
    return s != nullptr ? s->count : 0;
}

// --- emitters ---

int32_t ParticleEmitter_Create(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Data(system);
    if (s == nullptr) return -1;
    const int32_t index =
        TakeSlot(s->emitters, s->emitterCount, [](CParticleEmitter* e) { return e == nullptr || !e->exists; });
    // A reused slot gets a fresh record.
    MemoryManager::Free(s->emitters[index]);
    CParticleEmitter* e = NewRecord<CParticleEmitter>();
    // Set before ParticleEmitter_Clear, which returns at once for a record whose flag is clear.
    e->exists = true;
    s->emitters[index] = e;
    ParticleEmitter_Clear(system, index);
    return index;
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter)
{
    const CParticleEmitter* e = ParticleEmitter_Data(system, emitter);
    return e != nullptr && e->exists;
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = ParticleEmitter_Data(system, emitter)) e->exists = false;
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Data(system)) FreeEmitters(s);
}

void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    CParticleEmitter* e = ParticleEmitter_Data(system, emitter);
    // Unlike ParticleEmitter_Region and ParticleEmitter_Stream, this leaves a destroyed emitter's
    // record alone.
    if (e == nullptr || !e->exists) return;
    e->streamNumber = e->streamType = 0;
    e->xMin = e->xMax = e->yMin = e->yMax = 0.0f;
    e->shape = e->distribution = 0;
}

// Region and stream are stored in the slot's record whether or not the
// emitter was destroyed; a destroyed one does not stream.
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                            int32_t shape, int32_t distribution)
{
    CParticleEmitter* e = ParticleEmitter_Data(system, emitter);
    if (e == nullptr) return;
    e->xMin = xMin;
    e->xMax = xMax;
    e->yMin = yMin;
    e->yMax = yMax;
    e->shape = shape;
    e->distribution = distribution;
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    CParticleEmitter* e = ParticleEmitter_Data(system, emitter);
    if (e == nullptr) return;
    // The type index is not checked here, so it may name an empty slot now or after a later
    // destroy.
    e->streamType = type;
    e->streamNumber = number;
}
