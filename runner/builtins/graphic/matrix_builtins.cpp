/*
 * Script builtins that read and set the current matrices, build, multiply and apply matrices, test
 * spheres against a view frustum and keep a matrix stack for scripts. A script's array is checked,
 * copied into 16 local floats, worked on and handed back as an array of doubles. Points are row
 * vectors, so translation sits in elements 12 to 14. The stack and the frustum planes live in
 * g_DrawingMatrices and last between calls: a sphere test uses whatever planes the latest frustum
 * build left there. A builtin that reports an error returns without setting a result or changing
 * that state.
 */
#include "runner/builtins/graphic/matrix_builtins.h"

#include <cmath>
#include <cstring>

#include "runner/foundation/array_results.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/matrix.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/view_state.h"

// The member initialisers zero the stack, so its base is a zero matrix, not the identity, until
// MatrixStack_ResetBase or a stack builtin writes it. Products pushed on a zero base would be zero
// too.
DrawingMatrixState g_DrawingMatrices;

namespace {

// Pi / 180, degrees to radians: 90 becomes about 1.5708.
constexpr float kAngleFactor = 0.017453292f;

// The first row of an array value whose kind word is exactly an array's.
ArrayFirstRow FirstRow(const RValue* v) { return v->kind == VALUE_ARRAY ? Array_FirstRow(v) : ArrayFirstRow{}; }

// An array whose first row holds exactly 16 elements.
bool IsMatrix(const RValue* v) { return FirstRow(v).length == 16; }

// The 16 elements of a matrix array as floats: numbers directly, any other
// kind converted.
void ReadMatrix(const RValue* v, float* out)
{
    // The row must hold at least 16 elements. The length is not looked at again here, so callers
    // check it first.
    const ArrayFirstRow row = FirstRow(v);
    for (int i = 0; i < 16; ++i) {
        const RValue* e = &row.values[i];
        out[i] = static_cast<float>(RValue_Kind(e) == VALUE_REAL ? e->val : REAL_RValue_Ex(e));
    }
}

void ReturnMatrix(RValue& result, const float* m)
{
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = m[i];
    Array_CreateFromReals(&result, values);
}

// Points into the stack itself, so writing through it changes the top entry in place.
float* Top() { return g_DrawingMatrices.MatrixStack[g_DrawingMatrices.depth]; }

} // namespace

// Each scale multiplies one column of the rotation (sx elements 0, 4 and 8), which is what makes
// it act along the world axes after the rotation. The translation row is left unscaled. With zero
// angles the result is just sx, sy, sz on the diagonal plus the translation.
void Matrix_BuildFromTRS(float* m, float x, float y, float z, float a, float b, float c, float sx, float sy,
                         float sz)
{
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    m[0] = (cc * cb - sc * sa * sb) * sx;
    m[1] = (sc * cb + cc * sa * sb) * sy;
    m[2] = -(sb * ca) * sz;
    m[3] = 0.0f;
    m[4] = -(sc * ca) * sx;
    m[5] = cc * ca * sy;
    m[6] = sa * sz;
    m[7] = 0.0f;
    m[8] = (sc * sa * cb + cc * sb) * sx;
    m[9] = (-cc * sa * cb + sc * sb) * sy;
    m[10] = cb * ca * sz;
    m[11] = 0.0f;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1.0f;
}

void Frustum_BuildPlanes(float planes[6][4], const float* m)
{
    // Column j holds the weights that turn a row vector into clip coordinate j, with 3 being w.
    auto column = [m](int j, int k) { return m[j + 4 * k]; };
    // (column a) + sign x (column b), or column a alone for sign 0.
    auto combine = [&](float* plane, int a, int b, float sign) {
        for (int k = 0; k < 4; ++k) plane[k] = column(a, k) + (sign != 0.0f ? sign * column(b, k) : 0.0f);
    };
    // A plane is a clip condition written as "not negative inside": x >= -w gives w + x for the
    // left, x <= w gives w - x for the right. Near is z alone because depth starts at 0, not at
    // -w.
    combine(planes[0], 3, 0, 1.0f);   // left
    combine(planes[1], 3, 0, -1.0f);  // right
    combine(planes[2], 3, 1, -1.0f);  // top
    combine(planes[3], 3, 1, 1.0f);   // bottom
    combine(planes[4], 2, 2, 0.0f);   // near
    combine(planes[5], 3, 2, -1.0f);  // far
    for (int p = 0; p < 6; ++p) {
        // Dividing by the length of the normal, d included, makes the plane equation give a true
        // distance, which F_FrustumTestSphere needs to compare it with a radius.
        const float length = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] +
                                       planes[p][2] * planes[p][2]);
        for (int k = 0; k < 4; ++k) planes[p][k] /= length;
    }
}

// Writes entry 0 only and leaves the depth alone, so F_MatrixStackClear sets the depth itself.
void MatrixStack_ResetBase() { std::memcpy(g_DrawingMatrices.MatrixStack[0], kMatrixIdentity, sizeof kMatrixIdentity); }

void F_MatrixGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t type = Arg_GetInt32(args, 0);
    // The type indexes the display's matrices directly, so it is range-checked first.
    if (type < 0 || type > 2) {
        Error_Report("Illegal matrix type", true);
        return;
    }
    ReturnMatrix(result, g_D3DDisplay.matrices[type]);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t type = Arg_GetInt32(args, 0);
    if (type < 0 || type > 2) {
        Error_Report("Illegal matrix type", true);
        return;
    }
    if (argc != 2 || !IsMatrix(&args[1])) {
        Error_Report("Illegal matrix", true);
        return;
    }
    float m[16];
    ReadMatrix(&args[1], m);
    // Done for the world matrix only; setting view or projection skips it. Both arguments have
    // passed their checks by now, so a refused call changes nothing.
    if (type == kMatrixWorld) Graphics_CullRectStale();
    GR_D3D_SetMatrix(type, m);
}

void F_MatrixBuildIdentity(RValue& result, CInstance*, CInstance*, int, RValue*) { ReturnMatrix(result, kMatrixIdentity); }

void F_MatrixBuild(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 9) {
        Error_Report("Illegal argument count or type", true);
        return;
    }
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = Arg_GetFloat(args, i);
    float m[16];
    // Angles arrive in degrees and are negated, so scripts turn the opposite way to
    // Matrix_BuildFromTRS. A z angle of 90 with unit scales takes (1, 0, 0) to (0, -1, 0).
    Matrix_BuildFromTRS(m, v[0], v[1], v[2], -(v[3] * kAngleFactor), -(v[4] * kAngleFactor), -(v[5] * kAngleFactor),
                        v[6], v[7], v[8]);
    ReturnMatrix(result, m);
}

void F_MatrixBuildLookAt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = Arg_GetFloat(args, i);
    float m[16];
    // The nine numbers are passed on as three consecutive x, y, z triples.
    Matrix_BuildLookAt(m, &v[0], &v[3], &v[6]);
    ReturnMatrix(result, m);
}

void F_MatrixBuildProjectionOrtho(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float m[16];
    Matrix_BuildOrtho(m, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
    ReturnMatrix(result, m);
}

void F_MatrixBuildProjectionPerspective(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float w = Arg_GetFloat(args, 0), h = Arg_GetFloat(args, 1);
    if (w == 0.0f || h == 0.0f) {
        Error_Report("matrix_build_projection_perspective() - can't have width or height of zero", true);
        return;
    }
    float m[16];
    Matrix_BuildPerspective(m, w, h, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
    ReturnMatrix(result, m);
}

void F_MatrixBuildProjectionPerspectiveFov(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float fov = Arg_GetFloat(args, 0), aspect = Arg_GetFloat(args, 1);
    if (fov == 0.0f || aspect == 0.0f) {
        Error_Report("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero", true);
        return;
    }
    float m[16];
    // The field of view is in degrees and, unlike the angles of F_MatrixBuild, keeps its sign.
    Matrix_BuildPerspectiveFov(m, fov * kAngleFactor, aspect, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
    ReturnMatrix(result, m);
}

void F_MatrixMultiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        ZVError("Illegal argument count expected 2 got %d", argc);
        return;
    }
    if (args[0].kind != VALUE_ARRAY || args[1].kind != VALUE_ARRAY) {
        ZVError("Illegal argument type expected array");
        return;
    }
    if (!IsMatrix(&args[0]) || !IsMatrix(&args[1])) {
        ZVError("Illegal matrix expected array with 16 elements");
        return;
    }
    float a[16], b[16], m[16];
    ReadMatrix(&args[0], a);
    ReadMatrix(&args[1], b);
    Matrix_Multiply(m, a, b);
    ReturnMatrix(result, m);
}

// A matrix of fewer than 16 elements is refused as a bad argument: the
// elements past the row are never read.
void F_MatrixTransformVertex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Longer rows are accepted here, unlike in IsMatrix, and only their first 16 elements are
    // used.
    if (args[0].kind != VALUE_ARRAY || FirstRow(&args[0]).length < 16) {
        Error_Report("Illegal argument type", true);
        return;
    }
    float m[16];
    ReadMatrix(&args[0], m);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), z = Arg_GetFloat(args, 3);
    // The point is taken with w = 1 and no division by w follows, so a projection matrix gives
    // undivided clip x, y, z. A pure translation by (10, 0, 0) takes (1, 2, 3) to (11, 2, 3).
    Array_CreateFromReals(&result, {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                                    x * m[2] + y * m[6] + z * m[10] + m[14]});
}

// The planes are a snapshot: later changes to view or projection have no effect until this runs
// again. The world matrix is left out, so spheres are tested in world space.
void F_FrustumBuild(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    float viewProjection[16];
    Matrix_Multiply(viewProjection, g_D3DDisplay.matrices[kMatrixView], g_D3DDisplay.matrices[kMatrixProjection]);
    Frustum_BuildPlanes(g_DrawingMatrices.FrustumPlanes, viewProjection);
    result = RValue_Real(0.0);
}

void F_FrustumTestSphere(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), z = Arg_GetFloat(args, 2);
    const float r = Arg_GetFloat(args, 3);
    for (const float* p : g_DrawingMatrices.FrustumPlanes) {
        // The sphere is rejected once it lies wholly behind one plane. For plane (1, 0, 0, 5) and
        // x = -7 the distance is -2: radius 1 gives -1 and is out, radius 3 gives 1 and passes.
        // Before any build the planes are zero, so a radius of 0 or more yields 1.
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + r < 0.0f) {
            result = RValue_Real(0.0);
            return;
        }
    }
    result = RValue_Real(1.0);
}

void F_MatrixStackPush(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DrawingMatrixState& s = g_DrawingMatrices;
    // The depth is the index of the top entry, so it runs from 0 to 50: 50 pushes fit above the
    // base and the next is refused.
    if (s.depth >= kMatrixStackEntries - 1) {
        Error_Report("matrix_stack_push() - stack is full", true);
        return;
    }
    if (argc == 0) {
        std::memcpy(s.MatrixStack[s.depth + 1], s.MatrixStack[s.depth], sizeof(float) * 16);
        ++s.depth;
        return;
    }
    if (args[0].kind != VALUE_ARRAY) {
        Error_Report("matrix_stack_push() - argument must be matrix", false);
        return;
    }
    if (!IsMatrix(&args[0])) {
        Error_Report("matrix_stack_multiply() - matrix not valid", true);
        return;
    }
    float m[16];
    ReadMatrix(&args[0], m);
    // The new matrix goes first and the current top second, the same order as view before
    // projection in F_FrustumBuild, so it acts on a point before the transforms already stacked.
    // The depth rises only after the entry is written.
    Matrix_Multiply(s.MatrixStack[s.depth + 1], m, s.MatrixStack[s.depth]);
    ++s.depth;
}

void F_MatrixStackPop(RValue&, CInstance*, CInstance*, int, RValue*)
{
    DrawingMatrixState& s = g_DrawingMatrices;
    if (s.depth > 0) {
        --s.depth;
        return;
    }
    // Popping at the base is not an error: the depth stays 0 and the base goes back to the
    // identity, dropping anything F_MatrixStackSet put there.
    MatrixStack_ResetBase();
}

void F_MatrixStackSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1 || args[0].kind != VALUE_ARRAY) {
        Error_Report("matrix_stack_set() - expects matrix", false);
        return;
    }
    if (!IsMatrix(&args[0])) {
        Error_Report("matrix_stack_set() - Illegal matrix", true);
        return;
    }
    // Replaces the top outright, without multiplying by the entry below. At depth 0 this
    // overwrites the base.
    ReadMatrix(&args[0], Top());
}

void F_MatrixStackClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Entries above the base keep their old values, which is harmless because a push writes an
    // entry before the depth reaches it.
    g_DrawingMatrices.depth = 0;
    MatrixStack_ResetBase();
}

void F_MatrixStackTop(RValue& result, CInstance*, CInstance*, int, RValue*) { ReturnMatrix(result, Top()); }

void F_MatrixStackIsEmpty(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Empty means that only the base is left, whatever matrix it holds.
    result = RValue_Real(g_DrawingMatrices.depth == 0 ? 1.0 : 0.0);
}
