/*
 * Builds one plain object that maps resource names to indices and hangs it on the global object.
 * Each resource table is walked in turn and its names go through AddIndex, which stores the index
 * as an enumerable real. The new object stays on the context stack from before the first property
 * is added until the global object refers to it.
 */
#include "runner/builtins/general/js_resource_object.h"

#include <cstdint>

#include "runner/assets/background.h"
#include "runner/assets/font.h"
#include "runner/assets/path.h"
#include "runner/assets/sprite.h"
#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/legacy_sound.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/shaders.h"
#include "runner/interpreter/scripts.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "runner/objects/objects.h"
#include "runner/world/room_table.h"
#include "runner/world/timelines.h"

namespace {

void AddIndex(ZVObjectBase* object, const char* name, int32_t index)
{
    // An entry without a name gets no property, so the loops below may hand over a null name
    // unchecked.
    if (name == nullptr) return;
    const RValue value = RValue_Real(index);
    object->AddValue(name, &value, RVALUE_ATTR_ENUMERABLE);
}

} // namespace

void JS_ResourceObject_Init()
{
    // Without a global object there is nowhere to put the result, so nothing is built.
    if (g_pGlobal == nullptr) return;
    RValue value = RValue_Undefined();
    JS_NewPlainObject(&value);
    ZVObjectBase* resources = value.pObj;
    ContextStack_Push(resources);
    // The tables in this order: a later table's name replaces an earlier
    // property of the same name (a sprite and a room of one name give the
    // room's index).
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        const CObject* object = Object_Lookup(i);
        if (object == nullptr) continue;
        // Unlike in the other tables, an unnamed object is still entered; all of them share the
        // one key, which ends up with the last such index.
        AddIndex(resources, object->m_pName != nullptr ? object->m_pName : "<undefined>", i);
    }
    // The names lie in an array of their own, which may be absent even when the sprite exists.
    for (int32_t i = 0; i < g_SpriteTable.count; ++i)
        if (Sprite_Data(i) != nullptr && g_SpriteTable.names != nullptr) AddIndex(resources, g_SpriteTable.names[i], i);
    for (int32_t i = 0; i < g_SoundTable.Count(); ++i) AddIndex(resources, Sound_GetName(i), i);
    // The audio engine's assets are numbered from 0 as the sound table's
    // entries are; only those that exist are named.
    for (int32_t i = 0; i < g_SoundTable.Count(); ++i)
        if (Audio_Exists(i)) AddIndex(resources, Audio_GetName(i), i);
    for (int32_t i = 0; i < g_BackgroundTable.Count(); ++i) AddIndex(resources, Background_GetName(i), i);
    for (int32_t i = 0; i < Path_Count(); ++i) AddIndex(resources, Path_GetName(i), i);
    for (int32_t i = 0; i < g_FontTable.Count(); ++i) AddIndex(resources, Font_GetName(i), i);
    for (int32_t i = 0; i < g_TimeLineCount; ++i)
        if (TimeLine_Data(i) != nullptr) AddIndex(resources, TimeLine_GetName(i), i);
    for (int32_t i = 0; i < Script_Count(); ++i)
        if (Script_Data(i) != nullptr) AddIndex(resources, Script_GetName(i), i);
    for (int32_t i = 0; i < Room_Count(); ++i) AddIndex(resources, Room_GetName(i), i);
    const auto& shaders = g_Shaders.table;
    for (size_t i = 0; i < shaders.size(); ++i)
        if (shaders[i] != nullptr && shaders[i]->name != nullptr) AddIndex(resources, shaders[i]->name, static_cast<int32_t>(i));
    // Attached before the pop, so that the object is held by the stack or the global object
    // throughout.
    g_pGlobal->AddObject("resource", resources, RVALUE_ATTR_ENUMERABLE);
    ContextStack_Pop();
}
