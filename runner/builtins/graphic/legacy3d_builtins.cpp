/*
 * Implements script builtins for fixed-function style 3D drawing: mode switches, fog and culling,
 * primitives and shapes, projections, the world transform with its stack, and lights. Each builtin
 * converts its script arguments and then either calls the graphics layer or edits shared records
 * such as g_RenderStates, g_GraphicsDraw and g_DrawingMatrices. World transforms built here go
 * through SetWorld, which also marks the cull rectangle stale, and the stack builtins save and
 * restore that same matrix. The row tables at the end bind script names to the functions, with
 * several names sharing one function.
 */
#include "runner/builtins/graphic/legacy3d_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/array_results.h"
#include "runner/builtins/graphic/matrix_builtins.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/matrix.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/primitives3d.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/interpreter/debug_callstack.h"

namespace {

// Degrees to radians (pi / 180): a 60 degree field of view becomes about 1.0472.
constexpr float kAngleFactor = 0.017453292f;
// Bound on the drawing depth in both directions, applied only while 3D mode is on.
constexpr float kMaxDepth = 16000.0f;
// These state numbers go to Graphics_SetRenderState unchanged, so they must agree with the
// numbering it uses.
constexpr int32_t kStateZWrite = 4;
constexpr int32_t kStateBlendEnable = 12;
constexpr int32_t kStateLighting = 21;
constexpr const char* kLightIndexMessage = "Light index out of range - must be between 0 and 7 (inclusive)";

// Gives each builtin the one signature the row tables need. The two instance parameters are
// unnamed, so a body cannot use them, and a body that never assigns result leaves it as the caller
// set it.
#define BUILTIN(name)                                                                                         \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc,                \
              [[maybe_unused]] RValue* args)

float F(RValue* args, int i) { return Arg_GetFloat(args, i); }
// A negative script number wraps to 32 bits, so -1 becomes 0xFFFFFFFF.
uint32_t Colour(RValue* args, int i) { return static_cast<uint32_t>(Arg_GetInt32(args, i)); }
// A texture argument: a texture id or a number a texture getter handed out,
// resolved by the graphics core; never an address.
double Texture(RValue* args, int i) { return static_cast<double>(Arg_GetPtrOrNumber(args, i)); }

void Number(RValue& result, double value) { result = RValue_Real(value); }

// Points into the live display matrices rather than at a copy, so the values seen through it
// change with the next world matrix update.
const float* World() { return g_D3DDisplay.matrices[kMatrixWorld]; }

// Use this rather than setting the matrix directly: the cull rectangle is worked out from the
// transforms, and without the stale mark culling could go on using the old one.
void SetWorld(const float* m)
{
    GR_D3D_SetMatrix(kMatrixWorld, m);
    Graphics_CullRectStale();
}

// Reports a bad index and returns false, so the caller skips the light call. Index 0 passes, while
// -1 and kLightCount do not.
bool LightIndex(int32_t index)
{
    if (index >= 0 && index < kLightCount) return true;
    Error_Report(kLightIndexMessage, false);
    return false;
}

// The nearest int of a real colour, kept to 32 bits; a value that is not a
// number gives 0.
uint32_t RoundedColour(double value)
{
    // Must come before the clamp: std::clamp passes a NaN through, and converting that to an
    // integer is undefined. Infinities also end here as 0.
    if (!std::isfinite(value)) return 0;
    // The limit lies within int64 range and below 2^53, so whole numbers up to it are exact. In
    // the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(std::clamp(value, -9.0e15, 9.0e15));
    // Goes through int64 because converting a negative double straight to an unsigned type is
    // undefined. This way -1 wraps to 0xFFFFFFFF, and larger values keep their low 32 bits.
    return static_cast<uint32_t>(static_cast<int64_t>(r));
}

// Mode and switches.

BUILTIN(F_D3DStart)
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    // Calling this again while 3D mode is on changes nothing, so a perspective or depth test
    // setting made since the first call survives.
    if (!r.Graphics_3DMode) {
        // Vertices already queued belong to the old mode, so they have to be drawn before the
        // flags change.
        GR_D3D_FlushBatch();
        r.Graphics_3DMode = true;
        r.Graphics_Perspective = true;
        Graphics_SetZTest(true);
    }
    Number(result, 1);
}

// Mirrors F_D3DStart. Outside 3D mode it leaves the perspective flag and the depth test alone, yet
// still returns 1.
BUILTIN(F_D3DEnd)
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    if (r.Graphics_3DMode) {
        GR_D3D_FlushBatch();
        r.Graphics_3DMode = false;
        r.Graphics_Perspective = false;
        Graphics_SetZTest(false);
    }
    Number(result, 1);
}

BUILTIN(F_D3DSetPerspective) { g_RenderStates.Graphics_Perspective = Arg_GetBool(args, 0); }
BUILTIN(F_D3DSetHidden) { Graphics_SetZTest(Arg_GetBool(args, 0)); }

// In 3D mode a depth of 20000 is stored as 16000. In 2D mode the argument is ignored and 0 is
// stored.
BUILTIN(F_D3DSetDepth)
{
    const float depth = F(args, 0);
    g_GraphicsDraw.Graphics_Depth = g_RenderStates.Graphics_3DMode ? std::clamp(depth, -kMaxDepth, kMaxDepth) : 0.0f;
}

// Stores the switch twice: the render state drives drawing, and the flag in g_RenderStates is what
// F_DrawGetLighting answers from. Change both together or the getter will disagree with what is
// drawn.
BUILTIN(F_D3DSetLighting)
{
    const bool on = Arg_GetBool(args, 0);
    g_RenderStates.Graphics_Lighting = on;
    Graphics_SetRenderState(kStateLighting, on ? 1 : 0);
}

BUILTIN(F_D3DSetShading) { Graphics_SetShading(Arg_GetBool(args, 0)); }

BUILTIN(F_D3DSetFog)
{
    const bool on = Arg_GetBool(args, 0);
    const uint32_t colour = RoundedColour(Arg_GetReal(args, 1));
    // Both distances are read as 32-bit integers and then narrowed, so a start of 40000 wraps to
    // -25536.
    const int32_t start = Arg_GetInt32(args, 2), end = Arg_GetInt32(args, 3);
    // The fog range is kept in 16 bits.
    Graphics_SetFog(on, colour, static_cast<int16_t>(start), static_cast<int16_t>(end));
}

BUILTIN(F_D3DSetCulling) { Graphics_SetCulling(Arg_GetBool(args, 0)); }
BUILTIN(F_D3DSetZWriteEnable) { Graphics_SetRenderState(kStateZWrite, Arg_GetBool(args, 0) ? 1 : 0); }

// Unlike the boolean switches, this passes the integer on as given, so 2 reaches the render state
// as 2 and not as 1.
BUILTIN(F_EnableAlphaBlend)
{
    Graphics_SetRenderState(kStateBlendEnable, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

BUILTIN(F_DrawFlush) { GR_D3D_FlushBatch(); }

BUILTIN(F_DrawTextureFlush)
{
    // Queued drawing may still refer to loaded textures, so it is submitted before they are
    // flushed.
    GR_D3D_FlushBatch();
    Texture_FlushAll();
    if (NewFormatTags()) Debug_AddEventTag(4, "Flushed all textures");
}

// Primitives.

BUILTIN(F_D3DPrimitiveBegin) { Graphics_PrimitiveBegin3D(Arg_GetInt32(args, 0), -1); }

// The untextured variant starts the same kind of primitive with -1 in place of a texture.
BUILTIN(F_D3DPrimitiveBeginTexture)
{
    const int32_t kind = Arg_GetInt32(args, 0);
    Graphics_PrimitiveBegin3D(kind, Texture(args, 1));
}

BUILTIN(F_D3DPrimitiveEnd) { Graphics_PrimitiveEnd3D(); }

BUILTIN(F_D3DVertex) { Graphics_Vertex3D(F(args, 0), F(args, 1), F(args, 2)); }

// The vertex variants share one argument order: position, normal, texture coordinates, colour,
// then a final float. Parts a variant lacks are left out and later ones move down, so the colour
// is argument 3 here but argument 8 in the fullest form.
BUILTIN(F_D3DVertexColour)
{
    Graphics_Vertex3DColour(F(args, 0), F(args, 1), F(args, 2), Colour(args, 3), F(args, 4));
}

BUILTIN(F_D3DVertexTexture)
{
    Graphics_Vertex3DTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

BUILTIN(F_D3DVertexTextureColour)
{
    Graphics_Vertex3DTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Colour(args, 5),
                                   F(args, 6));
}

BUILTIN(F_D3DVertexNormal)
{
    Graphics_Vertex3DNormal(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}

BUILTIN(F_D3DVertexNormalColour)
{
    Graphics_Vertex3DNormalColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                  Colour(args, 6), F(args, 7));
}

BUILTIN(F_D3DVertexNormalTexture)
{
    Graphics_Vertex3DNormalTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                   F(args, 6), F(args, 7));
}

// The fullest layout: position in 0 to 2, normal in 3 to 5, texture coordinates in 6 and 7, colour
// in 8 and the trailing float in 9.
BUILTIN(F_D3DVertexNormalTextureColour)
{
    Graphics_Vertex3DNormalTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                         F(args, 6), F(args, 7), Colour(args, 8), F(args, 9));
}

// Shapes: x1, y1, z1, x2, y2, z2, texture, hrepeat, vrepeat [, closed] [, steps].

struct ShapeArgs {
    // The two corners in script order: x1, y1, z1, then x2, y2, z2.
    float c[6];
    double texture;
    float hrep, vrep;
};

// Reads the nine arguments that all the shapes share. Anything specific to one shape starts at
// index 9 and is read by its own builtin.
ShapeArgs ReadShape(RValue* args)
{
    ShapeArgs s{};
    for (int i = 0; i < 6; ++i) s.c[i] = F(args, i);
    s.texture = Texture(args, 6);
    s.hrep = F(args, 7);
    s.vrep = F(args, 8);
    return s;
}

BUILTIN(F_D3DDrawBlock)
{
    const ShapeArgs s = ReadShape(args);
    Graphics_DrawBlock(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrep, s.vrep);
}

BUILTIN(F_D3DDrawCylinder)
{
    const ShapeArgs s = ReadShape(args);
    const bool closed = Arg_GetBool(args, 9);
    const int32_t steps = Arg_GetInt32(args, 10);
    Graphics_DrawCylinder(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrep, s.vrep, closed, steps);
}

BUILTIN(F_D3DDrawCone)
{
    const ShapeArgs s = ReadShape(args);
    const bool closed = Arg_GetBool(args, 9);
    const int32_t steps = Arg_GetInt32(args, 10);
    Graphics_DrawCone(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrep, s.vrep, closed, steps);
}

// An ellipsoid has no closed flag, so its step count sits at index 9 instead of 10 as for the
// cylinder and cone.
BUILTIN(F_D3DDrawEllipsoid)
{
    const ShapeArgs s = ReadShape(args);
    const int32_t steps = Arg_GetInt32(args, 9);
    Graphics_DrawEllipsoid(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrep, s.vrep, steps);
}

BUILTIN(F_D3DDrawWall)
{
    const ShapeArgs s = ReadShape(args);
    Graphics_DrawWall(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrep, s.vrep);
}

BUILTIN(F_D3DDrawFloor)
{
    const ShapeArgs s = ReadShape(args);
    Graphics_DrawFloor(s.c[0], s.c[1], s.c[2], s.c[3], s.c[4], s.c[5], s.texture, s.hrep, s.vrep);
}

// View and projection.

BUILTIN(F_D3DSetProjection)
{
    // Nine floats, passed on in script order as three triples: eye position, target point and up
    // vector.
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = F(args, i);
    Graphics_SetViewLookAt(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

BUILTIN(F_D3DSetProjectionExt)
{
    // The first nine values are the same look-at set as in F_D3DSetProjection. The last four
    // describe the perspective: field of view in degrees, aspect ratio, near plane and far plane.
    float v[13];
    for (int i = 0; i < 13; ++i) v[i] = F(args, i);
    Graphics_SetViewLookAt(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    float projection[16];
    Matrix_BuildPerspectiveFov(projection, v[9] * kAngleFactor, v[10], v[11], v[12]);
    // The projection is set directly here, so this builtin must itself mark the cull rectangle
    // stale and clear the orthographic flag. Without the latter, the view state would still claim
    // an orthographic projection.
    GR_D3D_SetMatrix(kMatrixProjection, projection);
    Graphics_CullRectStale();
    g_GraphicsView.Graphics_OrthoProjectionSet = false;
}

BUILTIN(F_D3DSetProjectionOrtho)
{
    const float x = F(args, 0), y = F(args, 1), w = F(args, 2), h = F(args, 3), angle = F(args, 4);
    Graphics_SetProjectionOrtho(x, y, w, h, angle);
}

BUILTIN(F_D3DSetProjectionPerspective)
{
    const float x = F(args, 0), y = F(args, 1), w = F(args, 2), h = F(args, 3), angle = F(args, 4);
    Graphics_SetProjectionPerspective(x, y, w, h, angle);
}

// The world transform.

BUILTIN(F_D3DTransformSetIdentity) { SetWorld(kMatrixIdentity); }

BUILTIN(F_D3DTransformSetTranslation)
{
    float m[16];
    // Starts from a copy because kMatrixIdentity is shared. Elements 12 to 14 hold the
    // translation, matching the way F_D3DTransformVertex reads the matrix.
    std::memcpy(m, kMatrixIdentity, sizeof m);
    m[12] = F(args, 0);
    m[13] = F(args, 1);
    m[14] = F(args, 2);
    SetWorld(m);
}

// Replaces the whole world matrix with a pure scale held in diagonal elements 0, 5 and 10,
// dropping any earlier rotation or translation.
BUILTIN(F_D3DTransformSetScaling)
{
    float m[16];
    std::memcpy(m, kMatrixIdentity, sizeof m);
    m[0] = F(args, 0);
    m[5] = F(args, 1);
    m[10] = F(args, 2);
    SetWorld(m);
}

BUILTIN(F_D3DTransformSetRotationX) { Graphics_SetWorldRotationX(F(args, 0)); }
BUILTIN(F_D3DTransformSetRotationY) { Graphics_SetWorldRotationY(F(args, 0)); }
BUILTIN(F_D3DTransformSetRotationZ) { Graphics_SetWorldRotationZ(F(args, 0)); }

BUILTIN(F_D3DTransformSetRotationAxis)
{
    float axis[3] = {F(args, 0), F(args, 1), F(args, 2)};
    const float angle = F(args, 3);
    float m[16];
    // The angle is negated to turn the other way and is not multiplied by kAngleFactor, so a
    // script value of 90 arrives as -90. The axis is passed as given, without being normalised
    // here.
    Matrix_BuildRotationAxis(m, axis, -angle);
    SetWorld(m);
}

BUILTIN(F_D3DTransformAddTranslation) { Graphics_AddWorldTranslation(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_D3DTransformAddScaling) { Graphics_AddWorldScaling(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_D3DTransformAddRotationX) { Graphics_AddWorldRotationX(F(args, 0)); }
BUILTIN(F_D3DTransformAddRotationY) { Graphics_AddWorldRotationY(F(args, 0)); }
BUILTIN(F_D3DTransformAddRotationZ) { Graphics_AddWorldRotationZ(F(args, 0)); }

BUILTIN(F_D3DTransformAddRotationAxis)
{
    const float x = F(args, 0), y = F(args, 1), z = F(args, 2), angle = F(args, 3);
    Graphics_AddWorldRotationAxis(x, y, z, angle);
}

// Multiplies the point as a row vector with an implied w of 1 and returns x, y and z as an array,
// with no divide by w. With a world translation of (10, 0, 0), the point (1, 2, 3) gives (11, 2,
// 3).
BUILTIN(F_D3DTransformVertex)
{
    const float x = F(args, 0), y = F(args, 1), z = F(args, 2);
    const float* m = World();
    Array_CreateFromReals(&result, {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                                    x * m[2] + y * m[6] + z * m[10] + m[14]});
}

// The world-transform stack.

int32_t& StackDepth() { return g_DrawingMatrices.worldTransformDepth; }
// The depth is the index of the top entry, with -1 meaning empty, so call this only when the depth
// is 0 or more.
float* StackTop() { return g_DrawingMatrices.WorldTransformStack[StackDepth()]; }

// Only the index is reset. The world matrix in use stays as it is, and old entries are overwritten
// by later pushes.
BUILTIN(F_D3DTransformStackClear) { StackDepth() = -1; }
BUILTIN(F_D3DTransformStackEmpty) { Number(result, StackDepth() < 0 ? 1 : 0); }

BUILTIN(F_D3DTransformStackPush)
{
    // The last usable index is kMatrixStackEntries - 1. A push onto a full stack returns 0 and
    // changes nothing.
    if (StackDepth() >= kMatrixStackEntries - 1) {
        Number(result, 0);
        return;
    }
    // The depth has to rise first, because StackTop then names the new slot; copying earlier would
    // overwrite the previous top, or index -1 on an empty stack.
    ++StackDepth();
    std::memcpy(StackTop(), World(), sizeof(float) * 16);
    Number(result, 1);
}

BUILTIN(F_D3DTransformStackPop)
{
    if (StackDepth() < 0) {
        Number(result, 0);
        return;
    }
    // The entry is read before the depth drops. In the other order, popping the last entry would
    // look up index -1.
    SetWorld(StackTop());
    --StackDepth();
    Number(result, 1);
}

// Restores the top entry but keeps it, so the same saved transform can be applied repeatedly. An
// empty stack returns 0 and leaves the world matrix alone.
BUILTIN(F_D3DTransformStackTop)
{
    if (StackDepth() < 0) {
        Number(result, 0);
        return;
    }
    SetWorld(StackTop());
    Number(result, 1);
}

// Drops the top entry without applying it, so the current world matrix is unaffected.
BUILTIN(F_D3DTransformStackDiscard)
{
    if (StackDepth() < 0) {
        Number(result, 0);
        return;
    }
    --StackDepth();
    Number(result, 1);
}

// Lights.

BUILTIN(F_LightDefineAmbient) { Graphics_SetAmbientLight(Colour(args, 0)); }

// All arguments are converted before the index is checked, so a bad index skips only the light
// update and not the argument reads. The point light and enable builtins follow the same order.
BUILTIN(F_LightDefineDirection)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const float dx = F(args, 1), dy = F(args, 2), dz = F(args, 3);
    const uint32_t colour = Colour(args, 4);
    if (LightIndex(index)) Graphics_DefineLightDirection(index, dx, dy, dz, colour);
}

BUILTIN(F_LightDefinePoint)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const float x = F(args, 1), y = F(args, 2), z = F(args, 3), range = F(args, 4);
    const uint32_t colour = Colour(args, 5);
    if (LightIndex(index)) Graphics_DefineLightPoint(index, x, y, z, range, colour);
}

BUILTIN(F_LightEnable)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const bool on = Arg_GetBool(args, 1);
    if (LightIndex(index)) Graphics_EnableLight(index, on);
}

BUILTIN(F_LightGetAmbient) { Number(result, static_cast<double>(g_GraphicsLights.ambient)); }

// Returns seven values: enabled flag, kind, four vector components and the packed colour. On a
// wrong argument count or a bad index it reports the error and leaves result untouched. It checks
// the range itself so that the message names this function.
BUILTIN(F_LightGet)
{
    if (argc != 1) {
        Error_Report("draw_light_get() - wrong number of arguments - should take light index", false);
        return;
    }
    const int32_t index = Arg_GetInt32(args, 0);
    if (index < 0 || index >= kLightCount) {
        Error_Report("draw_light_get() - light index out of range", false);
        return;
    }
    const Graphics_Light& light = g_GraphicsLights.lights[index];
    // Kind 1 returns the light's position; any other kind returns its direction.
    const float* v = light.kind == 1 ? light.position : light.direction;
    uint32_t colour = 0;
    for (int i = 0; i < 4; ++i) {
        // Truncated toward zero and kept to 8 bits.
        const auto byte = static_cast<uint32_t>(static_cast<int32_t>(light.colour[i] * 255.0f)) & 0xFFu;
        // Channel 0 lands in the lowest byte. Channels {1, 0.5, 0, 1} give bytes 255, 127, 0 and
        // 255, packed as 0xFF007FFF. A channel of 2 gives 510, which keeps only 254.
        colour |= byte << (8 * i);
    }
    Array_CreateFromReals(&result, {light.enabled, static_cast<double>(light.kind), v[0], v[1], v[2], v[3],
                                    static_cast<double>(colour)});
}

// Answers from the flag F_D3DSetLighting stored, not from the render state itself.
BUILTIN(F_DrawGetLighting) { Number(result, g_RenderStates.Graphics_Lighting ? 1 : 0); }

#undef BUILTIN

} // namespace

// Each row holds the script name, the function, the argument count and a flag. The bodies index
// args without checking how many there are, so the count must cover the highest index read: the
// cylinder reads up to index 10 and declares 11. The color and colour spellings share one
// function. A row beyond kLegacy3DRowCount fails to compile, while a missing one leaves a zeroed
// entry, so change the constant along with the table.
const BuiltinRow kLegacy3DRows[kLegacy3DRowCount] = {
    {"d3d_start", F_D3DStart, 0, true},
    {"d3d_end", F_D3DEnd, 0, true},
    {"d3d_set_perspective", F_D3DSetPerspective, 1, true},
    {"d3d_set_hidden", F_D3DSetHidden, 1, true},
    {"d3d_set_depth", F_D3DSetDepth, 1, true},
    {"d3d_set_shading", F_D3DSetShading, 1, true},
    {"d3d_set_fog", F_D3DSetFog, 4, true},
    {"d3d_set_culling", F_D3DSetCulling, 1, true},
    {"d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1, true},
    {"d3d_primitive_begin", F_D3DPrimitiveBegin, 1, true},
    {"d3d_primitive_begin_texture", F_D3DPrimitiveBeginTexture, 2, true},
    {"d3d_primitive_end", F_D3DPrimitiveEnd, 0, true},
    {"d3d_vertex", F_D3DVertex, 3, true},
    {"d3d_vertex_color", F_D3DVertexColour, 5, true},
    {"d3d_vertex_colour", F_D3DVertexColour, 5, true},
    {"d3d_vertex_texture", F_D3DVertexTexture, 5, true},
    {"d3d_vertex_texture_color", F_D3DVertexTextureColour, 7, true},
    {"d3d_vertex_texture_colour", F_D3DVertexTextureColour, 7, true},
    {"d3d_vertex_normal", F_D3DVertexNormal, 6, true},
    {"d3d_vertex_normal_color", F_D3DVertexNormalColour, 8, true},
    {"d3d_vertex_normal_colour", F_D3DVertexNormalColour, 8, true},
    {"d3d_vertex_normal_texture", F_D3DVertexNormalTexture, 8, true},
    {"d3d_vertex_normal_texture_color", F_D3DVertexNormalTextureColour, 10, true},
    {"d3d_vertex_normal_texture_colour", F_D3DVertexNormalTextureColour, 10, true},
    {"d3d_draw_block", F_D3DDrawBlock, 9, true},
    {"d3d_draw_cylinder", F_D3DDrawCylinder, 11, true},
    {"d3d_draw_cone", F_D3DDrawCone, 11, true},
    {"d3d_draw_ellipsoid", F_D3DDrawEllipsoid, 10, true},
    {"d3d_draw_wall", F_D3DDrawWall, 9, true},
    {"d3d_draw_floor", F_D3DDrawFloor, 9, true},
    {"d3d_set_projection", F_D3DSetProjection, 9, true},
    {"d3d_set_projection_ext", F_D3DSetProjectionExt, 13, true},
    {"d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5, true},
    {"d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5, true},
    {"d3d_transform_set_identity", F_D3DTransformSetIdentity, 0, true},
    {"d3d_transform_set_translation", F_D3DTransformSetTranslation, 3, true},
    {"d3d_transform_set_scaling", F_D3DTransformSetScaling, 3, true},
    {"d3d_transform_set_rotation_x", F_D3DTransformSetRotationX, 1, true},
    {"d3d_transform_set_rotation_y", F_D3DTransformSetRotationY, 1, true},
    {"d3d_transform_set_rotation_z", F_D3DTransformSetRotationZ, 1, true},
    {"d3d_transform_set_rotation_axis", F_D3DTransformSetRotationAxis, 4, true},
    {"d3d_transform_add_translation", F_D3DTransformAddTranslation, 3, true},
    {"d3d_transform_add_scaling", F_D3DTransformAddScaling, 3, true},
    {"d3d_transform_add_rotation_x", F_D3DTransformAddRotationX, 1, true},
    {"d3d_transform_add_rotation_y", F_D3DTransformAddRotationY, 1, true},
    {"d3d_transform_add_rotation_z", F_D3DTransformAddRotationZ, 1, true},
    {"d3d_transform_add_rotation_axis", F_D3DTransformAddRotationAxis, 4, true},
    {"d3d_transform_stack_clear", F_D3DTransformStackClear, 0, true},
    {"d3d_transform_stack_empty", F_D3DTransformStackEmpty, 0, true},
    {"d3d_transform_stack_push", F_D3DTransformStackPush, 0, true},
    {"d3d_transform_stack_pop", F_D3DTransformStackPop, 0, true},
    {"d3d_transform_stack_top", F_D3DTransformStackTop, 0, true},
    {"d3d_transform_stack_discard", F_D3DTransformStackDiscard, 0, true},
    {"d3d_transform_vertex", F_D3DTransformVertex, 3, true},
};

// The d3d_ names for the light functions, which kDrawLightRows also registers under draw_ names; a
// change to one of those functions affects both sets. The two blend names likewise share one
// function.
const BuiltinRow kLegacy3DLightRows[kLegacy3DLightRowCount] = {
    {"d3d_light_define_ambient", F_LightDefineAmbient, 1, true},
    {"d3d_light_define_direction", F_LightDefineDirection, 5, true},
    {"d3d_light_define_point", F_LightDefinePoint, 6, true},
    {"d3d_light_enable", F_LightEnable, 2, true},
    {"d3d_set_lighting", F_D3DSetLighting, 1, true},
    {"Zorv_EnableAlphaBlend", F_EnableAlphaBlend, 1, false},
    {"draw_enable_alphablend", F_EnableAlphaBlend, 1, false},
};

const BuiltinRow kDrawFlushRows[kDrawFlushRowCount] = {
    {"draw_texture_flush", F_DrawTextureFlush, 0, false},
    {"draw_flush", F_DrawFlush, 0, false},
};

// Beyond the shared setters, this table adds the getters for ambient light, a single light and the
// lighting switch, which have no d3d_ names in the tables here.
const BuiltinRow kDrawLightRows[kDrawLightRowCount] = {
    {"draw_light_define_ambient", F_LightDefineAmbient, 1, true},
    {"draw_light_define_direction", F_LightDefineDirection, 5, true},
    {"draw_light_define_point", F_LightDefinePoint, 6, true},
    {"draw_light_enable", F_LightEnable, 2, true},
    {"draw_set_lighting", F_D3DSetLighting, 1, true},
    {"draw_light_get_ambient", F_LightGetAmbient, 0, true},
    {"draw_light_get", F_LightGet, 1, true},
    {"draw_get_lighting", F_DrawGetLighting, 0, true},
};
