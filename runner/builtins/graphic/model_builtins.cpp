#include "runner/builtins/graphic/model_builtins.h"

#include <string>

#include "runner/data/buffer.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/file_utils.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/model.h"

namespace {

// Model files are named through a path buffer of this many bytes: a mapped
// path that does not fit with its terminator is never cut, it is refused.
constexpr size_t kModelPathBytes = 1024;

bool PathFits(const std::string& path) { return !path.empty() && path.size() < kModelPathBytes; }

void F_ModelCreate(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(Model_Create()); }

void F_ModelDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) { Model_Destroy(Arg_GetInt32(args, 0)); }

void F_ModelClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (C3DModel* model = Model_Get(Arg_GetInt32(args, 0))) model->Clear();
}

// The result says whether the file was found, not whether it was read:
// a file the model reader rejects still gives 1.
void F_ModelLoad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(name);
    if (!PathFits(path)) {
        DebugConsole->Output("d3d_model_load - unable to find file %s\n", name != nullptr ? name : "");
        return;
    }
    result = RValue_Real(1.0);
    if (C3DModel* model = Model_Get(index)) model->Load(path.c_str());
}

// The folder is made before the model is looked at, so a save of an
// invalid model still leaves it behind; a name the save area refuses makes
// nothing anywhere.
void F_ModelSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const std::string path = LoadSave_SavePath(Arg_GetString(args, 1));
    if (!PathFits(path)) return;
    std::string::size_type cut = path.find_last_of('\\');
    if (cut == std::string::npos) cut = path.find_last_of('/');
    if (cut != std::string::npos && cut > 0) Directory_CreateAll(path.substr(0, cut).c_str());
    if (const C3DModel* model = Model_Get(index)) model->Save(path.c_str());
}

void F_ModelLoadBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DebugConsole->Output("Calling d3d_model_load_buffer\n");
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t buffer = Arg_GetInt32(args, 1);
    if (C3DModel* model = Model_Get(index)) model->LoadFromBuffer(Buffer_Get(buffer));
}

void F_ModelSaveBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t buffer = Arg_GetInt32(args, 1);
    if (const C3DModel* model = Model_Get(index)) model->SaveToBuffer(Buffer_Get(buffer));
}

// The texture is a script's texture value (none, an id, a page region);
// the model resolves it, so no number is ever taken for an address.
void F_ModelDraw(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    C3DModel* model = Model_Get(Arg_GetInt32(args, 0));
    if (model == nullptr) return;
    const float x = Arg_GetFloat(args, 1);
    const float y = Arg_GetFloat(args, 2);
    const float z = Arg_GetFloat(args, 3);
    const double texture = static_cast<double>(Arg_GetPtrOrNumber(args, 4));
    model->Draw(x, y, z, texture);
}

// The recording builtins: argument 0 is the model, the rest become the
// command's values in order. Colours, steps and primitive kinds are read as
// ints, closed flags as bools, everything else as floats. An invalid model
// reads nothing more and takes nothing.
void Record(RValue* args, int32_t kind, const char* kinds)
{
    const int32_t index = Arg_GetInt32(args, 0);
    if (Model_Get(index) == nullptr) return;
    double v[10] = {};
    for (int n = 0; kinds[n] != '\0' && n < 10; ++n) {
        switch (kinds[n]) {
        case 'i': v[n] = Arg_GetInt32(args, n + 1); break;
        case 'b': v[n] = Arg_GetBool(args, n + 1) ? 1.0 : 0.0; break;
        default: v[n] = Arg_GetFloat(args, n + 1); break;
        }
    }
    Model_AddCommand(index, kind, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]});
}

// kinds: one letter per argument after the model, 'f' float, 'i' int, 'b' bool.
#define MODEL_RECORDER(function, kind, kinds) \
    void function(RValue&, CInstance*, CInstance*, int, RValue* args) { Record(args, kind, kinds); }

MODEL_RECORDER(F_ModelPrimitiveBegin, kModelBegin, "i")
MODEL_RECORDER(F_ModelPrimitiveEnd, kModelEnd, "")
MODEL_RECORDER(F_ModelVertex, kModelVertex, "fff")
MODEL_RECORDER(F_ModelVertexColour, kModelVertexColour, "fffif")
MODEL_RECORDER(F_ModelVertexTexture, kModelVertexTexture, "fffff")
MODEL_RECORDER(F_ModelVertexTextureColour, kModelVertexTextureColour, "fffffif")
MODEL_RECORDER(F_ModelVertexNormal, kModelVertexNormal, "ffffff")
MODEL_RECORDER(F_ModelVertexNormalColour, kModelVertexNormalColour, "ffffffif")
MODEL_RECORDER(F_ModelVertexNormalTexture, kModelVertexNormalTexture, "ffffffff")
MODEL_RECORDER(F_ModelVertexNormalTextureColour, kModelVertexNormalTextureColour, "ffffffffif")
MODEL_RECORDER(F_ModelBlock, kModelBlock, "ffffffff")
MODEL_RECORDER(F_ModelCylinder, kModelCylinder, "ffffffffbi")
MODEL_RECORDER(F_ModelCone, kModelCone, "ffffffffbi")
MODEL_RECORDER(F_ModelEllipsoid, kModelEllipsoid, "ffffffffi")
MODEL_RECORDER(F_ModelWall, kModelWall, "ffffffff")
MODEL_RECORDER(F_ModelFloor, kModelFloor, "ffffffff")

#undef MODEL_RECORDER

constexpr BuiltinRow kModelRows[] = {
    {"d3d_model_create", F_ModelCreate, 0},
    {"d3d_model_destroy", F_ModelDestroy, 1},
    {"d3d_model_clear", F_ModelClear, 1},
    {"d3d_model_load", F_ModelLoad, 2},
    {"d3d_model_save", F_ModelSave, 2},
    {"d3d_model_load_buffer", F_ModelLoadBuffer, 2},
    {"d3d_model_save_buffer", F_ModelSaveBuffer, 2},
    {"d3d_model_draw", F_ModelDraw, 5},
    {"d3d_model_primitive_begin", F_ModelPrimitiveBegin, 2},
    {"d3d_model_primitive_end", F_ModelPrimitiveEnd, 1},
    {"d3d_model_vertex", F_ModelVertex, 4},
    {"d3d_model_vertex_color", F_ModelVertexColour, 6},
    {"d3d_model_vertex_colour", F_ModelVertexColour, 6},
    {"d3d_model_vertex_texture", F_ModelVertexTexture, 6},
    {"d3d_model_vertex_texture_color", F_ModelVertexTextureColour, 8},
    {"d3d_model_vertex_texture_colour", F_ModelVertexTextureColour, 8},
    {"d3d_model_vertex_normal", F_ModelVertexNormal, 7},
    {"d3d_model_vertex_normal_color", F_ModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_colour", F_ModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_texture", F_ModelVertexNormalTexture, 9},
    {"d3d_model_vertex_normal_texture_color", F_ModelVertexNormalTextureColour, 11},
    {"d3d_model_vertex_normal_texture_colour", F_ModelVertexNormalTextureColour, 11},
    {"d3d_model_block", F_ModelBlock, 9},
    {"d3d_model_cylinder", F_ModelCylinder, 11},
    {"d3d_model_cone", F_ModelCone, 11},
    {"d3d_model_ellipsoid", F_ModelEllipsoid, 10},
    {"d3d_model_wall", F_ModelWall, 9},
    {"d3d_model_floor", F_ModelFloor, 9},
};

} // namespace

void Register3DModelBuiltins()
{
    Code_Function_AddRows(kModelRows);
}
