#include "runner/rooms/room_draw_instances.h"

#include <cmath>

#include "runner/core/events.h"
#include "runner/core/instance.h"
#include "runner/core/objects.h"
#include "runner/core/run_state.h"
#include "runner/foundation/saturate.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/view_state.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/layer_element_draw.h"
#include "runner/rooms/layer_records.h"
#include "runner/rooms/room.h"
#include "runner/sprites/sprite.h"

namespace {

// The default draw of an instance without a Draw event: its sprite at its
// position, the simple form when nothing changes the sprite's look.
void DrawSelf(CInstance* i)
{
    CSprite* sprite = Sprite_Data(i->m_SpriteIndex);
    if (sprite == nullptr) return;
    const int32_t frame = SaturateToInt32(std::floor(i->m_ImageIndex));
    if (i->m_ImageXScale == 1.0f && i->m_ImageYScale == 1.0f && i->m_ImageAngle == 0.0f &&
        (i->m_ImageBlend & 0xFFFFFF) == 0xFFFFFF && i->m_ImageAlpha == 1.0f) {
        sprite->DrawSimple(frame, i->m_X, i->m_Y);
    } else {
        sprite->Draw(frame, i->m_X, i->m_Y, i->m_ImageXScale, i->m_ImageYScale, i->m_ImageAngle,
                     static_cast<uint32_t>(i->m_ImageBlend), i->m_ImageAlpha);
    }
}

// One instance as the room draws it: its Draw event, or its sprite when it
// has none; nothing for an invisible, destroyed or deactivated instance.
void DrawInstance(CInstance* i)
{
    if (!i->m_bVisible || i->m_bMarked || i->m_bDeactivated) return;
    CObject* object = Object_Lookup(i->m_ObjectIndex);
    if (object != nullptr && object->HasEvent(EVENT_DRAW, 0)) PerformEvent(i, i, i->m_ObjectIndex, EVENT_DRAW, 0);
    else DrawSelf(i);
}

} // namespace

void LayerElement_DrawInstance(CLayer*, CLayerInstanceElement* element)
{
    if (element == nullptr || element->m_instance == nullptr) return;
    if (Object_Lookup(element->m_instance->m_ObjectIndex) == nullptr) return;
    DrawInstance(element->m_instance);
}

void Room_DrawInstances()
{
    CRoom* room = CurrentRoom;
    if (room == nullptr) return;
    Graphics_SetProjectionOrtho(0.0f, 0.0f, static_cast<float>(room->m_width), static_cast<float>(room->m_height),
                                0.0f);
    if (room->m_showColour) GR_D3D_Clear(0xFF000000u | (room->m_colour & 0xFFFFFF), 1.0f, 1);
    // From the tail (the greatest depth) to the head, so that the instance of
    // lower depth is drawn on top.
    for (CInstance* i = room->m_active.m_pLast; i != nullptr;) {
        CInstance* previous = i->m_pPrev;
        if (GameStateCode != GAME_STATE_RUNNING) break;
        DrawInstance(i);
        i = previous;
    }
    GR_D3D_FlushBatch();
}
