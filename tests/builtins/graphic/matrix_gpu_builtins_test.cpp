// The "3D.." family's matrix, frustum and GPU-state builtins called by game
// code: each case is the code of an entry of a game made by the builder,
// loaded through the real loader and run on the interpreter; results are
// what the code returns, states what the render-state cache holds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/builtins/data/ds_builtins.h"
#include "runner/data/ds_map.h"
#include "runner/builtins/graphic/matrix_builtins.h"
#include "runner/builtins/graphic/three_d_family.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/view_state.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/registration_table.h"

namespace matrix_gpu_builtins_test {

namespace {

using namespace general;

// The elements of an array value's first row as numbers.
std::vector<double> Numbers(const RValue& v)
{
    std::vector<double> out;
    // Anything but an array with at least one row gives an empty vector, so a body that stopped on
    // a fatal report or returned a number shows up as size 0. Cases that index the result assert
    // its size first for that reason.
    if (RValue_Kind(&v) != VALUE_ARRAY || v.pArray == nullptr || v.pArray->m_rowCount < 1) return out;
    const RValueArrayRow& row = v.pArray->m_rows[0];
    for (int32_t i = 0; i < row.m_length; ++i) out.push_back(REAL_RValue_Ex(&row.m_values[i]));
    return out;
}

// Gives game code, not a value: the text that leaves a 1D array of these numbers on the stack when
// it runs, so that a case can use it wherever an argument goes. Any length works, which lets cases
// build arrays that are too short on purpose.
std::string Matrix(const std::vector<double>& m)
{
    std::vector<std::string> pushes;
    for (double d : m) pushes.push_back(Num(d));
    // The array starts empty and lives in the local "tmp" while it is filled. Two matrices in one
    // call reuse that name, which works because each piece runs its own array_create before it
    // writes an element.
    return Call("array_create", {Int32(0)}) + SetLocal("tmp") + [&] {
        std::string s;
        for (size_t i = 0; i < m.size(); ++i)
            s += Num(m[i]) + "push.i " + std::to_string(i) + "\npop.v.v local.tmp[]\n";
        // The final read of "tmp" leaves the finished array as the value of this piece of code.
        return s;
    }() + Local("tmp");
}
// The layout is row after row with the offset in elements 12 to 14, so points are row vectors
// multiplied from the left: (0, 0, 0, 1) becomes (x, y, z, 1).
std::vector<double> Translation(double x, double y, double z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}
// The scale sits on the first three diagonal elements; the last one stays 1, so a transformed
// point keeps its w.
std::vector<double> Scale(double s) { return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}; }

// Each case gets a fresh recording device, the newer set of builtins and a default render-state
// cache. The registry, the matrix stack and the cache are globals, so the order inside SetUp
// matters and a case may still see what it did itself in an earlier EvalOne.
class MatrixGpuBuiltins : public GeneralBuiltinsTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the lines below add device and builtins to what it
        // prepares.
        GeneralBuiltinsTest::SetUp();
        // The current matrices live on the device: the recording one.
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        // The device has to be set before resources are recreated, as they are made on the device
        // that is current at that point.
        GR_D3D_SetDevice(&device, &device);
        GR_D3D_RecreateResources();
        // This must come before Init3DFunctions, which picks the older or the newer set by this
        // flag; with false the matrix_stack and gpu names used below would not be registered.
        g_GameHeader.newFormat = true;  // as the loader's first pass sets it for a newer game
        InitDSFunctions();
        Init3DFunctions();
        // Starts every case from the default states, so a word found in the cache later was put
        // there by the case.
        Graphics_ResetRenderStates();
    }
    void TearDown() override
    {
        // The cache outlives the fixture, so its states are put back before the base fixture takes
        // down the rest.
        Graphics_ResetRenderStates();
        GeneralBuiltinsTest::TearDown();
    }
    // A fatal report stops every later report of its game; each case that
    // follows one is a game of its own.
    static void NextGame() { ErrorAbortFlag = false; }
    TestDevice<d3d11::RecordingDevice> device;
    std::vector<double> Array(const std::string& body) { return Numbers(EvalOne(body)); }
    // Only a value of kind VALUE_REAL counts. Everything else becomes NaN, which equals nothing,
    // so an EXPECT_EQ on it fails rather than matching by chance.
    double Number(const std::string& body)
    {
        const RValue v = EvalOne(body);
        return RValue_Kind(&v) == VALUE_REAL ? v.val : std::nan("");
    }
};

} // namespace

// Runs both registrations in one process, the legacy one first, and compares names, their order
// and the two numbers after each name. It is a plain TEST without the fixture, so it empties the
// registry and resets the matrices itself.
TEST(ThreeDFamily, RegistersTheOlderOrTheNewerSetAroundTheCommonNamesInOrder)
{
    // These 14 names belong to both sets. They close the legacy list and open the newer one, and
    // as the order is checked, moving them would fail the test: 89 + 14 = 103 and 14 + 90 = 104.
    const char* common = R"(
matrix_get 1 1  matrix_set 2 1  matrix_build_identity 0 1  matrix_build 9 1  matrix_build_lookat 9 1
matrix_build_projection_ortho 4 1  matrix_build_projection_perspective 4 1
matrix_build_projection_perspective_fov 4 1  matrix_multiply 2 1  matrix_transform_vertex 4 1
frustum_build 0 1  frustum_test_sphere 4 1  draw_texture_flush 0 0  draw_flush 0 0
)";
    const std::string legacy = std::string(R"(
d3d_start 0 1  d3d_end 0 1  d3d_set_perspective 1 1  d3d_set_hidden 1 1  d3d_set_depth 1 1
d3d_set_shading 1 1  d3d_set_fog 4 1  d3d_set_culling 1 1  d3d_set_zwriteenable 1 1  d3d_primitive_begin 1 1
d3d_primitive_begin_texture 2 1  d3d_primitive_end 0 1  d3d_vertex 3 1  d3d_vertex_color 5 1
d3d_vertex_colour 5 1  d3d_vertex_texture 5 1  d3d_vertex_texture_color 7 1  d3d_vertex_texture_colour 7 1
d3d_vertex_normal 6 1  d3d_vertex_normal_color 8 1  d3d_vertex_normal_colour 8 1
d3d_vertex_normal_texture 8 1  d3d_vertex_normal_texture_color 10 1  d3d_vertex_normal_texture_colour 10 1
d3d_draw_block 9 1  d3d_draw_cylinder 11 1  d3d_draw_cone 11 1  d3d_draw_ellipsoid 10 1  d3d_draw_wall 9 1
d3d_draw_floor 9 1  d3d_set_projection 9 1  d3d_set_projection_ext 13 1  d3d_set_projection_ortho 5 1
d3d_set_projection_perspective 5 1  d3d_transform_set_identity 0 1  d3d_transform_set_translation 3 1
d3d_transform_set_scaling 3 1  d3d_transform_set_rotation_x 1 1  d3d_transform_set_rotation_y 1 1
d3d_transform_set_rotation_z 1 1  d3d_transform_set_rotation_axis 4 1  d3d_transform_add_translation 3 1
d3d_transform_add_scaling 3 1  d3d_transform_add_rotation_x 1 1  d3d_transform_add_rotation_y 1 1
d3d_transform_add_rotation_z 1 1  d3d_transform_add_rotation_axis 4 1  d3d_transform_stack_clear 0 1
d3d_transform_stack_empty 0 1  d3d_transform_stack_push 0 1  d3d_transform_stack_pop 0 1
d3d_transform_stack_top 0 1  d3d_transform_stack_discard 0 1  d3d_transform_vertex 3 1
d3d_model_create 0 1  d3d_model_destroy 1 1  d3d_model_clear 1 1  d3d_model_load 2 1  d3d_model_save 2 1
d3d_model_load_buffer 2 1  d3d_model_save_buffer 2 1  d3d_model_draw 5 1  d3d_model_primitive_begin 2 1
d3d_model_primitive_end 1 1  d3d_model_vertex 4 1  d3d_model_vertex_color 6 1  d3d_model_vertex_colour 6 1
d3d_model_vertex_texture 6 1  d3d_model_vertex_texture_color 8 1  d3d_model_vertex_texture_colour 8 1
d3d_model_vertex_normal 7 1  d3d_model_vertex_normal_color 9 1  d3d_model_vertex_normal_colour 9 1
d3d_model_vertex_normal_texture 9 1  d3d_model_vertex_normal_texture_color 11 1
d3d_model_vertex_normal_texture_colour 11 1  d3d_model_block 9 1  d3d_model_cylinder 11 1
d3d_model_cone 11 1  d3d_model_ellipsoid 10 1  d3d_model_wall 9 1  d3d_model_floor 9 1
d3d_light_define_ambient 1 1  d3d_light_define_direction 5 1  d3d_light_define_point 6 1
d3d_light_enable 2 1  d3d_set_lighting 1 1  Zorv_EnableAlphaBlend 1 0  draw_enable_alphablend 1 0
)") + common;
    const std::string newer = std::string(common) + R"(
matrix_stack_push 0 1  matrix_stack_pop 0 1  matrix_stack_set 1 1  matrix_stack_clear 0 1
matrix_stack_top 0 1  matrix_stack_is_empty 0 1
gpu_set_blendenable 1 1  gpu_set_ztestenable 1 1  gpu_set_zfunc 1 1  gpu_set_zwriteenable 1 1
gpu_set_fog -1 1  gpu_set_cullmode 1 1  gpu_set_blendmode 1 1  gpu_set_blendmode_ext -1 1
gpu_set_blendmode_ext_sepalpha -1 1  gpu_set_colorwriteenable -1 1  gpu_set_colourwriteenable -1 1
gpu_set_alphatestenable 1 1  gpu_set_alphatestref 1 1  gpu_set_alphatestfunc 1 1  gpu_set_texfilter 1 1
gpu_set_texfilter_ext 2 1  gpu_set_texrepeat 1 1  gpu_set_texrepeat_ext 2 1  gpu_set_tex_filter 1 1
gpu_set_tex_filter_ext 2 1  gpu_set_tex_repeat 1 1  gpu_set_tex_repeat_ext 2 1  gpu_set_tex_mip_filter 1 1
gpu_set_tex_mip_filter_ext 2 1  gpu_set_tex_mip_bias 1 1  gpu_set_tex_mip_bias_ext 2 1
gpu_set_tex_min_mip 1 1  gpu_set_tex_min_mip_ext 2 1  gpu_set_tex_max_mip 1 1  gpu_set_tex_max_mip_ext 2 1
gpu_set_tex_max_aniso 1 1  gpu_set_tex_max_aniso_ext 2 1  gpu_set_tex_mip_enable 1 1
gpu_set_tex_mip_enable_ext 2 1  gpu_get_blendenable 0 1  gpu_get_ztestenable 0 1  gpu_get_zfunc 0 1
gpu_get_zwriteenable 0 1  gpu_get_fog 0 1  gpu_get_cullmode 0 1  gpu_get_blendmode 0 1
gpu_get_blendmode_ext 0 1  gpu_get_blendmode_ext_sepalpha 0 1  gpu_get_blendmode_src 0 1
gpu_get_blendmode_dest 0 1  gpu_get_blendmode_srcalpha 0 1  gpu_get_blendmode_destalpha 0 1
gpu_get_colorwriteenable 0 1  gpu_get_colourwriteenable 0 1  gpu_get_alphatestenable 0 1
gpu_get_alphatestref 0 1  gpu_get_alphatestfunc 0 1  gpu_get_texfilter 0 1  gpu_get_texfilter_ext 1 1
gpu_get_texrepeat 0 1  gpu_get_texrepeat_ext 1 1  gpu_get_tex_filter 0 1  gpu_get_tex_filter_ext 1 1
gpu_get_tex_repeat 0 1  gpu_get_tex_repeat_ext 1 1  gpu_get_tex_mip_filter 0 1
gpu_get_tex_mip_filter_ext 1 1  gpu_get_tex_mip_bias 0 1  gpu_get_tex_mip_bias_ext 1 1
gpu_get_tex_min_mip 0 1  gpu_get_tex_min_mip_ext 1 1  gpu_get_tex_max_mip 0 1  gpu_get_tex_max_mip_ext 1 1
gpu_get_tex_max_aniso 1 1  gpu_get_tex_max_aniso_ext 2 1  gpu_get_tex_mip_enable 0 1
gpu_get_tex_mip_enable_ext 1 1  gpu_push_state 0 1  gpu_pop_state 0 1  gpu_get_state 0 1  gpu_set_state 1 1
draw_light_define_ambient 1 1  draw_light_define_direction 5 1  draw_light_define_point 6 1
draw_light_enable 2 1  draw_set_lighting 1 1  draw_light_get_ambient 0 1  draw_light_get 1 1
draw_get_lighting 0 1
)";
    // A legacy game, then a newer one in the same process: each gets its
    // own set, and the newer one finds the stack's base the identity.
    g_DrawingMatrices.Reset();
    // Names of both generations that share one function.
    const char* const shared[][2] = {
        {"d3d_light_define_ambient", "draw_light_define_ambient"},
        {"d3d_light_define_direction", "draw_light_define_direction"},
        {"d3d_light_define_point", "draw_light_define_point"},
        {"d3d_light_enable", "draw_light_enable"},
        {"d3d_set_lighting", "draw_set_lighting"},
    };
    // Filled in the legacy pass in the order of the shared table and read by the same index in the
    // newer pass, so the legacy pass has to come first.
    std::vector<TRoutine> legacyFunctions;
    for (bool newFormat : {false, true}) {
        SCOPED_TRACE(newFormat);
        // Empties the registry between the passes; otherwise the second pass would find the first
        // one's names ahead of its own and miss the expected count.
        Code_Function_FreeAll();
        g_GameHeader.newFormat = newFormat;
        Init3DFunctions();
        if (newFormat) ExpectRegisteredInOrder(newer.c_str(), 104);
        else ExpectRegisteredInOrder(legacy.c_str(), 103);
        // Reset leaves the base matrix all zero and legacy registration does not touch it, so
        // element 0 reads 0 after the first pass. Registering the newer set writes the identity,
        // so it reads 1 after the second.
        EXPECT_EQ(g_DrawingMatrices.MatrixStack[0][0], newFormat ? 1.0f : 0.0f);
        for (const auto& pair : shared) {
            // The index is the pair's position in the table: for "d3d_light_enable" the pointer
            // difference is 3, so the fourth stored function is compared.
            if (!newFormat) legacyFunctions.push_back(RegisteredFunction(pair[0]));
            else EXPECT_EQ(RegisteredFunction(pair[1]), legacyFunctions[&pair - shared]) << pair[1];
        }
        if (!newFormat) {
            // Both spellings must lead to the very same function, not just to two that behave
            // alike.
            EXPECT_EQ(RegisteredFunction("d3d_vertex_color"), RegisteredFunction("d3d_vertex_colour"));
            EXPECT_EQ(RegisteredFunction("d3d_vertex_normal_texture_color"),
                      RegisteredFunction("d3d_vertex_normal_texture_colour"));
            EXPECT_EQ(RegisteredFunction("Zorv_EnableAlphaBlend"), RegisteredFunction("draw_enable_alphablend"));
        }
    }
    // The newer game's registry holds nothing of the older generation.
    for (int32_t i = 0; i < Builtin_Count; ++i)
        EXPECT_NE(std::string(Builtin_Table[i].Name()).rfind("d3d_", 0), 0u) << Builtin_Table[i].Name();
    // The newer set is still registered here, as the loop ended with it.
    EXPECT_EQ(RegisteredFunction("gpu_set_texfilter"), RegisteredFunction("gpu_set_tex_filter"));
    EXPECT_EQ(RegisteredFunction("gpu_get_colorwriteenable"), RegisteredFunction("gpu_get_colourwriteenable"));
    // Leaves the globals as other tests expect them: no functions, the older format and a cleared
    // matrix stack.
    Code_Function_FreeAll();
    g_GameHeader.newFormat = false;
    g_DrawingMatrices.Reset();
}

TEST_F(MatrixGpuBuiltins, BuildersFollowTheRotationOrderAndScaleAlongWorldAxes)
{
    // z rotation 90: m1 = -1, m4 = 1, and (1, 0, 0) goes to (0, -1, 0).
    const std::string rz = Call("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(90), Num(1), Num(1), Num(1)});
    const std::vector<double> m = Array(rz);
    // An assertion rather than an expectation, because the lines below index the vector and a
    // failed build would give an empty one.
    ASSERT_EQ(m.size(), 16u);
    EXPECT_NEAR(m[0], 0.0, 1e-6);
    EXPECT_NEAR(m[1], -1.0, 1e-6);
    EXPECT_NEAR(m[4], 1.0, 1e-6);
    EXPECT_NEAR(m[5], 0.0, 1e-6);
    // The vertex (1, 0, 0) picks out row 0 of the matrix, so the result repeats elements 0 to 2:
    // (0, -1, 0).
    const std::vector<double> p = Array(rz + SetLocal("m") + Call("matrix_transform_vertex", {Local("m"), Num(1), Num(0), Num(0)}));
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], 0.0, 1e-6);
    EXPECT_NEAR(p[1], -1.0, 1e-6);
    // y rotation 90 with x scale 2: column 0 doubled (world x after rotation).
    const std::vector<double> s =
        Array(Call("matrix_build", {Num(5), Num(6), Num(7), Num(0), Num(90), Num(0), Num(2), Num(1), Num(1)}));
    const std::vector<double> r =
        Array(Call("matrix_build", {Num(5), Num(6), Num(7), Num(0), Num(90), Num(0), Num(1), Num(1), Num(1)}));
    // The y rotation puts the x axis on z, so the world x parts sit in row 2: element 8 must
    // double. If scaling came before the rotation, element 2 would double instead. Row 3 is left
    // out because it holds the position.
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(s[4 * row], 2 * r[4 * row], 1e-6) << row;
        EXPECT_NEAR(s[4 * row + 1], r[4 * row + 1], 1e-6) << row;
    }
    // The position is not scaled: x stays 5 although the x scale is 2.
    EXPECT_EQ(s[12], 5.0);
    EXPECT_EQ(s[14], 7.0);
    // Projections: ortho of a zero width is the identity without a report;
    // the perspective's report is fatal: its game ends (here one started by
    // a game change) and the code stops, with no array.
    EXPECT_EQ(Array(Call("matrix_build_projection_ortho", {Num(0), Num(100), Num(1), Num(10)})),
              (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // Checked before the perspective call, whose report holds the same words.
    EXPECT_EQ(Occurrences("can't have"), 0u);
    EXPECT_TRUE(Array(Call("matrix_build_projection_perspective", {Num(0), Num(100), Num(1), Num(10)})).empty());
    EXPECT_EQ(Occurrences("matrix_build_projection_perspective() - can't have width or height of zero"), 1u);
}

TEST_F(MatrixGpuBuiltins, ProductsApplyTheFirstMatrixFirst)
{
    // In row vector order the product is translation times scale, so the offset 10 becomes 20.
    // With the arguments swapped it would stay 10, while element 0 would be 2 either way; element
    // 12 is the one that proves the order.
    const std::vector<double> m =
        Array(Call("matrix_multiply", {Matrix(Translation(10, 0, 0)), Matrix(Scale(2))}));
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m[12], 20.0);  // the translation is scaled too
    EXPECT_EQ(m[0], 2.0);
}

TEST_F(MatrixGpuBuiltins, TheCurrentMatricesAreReadAndSet)
{
    const std::vector<double> t = Translation(3, 4, 5);
    for (int type : {0, 2}) {
        // Cleared in each pass, so that the flag checked below can only come from this pass's
        // matrix_set.
        g_GraphicsView.Graphics_CullRectStale = false;
        EXPECT_EQ(Array(Do("matrix_set", {Int32(type), Matrix(t)}) + Call("matrix_get", {Int32(type)})), t);
        // Only the world matrix makes the culling rectangle stale.
        EXPECT_EQ(g_GraphicsView.Graphics_CullRectStale, type == 2) << type;
    }
    for (int type : {3, -1}) {
        // The report of the previous pass would otherwise silence this one. The console text is
        // not cleared, so the count goes from 1 for type 3 to 2 for type -1.
        NextGame();
        EvalOne(Call("matrix_get", {Int32(type)}));
        EXPECT_EQ(Occurrences("Illegal matrix type"), type == 3 ? 1u : 2u);
    }
    NextGame();
    // Taken after the loop above, so it holds the translation (3, 4, 5) and a set that wrongly
    // wrote something would be noticed.
    const std::vector<double> before = Array(Call("matrix_get", {Int32(2)}));
    EvalOne(Call("matrix_set", {Int32(2)}));
    // The line break in the searched text matters: without it the two "Illegal matrix type"
    // reports from above would be counted too.
    EXPECT_EQ(Occurrences("Illegal matrix\n"), 1u);
    EXPECT_EQ(Array(Call("matrix_get", {Int32(2)})), before);
}

TEST_F(MatrixGpuBuiltins, TheMatrixStackHolds50PushesAndPopsToTheIdentity)
{
    // The pushes are given no argument here, which is allowed. The trailing Int32(0) in the body
    // below gives it a value to return, as the statements before it leave none.
    std::string pushes;
    for (int i = 0; i < 50; ++i) pushes += Do("matrix_stack_push");
    EvalOne(pushes + Int32(0));
    // The depth counts pushes and leaves out the base at index 0, so a full stack has depth 50.
    EXPECT_EQ(g_DrawingMatrices.depth, 50);
    EXPECT_EQ(Occurrences("stack is full"), 0u);
    // The stack is a global that lasts between runs, so this is push number 51: it is refused with
    // a report and the depth does not move.
    EvalOne(Do("matrix_stack_push") + Int32(0));
    EXPECT_EQ(Occurrences("matrix_stack_push() - stack is full"), 1u);
    EXPECT_EQ(g_DrawingMatrices.depth, 50);

    // The full-stack report came from the game before; without this the reports checked further
    // down could be held back.
    NextGame();
    // A translation pushed onto a base that scales by 2 maps the origin to
    // (20, 0, 0); a pop from depth 1 leaves the stack empty.
    const std::vector<double> p =
        Array(Do("matrix_stack_clear") + Do("matrix_stack_set", {Matrix(Scale(2))}) +
              Do("matrix_stack_push", {Matrix(Translation(10, 0, 0))}) + Call("matrix_stack_top") + SetLocal("m") +
              Call("matrix_transform_vertex", {Local("m"), Num(0), Num(0), Num(0)}));
    // The pushed matrix applies first and the old top after it: the origin moves to 10 and is then
    // doubled to 20. The other order would give 10.
    EXPECT_EQ(p, (std::vector<double>{20, 0, 0}));
    EXPECT_EQ(Number(Do("matrix_stack_pop") + Call("matrix_stack_is_empty")), 1.0);
    // A pop at depth 0 puts the identity back as the base.
    EXPECT_EQ(Array(Do("matrix_stack_pop") + Call("matrix_stack_top"))[0], 1.0);
    // Refused arguments: the game goes on and the depth stays.
    EvalOne(Do("matrix_stack_push", {Num(3)}) + Do("matrix_stack_set") + Int32(0));
    // A number is no matrix, and matrix_stack_set without an argument has nothing to set; each
    // reports once under its own name.
    EXPECT_EQ(Occurrences("matrix_stack_push() - argument must be matrix"), 1u);
    EXPECT_EQ(Occurrences("matrix_stack_set() - expects matrix"), 1u);
    EXPECT_EQ(g_DrawingMatrices.depth, 0);
}

TEST_F(MatrixGpuBuiltins, FrustumTestsUseTheLastBuiltPlanes)
{
    // Before any build every plane is zero: a radius of 0 or more passes.
    EXPECT_EQ(Number(Call("frustum_test_sphere", {Num(1e6), Num(0), Num(0), Num(0)})), 1.0);
    // With zero planes every distance is 0, and a sphere passes when its distance is not below
    // minus its radius. Radius 0 passes as 0 >= 0, radius -1 fails as 0 < 1.
    EXPECT_EQ(Number(Call("frustum_test_sphere", {Num(0), Num(0), Num(0), Num(-1)})), 0.0);
    // An orthographic 100 x 100 view at the origin: the left plane is
    // x = -50; a sphere whose centre is outside it by exactly its radius
    // touches it and passes.
    const std::vector<double> ortho = {0.02, 0, 0, 0, 0, 0.02, 0, 0, 0, 0, 0.1, 0, 0, 0, 0, 1};
    // The world matrix is moved by 500 to show that frustum_build takes only view and projection.
    // If the world counted, the visible x range would be -550 to -450 and the sphere at -55 would
    // fail.
    const std::string build = Do("matrix_set", {Int32(0), Matrix(Translation(0, 0, 0))}) +
                              Do("matrix_set", {Int32(1), Matrix(ortho)}) +
                              Do("matrix_set", {Int32(2), Matrix(Translation(500, 0, 0))}) + Do("frustum_build");
    // The centre is 5 outside the plane with radius 5, so it just touches; at -56 below, the
    // distance of 6 is more than the radius.
    EXPECT_EQ(Number(build + Call("frustum_test_sphere", {Num(-55), Num(0), Num(1), Num(5)})), 1.0);
    EXPECT_EQ(Number(build + Call("frustum_test_sphere", {Num(-56), Num(0), Num(1), Num(5)})), 0.0);
}

TEST_F(MatrixGpuBuiltins, SettersWriteTheCacheAndGettersReadIt)
{
    struct Case {
        const char* what;
        std::string body;
        double result;
        // An empty list checks only the returned value.
        std::vector<std::pair<int32_t, uint32_t>> states;  // render state, pending word
    };
    // Setters return -1. Blendenable keeps the raw 2 but reads back as 1, while zwriteenable
    // stores 2 as 1. A plain blend mode writes its pair to 6 and 7, repeats it in 34 and 35 and
    // clears 33; the separate form sets 33, and gpu_get_blendmode then answers -1 for this
    // combination. The fog colour 255 gets FF as its top byte. The write flags are bits from the
    // lowest up: 1, 0, 1, 0 gives 1 + 4 = 5.
    const Case cases[] = {
        {"blendenable 2", Call("gpu_set_blendenable", {Int32(2)}), -1, {{12, 2}}},
        {"get blendenable", Do("gpu_set_blendenable", {Int32(2)}) + Call("gpu_get_blendenable"), 1, {}},
        {"zwrite as bool", Call("gpu_set_zwriteenable", {Int32(2)}), -1, {{4, 1}}},
        {"blendmode 7", Call("gpu_set_blendmode", {Int32(7)}), -1, {{6, 5}, {7, 6}, {34, 5}, {35, 6}, {33, 0}}},
        {"blendmode 3", Do("gpu_set_blendmode", {Int32(3)}) + Call("gpu_get_blendmode"), 3, {{6, 1}, {7, 4}}},
        {"sepalpha", Do("gpu_set_blendmode_ext_sepalpha", {Int32(5), Int32(6), Int32(2), Int32(2)}) +
                         Call("gpu_get_blendmode"),
         -1, {{33, 1}, {34, 2}}},
        {"fog", Call("gpu_set_fog", {Int32(1), Int32(255), Num(10), Num(100)}), -1, {{13, 1}, {15, 0xFF0000FFu}}},
        {"write mask", Call("gpu_set_colourwriteenable", {Int32(1), Int32(0), Int32(1), Int32(0)}), -1, {{24, 5}}},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults, so a word left by the previous row cannot satisfy
        // this one.
        Graphics_ResetRenderStates();
        EXPECT_EQ(Number(c.body), c.result) << c.what;
        for (const auto& [state, word] : c.states) EXPECT_EQ(Graphics_GetRenderState(state), word) << c.what;
    }
    Graphics_ResetRenderStates();
    // The two-value getter gives the colour pair 5 and 6 and leaves out the alpha pair 2 and 2.
    EXPECT_EQ(Array(Do("gpu_set_blendmode_ext_sepalpha", {Int32(5), Int32(6), Int32(2), Int32(2)}) +
                    Call("gpu_get_blendmode_ext")),
              (std::vector<double>{5, 6}));
    // Switching fog off changes only the enable state: the second call's 1 and 2 are ignored and
    // 10 and 100 remain. The colour reads back with its top byte set, 0xFF0000FF = 4278190335.
    EXPECT_EQ(Array(Do("gpu_set_fog", {Int32(1), Int32(255), Num(10), Num(100)}) +
                    Do("gpu_set_fog", {Int32(0), Int32(0xFF), Num(1), Num(2)}) + Call("gpu_get_fog")),
              (std::vector<double>{0, 4278190335.0, 10, 100}));
    // Set under one spelling and read under the other; the mask 5 is split again into four
    // separate values.
    EXPECT_EQ(Array(Do("gpu_set_colorwriteenable", {Int32(1), Int32(0), Int32(1), Int32(0)}) +
                    Call("gpu_get_colourwriteenable")),
              (std::vector<double>{1, 0, 1, 0}));
    // Array forms: at least two for the blend pair, exactly four for fog.
    EvalOne(Do("gpu_set_blendmode_ext", {Matrix({5, 6, 7})}) + Do("gpu_set_fog", {Matrix({1, 0, 10})}) + Int32(0));
    // Three elements are enough for a pair, so no report appears, while the same length is refused
    // for fog.
    EXPECT_EQ(Occurrences("gpu_set_blendmode_ext() - invalid array"), 0u);
    EXPECT_EQ(Occurrences("gpu_set_fog() - invalid array (must be 4 values)"), 1u);
}

TEST_F(MatrixGpuBuiltins, SamplerSettersReachAllStagesOrOneAndCheckTheirValues)
{
    // Repeat is stored the other way round: true writes 0 to sampler states 2 and 3 of every
    // stage, and the getter turns that 0 back into 1.
    EvalOne(Do("gpu_set_texrepeat", {Bool(true)}) + Int32(0));
    for (int32_t s = 0; s < kSamplerCount; ++s) {
        EXPECT_EQ(Graphics_GetSamplerState(s, 2), 0u) << s;
        EXPECT_EQ(Graphics_GetSamplerState(s, 3), 0u) << s;
    }
    EXPECT_EQ(Number(Call("gpu_get_texrepeat_ext", {Int32(3)})), 1.0);
    // Anisotropy outside 1 to 16 changes nothing and says why, before the
    // stage is looked at.
    const uint32_t aniso = Graphics_GetSamplerState(0, 8);
    EvalOne(Do("gpu_set_tex_max_aniso", {Int32(0)}) + Do("gpu_set_tex_max_aniso", {Int32(17)}) +
            Do("gpu_set_tex_max_aniso_ext", {Int32(9), Int32(0)}) + Int32(0));
    // The form for one stage reports under the name without "_ext" as well, so all three calls
    // count. Its stage 9 is out of range too, but the value 0 is refused first.
    EXPECT_EQ(Occurrences("gpu_set_tex_max_aniso() - value must be between 1 and 16"), 3u);
    EXPECT_EQ(Graphics_GetSamplerState(0, 8), aniso);
    // Stages outside 0 to 7 write nothing anywhere.
    RenderStateBlock before = g_RenderStates.pending;
    EvalOne(Do("gpu_set_texfilter_ext", {Int32(8), Bool(true)}) + Do("gpu_set_texfilter_ext", {Int32(-1), Bool(true)}) +
            Int32(0));
    EXPECT_EQ(std::memcmp(&before, &g_RenderStates.pending, sizeof before), 0);
    // The getters have their own answers for a stage out of range: -1 for the mip bias, 0 for the
    // filter.
    EXPECT_EQ(Number(Call("gpu_get_tex_mip_bias_ext", {Int32(8)})), -1.0);
    EXPECT_EQ(Number(Call("gpu_get_texfilter_ext", {Int32(-1)})), 0.0);
    // Registered with one argument more than it takes: a correct call works.
    EXPECT_EQ(Number(Call("gpu_get_tex_max_aniso")), double(aniso));
    // Stage 2 can be compared with the value read from stage 0, because all stages hold the
    // default and the refused calls changed none.
    EXPECT_EQ(Number(Call("gpu_get_tex_max_aniso_ext", {Int32(2)})), double(aniso));
}

TEST_F(MatrixGpuBuiltins, WrongCountsAreReportedWithTheirOwnTexts)
{
    // A wrong argument count does not stop the code: a setter still returns -1 and a getter 0,
    // along with the report.
    EXPECT_EQ(Number(Call("gpu_set_blendenable")), -1.0);
    // The expected text has a form feed character before "alse", and find compares it byte for
    // byte.
    EXPECT_NE(console.Text().find("gpu_set_blendenable() - wrong number of parameters (takes a single true\f"
                                  "alse parameter)"),
              std::string::npos);
    EXPECT_EQ(Number(Call("gpu_get_blendenable", {Int32(1)})), 0.0);
    EXPECT_EQ(Occurrences("gpu_get_blendenable() - shouldn't take any arguments"), 1u);
}

TEST_F(MatrixGpuBuiltins, StateMapsCarryEveryKeyAndApplyOnlyWhatTheyHold)
{
    // A map of the whole state has 98 keys and changes nothing put back.
    const double map = Number(Call("gpu_get_state"));
    CDS_Map* m = DsMap_Get(static_cast<int32_t>(map));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 98);
    // The dirty bits are cleared first, so that a bit found afterwards must come from
    // gpu_set_state.
    g_RenderStates.renderDirty = 0;
    g_RenderStates.samplerDirty[0] = g_RenderStates.samplerDirty[1] = 0;
    RenderStateBlock before = g_RenderStates.pending;
    EvalOne(Do("gpu_set_state", {Num(map)}) + Int32(0));
    EXPECT_EQ(std::memcmp(&before, &g_RenderStates.pending, sizeof before), 0);
    // Writing a value that is already there marks nothing dirty, so putting back an unchanged
    // state causes no render-state updates.
    EXPECT_EQ(g_RenderStates.renderDirty, 0u);

    // Only what a map holds: zfunc and maxaniso2; "1" as a string sets
    // addressu1; samplers out of range and number keys name nothing.
    const std::string make =
        Call("ds_map_create") + SetLocal("m") + Do("ds_map_add", {Local("m"), Str("zfunc"), Int32(3)}) +
        Do("ds_map_add", {Local("m"), Str("maxaniso2"), Int32(4)}) +
        Do("ds_map_add", {Local("m"), Str("addressu1"), Str("1")}) +
        Do("ds_map_add", {Local("m"), Str("magfilter8"), Int32(1)}) +
        Do("ds_map_add", {Local("m"), Str("magfilter-1"), Int32(1)}) +
        Do("ds_map_add", {Local("m"), Str("magfilter99999999999"), Int32(1)}) +
        Do("ds_map_add", {Local("m"), Int32(12), Int32(1)});
    Graphics_ResetRenderStates();
    before = g_RenderStates.pending;
    EvalOne(make + Do("gpu_set_state", {Local("m")}) + Int32(0));
    // Built from the state before the call with three words changed, so the comparison proves both
    // that the valid keys arrive and that nothing else moves.
    RenderStateBlock expected = before;
    expected.words[9] = 3;
    // The block holds the render states first, then kSamplerStateCount words for each stage. Stage
    // 2, state 8 is therefore at kRenderStateCount + 2 * kSamplerStateCount + 8.
    expected.words[kRenderStateCount + 2 * kSamplerStateCount + 8] = 4;
    expected.words[kRenderStateCount + 1 * kSamplerStateCount + 2] = 1;
    // Compared word by word instead of with memcmp, so that a failure names the index of the wrong
    // word.
    for (int32_t w = 0; w < kRenderStateWords; ++w) EXPECT_EQ(g_RenderStates.pending.words[w], expected.words[w]) << w;

    EvalOne(Do("gpu_set_state", {Int32(999)}) + Int32(0));
    EXPECT_EQ(Occurrences("gpu_set_state() - ds_map index is invalid"), 1u);

    // Push, change, pop: every state comes back.
    Graphics_ResetRenderStates();
    before = g_RenderStates.pending;
    // One change is a render state and one a sampler state, because the pop has to bring back both
    // halves of the block.
    EvalOne(Do("gpu_push_state") + Do("gpu_set_blendmode", {Int32(1)}) + Do("gpu_set_texfilter", {Bool(true)}) +
            Do("gpu_pop_state") + Int32(0));
    EXPECT_EQ(std::memcmp(&before, &g_RenderStates.pending, sizeof before), 0);
}

// Fatal errors of the matrix product and of map values end the process.
TEST_F(MatrixGpuBuiltins, BadMatricesAndMapValuesEndTheGame)
{
    struct DeathCase {
        std::string body;
        const char* message;
    };
    std::vector<double> fifteen(15, 1.0);
    // The messages are regular expressions matched against the error output, which is why the
    // parentheses are escaped. In the last case the string "a" cannot be read as a number and is
    // fatal, unlike the "1" accepted for addressu1 above.
    const DeathCase cases[] = {
        {Call("matrix_multiply", {Matrix(fifteen), Matrix(Scale(1))}), "Illegal matrix expected array with 16 elements"},
        {Call("matrix_multiply", {Num(1), Matrix(Scale(1))}), "Illegal argument type expected array"},
        {Call("matrix_multiply", {Matrix(Scale(1)), Matrix(Scale(1)), Num(1)}), "Illegal argument count expected 2 got 3"},
        {Call("ds_map_create") + SetLocal("m") + Do("ds_map_add", {Local("m"), Str("fogstart"), Str("a")}) +
             Call("gpu_set_state", {Local("m")}),
         "gpu_set_state argument 1 incorrect type \\(string\\) expecting a Number \\(ZVKF\\)"},
    };
    for (const DeathCase& c : cases) {
        // Each body runs in a child process, so the exit with code 1 does not end the test
        // program. Clearing GameChangedFlag makes a fatal report end the process instead of just
        // the game, and the console is echoed because a death test reads only stderr.
        EXPECT_EXIT((EchoConsoleToStderr(), GameChangedFlag = false, EvalOne(c.body)), ::testing::ExitedWithCode(1),
                    c.message);
    }
}

} // namespace matrix_gpu_builtins_test
