// The surface builtins called by game code on the recording device: each
// case is the code of an entry of a game made by the builder, loaded through
// the real loader and run on the interpreter. Sizes, ids, refusals and their
// texts; pixels are read back end to end (tests/e2e/shapes_e2e_test.cpp).

#include <gtest/gtest.h>

#include <string>

#include "runner/gamefile/game_header.h"
#include "runner/builtins/graphic/graphic_family.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/surface.h"
#include "runner/interpreter/debug_callstack.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/graphics/d3d_fixture.h"

namespace surface_builtins_test {

namespace {

using namespace general;

class SurfaceBuiltins : public GeneralBuiltinsTest {
protected:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        GR_D3D_SetDevice(&device, &device);
        GR_D3D_RecreateResources();
        InitGraphicFunctions();
    }
    double Number(const std::string& body)
    {
        const RValue v = EvalOne(body);
        return RValue_Kind(&v) == VALUE_REAL ? v.val : -999;
    }
    TestDevice<d3d11::RecordingDevice> device;
};

} // namespace

TEST_F(SurfaceBuiltins, SizesAreCheckedAndTheApplicationSurfaceResizesAtTheNextDraw)
{
    const std::string make = Call("surface_create", {Int32(16), Int32(8)}) + SetLocal("s");
    EXPECT_EQ(Number(make + Call("surface_get_width", {Local("s")})), 16);
    struct Case {
        int32_t w, h;
        double result;
        const char* message;
    };
    for (const Case& c : {Case{8192, 8192, 1, nullptr}, Case{8193, 8, 0, "Invalid surface dimensions"},
                          Case{0, 8, 0, "Invalid surface dimensions"}}) {
        EXPECT_EQ(Number(make + Call("surface_resize", {Local("s"), Int32(c.w), Int32(c.h)})), c.result) << c.w;
        if (c.message != nullptr) {
            EXPECT_GE(Occurrences(c.message), 1u) << c.w;
        }
    }
    EXPECT_EQ(Number(Call("surface_resize", {Int32(77), Int32(8), Int32(8)})), 0);
    EXPECT_EQ(Occurrences("Surface does not exist"), 1u);

    // The application surface: 1 at once, its size unchanged until drawn.
    g_Surfaces.applicationSurface = Surface_Create(32, 16, -1);
    g_Surfaces.applicationWidth = 32;
    g_Surfaces.applicationHeight = 16;
    const std::string app = Int32(g_Surfaces.applicationSurface);
    EXPECT_EQ(Number(Call("surface_resize", {app, Int32(64), Int32(64)}) ), 1);
    EXPECT_EQ(Number(Call("surface_get_width", {app})), 32);
    EXPECT_EQ(g_Surfaces.pendingWidth, 64);
    // surface_free leaves it intact.
    EXPECT_EQ(Number(Do("surface_free", {app}) + Call("surface_exists", {app})), 1);
}

TEST_F(SurfaceBuiltins, MissingSurfacesAreReportedOnceAndFreedOnesHaveNoTexture)
{
    EXPECT_EQ(Number(Call("surface_create_ext", {Int32(1), Int32(1), Int32(1)})), -1);
    EXPECT_EQ(Occurrences("surface_create_ext() not supported"), 1u);

    EvalOne(Do("draw_surface_part", {Int32(42), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0)}) + Int32(0));
    EXPECT_EQ(Occurrences("Trying to use non-existing surface."), 1u);
    EvalOne(Do("surface_copy", {Int32(42), Int32(0), Int32(0), Int32(43)}) + Int32(0));
    EXPECT_EQ(Occurrences("Trying to use non-existing surface."), 2u);

    // A freed surface's texture is a pointer value of -1, not a number.
    const RValue t = EvalOne(Call("surface_create", {Int32(4), Int32(4)}) + SetLocal("s") +
                             Do("surface_free", {Local("s")}) + Call("surface_get_texture", {Local("s")}));
    EXPECT_EQ(RValue_Kind(&t), VALUE_PTR);
    EXPECT_EQ(t.v64, -1);
}

// The builder's games are of the newer format, whose surfaces are tagged
// for the debugger.
TEST_F(SurfaceBuiltins, NewFormatGamesTagCreationsResizesAndFrees)
{
    g_DebugTags.Reset();
    EvalOne(Call("surface_create", {Int32(4), Int32(2)}) + SetLocal("s") +
            Do("surface_resize", {Local("s"), Int32(8), Int32(8)}) + Do("surface_free", {Local("s")}) + Int32(0));
    ASSERT_TRUE(g_GameHeader.newFormat);
    ASSERT_EQ(g_DebugTags.tags.size(), 3u);
    for (const auto& t : g_DebugTags.tags) EXPECT_EQ(t.first, 4);
    EXPECT_EQ(g_DebugTags.tags[0].second.rfind("Create 4x2 surface (id ", 0), 0u);
    EXPECT_EQ(g_DebugTags.tags[1].second.rfind("Resize surface to 8x8 (id ", 0), 0u);
    EXPECT_EQ(g_DebugTags.tags[2].second.rfind("Free surface (id ", 0), 0u);
}

// A zero width or height ends the game.
TEST_F(SurfaceBuiltins, AZeroSizeIsFatal)
{
    EXPECT_EXIT((EchoConsoleToStderr(), GameChangedFlag = false, EvalOne(Call("surface_create", {Int32(0), Int32(10)}))),
                ::testing::ExitedWithCode(1), "Can't create a surface with either a width or height of 0");
}

// A copy runs only when its target was set, restores only what it changed,
// and pops only a GPU state it saved: with the game's 32 states pushed the
// copy still happens and the game's entries stay; with the surface stack
// full nothing is drawn and nothing popped.
TEST_F(SurfaceBuiltins, CopiesLeaveTheGamesStatesAndStacksAsTheyWere)
{
    const std::string make = Call("surface_create", {Int32(8), Int32(8)}) + SetLocal("a") +
                             Call("surface_create", {Int32(8), Int32(8)}) + SetLocal("b");
    std::string push32;
    for (int i = 0; i < 32; ++i) push32 += Do("gpu_push_state");
    Graphics_ResetRenderStates();
    Graphics_SetRenderState(1, 1);   // z-testing on
    Graphics_SetRenderState(12, 1);  // blending on
    const int32_t records = Surface_StackRecords();
    EvalOne(make + push32 + Do("surface_copy", {Local("a"), Int32(0), Int32(0), Local("b")}) + Int32(0));
    EXPECT_EQ(g_RenderStates.depth, 32);
    EXPECT_EQ(Graphics_GetRenderState(1), 1u);
    EXPECT_EQ(Graphics_GetRenderState(12), 1u);
    EXPECT_EQ(Surface_StackRecords(), records);

    // The surface stack full: the copy's target is refused.
    g_RenderStates.depth = 0;
    std::string fill;
    for (int i = 0; i < 36; ++i) fill += Do("surface_set_target", {Local("a")});
    EvalOne(make + fill + Do("gpu_push_state") + Do("surface_copy", {Local("a"), Int32(0), Int32(0), Local("b")}) +
            Int32(0));
    EXPECT_EQ(Surface_StackRecords(), records + 36);
    EXPECT_EQ(g_RenderStates.depth, 1);
    while (Surface_StackRecords() > records) ZVTESL_surface_reset_target();
}

} // namespace surface_builtins_test
