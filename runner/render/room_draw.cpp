/*
 * Takes a frame from the room's state to the window. Room_Draw prepares the application surface,
 * runs the events before drawing, updates the views, draws the room once or once per visible view
 * through Room_DrawView, brings the surface to the window and ends with the GUI events and the
 * cursor. Rooms with layers go through Layer_DrawAll, others through DrawLegacy, which merges by
 * depth. Events and scripts can change CurrentRoom, so the drawing loops compare it with the room
 * they began with and stop. The batch is flushed before targets, shaders or states change, so that
 * queued vertices are drawn under their own.
 */
#include "runner/render/room_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/world/event_presence.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/objects/object_base.h"
#include "runner/gamefile/run_state.h"
#include "runner/world/score_state.h"
#include "runner/foundation/error.h"
#include "runner/foundation/matrix.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"
#include "runner/assets/background.h"
#include "runner/world/cameras.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/textures.h"
#include "runner/render/view_coords.h"
#include "runner/input/io_state.h"
#include "runner/interpreter/numeric_compare.h"
#include "runner/interpreter/scripts.h"
#include "runner/probes/debugger_link.h"
#include "runner/particles/particles.h"
#include "runner/objects/current_room.h"
#include "runner/render/layer_element_draw.h"
#include "runner/world/layer_records.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"

RoomDrawRecord g_RoomDraw;

// Defined here, where CCamera is a complete type, as the cache entries own their cameras and must
// be able to delete them.
RoomDrawRecord::RoomDrawRecord() = default;
RoomDrawRecord::~RoomDrawRecord() = default;

void RoomDrawRecord::Reset()
{
    currentView = 0;
    viewSurfaceTexture = -1;
    guiPass = false;
    windowClearOwed = false;
    for (CameraCacheEntry& e : cameraCache) {
        // The stamp of -1 marks an entry as free: CameraCache_Find passes over it and
        // CameraCache_Add takes such an entry first.
        e.camera.reset();
        e.stamp = -1;
    }
    ResetGuiSettings();
    guiScaleX = guiScaleY = 1.0f;
    guiOffsetX = guiOffsetY = 0.0f;
    std::memcpy(guiView, kMatrixIdentity, sizeof guiView);
    std::memcpy(guiInverseView, kMatrixIdentity, sizeof guiInverseView);
}

void RoomDrawRecord::ResetGuiSettings()
{
    // A negative size means that the game has set none. Gui_ComputeTransform then takes the size
    // of the application surface, or of the window when there is no such surface.
    guiWidth = guiHeight = -1.0f;
    guiMaximise = false;
    guiMaximiseScaleX = guiMaximiseScaleY = 1.0f;
    guiMaximiseOffsetX = guiMaximiseOffsetY = 0;
}

// The host's appSurface sizes are those of the window's own texture. The game's application
// surface is a different thing, with its sizes in g_Surfaces.
int32_t Room_WindowWidth() { return g_D3DHost.appSurfaceWidth; }
int32_t Room_WindowHeight() { return g_D3DHost.appSurfaceHeight; }

namespace {

// A greatest particle depth at or below this means that no particle system is left to draw, which
// is how the merging loops end.
constexpr float kNoParticles = -1.0e8f;

bool NewFormat() { return g_GameHeader.newFormat; }
bool ThreeD() { return g_RenderStates.Graphics_3DMode; }
// Returned by reference so that callers can assign the depth that the following draws use.
float& DrawDepth() { return g_GraphicsDraw.Graphics_Depth; }

// An opaque clear of colour (a script colour, red lowest), depth and
// stencil, and colour only when asked.
void Clear(uint32_t colour, bool withColour)
{
    // What is still queued was drawn before the clear and must reach the target before it; flushed
    // later, it would appear on top of the cleared target.
    GR_D3D_FlushBatch();
    // The last argument is a set of flags: 1 is colour, 2 is depth with stencil, 3 is both.
    GR_D3D_Clear(0xFF000000u | (colour & 0xFFFFFFu), 1.0f, withColour ? 3 : 2);
}

// The window's waiting colour clear, made before game code can draw into
// the window or read it.
void PayWindowClear()
{
    // Room_Draw may put the colour clear off until something needs the window's colours. The flag
    // is lowered as the debt is paid, so calling this ahead of each event or script costs nothing
    // after the first time.
    if (!g_RoomDraw.windowClearOwed) return;
    g_RoomDraw.windowClearOwed = false;
    GR_D3D_FlushBatch();
    GR_D3D_Clear(0xFF000000u | (g_GraphicsWindow.windowColour & 0xFFFFFFu), 1.0f, 1);
}

void Set3DMode(bool on)
{
    // Queued vertices belong to the mode they were made in, so they go out before the flag
    // changes.
    GR_D3D_FlushBatch();
    g_RenderStates.Graphics_3DMode = on;
}

void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) { Graphics_SetViewport(x, y, w, h); }

void SetVisible(const Graphics_RectI& visible)
{
    g_GraphicsView.Graphics_ViewRect = visible;
    Graphics_CullRectStale();
}

bool Drawable(const CInstance* i) { return i->m_bVisible && !i->m_bMarked && !i->m_bDeactivated; }

bool HasEvent(const CInstance* i, int32_t subtype)
{
    // An index without an object counts as having no event, so such an instance falls back to the
    // default draw.
    const CObject* object = Object_Lookup(i->m_ObjectIndex);
    return object != nullptr && object->HasEvent(EVENT_DRAW, subtype);
}

float ItemDepth(float depth)
{
    // Ending at 11000 keeps items in front of the backgrounds that DrawLegacy puts at 12000: a
    // depth of 20000 is drawn at 11000. Without 3D or new-format data everything lies at 0 and the
    // order of drawing alone decides.
    return ThreeD() || NewFormat() ? std::clamp(depth, -16000.0f, 11000.0f) : 0.0f;
}

// The default draw: the plain sprite draw when nothing changes the sprite's
// look, else the full draw. `truncate` takes the plain draw's image index
// towards zero instead of down.
void DrawDefault(CInstance* i, bool truncate)
{
    CSprite* sprite = Sprite_Data(i->m_SpriteIndex);
    if (sprite == nullptr) return;
    // These are exact comparisons with the default values, so a scale of even 1.0001 takes the
    // full draw.
    if (i->m_ImageXScale == 1.0f && i->m_ImageYScale == 1.0f && i->m_ImageAngle == 0.0f &&
        static_cast<uint32_t>(i->m_ImageBlend) == 0xFFFFFFu && i->m_ImageAlpha == 1.0f) {
        // The two ways differ for negative indices alone: -0.5 becomes 0 when truncated and -1
        // when floored.
        const double index = truncate ? std::trunc(i->m_ImageIndex) : std::floor(i->m_ImageIndex);
        // Converting a double beyond the range of int32 is undefined in C++, so the index is
        // saturated instead of cast.
        sprite->DrawSimple(SaturateToInt32(index), i->m_X, i->m_Y);
    } else {
        sprite->Draw(SaturateToInt32(std::trunc(i->m_ImageIndex)), i->m_X, i->m_Y, i->m_ImageXScale,
                     i->m_ImageYScale, i->m_ImageAngle, static_cast<uint32_t>(i->m_ImageBlend), i->m_ImageAlpha);
    }
}

void DrawInstance(CInstance* i, bool truncate)
{
    if (!Drawable(i)) return;
    // An instance whose object has the Draw event gets that event in place of the default draw.
    // While the game is not in its running state, it shows nothing.
    if (HasEvent(i, 0)) {
        if (GameStateCode != GAME_STATE_RUNNING) return;
        // Names the instance being drawn for as long as its event runs, and is cleared afterwards
        // so that later drawing is not taken to be this instance's.
        CurrentSpriteInstance = i;
        PerformEvent(i, i, i->m_ObjectIndex, EVENT_DRAW, 0);
        CurrentSpriteInstance = nullptr;
        return;
    }
    CurrentSpriteInstance = i;
    DrawDefault(i, truncate);
    CurrentSpriteInstance = nullptr;
}

// --- legacy rooms ------------------------------------------------------------------

void DrawBackgrounds(const CRoom& room, const Graphics_RectI& visible, bool foreground)
{
    for (const CRoomBackground& b : room.m_backgrounds) {
        // DrawLegacy calls this twice, before and after the room's content, and each entry matches
        // the flag of one of the two calls.
        if (!b.visible || b.foreground != foreground) continue;
        CBackground* background = Background_Data(b.index);
        if (background == nullptr) continue;
        background->DrawTiled(b.x, b.y, b.xScale, b.yScale, b.tileH, b.tileV, static_cast<float>(visible.left),
                              static_cast<float>(visible.top), static_cast<float>(visible.right - visible.left),
                              static_cast<float>(visible.bottom - visible.top), static_cast<uint32_t>(b.blend),
                              b.alpha);
    }
}

bool TouchesVisible(const RoomTile& t, const Graphics_RectI& v)
{
    // With a negative scale the second edge lies before the first, such as 50 + 16 * -2 = 18, so
    // the edges are ordered before the test. An edge that just touches the view counts as visible.
    const float x2 = t.x + static_cast<float>(t.width) * t.xScale, y2 = t.y + static_cast<float>(t.height) * t.yScale;
    const float left = std::min(t.x, x2), right = std::max(t.x, x2);
    const float top = std::min(t.y, y2), bottom = std::max(t.y, y2);
    return right >= static_cast<float>(v.left) && left <= static_cast<float>(v.right) &&
           bottom >= static_cast<float>(v.top) && top <= static_cast<float>(v.bottom);
}

void DrawTile(const RoomTile& t, const Graphics_RectI& visible)
{
    CBackground* background = Background_Data(t.background);
    if (background == nullptr || !TouchesVisible(t, visible)) return;
    background->DrawPart(static_cast<float>(t.left), static_cast<float>(t.top), static_cast<float>(t.width),
                         static_cast<float>(t.height), t.x, t.y, t.xScale, t.yScale, static_cast<uint32_t>(t.blend),
                         t.alpha);
}

// The previous drawable instance from i (i itself when drawable).
CInstance* DrawableFrom(CInstance* i)
{
    while (i != nullptr && !Drawable(i)) i = i->m_pPrev;
    return i;
}

// Tiles, instances and automatically drawn particle systems merged from the
// greatest depth: at one depth instances come before particles, particles
// before tiles.
void Room_DrawDepthMerged(CRoom& room, const Graphics_RectI& visible)
{
    // A merge of three sources that each give their items from the greatest depth down: the tile
    // array from its start, the active list from its tail and the particle systems by asking for
    // the next depth below. The tiles must have been sorted first, which Room_Draw has done before
    // each drawing of a room without layers.
    int32_t tile = 0;
    CInstance* instance = room.m_active.m_pLast;
    float particles = ParticleSystem_GetMaxDepth();
    for (;;) {
        // Asked again on each turn, because the event just run may have hidden, marked or
        // deactivated the instance chosen to come next.
        instance = DrawableFrom(instance);
        while (tile < room.m_tileCount && !room.m_pTiles[tile].visible) ++tile;
        const bool haveTile = tile < room.m_tileCount;
        const bool haveParticles = particles > kNoParticles;
        if (instance == nullptr && !haveTile && !haveParticles) break;
        // A source that has run out gets a depth of minus infinity, so it loses against a source
        // that still has something.
        const float tileDepth = haveTile ? room.m_pTiles[tile].depth : -INFINITY;
        const float instanceDepth = instance != nullptr ? instance->m_Depth : -INFINITY;
        // The mix of strict and non-strict comparisons makes the order at equal depths. With all
        // three at 100, particles are not greater than the instance, so the instance is drawn;
        // then particles pass with >= against the tile, and the tile comes last.
        if (haveParticles && particles > instanceDepth && particles >= tileDepth) {
            DrawDepth() = ItemDepth(particles);
            ParticleSystem_DrawAtDepth(particles);
            particles = ParticleSystem_GetNextDepthBelow(particles);
        } else if (instance != nullptr && instanceDepth >= tileDepth) {
            // Read before drawing, since the Draw event can take the instance out of the list or
            // move it.
            CInstance* previous = instance->m_pPrev;
            DrawDepth() = ItemDepth(instanceDepth);
            DrawInstance(instance, false);
            instance = previous;
        } else if (haveTile) {
            const RoomTile t = room.m_pTiles[tile];
            DrawDepth() = ItemDepth(t.depth);
            DrawTile(t, visible);
            ++tile;
        } else {
            break;
        }
        // A Draw event may have ended the room.
        if (CurrentRoom != &room) return;
    }
}

void Room_DrawInstancesAndParticles(CRoom& room)
{
    CInstance* instance = room.m_active.m_pLast;
    float particles = ParticleSystem_GetMaxDepth();
    for (;;) {
        instance = DrawableFrom(instance);
        const bool haveParticles = particles > kNoParticles;
        if (instance == nullptr && !haveParticles) break;
        // The merge for two sources, used when the room has no tiles. The comparison is strict, so
        // at equal depth the instance is drawn before the particles.
        if (haveParticles && (instance == nullptr || particles > instance->m_Depth)) {
            // Outside 3D mode the draw depth is left at what DrawLegacy set, and the order of
            // drawing decides what covers what.
            if (ThreeD()) DrawDepth() = ItemDepth(particles);
            ParticleSystem_DrawAtDepth(particles);
            particles = ParticleSystem_GetNextDepthBelow(particles);
        } else {
            CInstance* previous = instance->m_pPrev;
            if (ThreeD()) DrawDepth() = ItemDepth(instance->m_Depth);
            DrawInstance(instance, false);
            instance = previous;
        }
        if (CurrentRoom != &room) return;
    }
}

void Room_DrawInstances(CRoom& room)
{
    // With neither tiles nor particles no merging is needed, and the list is walked from tail to
    // head. Here the plain draw truncates the image index, where the merging loops round it down.
    for (CInstance* i = room.m_active.m_pLast; i != nullptr;) {
        CInstance* previous = i->m_pPrev;
        if (Drawable(i)) {
            if (ThreeD()) DrawDepth() = ItemDepth(i->m_Depth);
            DrawInstance(i, true);
            if (CurrentRoom != &room) return;
        }
        i = previous;
    }
}

void DrawLegacy(CRoom& room, const Graphics_RectI& visible)
{
    // Depth matters in 3D mode and for new-format data. Otherwise backgrounds, content and
    // foregrounds are all drawn at 0, one over the other.
    const bool deep = ThreeD() || NewFormat();
    DrawDepth() = deep ? 12000.0f : 0.0f;
    DrawBackgrounds(room, visible, false);
    const bool anyInstance = room.m_active.m_pFirst != nullptr;
    // The cheapest walk that fits is chosen. Tiles need the full merge, instances with particles
    // need the merge of two, and instances alone a plain walk; without tiles and instances the
    // full merge is left to draw just the particles.
    if (room.m_tileCount > 0) Room_DrawDepthMerged(room, visible);
    else if (anyInstance && ParticleSystem_GetMaxDepth() > -1.0e9f) Room_DrawInstancesAndParticles(room);
    else if (anyInstance) Room_DrawInstances(room);
    else Room_DrawDepthMerged(room, visible);
    if (CurrentRoom != &room) return;
    // Foregrounds go nearer than the usual content, and -13000 is left in force afterwards, so
    // that what is drawn next lies nearer still.
    DrawDepth() = deep ? -12000.0f : 0.0f;
    DrawBackgrounds(room, visible, true);
    DrawDepth() = deep ? -13000.0f : 0.0f;
}

// --- layered rooms -----------------------------------------------------------------

float LayerDepth(const CLayer& layer)
{
    // A forced depth replaces the depth of each layer alike. The result is then clamped to 16000
    // either way, so a layer at 20000 is drawn at 16000.
    const LayerBuiltinState& b = g_LayerBuiltins;
    const float depth = static_cast<float>(b.drawDepthForced ? b.forcedDepth : layer.m_depth);
    return ThreeD() || NewFormat() ? std::clamp(depth, -16000.0f, 16000.0f) : 0.0f;
}

void DrawParticleElement(const CLayerParticleElement* element)
{
    const int32_t system = element->m_systemIndex;
    // A system that does not draw automatically is left out here, as the game draws it itself.
    if (!ParticleSystem_Exists(system) || !ParticleSystem_DrawsAutomatically(system)) return;
    const int32_t count = ParticleSystem_ParticleCount(system);
    // The end of the range is not included: with 5 particles the first call runs from 0 to 4, the
    // second from 4 down to 0.
    if (ParticleSystem_OldestFirst(system)) ParticleSystem_Draw(system, 0, count, 1);
    else ParticleSystem_Draw(system, count - 1, -1, -1);
}

// While one element draws, the element after `next` and the lines of
// next's instance that the default draw reads are on their way: in a layer
// of tens of thousands of instances each is a miss otherwise. A prefetch
// never faults.
void PrefetchAhead(const CLayerElementBase* next)
{
    if (next == nullptr) return;
    __builtin_prefetch(next->m_next);
    if (next->m_type != eLayerElement_Instance) return;
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(next)->m_instance;
    if (instance == nullptr) return;
    __builtin_prefetch(&instance->m_pObject);
    __builtin_prefetch(&instance->m_pNext);
}

// Visits the instances of a layer's instance elements in list order; a
// deactivated instance ends the walk (deactivated instances sit at the
// tail), which *ended tells.
template <typename Visit>
void WalkInstanceElements(CLayer* layer, Visit visit, bool* ended)
{
    *ended = false;
    for (CLayerElementBase* e = layer->m_elements.head; e != nullptr;) {
        // Taken before the visit, which runs game code that may remove this element from the list.
        CLayerElementBase* next = e->m_next;
        if (e->m_type == eLayerElement_Instance) {
            auto* element = static_cast<CLayerInstanceElement*>(e);
            if (element->m_instance != nullptr && element->m_instance->m_bDeactivated) {
                *ended = true;
                return;
            }
            if (element->m_instance != nullptr) visit(element->m_instance);
        }
        e = next;
    }
}

// --- draw events ----------------------------------------------------------------

bool Qualifies(const CInstance* i, int32_t subtype)
{
    // Deactivation is not tested here because the callers have dealt with it: WalkInstanceElements
    // stops at a deactivated instance, and the walk over the active list skips it.
    return i->m_bVisible && !i->m_bMarked && HasEvent(i, subtype);
}

// One layer's part of a draw event: its shader and scripts around its
// instances. With `endsWork`, a deactivated instance ends the work before
// the end script. With `anyHolder`, the instances are walked only while it
// says some object has the event (no instance qualifies otherwise); the
// layer's scripts, which are game code, have it asked again.
template <typename Perform>
void PerformOnLayer(CLayer* layer, int32_t subtype, Perform perform, bool endsWork, bool* anyHolder = nullptr)
{
    // The shader is set before the begin script, so that what the script draws goes through it as
    // well.
    Layer_SetShader(layer->m_shader);
    Layer_RunScript(layer->m_id, layer->m_beginScript, subtype);
    if (anyHolder != nullptr && layer->m_beginScript != -1)
        *anyHolder = EventPresence::AnyObjectHas(EVENT_DRAW, subtype);
    bool ended = false;
    if (anyHolder == nullptr || *anyHolder) WalkInstanceElements(layer, [&](CInstance* i) { perform(i); }, &ended);
    if (ended && endsWork) return;
    Layer_RunScript(layer->m_id, layer->m_endScript, subtype);
    if (anyHolder != nullptr && layer->m_endScript != -1) *anyHolder = EventPresence::AnyObjectHas(EVENT_DRAW, subtype);
    Layer_ResetShader(layer->m_shader);
}

// Layered rooms without a layer-script instance: when no object with the
// event has an instance, nothing is to be done (true); when a single object
// has it and that object a single instance, only that instance's layer is
// visited (true). False: walk every layer.
template <typename Perform>
bool PerformShortcut(CRoom* room, int32_t subtype, Perform perform)
{
    const CObject* only = nullptr;
    int32_t withEvent = 0, withInstances = 0;
    // Counts the objects that have the event and, among them, those that have instances. If two
    // objects have it and just one has instances, the counts are 2 and 1, and the shortcut below
    // is not taken.
    for (int32_t n = 0; n < g_ObjectCount; ++n) {
        const CObject* object = Object_Lookup(n);
        if (object == nullptr || !object->HasEvent(EVENT_DRAW, subtype)) continue;
        ++withEvent;
        only = object;
        if (object->m_Instances.m_Count > 0) ++withInstances;
    }
    // No instance can receive the event. Layers may be skipped altogether because the caller has
    // made sure that there is no instance for layer scripts to run on.
    if (withInstances == 0) return true;
    if (withEvent != 1 || only->m_Instances.m_Count != 1 || only->m_Instances.m_pFirst == nullptr) return false;
    const CInstance* instance = only->m_Instances.m_pFirst->element;
    CLayerInstanceElement** element = room->InstanceElementMap().Find(instance->m_ID);
    // An instance without an element on a layer is not reached by the full walk either, so the
    // work counts as done. The same goes for an instance on a hidden layer below.
    if (element == nullptr || *element == nullptr || (*element)->m_layer == nullptr) return true;
    CLayer* layer = (*element)->m_layer;
    if (layer->m_visible) PerformOnLayer(layer, subtype, perform, true);
    return true;
}

// Performs the event on the qualifying instances in draw order; before the
// first one, `before` runs. `shortcut` allows the single-instance shortcut
// of layered rooms.
template <typename Before>
void PerformInDrawOrder(int32_t subtype, bool shortcut, Before before)
{
    CRoom* room = CurrentRoom;
    if (room == nullptr) return;
    auto perform = [&](CInstance* i) {
        if (!Qualifies(i, subtype)) return;
        // Called ahead of each qualifying instance, so the callback itself has to see that its
        // work is done once: PayWindowClear does so through its flag, the clear before Pre-Draw
        // through `cleared`.
        before();
        PerformEvent(i, i, i->m_ObjectIndex, EVENT_DRAW, subtype);
    };
    // With a layer script instance the begin and end scripts of the visible layers have to run
    // even if no instance has the event, so the shortcut is not allowed then.
    if (shortcut && room->m_layers.head != nullptr && g_LayerBuiltins.layerScriptInstance == nullptr &&
        PerformShortcut(room, subtype, perform))
        return;
    // When no object has the event, no instance qualifies: the walks over
    // the room's instances are left out (a room of tens of thousands of
    // instances without Pre-Draw events is walked for nothing otherwise).
    bool anyHolder = EventPresence::AnyObjectHas(EVENT_DRAW, subtype);
    if (room->m_layers.head == nullptr) {
        // A room without layers has no layer scripts, so there is nothing left to do. A layered
        // room goes on, as its scripts still run and may change the answer.
        if (!anyHolder) return;
        for (CInstance* i = room->m_active.m_pLast; i != nullptr;) {
            CInstance* previous = i->m_pPrev;
            if (!i->m_bDeactivated) perform(i);
            if (CurrentRoom != room) return;
            i = previous;
        }
        return;
    }
    // Layers are taken from the tail of the list to its head, and within a layer the elements from
    // head to tail, the same order in which Layer_DrawAll draws.
    for (CLayer* layer = room->m_layers.tail; layer != nullptr;) {
        CLayer* previous = layer->m_prev;
        if (layer->m_visible) {
            PerformOnLayer(layer, subtype, perform, false, &anyHolder);
            if (CurrentRoom != room) return;
        }
        layer = previous;
    }
}

// --- the GUI and the cursor ------------------------------------------------------

void DrawCursor()
{
    CSprite* sprite = Sprite_Data(Run_ScoreState.cursorSprite);
    if (sprite == nullptr) return;
    const float w = static_cast<float>(Room_WindowWidth()), h = static_cast<float>(Room_WindowHeight());
    // Moves the origin from the centre of the window to its top left corner: in a window of 800 by
    // 600 the point (0, 0) lands at (-400, -300). The projection is the centred one that the GUI
    // pass has just set, so this has to follow that pass.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -w * 0.5f, -h * 0.5f, 16000.0f, 1};
    GR_D3D_SetMatrices(nullptr, view, nullptr);
    const bool ortho = g_GraphicsView.Graphics_OrthoProjectionSet;
    // Culling is switched off: the cursor is drawn in window space.
    g_GraphicsView.Graphics_OrthoProjectionSet = true;
    // The step counter serves as the image index, so an animated cursor moves on with the game's
    // steps.
    sprite->Draw(Run_StepCounter, static_cast<float>(g_InputState.mouseX0), static_cast<float>(g_InputState.mouseY0),
                 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    // Goes out while culling is still off and the window's view still holds.
    GR_D3D_FlushBatch();
    g_GraphicsView.Graphics_OrthoProjectionSet = ortho;
}

// The letterboxed rectangle of the window for a source of that size.
void Letterbox(float sourceW, float sourceH, float w, float h, float* x, float* y, float* outW, float* outH)
{
    *x = *y = 0;
    *outW = w;
    *outH = h;
    // A source without size has no shape to keep, so the whole area is returned.
    if (sourceW <= 0 || sourceH <= 0) return;
    // This is the height the source would need at full width. A source of 320 by 240 in 800 by 480
    // would need 600, which is too much, so it takes the full height and a width of 640 with bars
    // of 80. In 800 by 800 it takes 800 by 600 with bars of 100.
    const float f = w / (sourceW / sourceH);
    if (h > f) {
        const float e = (sourceH / sourceW) * w;
        *y = (h - e) / 2.0f;
        *outH = e;
    } else {
        const float d = h * (sourceW / sourceH);
        *x = (w - d) / 2.0f;
        *outW = d;
    }
}

// --- the application surface --------------------------------------------------

void PrepareApplicationSurface()
{
    SurfaceRecord& s = g_Surfaces;
    if (s.applicationEnabled) {
        // A surface that was in use keeps its size. One that has just been enabled starts from the
        // window size noted while it was off, or from the current window if none was noted, with
        // at least 1 by 1.
        int32_t w = s.applicationInUse ? s.applicationWidth : s.keptWidth;
        int32_t h = s.applicationInUse ? s.applicationHeight : s.keptHeight;
        if (w < 1 || h < 1) {
            w = std::max(Room_WindowWidth(), 1);
            h = std::max(Room_WindowHeight(), 1);
        }
        // The surface is made again whenever it no longer exists, so drawing can go on after it
        // has been lost or freed.
        if (!Surface_Exists(s.applicationSurface)) {
            s.applicationSurface = Surface_Create(w, h, -1);
            s.applicationWidth = w;
            s.applicationHeight = h;
            g_GraphicsWindow.Graphics_DisplaySize[0] = w;
            g_GraphicsWindow.Graphics_DisplaySize[1] = h;
        }
        if (s.pendingWidth > 0 && s.pendingHeight > 0) {
            const int32_t pw = s.pendingWidth, ph = s.pendingHeight;
            // Cleared before the resize so that the request is carried out once. Doing it here,
            // before the frame draws anything, keeps the size from changing between two views.
            s.pendingWidth = s.pendingHeight = -1;
            Surface_Resize(s.applicationSurface, pw, ph);
        }
    } else {
        s.keptWidth = Room_WindowWidth();
        s.keptHeight = Room_WindowHeight();
        if (Surface_Exists(s.applicationSurface)) {
            // Queued vertices may still refer to the surface's texture, so they are drawn before
            // it is freed.
            GR_D3D_FlushBatch();
            Surface_Free(s.applicationSurface);
            Surface_RemoveEntry(s.applicationSurface);
        }
        s.applicationSurface = kNoApplicationSurface;
    }
    // The setting takes effect at this point of the frame. If an event switches the surface on or
    // off later, the rest of the frame goes on as it began and the next one follows the change.
    s.applicationInUse = s.applicationEnabled;
    g_GraphicsWindow.appSurfaceInUse = s.applicationInUse;
}

void SetWindowSpace(bool throughCamera)
{
    const int32_t w = Room_WindowWidth(), h = Room_WindowHeight();
    SetViewport(0, 0, w, h);
    // The new format goes through the default camera when asked, so that code run in window space
    // finds a current camera that matches it. Room_Draw asks for this before Pre-Draw but not
    // after the views.
    if (throughCamera && NewFormat()) Room_SetupViewCamera(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
    else Graphics_SetViewArea(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
}

Graphics_RectI WindowRect()
{
    return Graphics_RectI{0, 0, Room_WindowWidth(), Room_WindowHeight()};
}

void DrawViews(CRoom& room)
{
    RoomDrawRecord& d = g_RoomDraw;
    if (room.m_clearBeforeViews) Clear(g_GraphicsWindow.windowColour, true);
    for (int32_t n = 0; n < kRoomViews; ++n) {
        d.currentView = n;
        CView& v = room.m_views[n];
        if (!v.visible) continue;
        const float sx = g_GraphicsWindow.portScaleX, sy = g_GraphicsWindow.portScaleY;
        bool viewSurface = false;
        // A view may draw to a surface of its own. If that surface is missing or cannot become the
        // target, the view falls back to its port on the current target.
        if (v.surfaceId != -1 && Surface_Exists(v.surfaceId)) {
            GR_D3D_FlushBatch();
            viewSurface = ZVTESL_surface_set_target_ext(0, v.surfaceId);
            if (viewSurface) {
                d.viewSurfaceTexture = Surface_GetTexture(v.surfaceId);
                SetViewport(0, 0, Surface_GetWidth(v.surfaceId), Surface_GetHeight(v.surfaceId));
            }
        }
        if (!viewSurface) {
            // Ports are kept in unscaled units and cut to whole pixels: at a scale of 1.5 an x of
            // 100 becomes 150 and a width of 321 becomes 481.
            SetViewport(SaturateToInt32(std::trunc(static_cast<double>(v.portX) * sx)),
                        SaturateToInt32(std::trunc(static_cast<double>(v.portY) * sy)),
                        SaturateToInt32(std::trunc(static_cast<double>(v.portW) * sx)),
                        SaturateToInt32(std::trunc(static_cast<double>(v.portH) * sy)));
        }
        CCamera* camera = nullptr;
        if (NewFormat()) {
            camera = CameraManager_GetCamera(v.cameraId);
            // Made current before its begin script runs, so that the script finds the camera it
            // belongs to.
            g_CameraManager.currentCamera = camera;
            if (camera != nullptr) {
                camera->RunScript(camera->m_beginScript);
                // Applied after the begin script, so that what the script changes in the camera
                // already shows in this view.
                camera->Apply();
            }
        } else {
            Graphics_SetViewArea(v.viewX, v.viewY, v.viewW, v.viewH, v.angle);
        }
        Room_DrawView(g_GraphicsView.Graphics_ViewRect);
        if (viewSurface) {
            d.viewSurfaceTexture = -1;
            ZVTESL_surface_reset_target();
        }
        // Target changes and game code have run since the values were read, so they are put back
        // for the next view's port.
        g_GraphicsWindow.portScaleX = sx;
        g_GraphicsWindow.portScaleY = sy;
        if (NewFormat()) {
            // Looks the current camera up again, because game code in the view may have made
            // another one current.
            if (CCamera* current = g_CameraManager.currentCamera) current->RunScript(current->m_endScript);
            g_CameraManager.currentCamera = CameraManager_GetCamera(-1);
        }
        // Tested after the target and the port scale are back, so that leaving early does not
        // leave the view's surface on the target stack.
        if (CurrentRoom != &room) break;
    }
    GR_D3D_FlushBatch();
}

} // namespace

void LayerElement_DrawInstance(CLayer*, CLayerInstanceElement* element)
{
    // The layer is not used: an instance is drawn at its own position, without the layer's offset
    // that the other kinds of element get.
    if (element == nullptr || element->m_instance == nullptr) return;
    DrawInstance(element->m_instance, false);
}

void Layer_SetShader(int32_t shader)
{
    // A value of -1 means that the layer has no shader; whatever shader is selected then stays.
    if (shader != -1) ZVTESL_shader_set(shader);
}

void Layer_ResetShader(int32_t shader)
{
    if (shader == -1) return;
    // The layer's queued vertices have to be drawn while its shader is still selected.
    GR_D3D_FlushBatch();
    ZVTESL_shader_reset();
}

void Layer_RunScript(int32_t layerId, int32_t script, int32_t subtype)
{
    if (script == -1) return;
    // The script is game code that may draw into the window or read it, so the waiting clear has
    // to be made first.
    PayWindowClear();
    // A script needs something to run as. With the flag set that is the global object, passed in
    // place of an instance; otherwise it is the layer script instance, and without one the script
    // is not run.
    CInstance* self = (g_GameHeader.infoFlags & kInfoScriptObjects) != 0 ? reinterpret_cast<CInstance*>(g_pGlobal)
                                                                          : g_LayerBuiltins.layerScriptInstance;
    if (self == nullptr) return;
    // Kept because this can be called in the middle of other event work. While the script runs,
    // the current object holds the layer's id instead of an object index.
    const int32_t type = Event_CurrentType, object = Event_CurrentObject, number = Event_CurrentSubtype;
    Event_CurrentType = EVENT_DRAW;
    Event_CurrentObject = layerId;
    Event_CurrentSubtype = subtype;
    RValue result = RValue_Unset();
    Script_Perform(script, self, self, 0, &result, nullptr);
    // A script may return a value that owns memory, such as a string, so the result is released
    // even though it is not used.
    RValue_Release(&result);
    Event_CurrentType = type;
    Event_CurrentObject = object;
    Event_CurrentSubtype = number;
}

void Layer_DrawAll(const Graphics_RectI& visible)
{
    CRoom* room = CurrentRoom;
    if (room == nullptr) return;
    for (CLayer* layer = room->m_layers.tail; layer != nullptr;) {
        CLayer* previous = layer->m_prev;
        if (!layer->m_visible) {
            layer = previous;
            continue;
        }
        const float depth = LayerDepth(*layer);
        DrawDepth() = depth;
        Layer_SetShader(layer->m_shader);
        Layer_RunScript(layer->m_id, layer->m_beginScript, 0);
        for (CLayerElementBase* e = layer->m_elements.head; e != nullptr;) {
            // Read before the element draws, as a Draw event may remove the element from the
            // layer.
            CLayerElementBase* next = e->m_next;
            PrefetchAhead(next);
            bool stop = false;
            switch (e->m_type) {
            case eLayerElement_Background:
                LayerElement_DrawBackground(visible, layer, static_cast<CLayerBackgroundElement*>(e));
                break;
            case eLayerElement_Instance: {
                auto* element = static_cast<CLayerInstanceElement*>(e);
                // Ends the layer's elements, but not its work: the end script and the shader reset
                // below still follow.
                if (element->m_instance != nullptr && element->m_instance->m_bDeactivated) stop = true;
                else LayerElement_DrawInstance(layer, element);
                break;
            }
            case eLayerElement_Sprite:
                LayerElement_DrawSprite(layer, static_cast<CLayerSpriteElement*>(e));
                break;
            case eLayerElement_Tilemap: {
                auto* element = static_cast<CLayerTilemapElement*>(e);
                // As a layer is given, the tilemap works out its place from the element and the
                // layer again and reads the draw depth set above; these last three arguments
                // repeat the same values.
                LayerElement_DrawTilemap(visible, layer, element, element->m_x + layer->m_x,
                                         element->m_y + layer->m_y, depth);
                break;
            }
            case eLayerElement_Particle:
                DrawParticleElement(static_cast<CLayerParticleElement*>(e));
                break;
            case eLayerElement_Tile:
                LayerElement_DrawTile(visible, layer, static_cast<CLayerTileElement*>(e));
                break;
            default:
                break;
            }
            if (stop || CurrentRoom != room) break;
            // Drawing keeps the layer's depth for the next element.
            DrawDepth() = depth;
            e = next;
        }
        // Once the room has ended, its layers may no longer exist, so the end script is not run
        // and nothing of the layer is touched again. The test is repeated below because the end
        // script can end the room too.
        if (CurrentRoom != room) return;
        Layer_RunScript(layer->m_id, layer->m_endScript, 0);
        Layer_ResetShader(layer->m_shader);
        if (CurrentRoom != room) return;
        layer = previous;
    }
    GR_D3D_FlushBatch();
}

void Room_PerformDrawEvent(const Graphics_RectI& visible, int32_t subtype)
{
    SetVisible(visible);
    // The window's clear is paid only if an instance really has the event. When none does, the
    // debt stays, and a full copy of the application surface can still make it needless.
    PerformInDrawOrder(subtype, true, [] { PayWindowClear(); });
}

bool Room_PerformPreDraw(const Graphics_RectI& visible, bool clear)
{
    SetVisible(visible);
    bool cleared = false;
    // The clear is put off to the first instance that has the event. If there is none, false comes
    // back and Room_Draw decides when the window is cleared.
    PerformInDrawOrder(76, false, [&] {
        if (clear && !cleared) {
            Clear(g_GraphicsWindow.windowColour, true);
            cleared = true;
        }
    });
    return cleared;
}

void Room_DrawView(const Graphics_RectI& visible)
{
    const ProfilerItem item(6, 13);
    CRoom* room = CurrentRoom;
    if (room == nullptr) return;
    SetVisible(visible);
    const bool depth = ThreeD() || NewFormat();
    // Without a background colour the old picture stays, but depth left from an earlier view would
    // hide this one, so depth is cleared wherever it is used.
    if (room->m_showColour) Clear(room->m_colour, true);
    else if (depth) Clear(0, false);
    // Event 72 runs before the room's content and 73 after it, both with the view's rectangle, so
    // in a room with several views each runs once for every view drawn.
    Room_PerformDrawEvent(visible, 72);
    if (CurrentRoom != room) return;
    if (room->m_layers.head != nullptr) Layer_DrawAll(visible);
    else DrawLegacy(*room, visible);
    if (CurrentRoom != room) return;
    Room_PerformDrawEvent(visible, 73);
}

void Room_UpdateViews()
{
    RoomDrawRecord& d = g_RoomDraw;
    // The views drawn and the port scale, which the window-to-room mapping
    // reads.
    Graphics_WindowRecord& window = g_GraphicsWindow;
    CRoom* room = CurrentRoom;
    if (room == nullptr) return;
    // With views off no record may stay marked as used. The count drops by one for each record
    // given up, so it keeps matching the number of used records.
    if (!room->m_viewsEnabled) {
        for (int32_t n = 0; n < kRoomViews; ++n) {
            if (window.views[n].used) --window.count;
            window.views[n].used = false;
        }
        return;
    }
    const float width = static_cast<float>(room->m_width), height = static_cast<float>(room->m_height);
    // The views are moved in this first pass and recorded in a second one, because the update of
    // one view can run a script that moves or hides another.
    for (int32_t n = 0; n < kRoomViews; ++n) {
        CView& v = room->m_views[n];
        if (!v.visible) continue;
        if (NewFormat()) {
            CCamera* camera = CameraManager_GetCamera(v.cameraId);
            if (camera == nullptr) continue;
            // Names the view while its camera updates, so that a script run by the update can tell
            // which view it works for.
            d.currentView = n;
            camera->Update();
            d.currentView = 0;
        } else if (v.object >= 0) {
            if (CInstance* i = View_FollowedInstance(v.object)) {
                i->BringBoxUpToDate();
                // The followed position is rounded down to whole pixels, so that fractional
                // movement of the instance does not pass into the view.
                const float px = std::floor(i->m_X), py = std::floor(i->m_Y);
                v.viewX = View_FollowStart(v.viewX, v.viewW, static_cast<float>(v.borderH),
                                           static_cast<float>(v.speedH), px, width);
                v.viewY = View_FollowStart(v.viewY, v.viewH, static_cast<float>(v.borderV),
                                           static_cast<float>(v.speedV), py, height);
            }
        }
        // A script run by the update may have ended the room.
        if (CurrentRoom != room) return;
    }
    // The bounds start inside out, so the first visible view replaces all four. If there is no
    // visible view, right stays below left and the scale is left alone.
    float left = 999999.0f, right = -999999.0f, top = 999999.0f, bottom = -999999.0f;
    for (int32_t n = 0; n < kRoomViews; ++n) {
        Graphics_WindowView& w = window.views[n];
        // Each used record is taken off the count and added again below if its view is still
        // visible, which keeps the count right when views appear or vanish.
        if (w.used) --window.count;
        w.used = false;
        const CView& v = room->m_views[n];
        if (!v.visible) continue;
        w = Graphics_WindowView{true,
                       v.viewX,
                       v.viewY,
                       v.viewW,
                       v.viewH,
                       static_cast<float>(v.portX),
                       static_cast<float>(v.portY),
                       static_cast<float>(v.portW),
                       static_cast<float>(v.portH),
                       v.angle,
                       v.surfaceId,
                       v.cameraId};
        ++window.count;
        left = std::min(left, w.portX);
        right = std::max(right, w.portX + w.portWidth);
        top = std::min(top, w.portY);
        bottom = std::max(bottom, w.portY + w.portHeight);
    }
    // Without a visible view (or with ports of no extent) nothing maps.
    if (right > left && bottom > top) {
        // Without an application surface the ports map onto the window.
        int32_t w = Surface_GetWidth(g_Surfaces.applicationSurface);
        int32_t h = Surface_GetHeight(g_Surfaces.applicationSurface);
        if (!g_Surfaces.applicationInUse && !Surface_Exists(g_Surfaces.applicationSurface)) {
            w = Room_WindowWidth();
            h = Room_WindowHeight();
        }
        // The box around the visible ports is spread over the target: ports reaching from 0 to 640
        // on a surface 1280 wide give a scale of 2.
        window.portScaleX = static_cast<float>(w) / (right - left);
        window.portScaleY = static_cast<float>(h) / (bottom - top);
    }
}

namespace {

// The application surface copied onto the window's texture by the device
// where drawing it would give the same pixels: a surface of the window's
// size and format drawn at full size over the whole bound window texture
// with the built-in shader, untransformed (the window-space matrices of
// `windowSpace`, world identity), every channel written, no depth or
// stencil test.
bool CopyAppSurfaceToWindow(const float (&windowSpace)[3][16])
{
    // Each return of false marks a case in which drawing the surface could give other pixels than
    // a copy; Room_Draw then draws it. A new state that affects how the surface is drawn needs a
    // test here as well.
    const SurfaceRecord& s = g_Surfaces;
    GR_Texture* window = g_D3DDisplay.appSurface;
    if (window == nullptr || !Surface_Exists(s.applicationSurface) || CurrentShader() != nullptr) return false;
    GR_Texture* surface = Texture_Get(Surface_GetTexture(s.applicationSurface));
    // The texture has to match the recorded size of the surface as well as the window. If it were
    // larger than the surface, a whole copy would bring along pixels that do not belong to the
    // picture.
    if (surface == nullptr || surface->width != s.applicationWidth || surface->height != s.applicationHeight ||
        surface->width != window->width || surface->height != window->height)
        return false;
    const float w = static_cast<float>(Room_WindowWidth()), h = static_cast<float>(Room_WindowHeight());
    if (w != static_cast<float>(window->width) || h != static_cast<float>(window->height)) return false;
    if (Graphics_KeepAspectRatio()) {
        float bx = 0, by = 0, bw = 0, bh = 0;
        Letterbox(static_cast<float>(s.applicationWidth), static_cast<float>(s.applicationHeight), w, h, &bx, &by,
                  &bw, &bh);
        // With bars at the sides or above and below, the surface does not cover the window, and a
        // copy would stretch over them.
        if (bx != 0 || by != 0 || bw != w || bh != h) return false;
    }
    const GR_D3D_TextureRecord& t = g_D3DTextures;
    const GR_D3D_TextureRecord::Level& level = t.levels[t.currentLevel];
    // The window has to be the one bound colour target. With further targets bound, a drawing with
    // the built-in shader is no longer the plain case that a copy can stand for.
    if (level.colour[0] != window || level.colour[1] != nullptr || level.colour[2] != nullptr ||
        level.colour[3] != nullptr)
        return false;
    const int32_t* v = g_D3DDisplay.viewport;
    if (v[0] != 0 || v[1] != 0 || v[2] != window->width || v[3] != window->height) return false;
    const GR_D3D_StateBlock& b = g_D3DStates.block;
    // The mask of 15 has all four channels on. The depth test matters for new-format data alone,
    // because Room_DrawAppSurface turns it off for the rest.
    if (b.colourWriteMask != 15 || b.stencil || (NewFormat() && b.depthTest)) return false;
    const auto& m = g_D3DDisplay.matrices;
    // Compares the bytes with the matrices saved before event 77, so a change of view or
    // projection made by that event sends the surface the drawn way.
    if (std::memcmp(m, windowSpace, sizeof windowSpace) != 0 ||
        std::memcmp(m[kMatrixWorld], kMatrixIdentity, sizeof m[kMatrixWorld]) != 0)
        return false;
    return GR_D3D_CopyWholeTexture(window, surface);
}

} // namespace

void Room_Draw()
{
    const ProfilerItem item(6, 12);
    RoomDrawRecord& d = g_RoomDraw;
    CRoom* room = CurrentRoom;
    if (room == nullptr) return;
    SurfaceRecord& s = g_Surfaces;
    PrepareApplicationSurface();

    const bool kept3D = ThreeD();
    // New-format data runs Pre-Draw in flat mode; the mode it found is put back right after,
    // before the views are drawn.
    if (NewFormat()) g_RenderStates.Graphics_3DMode = false;
    SetWindowSpace(true);
    g_GraphicsWindow.portScaleX = g_GraphicsWindow.portScaleY = 1.0f;
    // The window has a clear of its own only when the room goes to the application surface.
    // Otherwise the views draw straight into the window, and clearing is left to them.
    const bool clear = room->m_clearDisplay && s.applicationInUse;
    const bool cleared = Room_PerformPreDraw(WindowRect(), clear);
    bool clearOwed = clear && !cleared;
    if (NewFormat()) g_RenderStates.Graphics_3DMode = kept3D;
    if (CurrentRoom != room) return;

    // A surface that could not become the target is not reset either.
    const bool targeted = s.applicationInUse && ZVTESL_surface_set_target_ext(0, s.applicationSurface);
    Room_UpdateViews();
    if (CurrentRoom == room) {
        // Depths may have changed since the last frame, and Room_DrawDepthMerged needs the tiles
        // in order, from the greatest depth down.
        if (room->m_layers.head == nullptr) Room_SortTilesByDepth();
        if (room->m_viewsEnabled) {
            DrawViews(*room);
        } else {
            d.currentView = 0;
            GR_D3D_FlushBatch();
            SetViewport(0, 0, Surface_GetWidth(s.applicationSurface), Surface_GetHeight(s.applicationSurface));
            // Without an application surface the room goes straight to the window, so the viewport
            // is set again to the window's size.
            if (!s.applicationInUse) SetViewport(0, 0, Room_WindowWidth(), Room_WindowHeight());
            const float w = static_cast<float>(room->m_width), h = static_cast<float>(room->m_height);
            // With views off the whole room is shown: the view is as large as the room and is
            // stretched over the viewport.
            if (NewFormat()) Room_SetupViewCamera(0, 0, w, h, 0);
            else Graphics_SetViewArea(0, 0, w, h, 0);
            Room_DrawView(g_GraphicsView.Graphics_ViewRect);
        }
    }
    if (targeted) ZVTESL_surface_reset_target();

    const bool windowKept3D = ThreeD();
    if (windowKept3D) Set3DMode(false);
    SetWindowSpace(false);
    // Event 77 works in window pixels, so the port scale is 1 while it runs. The views' scale is
    // put back after it for mapping window positions to the room.
    const float sx = g_GraphicsWindow.portScaleX, sy = g_GraphicsWindow.portScaleY;
    g_GraphicsWindow.portScaleX = g_GraphicsWindow.portScaleY = 1.0f;
    float windowSpace[3][16];
    // Taken before event 77 can touch the matrices, so that CopyAppSurfaceToWindow can tell
    // whether they are still those of the plain window.
    std::memcpy(windowSpace, g_D3DDisplay.matrices, sizeof windowSpace);
    if (clearOwed) {
        // Depth and stencil now; the colour when something else than the
        // application surface's copy would see the window first.
        Clear(g_GraphicsWindow.windowColour, false);
        d.windowClearOwed = true;
    }
    clearOwed = false;
    Room_PerformDrawEvent(WindowRect(), 77);

    // A target left on the stack means that the window is not what would be drawn to now. The
    // error is reported, and the surface's copy, the GUI and the cursor are left out for this
    // frame.
    if (s.stackDepth != 0) {
        PayWindowClear();
        Error_Report("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        if (windowKept3D) Set3DMode(true);
        d.currentView = 0;
        return;
    }
    g_GraphicsWindow.portScaleX = sx;
    g_GraphicsWindow.portScaleY = sy;
    if (NewFormat()) DrawDepth() = 0.0f;
    if (s.applicationDrawEnabled && s.applicationInUse && CopyAppSurfaceToWindow(windowSpace)) {
        // The copy has replaced each pixel of the window, so the waiting colour clear would be
        // wasted.
        d.windowClearOwed = false;
    } else {
        // A drawn surface may leave bars around it, and with its drawing switched off the window
        // shows nothing of it, so the clear has to be made first.
        PayWindowClear();
        if (s.applicationDrawEnabled && s.applicationInUse)
            Room_DrawAppSurface(0, 0, static_cast<float>(Room_WindowWidth()), static_cast<float>(Room_WindowHeight()));
    }
    const bool hidden = g_RenderStates.Graphics_HiddenSurface;
    if (windowKept3D) {
        g_RenderStates.Graphics_3DMode = true;
        Set3DMode(false);
        // With the depth test on, depth written earlier could hide parts of the GUI. The setting
        // kept in `hidden` comes back at the end.
        Graphics_SetZTest(false);
    }
    if (!NewFormat()) DrawDepth() = 0.0f;

    // Raised while the three GUI events run, so that a change of surface inside them gets the GUI
    // projection back instead of the default camera's.
    d.guiPass = true;
    Room_SetGuiProjection();
    // A copy, so that the three events get the same rectangle even if the first one changes the
    // global view.
    const Graphics_RectI gui = g_GraphicsView.Graphics_ViewRect;
    Room_PerformDrawEvent(gui, 74);
    Room_PerformDrawEvent(gui, 64);
    Room_PerformDrawEvent(gui, 75);
    d.guiPass = false;

    DrawCursor();
    // Puts back 3D mode and the depth test together, and leaves both alone when the mode did not
    // change.
    if (ThreeD() != windowKept3D) {
        Set3DMode(windowKept3D);
        Graphics_SetZTest(hidden);
    }
    d.currentView = 0;
}

void Room_ResizeAppSurface(CRoom* room)
{
    if (room == nullptr) return;
    int32_t w = 0, h = 0;
    if (room->m_viewsEnabled) {
        for (const CView& v : room->m_views) {
            if (!v.visible) continue;
            // Finds the farthest right and bottom edge of the visible ports: two ports 320 wide at
            // x 0 and 320 give 640. The minimum of 8 below covers a room whose views are all
            // hidden.
            w = std::max(w, v.portX + v.portW);
            h = std::max(h, v.portY + v.portH);
        }
        w = std::max(w, 8);
        h = std::max(h, 8);
    } else {
        w = room->m_width;
        h = room->m_height;
    }
    // Capped at the window, so a room of 4000 in a window of 1280 gets a surface 1280 wide.
    w = std::min(w, Room_WindowWidth());
    h = std::min(h, Room_WindowHeight());
    const int32_t* display = g_GraphicsWindow.Graphics_DisplaySize;
    // Asks for a new size only when it differs, so going to a room of the same size does not
    // rebuild anything.
    if (w != display[0] || h != display[1]) Graphics_SetRenderSize(w, h);
}

void Room_DrawAppSurface(float x, float y, float width, float height)
{
    GR_D3D_FlushBatch();
    const SurfaceRecord& s = g_Surfaces;
    if (!Surface_Exists(s.applicationSurface) || Texture_Get(Surface_GetTexture(s.applicationSurface)) == nullptr)
        return;
    const float sourceW = static_cast<float>(s.applicationWidth), sourceH = static_cast<float>(s.applicationHeight);
    GR_D3D_StateBlock& b = g_D3DStates.block;
    // The whole block is kept, not just the five fields changed, and is written back as one after
    // the draw.
    const GR_D3D_StateBlock saved = b;
    // A plain copy: no blending, alpha test, culling or fog; the depth test
    // stays for new-format data.
    b.blendEnable = false;
    b.alphaTest = false;
    b.cullMode = 0;
    b.fog = false;
    if (!NewFormat()) b.depthTest = false;
    // The block is written directly here, so the device has to be told which groups of states
    // differ, or it would go on with the old ones.
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer | kDirtyPixelConstants;
    float bx = x, by = y, bw = width, bh = height;
    if (Graphics_KeepAspectRatio()) {
        Letterbox(sourceW, sourceH, width, height, &bx, &by, &bw, &bh);
        // Letterbox works from 0, so the asked position is added afterwards.
        bx += x;
        by += y;
    }
    Surface_DrawStretched(s.applicationSurface, bx, by, bw, bh, 0xFFFFFF, 1.0f);
    // The surface must be drawn before the saved states return, or it would be blended and tested
    // like the game's own drawing.
    GR_D3D_FlushBatch();
    b = saved;
    Graphics_MarkStatesDirty();
    g_D3DStates.GR_D3D_DirtyMask = -1;
}

void Gui_ComputeTransform()
{
    RoomDrawRecord& d = g_RoomDraw;
    const SurfaceRecord& s = g_Surfaces;
    const bool appSurface = s.applicationInUse && Surface_Exists(s.applicationSurface);
    const float W = static_cast<float>(Room_WindowWidth()), H = static_cast<float>(Room_WindowHeight());
    float guiW = d.guiWidth, guiH = d.guiHeight;
    // The size counts as unset if either side is negative, and then both sides are replaced, so a
    // set side is not paired with a default one.
    if (guiW < 0 || guiH < 0) {
        guiW = appSurface ? static_cast<float>(s.applicationWidth) : W;
        guiH = appSurface ? static_cast<float>(s.applicationHeight) : H;
    }
    if (d.guiMaximise) {
        d.guiScaleX = d.guiMaximiseScaleX;
        d.guiScaleY = d.guiMaximiseScaleY;
        // The game gives the offset from the window's top left corner, while the projection has
        // its origin in the centre: in a window 1280 wide an offset of 10 becomes 10 - 640 = -630.
        d.guiOffsetX = d.guiMaximiseOffsetX - std::floor(W * 0.5f);
        d.guiOffsetY = d.guiMaximiseOffsetY - std::floor(H * 0.5f);
    } else {
        float ax = 0, ay = 0, aw = W, ah = H;
        if (Graphics_KeepAspectRatio() && appSurface) {
            Letterbox(static_cast<float>(s.applicationWidth), static_cast<float>(s.applicationHeight), W, H, &ax,
                      &ay, &aw, &ah);
            // Each bar in whole pixels.
            aw = W - 2.0f * std::trunc(ax);
            ah = H - 2.0f * std::trunc(ay);
        }
        // A GUI of 320 by 180 in a window of 1280 by 720 gets a scale of 4 and an offset of -640,
        // so its left edge meets the window's.
        d.guiScaleX = guiW > 0 ? aw / guiW : 1.0f;
        d.guiScaleY = guiH > 0 ? ah / guiH : 1.0f;
        // A window without size maps nothing: scale by 1 rather than by 0.
        if (!(d.guiScaleX > 0)) d.guiScaleX = 1.0f;
        // Written as a negated test so that a result that is not a number is caught as well as 0;
        // the inverse below needs a scale above 0.
        if (!(d.guiScaleY > 0)) d.guiScaleY = 1.0f;
        d.guiOffsetX = -std::floor(aw * 0.5f);
        d.guiOffsetY = -std::floor(ah * 0.5f);
    }
    // The eye 16000 back, as the window's own view has it: drawing at depth
    // 0 lies between the GUI projection's near and far planes instead of
    // in front of the near one.
    const float view[16] = {d.guiScaleX, 0, 0, 0, 0, d.guiScaleY, 0, 0, 0, 0, 1, 0, d.guiOffsetX, d.guiOffsetY, 16000.0f, 1};
    std::memcpy(d.guiView, view, sizeof view);
    std::memcpy(d.guiInverseView, view, sizeof view);
    Matrix_Invert(d.guiInverseView);
    // The GUI projection centres the window on the origin.
    const float* m = d.guiInverseView;
    const float cx = W * 0.5f, cy = H * 0.5f;
    // The inverse view joined with the shift from the corner to the centre, as two rows of three.
    // With a scale of 4, an offset of -640 and a window of 1280, x is 0.25 times the pixel plus
    // 160 - 160, so pixel 1280 maps to 320.
    const float fromWindow[6] = {m[0], m[4], m[12] - m[0] * cx - m[4] * cy, m[1], m[5], m[13] - m[1] * cx - m[5] * cy};
    std::memcpy(d.guiFromWindow, fromWindow, sizeof fromWindow);
}

void View_UpdateVisibleRect()
{
    const RoomDrawRecord& d = g_RoomDraw;
    // Worked out anew here, as the window, the application surface or the GUI size may have
    // changed since the last time.
    Gui_ComputeTransform();
    GR_D3D_SetMatrices(nullptr, d.guiView, nullptr);
    const float W = static_cast<float>(Room_WindowWidth()), H = static_cast<float>(Room_WindowHeight());
    const double sx = d.guiScaleX != 0 ? d.guiScaleX : 1.0, sy = d.guiScaleY != 0 ? d.guiScaleY : 1.0;
    // The window's edges taken back through the GUI's scale and offset, rounded outwards so that a
    // unit shown in part counts as visible. With a scale of 3 and an offset of -640, a window 1280
    // wide shows 0 to 427.
    g_GraphicsView.Graphics_ViewRect = {SaturateToInt32(std::floor((-W * 0.5 - d.guiOffsetX) / sx)),
                                        SaturateToInt32(std::floor((-H * 0.5 - d.guiOffsetY) / sy)),
                                        SaturateToInt32(std::ceil((W * 0.5 - d.guiOffsetX) / sx)),
                                        SaturateToInt32(std::ceil((H * 0.5 - d.guiOffsetY) / sy))};
    Graphics_CullRectStale();
}

void Room_SetGuiProjection()
{
    const int32_t W = Room_WindowWidth(), H = Room_WindowHeight();
    SetViewport(0, 0, W, H);
    float projection[16];
    // The negative height turns the y axis, so that y grows downwards as it does in rooms and
    // windows.
    Matrix_BuildOrtho(projection, static_cast<float>(W), -static_cast<float>(H), 1.0f, 32000.0f);
    GR_D3D_SetMatrices(nullptr, nullptr, projection);
    // Comes after the viewport and the projection because it adds the matching view and the
    // visible rectangle, which completes the GUI's space.
    View_UpdateVisibleRect();
}

// --- cameras --------------------------------------------------------------------------

CCamera* CameraCache_Find(float x, float y, float w, float h, float angle)
{
    // Uses the scripts' own tolerance for comparing numbers, so views that a script would call
    // equal share an entry.
    const double eps = NumericCompareEpsilon;
    auto near = [eps](float a, float b) { return std::fabs(static_cast<double>(a) - b) <= eps; };
    for (CameraCacheEntry& e : g_RoomDraw.cameraCache) {
        if (e.stamp == -1 || e.camera == nullptr) continue;
        const CCamera& c = *e.camera;
        if (near(c.m_viewHeight, h) && near(c.m_viewWidth, w) && near(c.m_viewX, x) && near(c.m_viewY, y) &&
            near(c.m_angle, angle)) {
            // A hit renews the stamp, so entries in steady use are the last to be replaced.
            e.stamp = DebugOverlay_FrameCounter();
            return e.camera.get();
        }
    }
    return nullptr;
}

void CameraCache_Add(const CCamera& camera)
{
    CameraCacheEntry* chosen = nullptr;
    // A free entry is taken first. When there is none, the one with the lowest stamp goes: of
    // stamps 40, 12 and 37 it is the second.
    for (CameraCacheEntry& e : g_RoomDraw.cameraCache)
        if (e.stamp == -1) {
            chosen = &e;
            break;
        }
    if (chosen == nullptr) {
        chosen = &g_RoomDraw.cameraCache[0];
        for (CameraCacheEntry& e : g_RoomDraw.cameraCache)
            if (e.stamp < chosen->stamp) chosen = &e;
    }
    // The camera object stays with its entry and is overwritten from then on, so a full cache
    // allocates nothing more.
    if (chosen->camera == nullptr) chosen->camera = std::make_unique<CCamera>();
    chosen->stamp = DebugOverlay_FrameCounter();
    chosen->camera->CopyView(camera);
}

void Room_SetupViewCamera(float x, float y, float w, float h, float angle)
{
    CCamera* camera = CameraManager_GetCamera(g_CameraManager.defaultId);
    // Without a default camera there is nothing to set up, and the current camera and matrices
    // stay as they are.
    if (camera == nullptr) return;
    if (!camera->IsPerspective()) {
        // Building the matrices is spared when the same view was set up before, which happens each
        // frame for the window and for a room without views.
        if (const CCamera* cached = CameraCache_Find(x, y, w, h, angle)) {
            camera->CopyView(*cached);
        } else {
            camera->m_viewX = x;
            camera->m_viewY = y;
            camera->m_viewWidth = w;
            camera->m_viewHeight = h;
            camera->m_angle = angle;
            // The view is built around its centre: an x of 100 and a width of 640 give 420.
            camera->BuildOrthoView(x + w * 0.5f, y + h * 0.5f);
            camera->Apply();
            CameraCache_Add(*camera);
        }
    } else {
        const float cx = x + w * 0.5f, cy = y + h * 0.5f;
        const float radians = -angle * 3.14159265f / 180.0f;
        // The eye stands as far in front of the centre as the view is wide, and the angle tilts
        // the up direction: at 0 degrees it is (0, 1, 0).
        const float eye[3] = {cx, cy, -w}, at[3] = {cx, cy, 0}, up[3] = {std::sin(radians), std::cos(radians), 0};
        float view[16], projection[16];
        Matrix_BuildLookAt(view, eye, at, up);
        // The near plane is 1 wide at distance 1, so at the eye's distance w it covers w by h: a
        // view of 640 by 480 shows exactly that much at depth 0. The height is negative to turn
        // the y axis, and a width of 0 uses -1 instead of dividing.
        Matrix_BuildPerspective(projection, 1.0f, w != 0 ? -(h / w) : -1.0f, 1.0f, 32000.0f);
        camera->SetViewMat(view);
        camera->SetProjMat(projection);
        camera->Apply();
        g_GraphicsView.Graphics_ViewArea = {x, y, w, h, angle};
        Graphics_SetViewRect(x, y, w, h, angle);
    }
    g_CameraManager.currentCamera = camera;
    // A camera filled from the cache has not been applied yet, so this call cannot be left out for
    // that way.
    camera->Apply();
}

void Room_RequestAppSurfaceResize(int32_t width, int32_t height)
{
    // The size is only noted. PrepareApplicationSurface carries it out at the start of a later
    // Room_Draw, and a second request before then replaces the first. It is not carried out unless
    // both sides are above 0.
    g_Surfaces.pendingWidth = width;
    g_Surfaces.pendingHeight = height;
}
