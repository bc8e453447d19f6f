// The room builtins that edit room definitions, the asset lookups by name,
// the prefetch and flush of sprite and background textures, and the sprite
// playback speed.

#include <algorithm>
#include <cstdint>

#include "runner/gamefile/asset_names.h"
#include "runner/objects/objects.h"
#include "runner/world/room_table.h"
#include "runner/foundation/array_results.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/foundation/saturate.h"
#include "runner/builtins/general/resource_builtins.h"
#include "runner/builtins/general/resource_family.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/interpreter/scripts.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"

using builtin::SetReal;

namespace {

// Null stands for a missing room. The slot and view lookups below accept that null, so their
// callers need only one test for both a bad room and a bad slot number.
CRoom* RoomArg(RValue* args) { return Room_Get(Arg_GetInt32(args, 0)); }

// A background slot or view n of a valid room, else null.
CRoomBackground* BackgroundSlot(CRoom* room, int32_t n)
{
    // The result points into the room itself, so writing through it edits the definition directly.
    // The null test must come first, because the address is taken from the room; n may be 0 up to
    // kRoomBackgrounds - 1.
    return room != nullptr && n >= 0 && n < kRoomBackgrounds ? &room->m_backgrounds[n] : nullptr;
}

// Works as BackgroundSlot does, with kRoomViews as the upper bound.
CView* ViewOf(CRoom* room, int32_t n) { return room != nullptr && n >= 0 && n < kRoomViews ? &room->m_views[n] : nullptr; }

bool BackgroundExists(int32_t index) { return Background_Exists(index); }

// The texture id behind a sprite frame: a game-data frame lies on its
// page's texture, a run-time frame has a texture of its own.
int32_t SpriteFrameTexture(const CSprite* sprite, int32_t frame)
{
    // GetTexture's value has two meanings, and this test decides which one holds. For game-data
    // frames it is the address of a page entry whose texture field is the id; for run-time frames
    // it is the id itself. Reading it the wrong way would follow an id as if it were a pointer.
    if (sprite->UsesDataEntries()) {
        const auto* entry = reinterpret_cast<const TPageEntry*>(sprite->GetTexture(frame));
        // A frame without an entry gives -1, which the callers take as nothing to touch.
        return entry != nullptr ? entry->texture : -1;
    }
    return static_cast<int32_t>(sprite->GetTexture(frame));
}

int32_t BackgroundTexture(int32_t index)
{
    const CBackground* background = Background_Data(index);
    if (background == nullptr) return -1;
    // A page entry takes precedence over the background's own texture id, which is used only when
    // there is no entry.
    if (background->m_pTPE != nullptr) return background->m_pTPE->texture;
    return background->m_TextureId;
}

void PrefetchTexture(int32_t id)
{
    // The id is tested before Texture_Get, so an id that is not valid makes this a quiet no-op.
    // FlushTexture keeps the same order.
    if (Texture_Valid(id)) GR_D3D_PrefetchTexture(Texture_Get(id));
}

void FlushTexture(int32_t id)
{
    if (Texture_Valid(id)) GR_D3D_FlushTexture(Texture_Get(id));
}

bool BitmapSprite(const CSprite* sprite) { return sprite->m_Kind == SPRITE_KIND_BITMAP; }

void TouchSpriteTextures(const CSprite* sprite, bool prefetch)
{
    // Frames are handled one by one with no check for repeats, so three frames lying on the same
    // page touch that page's texture three times.
    for (int32_t frame = 0; frame < sprite->m_NumFrames; ++frame) {
        const int32_t texture = SpriteFrameTexture(sprite, frame);
        // One frame without a texture does not stop the rest; the loop goes on to the next frame.
        if (texture < 0) continue;
        if (prefetch) PrefetchTexture(texture);
        else FlushTexture(texture);
    }
}

void TouchBackgroundTexture(int32_t background, bool prefetch)
{
    const int32_t texture = BackgroundTexture(background);
    if (texture < 0) return;
    if (prefetch) PrefetchTexture(texture);
    else FlushTexture(texture);
}

void SingleSprite(RValue& result, RValue* args, bool prefetch)
{
    const char* name = prefetch ? "sprite_prefetch" : "sprite_flush";
    // -1 is set first and remains the answer only for a sprite of another kind than bitmap. A
    // missing sprite and a finished call both answer 0, so the console line is what tells those
    // two apart.
    SetReal(&result, -1.0);
    const int32_t index = Arg_GetInt32(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) {
        DebugConsole->Output("%s: Sprite id %d not found\n", name, index);
        return SetReal(&result, 0.0);
    }
    if (!BitmapSprite(sprite)) {
        DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", name, index);
        return;
    }
    // The batch is flushed before the textures are touched, so that drawing already queued does
    // not lose a texture it still needs. Prefetching takes no texture away and skips the step.
    if (!prefetch) GR_D3D_FlushBatch();
    TouchSpriteTextures(sprite, prefetch);
    SetReal(&result, 0.0);
}

void SingleBackground(RValue& result, RValue* args, bool prefetch)
{
    SetReal(&result, -1.0);
    const int32_t index = Arg_GetInt32(args, 0);
    if (!BackgroundExists(index)) {
        DebugConsole->Output("%s: Background id %d not found\n", prefetch ? "background_prefetch" : "background_flush",
                             index);
        // Both ways out of this function write 0, so the -1 set at the start never reaches the
        // caller.
        return SetReal(&result, 0.0);
    }
    if (!prefetch) GR_D3D_FlushBatch();
    TouchBackgroundTexture(index, prefetch);
    SetReal(&result, 0.0);
}

// The array forms: a one-row array of indices; each element of the number
// kind names a sprite (or background) whose textures are touched.
void MultiForm(RValue& result, RValue* args, const char* name, bool sprites, bool prefetch)
{
    // The -1 stands until the loop has run to its end. Each early return below leaves it as the
    // answer.
    SetReal(&result, -1.0);
    RValue* array = &args[0];
    if (RValue_Kind(array) != VALUE_ARRAY) {
        DebugConsole->Output("%s: parameter should be array of sprite indices\n", name);
        return;
    }
    const RValueArray* record = array->pArray;
    // The array must have exactly one row. A missing record or a second row ends the call with -1
    // before any texture is touched.
    if (record == nullptr || record->m_rowCount != 1) {
        DebugConsole->Output("%s: array parameter invalid\n", name);
        return;
    }
    // Done once ahead of the loop, so it covers all the elements.
    if (!prefetch) GR_D3D_FlushBatch();
    const RValueArrayRow& row = record->m_rows[0];
    for (int32_t i = 0; i < row.m_length; ++i) {
        const RValue& element = row.m_values[i];
        // Only the real kind counts as an index. An element of another kind gets a console line
        // and is skipped, and the final answer can still be 0.
        if (RValue_Kind(&element) != VALUE_REAL) {
            DebugConsole->Output("%s: array entry %d has wrong type\n", name, i);
            continue;
        }
        // The index is stored as a double. Saturating keeps a value beyond the 32-bit range from
        // going through an undefined conversion.
        const int32_t index = SaturateToInt32(element.val);
        if (!sprites) {
            if (!BackgroundExists(index)) {
                DebugConsole->Output("%s: Background id %d not found\n", name, index);
                continue;
            }
            TouchBackgroundTexture(index, prefetch);
            continue;
        }
        const CSprite* sprite = Sprite_Data(index);
        if (sprite == nullptr) {
            DebugConsole->Output("%s: Sprite id %d not found\n", name, index);
            continue;
        }
        if (!BitmapSprite(sprite)) {
            DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", name, index);
            // This ends the whole call, where a missing sprite only skips one element. For a
            // bitmap sprite, a vector sprite and another bitmap sprite, the first is touched, the
            // third is not, and the answer is -1.
            return;
        }
        TouchSpriteTextures(sprite, prefetch);
    }
    // Reached also for an empty row or when every element was skipped, so 0 means the array was
    // worked through, not that textures were touched.
    SetReal(&result, 0.0);
}

// The sprite of the speed builtins, or null after the console line.
CSprite* SpeedSprite(RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    // The line names no builtin because the setter and both getters share it. The pointer is not
    // const since F_SpriteSetSpeed writes through it.
    if (sprite == nullptr) DebugConsole->Output("Sprite id %d not found\n", index);
    return sprite;
}

// Gives the tile builtins their answer when the background is missing.
bool TileBackgroundMissing(RValue& result, int32_t background)
{
    // True means that the error has been reported and result already holds -1, so the caller has
    // only to return. False leaves result untouched.
    if (BackgroundExists(background)) return false;
    Error_Report("Background does not exist.", false);
    SetReal(&result, -1.0);
    return true;
}

} // namespace

uint32_t RoomTile_ColourWord(float alpha)
{
    // A NaN alpha passes the clamp unchanged; the cast takes it as 0.
    const float clamped = std::clamp(alpha, 0.0f, 1.0f);
    // An alpha of 0.5 gives 127.5, cut to 127, so the word is 0x7FFFFFFF. An alpha of 2 is clamped
    // to 1 and gives 0xFFFFFFFF; -1 is clamped to 0 and gives 0x00FFFFFF.
    const uint32_t alphaByte = SaturateCast<uint32_t>(clamped * 255.0f);
    return (alphaByte << 24) | 0xFFFFFFu;
}

// --- rooms --------------------------------------------------------------------

void F_RoomExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, RoomArg(args) != nullptr ? 1.0 : 0.0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // The name is asked for only when the room exists. Both a missing room and a null name end up
    // as the placeholder text.
    const char* name = Room_Get(index) != nullptr ? Room_GetName(index) : nullptr;
    ZVCreateString(&result, name != nullptr ? name : "<undefined>");
}

void F_RoomSetWidth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* room = RoomArg(args)) room->m_width = Arg_GetInt32(args, 1);
}

void F_RoomSetHeight(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* room = RoomArg(args)) room->m_height = Arg_GetInt32(args, 1);
}

void F_RoomSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* room = RoomArg(args)) {
        const char* text = Arg_GetString(args, 1);
        // A null string is stored as empty text, so the caption is never assigned from a null
        // pointer.
        room->m_caption = text != nullptr ? text : "";
    }
}

void F_RoomSetPersistent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* room = RoomArg(args)) room->m_persistent = Arg_GetBool(args, 1);
}

void F_RoomSetCode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* room = RoomArg(args)) {
        const char* text = Arg_GetString(args, 1);
        // Only the text is kept; nothing is compiled or run by this call.
        room->m_creationCodeText = text != nullptr ? text : "";
    }
}

void F_RoomSetBackgroundColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CRoom* room = RoomArg(args);
    if (room == nullptr) return;
    // The cast keeps the bits of the number, so -1 becomes 0xFFFFFFFF.
    room->m_colour = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    room->m_showColour = Arg_GetBool(args, 2);
}

void F_RoomSetBackground(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // A missing room and a slot number out of range both end here as null, and then no field is
    // changed.
    CRoomBackground* slot = BackgroundSlot(RoomArg(args), Arg_GetInt32(args, 1));
    if (slot == nullptr) return;
    slot->visible = Arg_GetBool(args, 2);
    slot->foreground = Arg_GetBool(args, 3);
    slot->index = Arg_GetInt32(args, 4);
    slot->x = Arg_GetFloat(args, 5);
    slot->y = Arg_GetFloat(args, 6);
    slot->tileH = Arg_GetBool(args, 7);
    slot->tileV = Arg_GetBool(args, 8);
    slot->speedH = Arg_GetFloat(args, 9);
    slot->speedV = Arg_GetFloat(args, 10);
    slot->alpha = Arg_GetFloat(args, 11);
    // No argument carries a scale, so both are put back to 1. Otherwise the new background would
    // be drawn with the scale left from the slot's earlier contents.
    slot->xScale = 1.0f;
    slot->yScale = 1.0f;
}

void F_RoomSetView(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CView* view = ViewOf(RoomArg(args), Arg_GetInt32(args, 1));
    if (view == nullptr) return;
    // Arguments 2 to 15 fill the view in a fixed order: the view rectangle is read as floats,
    // while the port, borders, speeds and object are read as integers. The camera id is not among
    // them and keeps its value.
    view->visible = Arg_GetBool(args, 2);
    view->viewX = Arg_GetFloat(args, 3);
    view->viewY = Arg_GetFloat(args, 4);
    view->viewW = Arg_GetFloat(args, 5);
    view->viewH = Arg_GetFloat(args, 6);
    view->portX = Arg_GetInt32(args, 7);
    view->portY = Arg_GetInt32(args, 8);
    view->portW = Arg_GetInt32(args, 9);
    view->portH = Arg_GetInt32(args, 10);
    view->borderH = Arg_GetInt32(args, 11);
    view->borderV = Arg_GetInt32(args, 12);
    view->speedH = Arg_GetInt32(args, 13);
    view->speedV = Arg_GetInt32(args, 14);
    view->object = Arg_GetInt32(args, 15);
}

void F_RoomSetViewport(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CView* view = ViewOf(RoomArg(args), Arg_GetInt32(args, 1));
    if (view == nullptr) return;
    // This sets only the visible flag and the port. The view rectangle, borders, speeds and object
    // stay as they were, so it can follow F_RoomSetView without undoing it.
    view->visible = Arg_GetBool(args, 2);
    view->portX = Arg_GetInt32(args, 3);
    view->portY = Arg_GetInt32(args, 4);
    view->portW = Arg_GetInt32(args, 5);
    view->portH = Arg_GetInt32(args, 6);
}

void F_RoomGetViewport(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The array starts as five zeros and is returned that way for a missing room or view, so a
    // script can index all five elements in every case. The order is visible, x, y, width, height,
    // as F_RoomSetViewport takes them.
    double values[5] = {};
    if (const CView* view = ViewOf(RoomArg(args), Arg_GetInt32(args, 1))) {
        values[0] = view->visible ? 1.0 : 0.0;
        values[1] = view->portX;
        values[2] = view->portY;
        values[3] = view->portW;
        values[4] = view->portH;
    }
    Array_CreateFromReals(&result, values);
}

void F_RoomSetViewEnabled(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* room = RoomArg(args)) room->m_viewsEnabled = Arg_GetBool(args, 1);
}

void F_RoomGetCamera(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CView* view = ViewOf(RoomArg(args), Arg_GetInt32(args, 1));
    // -1 is the answer for a missing room or view.
    SetReal(&result, view != nullptr ? view->cameraId : -1.0);
}

void F_RoomSetCamera(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CView* view = ViewOf(RoomArg(args), Arg_GetInt32(args, 1))) view->cameraId = Arg_GetInt32(args, 2);
}

void F_RoomAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(&result, Room_Add()); }

void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // There is no test or report here; the script gets whatever number Room_Duplicate returns.
    SetReal(&result, Room_Duplicate(Arg_GetInt32(args, 0)));
}

void F_RoomAssign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Every failure is reported here. F_PathAssign differs in that it stays quiet when target and
    // source are the same.
    if (!Room_Assign(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1))) Error_Report("Error assigning a room.", false);
}

void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CRoom* room = RoomArg(args);
    if (room == nullptr) return SetReal(&result, -1.0);
    // Argument 3 is read as an integer after the two floats, and the value AddInstanceData returns
    // is passed on as the answer.
    SetReal(&result, room->AddInstanceData(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetInt32(args, 3)));
}

void F_RoomTileAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t background = Arg_GetInt32(args, 1);
    // The background is tested before the room. If both are missing, the script sees the
    // background error; if only the room is missing, it gets -1 with no report.
    if (TileBackgroundMissing(result, background)) return;
    CRoom* room = RoomArg(args);
    if (room == nullptr) return SetReal(&result, -1.0);
    // The fixed tail gives the tile a scale of 1 on both axes and opaque white, the same word that
    // RoomTile_ColourWord makes from an alpha of 1.
    SetReal(&result, room->AddTileData(background, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4),
                                      Arg_GetInt32(args, 5), Arg_GetInt32(args, 6), Arg_GetInt32(args, 7),
                                      Arg_GetInt32(args, 8), 1.0f, 1.0f, 0xFFFFFFFFu));
}

void F_RoomTileAddExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t background = Arg_GetInt32(args, 1);
    if (TileBackgroundMissing(result, background)) return;
    CRoom* room = RoomArg(args);
    if (room == nullptr) return SetReal(&result, -1.0);
    // Arguments 1 to 8 mean the same as in F_RoomTileAdd. The three extra ones replace its fixed
    // tail: two scales, then an alpha that is packed into the colour word.
    SetReal(&result, room->AddTileData(background, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4),
                                      Arg_GetInt32(args, 5), Arg_GetInt32(args, 6), Arg_GetInt32(args, 7),
                                      Arg_GetInt32(args, 8), Arg_GetFloat(args, 9), Arg_GetFloat(args, 10),
                                      RoomTile_ColourWord(Arg_GetFloat(args, 11))));
}

void F_RoomTileClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Removes all tile records of the room definition at once; backgrounds and views are not
    // touched.
    if (CRoom* room = RoomArg(args)) room->m_tileRecords.clear();
}

// --- assets -------------------------------------------------------------------

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    // Starting from -1 gives a null name its answer, since the lookup is then skipped.
    RValue value = RValue_Real(-1.0);
    if (name != nullptr) Code_Constant_Find(name, &value);
    // The copy has to come before the release. Released first, a value that holds a reference
    // could be gone before result received it.
    RValue_Copy(&result, &value);
    RValue_Release(&value);
}

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    SetReal(&result, -1.0);
    if (name == nullptr) return;
    struct Kind {
        // Each finder gives a negative number when the name is unknown; 0 is a valid index and
        // counts as found.
        int (*find)(const char*);
        int32_t type;
    };
    // The order of the rows matters when assets of different kinds share a name, because the first
    // match wins: a name used by both an object and a sprite answers 0. Two finders answer 2, so
    // either kind of sound gives the same type. The lambda only adapts the script finder to the
    // int return type the table needs.
    static const Kind kinds[] = {
        {Object_FindByName, 0},   {Sprite_FindByName, 1}, {Sound_Find, 2},          {Audio_FindByName, 2},
        {Background_Find, 4},     {Path_Find, 5},         {Font_Find, 7},           {TimeLine_FindByName, 8},
        {[](const char* n) { return static_cast<int>(Script_FindByName(n)); }, 6}, {Room_FindByName, 3},
        {Shader_Find, 10},
    };
    for (const Kind& kind : kinds) {
        // The index found is dropped and only the type is returned. If no row matches, the -1 set
        // above stands.
        if (kind.find(name) >= 0) return SetReal(&result, kind.type);
    }
}

// --- textures -----------------------------------------------------------------

void F_SpritePrefetch(RValue& result, CInstance*, CInstance*, int, RValue* args) { SingleSprite(result, args, true); }
void F_SpriteFlush(RValue& result, CInstance*, CInstance*, int, RValue* args) { SingleSprite(result, args, false); }

void F_BackgroundPrefetch(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SingleBackground(result, args, true);
}

void F_BackgroundFlush(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SingleBackground(result, args, false);
}

void F_SpritePrefetchMulti(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The name is used only in console lines. The two flags choose the behaviour: the first
    // sprites over backgrounds, the second prefetch over flush.
    MultiForm(result, args, "sprite_prefetch_multi", true, true);
}

void F_SpriteFlushMulti(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MultiForm(result, args, "sprite_flush_multi", true, false);
}

void F_BackgroundPrefetchMulti(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MultiForm(result, args, "background_prefetch_multi", false, true);
}

void F_BackgroundFlushMulti(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MultiForm(result, args, "background_flush_multi", false, false);
}

// --- sprite speed -------------------------------------------------------------

void F_SpriteSetSpeed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* sprite = SpeedSprite(args);
    if (sprite == nullptr) return;
    // Speed and type are stored together and as given, without a range check, so a caller must
    // pass both even to change one.
    sprite->m_PlaybackSpeed = Arg_GetFloat(args, 1);
    sprite->m_PlaybackSpeedType = Arg_GetInt32(args, 2);
}

void F_SpriteGetSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CSprite* sprite = SpeedSprite(args);
    // A missing sprite gives -1 after its console line. A stored speed of -1 would read the same.
    SetReal(&result, sprite != nullptr ? sprite->m_PlaybackSpeed : -1.0);
}

void F_SpriteGetSpeedType(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CSprite* sprite = SpeedSprite(args);
    SetReal(&result, sprite != nullptr ? sprite->m_PlaybackSpeedType : -1.0);
}
