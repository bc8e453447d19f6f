#include "runner/drawing/three_d_family.h"

#include "runner/core/game_header.h"
#include "runner/drawing/gpu_state_builtins.h"
#include "runner/drawing/matrix_builtins.h"
#include "runner/drawing/model_builtins.h"
#include "runner/foundation/builtin_registry.h"

namespace {

struct Row {
    const char* name;
    TRoutine function;
    int32_t argumentCount;
};

constexpr Row kCommonRows[] = {
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9},
    {"matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, 4},
    {"matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, 4},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, 4},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
    {"frustum_build", F_FrustumBuild, 0},
    {"frustum_test_sphere", F_FrustumTestSphere, 4},
};

constexpr Row kMatrixStackRows[] = {
    {"matrix_stack_push", F_MatrixStackPush, 0},   {"matrix_stack_pop", F_MatrixStackPop, 0},
    {"matrix_stack_set", F_MatrixStackSet, 1},     {"matrix_stack_clear", F_MatrixStackClear, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0},     {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
};

} // namespace

void Init3DFunctions()
{
    // interim: the fixed-function 3D builtins of older games register around
    // the model names, and draw_texture_flush and draw_flush after the common
    // ones, once the legacy 3D builtins exist.
    if (!g_GameHeader.newFormat) Register3DModelBuiltins();
    for (const Row& r : kCommonRows) Code_Function_Add(r.name, r.function, r.argumentCount, true);
    if (!g_GameHeader.newFormat) return;
    for (const Row& r : kMatrixStackRows) Code_Function_Add(r.name, r.function, r.argumentCount, true);
    for (const GpuStateRow& r : kGpuStateRows) Code_Function_Add(r.name, r.function, r.argumentCount, true);
    // interim: the eight light builtins of newer games follow here once the
    // legacy 3D builtins exist.
    MatrixStack_ResetBase();
}
