// The surface builtins: surfaces created, sized, freed, targeted, drawn,
// read back, saved and copied by scripts, over the surface table and stack
// of the graphics core.

#include "runner/builtins/graphic/surface_builtins.h"

#include <cstdio>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/array_results.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/objects/current_room.h"
#include "runner/render/room_draw.h"

namespace {

// Pi divided by 180: scripts give angles in degrees and the texture draws called here take
// radians, so 90 becomes about 1.5708.
constexpr float kAngleFactor = 0.017453292f;
// Index of a render state, as is the next constant. Copy reads, changes and restores these two,
// and its restore by hand must name every state it changes.
constexpr int32_t kStateZTestEnable = 1;
constexpr int32_t kStateBlendEnable = 12;
constexpr const char* kNoSurface = "Trying to use non-existing surface.";

// Maps the global draw alpha from 0..255 to 0..1, so 51 gives 0.2. Forms without an alpha argument
// use it.
float DrawAlpha() { return static_cast<float>(g_GraphicsDraw.Graphics_DrawAlpha) / 255.0f; }

// The format may use up to three integers; printf evaluates and ignores the surplus ones, so a
// format with a single %i works with the defaults.
void Tag(const char* format, int32_t a, int32_t b = 0, int32_t c = 0)
{
    // Leaves before any formatting, so the callers can tag unconditionally.
    if (!NewFormatTags()) return;
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    Debug_AddEventTag(4, text);
}

// The surface's record when the id is live; else the report, and null.
CSurface* Live(int32_t id)
{
    // Both the entry and its record are tested, since an id can be in the map with an empty
    // pointer. The record stays owned by the map: callers must not free it or keep it after the
    // surface is removed.
    auto it = g_Surfaces.surfaces.find(id);
    if (it != g_Surfaces.surfaces.end() && it->second) return it->second.get();
    Error_Report(kNoSurface, false);
    return nullptr;
}

// Accepts null, and gives null when the surface's texture is not valid, so one test by the caller
// covers both cases.
GR_Texture* BackEnd(const CSurface* s) { return s != nullptr && Texture_Valid(s->texture) ? Texture_Get(s->texture) : nullptr; }

// A new block of the rectangle's RGBA pixels, or null.
uint8_t* Read(const CSurface* s, int32_t x, int32_t y, int32_t w, int32_t h)
{
    GR_Texture* t = BackEnd(s);
    // An empty or negative rectangle is treated like a missing texture, before anything is flushed
    // or allocated.
    if (t == nullptr || w <= 0 || h <= 0) return nullptr;
    // Draws still waiting in the batch may target this surface; without the flush the pixels read
    // would lack them.
    GR_D3D_FlushBatch();
    // The block belongs to the caller, who gives it back with MemoryManager::Free.
    return GR_D3D_ReadPixels(t, x, y, w, h);
}

// Hands the id straight back, so the create builtins can tag and return the new surface in one
// expression.
int32_t Created(int32_t w, int32_t h, int32_t id)
{
    Tag("Create %ix%i surface (id %i)", w, h, id);
    return id;
}

void CheckSize(int32_t w, int32_t h)
{
    if (w == 0 || h == 0) ZVError("Can't create a surface with either a width or height of 0");
}

// Copies the source region into dest at (x, y), replacing its pixels. The
// copy runs only when dest became the target, restores only the target it
// set, and pops only a state it saved; when the GPU state stack was full it
// puts back by hand the two states it changed.
void Copy(int32_t destId, int32_t x, int32_t y, int32_t srcId, int32_t sx, int32_t sy, int32_t sw, int32_t sh)
{
    // The destination is looked up first and the source only if it is live, so a copy between two
    // dead ids makes one report.
    CSurface* dest = Live(destId);
    if (dest == nullptr) return;
    CSurface* src = Live(srcId);
    if (src == nullptr) return;
    GR_Texture* destTexture = BackEnd(dest);
    GR_Texture* srcTexture = BackEnd(src);
    // Tested before the target changes, so this return has nothing to undo.
    if (destTexture == nullptr || srcTexture == nullptr) return;
    if (!ZVTESL_surface_set_target_ext(0, destId)) return;
    // Read before the push and before the changes below: if the push fails, these two values are
    // the only record of what to restore.
    const uint32_t zTest = Graphics_GetRenderState(kStateZTestEnable);
    const uint32_t blend = Graphics_GetRenderState(kStateBlendEnable);
    const bool saved = Graphics_PushState();
    Graphics_SetRenderState(kStateZTestEnable, 0);
    // The region replaces what the destination held there.
    Graphics_SetRenderState(kStateBlendEnable, 0);
    GR_D3D_CopyTextureRegion(destTexture, x, y, srcTexture, sx, sy, sw, sh);
    // Whatever the copy left in the batch must be drawn while its target and states are still in
    // force, so the flush comes before both are put back.
    GR_D3D_FlushBatch();
    if (saved) {
        Graphics_PopState();
    } else {
        Graphics_SetRenderState(kStateZTestEnable, zTest);
        Graphics_SetRenderState(kStateBlendEnable, blend);
    }
    // Pairs with the successful set above and comes last, after the states are back.
    ZVTESL_surface_reset_target();
}

} // namespace

bool ZVTESL_surface_set_target(int32_t surface) { return ZVTESL_surface_set_target_ext(0, surface); }

void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t w = Arg_GetInt32(args, 0), h = Arg_GetInt32(args, 1);
    CheckSize(w, h);
    // The surface is created while the argument list of Created is evaluated, so the tag already
    // carries the new id.
    result = RValue_Real(Created(w, h, Surface_Create(w, h, -1)));
}

void F_SurfaceCreateSpecial(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t w = Arg_GetInt32(args, 0), h = Arg_GetInt32(args, 1), kind = Arg_GetInt32(args, 2);
    CheckSize(w, h);
    result = RValue_Real(Created(w, h, Surface_CreateSpecial(w, h, kind)));
}

void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Error_Report("surface_create_ext() not supported", false);
    // The result is set even though nothing is created, so the script gets -1 instead of a
    // leftover value.
    result = RValue_Real(-1.0);
}

void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set first, so that each early return below answers 0 without saying so again.
    result = RValue_Real(0.0);
    const int32_t id = Arg_GetInt32(args, 0), w = Arg_GetInt32(args, 1), h = Arg_GetInt32(args, 2);
    // Both limits are inclusive: 1 and 8192 pass, 0 and 8193 are refused. The test precedes the
    // application surface branch, so it holds for that surface too.
    if (w < 1 || w > 8192 || h < 1 || h > 8192) {
        Error_Report("Invalid surface dimensions", false);
        return;
    }
    if (id == g_Surfaces.applicationSurface) {
        // The next frame's room drawing resizes it.
        Room_RequestAppSurfaceResize(w, h);
        // Here 1 means that the request was taken, not that the size has already changed.
        result = RValue_Real(1.0);
        return;
    }
    if (!Surface_Exists(id)) {
        Error_Report("Surface does not exist", false);
        return;
    }
    if (!Surface_Resize(id, w, h)) return;
    Tag("Resize surface to %ix%i (id %i)", w, h, id);
    result = RValue_Real(1.0);
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    // The application surface is passed over without a report, so a script cannot free it this
    // way.
    if (id != g_Surfaces.applicationSurface) {
        // Waiting draws may still use this surface's texture, so they are sent before it goes. The
        // resources are then freed while the record is in the table, and the entry is removed
        // last; from then on Live reports the id.
        GR_D3D_FlushBatch();
        Surface_Free(id);
        Surface_RemoveEntry(id);
    }
    Tag("Free surface (id %i)", id);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Asks the table without going through Live, so testing a dead id makes no report.
    result = RValue_Real(Surface_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(Surface_GetWidth(Arg_GetInt32(args, 0)));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(Surface_GetHeight(Arg_GetInt32(args, 0)));
}

void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    // A dead id gives the pointer value -1, and makes no report here.
    Result_SetPointer(&result, Surface_Exists(id) ? Surface_GetTexture(id) : -1);
}

void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The script's flag says disable while the table's says enabled, hence the negation: true
    // stores false. F_SurfaceGetDepthDisable negates again, so a script reads back what it set.
    g_TextureTable.surfaceDepthBuffers = !Arg_GetBool(args, 0);
}

void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(g_TextureTable.surfaceDepthBuffers ? 0.0 : 1.0);
}

void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(ZVTESL_surface_set_target(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The slot comes first and the surface second; the plain form above is the same call with slot
    // 0.
    const int32_t slot = Arg_GetInt32(args, 0), id = Arg_GetInt32(args, 1);
    result = RValue_Real(ZVTESL_surface_set_target_ext(slot, id) ? 1.0 : 0.0);
}

void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(ZVTESL_surface_reset_target() ? 1.0 : 0.0);
}

void F_DrawSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (CSurface* s = Live(id)) Texture_DrawExt(s->texture, 0, 0, x, y, 1, 1, 0, 0xFFFFFF, DrawAlpha());
}

void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    // Holds x, y, the two scales and the angle. Only the angle is converted: 180 degrees goes on
    // as about 3.1416.
    float v[5];
    for (int i = 0; i < 5; ++i) v[i] = Arg_GetFloat(args, 1 + i);
    const auto colour = static_cast<uint32_t>(Arg_GetInt32(args, 6));
    const float alpha = Arg_GetFloat(args, 7);
    if (CSurface* s = Live(id)) Texture_DrawExt(s->texture, 0, 0, v[0], v[1], v[2], v[3], v[4] * kAngleFactor, colour, alpha);
}

void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = Arg_GetFloat(args, 1 + i);
    // The part forms pass the id on without calling Live here. This one fills in scale 1, white
    // and the global alpha for what the ext form reads from arguments 7 to 10.
    ZVTESL_draw_surface_part_ext(id, v[0], v[1], v[2], v[3], v[4], v[5], 1, 1, 0xFFFFFF, DrawAlpha());
}

void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    float v[8];
    for (int i = 0; i < 8; ++i) v[i] = Arg_GetFloat(args, 1 + i);
    const auto colour = static_cast<uint32_t>(Arg_GetInt32(args, 9));
    ZVTESL_draw_surface_part_ext(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, Arg_GetFloat(args, 10));
}

void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    // Holds the source rectangle, the position, the two scales and the angle in degrees, in that
    // order; the four corner colours and the alpha follow in arguments 10 to 14.
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = Arg_GetFloat(args, 1 + i);
    uint32_t c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<uint32_t>(Arg_GetInt32(args, 10 + i));
    const float alpha = Arg_GetFloat(args, 14);
    if (CSurface* s = Live(id))
        Texture_DrawGeneral(s->texture, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8] * kAngleFactor, c[0], c[1],
                            c[2], c[3], alpha);
}

void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    float v[4];
    for (int i = 0; i < 4; ++i) v[i] = Arg_GetFloat(args, 1 + i);
    // Live is called for its test and report only, since the draw takes the id and not the record.
    // The tiled forms do the same.
    if (Live(id) != nullptr) Surface_DrawStretched(id, v[0], v[1], v[2], v[3], 0xFFFFFF, DrawAlpha());
}

void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    float v[4];
    for (int i = 0; i < 4; ++i) v[i] = Arg_GetFloat(args, 1 + i);
    const auto colour = static_cast<uint32_t>(Arg_GetInt32(args, 5));
    const float alpha = Arg_GetFloat(args, 6);
    if (Live(id) != nullptr) Surface_DrawStretched(id, v[0], v[1], v[2], v[3], colour, alpha);
}

// Tiled over the room from (0, 0), whatever the view.
void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (Live(id) != nullptr)
        Surface_DrawTiled(id, x, y, 1, 1, 0, 0, static_cast<float>(Room_CurrentWidth()),
                          static_cast<float>(Room_CurrentHeight()), 0xFFFFFF, DrawAlpha());
}

void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    float v[4];
    for (int i = 0; i < 4; ++i) v[i] = Arg_GetFloat(args, 1 + i);
    const auto colour = static_cast<uint32_t>(Arg_GetInt32(args, 5));
    const float alpha = Arg_GetFloat(args, 6);
    // Arguments 1 to 4 are the position and the two scales; the area covered is again the whole
    // room, not something the script can set.
    if (Live(id) != nullptr)
        Surface_DrawTiled(id, v[0], v[1], v[2], v[3], 0, 0, static_cast<float>(Room_CurrentWidth()),
                          static_cast<float>(Room_CurrentHeight()), colour, alpha);
}

// Names leaving the save area write nothing (write_png_file maps them).
void F_SurfaceSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    CSurface* s = Live(id);
    if (s == nullptr) return;
    const int32_t w = Surface_GetWidth(id), h = Surface_GetHeight(id);
    // Read allocates the block, and a null result leaves nothing to free. Once it succeeds, the
    // free after the write must be reached.
    uint8_t* pixels = Read(s, 0, 0, w, h);
    if (pixels == nullptr) return;
    write_png_file(name, pixels, w, h);
    MemoryManager::Free(pixels);
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    const int32_t x = Arg_GetInt32(args, 2), y = Arg_GetInt32(args, 3), w = Arg_GetInt32(args, 4),
                  h = Arg_GetInt32(args, 5);
    CSurface* s = Live(id);
    if (s == nullptr) return;
    // The same width and height go to the read and to the write, because the file's rows are cut
    // from the block by them.
    uint8_t* pixels = Read(s, x, y, w, h);
    if (pixels == nullptr) return;
    write_png_file(name, pixels, w, h);
    MemoryManager::Free(pixels);
}

void F_SurfaceGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0), x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    CSurface* s = Live(id);
    // A dead id leaves the result as it came in, whereas a live surface whose pixel cannot be read
    // answers 0.
    if (s == nullptr) return;
    result = RValue_Real(0.0);
    uint8_t* p = Read(s, x, y, 1, 1);
    if (p == nullptr) return;
    // Red lands in the lowest byte and alpha in the highest: bytes 11, 22, 33, FF in hex give
    // 0xFF332211. Each byte is widened to unsigned first, since shifting an alpha of 128 or more
    // by 24 as a signed int would run into the sign bit.
    const uint32_t pixel = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    MemoryManager::Free(p);
    result = RValue_Real(pixel);
}

void F_SurfaceGetPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_SurfaceGetPixelExt(result, self, other, argc, args);
    // The mask drops the alpha, so 0xFF332211 becomes 0x332211. A double holds any 32-bit value
    // exactly, so nothing is lost on the way. The kind is tested because the call above may have
    // left the result unset.
    if (RValue_Kind(&result) == VALUE_REAL) result = RValue_Real(static_cast<uint32_t>(result.val) & 0xFFFFFFu);
}

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t dest = Arg_GetInt32(args, 0), x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2),
                  src = Arg_GetInt32(args, 3);
    // The whole source is copied. Its size is asked for before Copy has checked the id, and a dead
    // source is then reported there.
    Copy(dest, x, y, src, 0, 0, Surface_GetWidth(src), Surface_GetHeight(src));
}

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The arguments are already in Copy's order: destination, x, y, source, then the source's
    // left, top, width and height.
    int32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = Arg_GetInt32(args, i);
    Copy(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_TexturePages.cornerIds = Arg_GetBool(args, 0);
}
