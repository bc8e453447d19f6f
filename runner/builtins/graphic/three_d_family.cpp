/*
 * Fills the builtin registry with the 3D family by handing over tables of script name, function
 * and argument count. A single header flag decides which tables are used, and only the common
 * matrix and flush rows are added on both paths.
 */
#include "runner/builtins/graphic/three_d_family.h"

#include <cstddef>

#include "runner/gamefile/game_header.h"
#include "runner/builtins/graphic/gpu_state_builtins.h"
#include "runner/builtins/graphic/legacy3d_builtins.h"
#include "runner/builtins/graphic/matrix_builtins.h"
#include "runner/builtins/graphic/model_builtins.h"
#include "runner/foundation/builtin_registry.h"

namespace {

// The last column is the number of arguments, and must agree with the indexes the function reads.
constexpr BuiltinRow kCommonRows[] = {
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

// Kept apart from the common rows because older games don't get these names.
constexpr BuiltinRow kMatrixStackRows[] = {
    {"matrix_stack_push", F_MatrixStackPush, 0},   {"matrix_stack_pop", F_MatrixStackPop, 0},
    {"matrix_stack_set", F_MatrixStackSet, 1},     {"matrix_stack_clear", F_MatrixStackClear, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0},     {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
};

} // namespace

void Init3DFunctions()
{
    // Read once, so both tests below follow the same choice.
    const bool newer = g_GameHeader.newFormat;
    if (!newer) {
        Code_Function_AddRows(kLegacy3DRows);
        Register3DModelBuiltins();
        Code_Function_AddRows(kLegacy3DLightRows);
    }
    Code_Function_AddRows(kCommonRows);
    Code_Function_AddRows(kDrawFlushRows);
    if (!newer) return;
    Code_Function_AddRows(kMatrixStackRows);
    Code_Function_AddRows(kGpuStateRows);
    Code_Function_AddRows(kDrawLightRows);
    // Reached only on the newer path, the one that registers the matrix stack builtins.
    MatrixStack_ResetBase();
}
