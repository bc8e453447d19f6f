/*
 * Registers the d3d_model_ names from one table, so that each name exists with its argument count
 * while all of them share one empty function. Init3DFunctions calls the registration only when the
 * header's newFormat is not set, and before it adds the matrix rows.
 */
#include "runner/drawing/model_builtins.h"

#include "runner/foundation/builtin_registry.h"

namespace {

// interim: every model name leaves its result 0 until the model builtins are
// written over the model table.
void F_ModelPending(RValue&, CInstance*, CInstance*, int, RValue*) {}

struct Row {
    const char* name;
    TRoutine function;
    int32_t argumentCount;
};

// The color and colour spellings need a row each, since a name is registered exactly as written.
// The vertex counts add up by part: 4 for the plain vertex, 3 more for a normal, 2 for a texture
// and 2 for a colour, so d3d_model_vertex_normal_texture_colour has 4 + 3 + 2 + 2 = 11.
constexpr Row kModelRows[] = {
    {"d3d_model_create", F_ModelPending, 0},
    {"d3d_model_destroy", F_ModelPending, 1},
    {"d3d_model_clear", F_ModelPending, 1},
    {"d3d_model_load", F_ModelPending, 2},
    {"d3d_model_save", F_ModelPending, 2},
    {"d3d_model_load_buffer", F_ModelPending, 2},
    {"d3d_model_save_buffer", F_ModelPending, 2},
    {"d3d_model_draw", F_ModelPending, 5},
    {"d3d_model_primitive_begin", F_ModelPending, 2},
    {"d3d_model_primitive_end", F_ModelPending, 1},
    {"d3d_model_vertex", F_ModelPending, 4},
    {"d3d_model_vertex_color", F_ModelPending, 6},
    {"d3d_model_vertex_colour", F_ModelPending, 6},
    {"d3d_model_vertex_texture", F_ModelPending, 6},
    {"d3d_model_vertex_texture_color", F_ModelPending, 8},
    {"d3d_model_vertex_texture_colour", F_ModelPending, 8},
    {"d3d_model_vertex_normal", F_ModelPending, 7},
    {"d3d_model_vertex_normal_color", F_ModelPending, 9},
    {"d3d_model_vertex_normal_colour", F_ModelPending, 9},
    {"d3d_model_vertex_normal_texture", F_ModelPending, 9},
    {"d3d_model_vertex_normal_texture_color", F_ModelPending, 11},
    {"d3d_model_vertex_normal_texture_colour", F_ModelPending, 11},
    {"d3d_model_block", F_ModelPending, 9},
    {"d3d_model_cylinder", F_ModelPending, 11},
    {"d3d_model_cone", F_ModelPending, 11},
    {"d3d_model_ellipsoid", F_ModelPending, 10},
    {"d3d_model_wall", F_ModelPending, 9},
    {"d3d_model_floor", F_ModelPending, 9},
};

} // namespace

void Register3DModelBuiltins()
{
    for (const Row& r : kModelRows) Code_Function_Add(r.name, r.function, r.argumentCount, true);
}
