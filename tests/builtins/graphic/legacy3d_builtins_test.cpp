// The fixed-function 3D builtins and the light builtins called by game code:
// older games (header major version 1) and newer ones made by the builder,
// loaded through the real loader (which registers the "3D.." family of the
// header's generation) and run on the interpreter, with a recording device
// standing in for the graphics device. What they change is read from the
// render-state cache, the matrices, the recording, the two light tables and
// the draws the device saw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d11/recording/recording_device.h"
#include "runner/gamefile/run_state.h"
#include "runner/builtins/graphic/matrix_builtins.h"
#include "runner/foundation/matrix.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/primitives3d.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/interpreter/debug_callstack.h"
#include "tests/builtins/graphic/drawing_fixture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/test_device.h"

namespace legacy3d_builtins_test {

namespace {

using namespace drawing;

// Values for the header's major version, handed to DrawingGame. The choice decides which builtin
// names a case may call: the tests below use the d3d_ names with kOlder and the draw_light_ names
// with kNewer. It also decides whether sprite slot 3 is filled.
constexpr int kOlder = 1, kNewer = 2;
// Colours as game code passes them, with red in the lowest byte: 255 is 0x0000FF, 16711680 is
// 0xFF0000 and 16777215 is 0xFFFFFF. They are doubles because they go into the assembly through
// Num.
constexpr double kRed = 255, kBlue = 16711680, kWhite = 16777215;

// Gives the bit pattern of a float, since the render-state cache holds float states such as the
// fog range as 32-bit words. 100.0f becomes 0x42C80000, not 100. The copy through memcpy avoids
// reading a float through a pointer of another type.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Joins assembly fragments into one body. All but the last should leave nothing on the stack,
// because Load appends a single return that takes one value.
std::string Seq(const std::vector<std::string>& steps)
{
    std::string s;
    for (const std::string& step : steps) s += step;
    return s;
}

// Adds a recording device and a clean graphics back end to the drawing fixture, so that a case can
// be judged by cached states, matrices and light tables as well as by the draws that reached the
// device.
class Legacy3DBuiltins : public DrawingBuiltinsTest {
protected:
    // The order matters. The old back-end state is dropped before the new device is installed, and
    // resources are recreated only once there is a device to make them on. Render states are then
    // reset and flushed, so no test starts with changes waiting to be sent, and the recorded draws
    // are cleared last, so that draws made during the setup aren't counted.
    void SetUp() override
    {
        DrawingBuiltinsTest::SetUp();
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        GR_D3D_SetDevice(&device, &device);
        GR_D3D_RecreateResources();
        Graphics_ResetRenderStates();
        Graphics_FlushRenderStates();
        device.draws.clear();
    }

    // A game of the header generation, loaded with one code entry per body.
    void LoadGeneration(int major, const std::vector<std::string>& bodies, uint8_t noDebug = 0)
    {
        // The header has to be complete before Load, which takes the builder by value and writes
        // the game from that copy. Changing b afterwards would have no effect on the loaded game.
        GameDataBuilder b = DrawingGame(major);
        b.Header().noDebug = noDebug;
        Load(b, bodies);
    }
    // A fatal report ends its game; the next case starts as a fresh one.
    static void NextCase()
    {
        // Both parts of the fatal state are put back, the abort flag and the game state. Left set,
        // they would carry over into whatever runs next, as they are globals and not part of the
        // fixture.
        ErrorAbortFlag = false;
        GameStateCode = GAME_STATE_RUNNING;
    }
    // Runs a case that returns a point and gives its coordinates. The result is empty when the
    // case returned something other than an array, so callers check the size before indexing.
    std::vector<double> Point(size_t i) { return Numbers(Run(i)); }

    // One object plays both roles passed to GR_D3D_SetDevice. As a member it is made anew for each
    // test and still exists while TearDown runs.
    TestDevice<d3d11::RecordingDevice> device;
};

// Every field of both light tables.
std::vector<float> LightTables()
{
    // Flattens the front-end table and the back-end table into one list of floats, so that a
    // single comparison can prove that a refused call touched neither. Flags and kinds are
    // converted to float to share the list. A field added to either light structure has to be
    // added here, or changes to it go unseen.
    std::vector<float> out;
    auto add = [&out](const float* f, int n) { out.insert(out.end(), f, f + n); };
    for (const Graphics_Light& l : g_GraphicsLights.lights) {
        out.insert(out.end(), {float(l.kind), l.enabled, float(l.enabledByte)});
        add(l.direction, 4);
        add(l.position, 4);
        add(l.colour, 4);
    }
    out.push_back(float(g_GraphicsLights.ambient));
    add(g_GraphicsLights.ambientColour, 4);
    for (const GR_D3D_Light& l : g_D3DLights.lights) {
        out.insert(out.end(), {float(l.enabled), float(l.kind), l.range});
        add(l.vector, 3);
        add(l.colour, 4);
    }
    add(g_D3DLights.ambient, 4);
    return out;
}

// The size assertion returns from this helper alone, which is enough to keep the indexing below
// within bounds; the calling test goes on. The tolerance is needed because the sine and cosine of
// 90 degrees aren't exact in float.
void ExpectPoint(const std::vector<double>& got, double x, double y, double z)
{
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0], x, 1e-4);
    EXPECT_NEAR(got[1], y, 1e-4);
    EXPECT_NEAR(got[2], z, 1e-4);
}

} // namespace

// Runs one long script of cases in a single game. State carries over from case to case, so the
// order is part of the test: the second start finds 3D mode already on, and the last depth case
// needs the mode switched off by the end before it.
TEST_F(Legacy3DBuiltins, ModeAndSwitchesOfAnOlderGame)
{
    // Gives a case something to leave pending. One filled rectangle is 6 vertices, two triangles,
    // which is the number the checks look for when a call must not flush.
    const std::string rectangle = Do("draw_rectangle", {Num(0), Num(0), Num(10), Num(10), Bool(false)});
    // A reference to the live record, not a copy, so each check sees the values as they are after
    // its own case.
    const Graphics_RenderStateRecord& r = g_RenderStates;
    auto state = [](int32_t id) { return Graphics_GetRenderState(id); };
    // One step of the script: the code to run, the text of the value it returns, the number of
    // draws it causes, and what must hold afterwards. The checks capture locals of this test by
    // reference and are called before it ends.
    struct Case {
        std::string body;
        const char* value;
        size_t draws;           // draws the device saw during the case
        std::function<void()> check;
    };
    // The depth cases show the limits: 20000 is cut to 16000 and -20000 to -16000, while 12.5
    // passes unchanged. Several later cases undo an earlier switch, such as culling going to 2 and
    // back to 0, so each value is seen to change and isn't just the default.
    const std::vector<Case> cases = {
        // The first start draws what is pending and switches everything on.
        {rectangle + Call("d3d_start"), "1", 1,
         [&] {
             EXPECT_TRUE(r.Graphics_3DMode);
             EXPECT_TRUE(r.Graphics_Perspective);
             EXPECT_EQ(state(1), 1u);
             EXPECT_TRUE(PendingVertices().empty());
         }},
        // The second leaves the batch pending.
        {rectangle + Call("d3d_start"), "1", 0, [&] { EXPECT_EQ(PendingVertices().size(), 6u); }},
        {Call("d3d_set_depth", {Num(20000)}), "0", 0, [] { EXPECT_EQ(g_GraphicsDraw.Graphics_Depth, 16000.0f); }},
        {Call("d3d_set_depth", {Num(-20000)}), "0", 0, [] { EXPECT_EQ(g_GraphicsDraw.Graphics_Depth, -16000.0f); }},
        {Call("d3d_set_depth", {Num(12.5)}), "0", 0, [] { EXPECT_EQ(g_GraphicsDraw.Graphics_Depth, 12.5f); }},
        {Call("d3d_set_fog", {Bool(true), Num(kRed), Int32(0), Int32(100)}), "0", 0,
         [&] {
             // The colour 255 is stored with full alpha on top, giving 0xFF0000FF. The start and
             // end of the range are held as float bits in states 17 and 18, hence Bits for the
             // comparison.
             EXPECT_TRUE(r.Graphics_FogEnabled);
             EXPECT_EQ(state(13), 1u);
             EXPECT_EQ(state(16), 3u);
             EXPECT_EQ(state(15), 0xFF0000FFu);
             EXPECT_EQ(state(17), Bits(0.0f));
             EXPECT_EQ(state(18), Bits(100.0f));
         }},
        // The colour is rounded to the nearest int; the range kept in 16 bits.
        {Call("d3d_set_fog", {Bool(true), Num(16711422.6), Int32(65536 + 10), Int32(-3)}), "0", 0,
         [&] {
             // 16711422.6 rounds to 16711423, which is 0xFEFEFF; cutting off the fraction would
             // give 0xFEFEFE. Of 65546 the low 16 bits leave 10, and -3 keeps its sign, so the 16
             // bits are read as signed.
             EXPECT_EQ(state(15), 0xFFFEFEFFu);
             EXPECT_EQ(r.Graphics_FogStart, 10.0f);
             EXPECT_EQ(r.Graphics_FogEnd, -3.0f);
         }},
        {Call("d3d_set_fog", {Bool(false), Num(0), Int32(0), Int32(0)}), "0", 0,
         [&] {
             // Switching fog off changes the enable state alone. This call passes colour 0, yet
             // the colour of the case before is still in the cache.
             EXPECT_EQ(state(13), 0u);
             EXPECT_EQ(state(15), 0xFFFEFEFFu);
         }},
        {Call("d3d_set_culling", {Bool(true)}), "0", 0, [&] { EXPECT_EQ(state(8), 2u); }},
        {Call("d3d_set_culling", {Bool(false)}), "0", 0, [&] { EXPECT_EQ(state(8), 0u); }},
        {Call("d3d_set_shading", {Bool(false)}), "0", 0, [&] { EXPECT_EQ(state(3), 1u); }},
        {Call("d3d_set_shading", {Bool(true)}), "0", 0, [&] { EXPECT_EQ(state(3), 2u); }},
        {Call("d3d_set_zwriteenable", {Bool(false)}), "0", 0, [&] { EXPECT_EQ(state(4), 0u); }},
        {Call("d3d_set_hidden", {Bool(false)}), "0", 0,
         [&] {
             EXPECT_FALSE(r.Graphics_HiddenSurface);
             EXPECT_EQ(state(1), 0u);
         }},
        {Call("d3d_set_hidden", {Bool(true)}), "0", 0, [&] { EXPECT_EQ(state(1), 1u); }},
        {Call("d3d_set_perspective", {Bool(false)}), "0", 0, [&] { EXPECT_FALSE(r.Graphics_Perspective); }},
        {Call("Zorv_EnableAlphaBlend", {Int32(2)}), "0", 0, [&] { EXPECT_EQ(state(12), 2u); }},
        {Call("draw_enable_alphablend", {Int32(0)}), "0", 0, [&] { EXPECT_EQ(state(12), 0u); }},
        {Call("d3d_set_lighting", {Bool(true)}), "0", 0,
         [&] {
             EXPECT_TRUE(r.Graphics_Lighting);
             EXPECT_EQ(state(21), 1u);
         }},
        {rectangle + Call("draw_flush"), "0", 1, [&] { EXPECT_TRUE(PendingVertices().empty()); }},
        // The end draws what is pending and switches everything off.
        {rectangle + Call("d3d_end"), "1", 1,
         [&] {
             EXPECT_FALSE(r.Graphics_3DMode);
             EXPECT_FALSE(r.Graphics_Perspective);
             EXPECT_EQ(state(1), 0u);
         }},
        {rectangle + Call("d3d_end"), "1", 0, [&] { EXPECT_EQ(PendingVertices().size(), 6u); }},
        // Outside 3D mode every depth is 0.
        {Call("d3d_set_depth", {Num(500)}), "0", 0, [] { EXPECT_EQ(g_GraphicsDraw.Graphics_Depth, 0.0f); }},
    };
    // Bodies are added in the order of the cases, so index i names the same case in both lists and
    // in Run.
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(c.body);
    LoadGeneration(kOlder, bodies);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        // Some cases leave their rectangle pending on purpose. Without this, those 6 vertices
        // would still be there in the next case and could add a draw to its count or vertices to
        // its batch.
        ClearPendingBatch();
        device.draws.clear();
        // The case runs here, inside the expectation, so the draw count and the check after it
        // have to stay below this line.
        EXPECT_EQ(ValueText(Run(i)), cases[i].value);
        EXPECT_EQ(device.draws.size(), cases[i].draws);
        cases[i].check();
    }
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

// Follows one render state through on, read and off without a flush in between. The dirty bit says
// whether the wanted value differs from the one last applied, not merely whether somebody called
// the setter.
TEST_F(Legacy3DBuiltins, LightingIsSetByTheCacheRuleAndReadBackInANewerGame)
{
    LoadGeneration(kNewer, {Call("draw_set_lighting", {Bool(true)}), Call("draw_get_lighting"),
                      Call("draw_set_lighting", {Bool(false)})});
    // The dirty mask has one bit for each state id, so state 21, lighting, is bit 21. The 64-bit
    // one matches the width of the mask.
    const uint64_t bit = uint64_t{1} << 21;
    // Reads before anything is set, which fixes the starting value at 0 and makes the later 1 a
    // real change.
    EXPECT_EQ(ValueText(Run(1)), "0");
    Run(0);
    EXPECT_EQ(Graphics_GetRenderState(21), 1u);
    EXPECT_NE(g_RenderStates.renderDirty & bit, 0u);
    EXPECT_EQ(ValueText(Run(1)), "1");
    // Back to the applied value: nothing is left to send.
    Run(2);
    // Nothing was flushed after the switch to on, so the applied value is still 0. Asking for 0
    // again therefore takes the bit away instead of leaving a needless change to send.
    EXPECT_EQ(Graphics_GetRenderState(21), 0u);
    EXPECT_EQ(g_RenderStates.renderDirty & bit, 0u);
    EXPECT_EQ(ValueText(Run(1)), "0");
}

// Checks two effects of the texture flush for three kinds of game: device objects go away and come
// back on the next draw in all of them, while the debug tag appears in just one.
TEST_F(Legacy3DBuiltins, TextureFlushReleasesDeviceObjectsAndTagsOnlyNewerDebuggableGames)
{
    struct Case {
        int major;
        uint8_t noDebug;
        size_t tags;
    };
    // The tag needs both conditions. Major 2 with noDebug 0 gives one tag; major 2 with noDebug 1
    // gives none, and neither does major 1 with noDebug 0.
    const Case cases[] = {{kNewer, 0, 1}, {kNewer, 1, 0}, {kOlder, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "major " << c.major << " noDebug " << int(c.noDebug));
        // The tag list is global, so it is emptied for each game; otherwise the tag of the first
        // case would be counted in the second.
        g_DebugTags.Reset();
        LoadGeneration(c.major, {Call("draw_texture_flush"),
                           Do("draw_sprite", {Int32(0), Int32(0), Num(0), Num(0)}) + Call("draw_flush")},
                 c.noDebug);
        // Page 0 is the one texture page of the fixture's game. It is looked up again after each
        // load because the pages belong to the game that was loaded.
        GR_Texture* page = Texture_Get(0);
        ASSERT_NE(page, nullptr);
        // Makes the device objects up front. Without them the null check after the flush would
        // pass even if the flush did nothing.
        GR_D3D_PrefetchTexture(page);
        ASSERT_NE(page->objects, nullptr);
        Run(0);
        EXPECT_EQ(page->objects, nullptr);
        // Stops the test on a wrong count, which keeps tags[0] below from being read out of an
        // empty list.
        ASSERT_EQ(g_DebugTags.tags.size(), c.tags);
        if (c.tags != 0) {
            EXPECT_EQ(g_DebugTags.tags[0].first, 4);
            EXPECT_EQ(g_DebugTags.tags[0].second, "Flushed all textures");
        }
        // The next draw makes them again from the pixels.
        Run(1);
        EXPECT_NE(page->objects, nullptr);
    }
}

// Each case sets up a world matrix and sends one point through it in the same body, so the result
// shows the matrix as game code sees it. The set forms replace the matrix and the add forms apply
// after what is already there.
TEST_F(Legacy3DBuiltins, WorldTransformsSetTheWorldMatrixAndMarkTheCullingRectangle)
{
    // Builds the final call of a body. It returns the transformed point as a three-number array,
    // which is the value the case gives back.
    auto vertex = [](double x, double y, double z) { return Call("d3d_transform_vertex", {Num(x), Num(y), Num(z)}); };
    struct Case {
        std::string body;
        double x, y, z;
    };
    // Every body begins with a set form, so no case depends on the one before. The results tell
    // the orders apart: scaling by 2 and then moving by 1 takes x from 1 to 3, where the reverse
    // would give 4. The axis (0, 0, 2) turns like a unit axis, so its length doesn't matter.
    const std::vector<Case> cases = {
        {Do("d3d_transform_set_rotation_z", {Num(90)}) + vertex(1, 0, 0), 0, -1, 0},
        // Translated first, then rotated.
        {Do("d3d_transform_set_translation", {Num(10), Num(0), Num(0)}) +
             Do("d3d_transform_add_rotation_z", {Num(90)}) + vertex(0, 0, 0),
         0, -10, 0},
        {Do("d3d_transform_set_scaling", {Num(2), Num(3), Num(4)}) + vertex(1, 1, 1), 2, 3, 4},
        {Do("d3d_transform_set_rotation_x", {Num(90)}) + vertex(0, 1, 0), 0, 0, -1},
        {Do("d3d_transform_set_rotation_y", {Num(90)}) + vertex(1, 0, 0), 0, 0, 1},
        // The axis forms turn by the negated angle: about z, as the z form.
        {Do("d3d_transform_set_rotation_axis", {Num(0), Num(0), Num(2), Num(90)}) + vertex(1, 0, 0), 0, -1, 0},
        {Do("d3d_transform_set_identity") + Do("d3d_transform_add_rotation_axis", {Num(0), Num(0), Num(1), Num(90)}) +
             vertex(1, 0, 0),
         0, -1, 0},
        {Do("d3d_transform_set_identity") + Do("d3d_transform_add_scaling", {Num(2), Num(2), Num(2)}) +
             Do("d3d_transform_add_translation", {Num(1), Num(0), Num(0)}) + vertex(1, 0, 0),
         3, 0, 0},
        {Do("d3d_transform_set_rotation_x", {Num(90)}) + Do("d3d_transform_add_rotation_y", {Num(90)}) +
             vertex(0, 1, 0),
         1, 0, 0},
        {Do("d3d_transform_set_identity") + Do("d3d_transform_add_rotation_x", {Num(90)}) + vertex(0, 0, 1), 0, 1, 0},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(c.body);
    LoadGeneration(kOlder, bodies);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        // Cleared before each case, so that finding it set afterwards is the work of this case and
        // not left from an earlier one. The flag matters because a changed world changes what is
        // visible.
        g_GraphicsView.Graphics_CullRectStale = false;
        ExpectPoint(Point(i), cases[i].x, cases[i].y, cases[i].z);
        EXPECT_TRUE(g_GraphicsView.Graphics_CullRectStale);
    }
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

// Takes the stack through empty, full, cleared and single-entry states. The world matrix is read
// after the steps by transforming the origin, whose result is the translation itself.
TEST_F(Legacy3DBuiltins, TheTransformStackSavesAndRestoresTheWorldMatrix)
{
    // The names are indices into the list of bodies below and must stay in the same order as its
    // entries.
    enum { kPush, kPop, kTop, kDiscard, kEmpty, kClear, kMove, kWhere };
    LoadGeneration(kOlder, {Call("d3d_transform_stack_push"), Call("d3d_transform_stack_pop"),
                      Call("d3d_transform_stack_top"), Call("d3d_transform_stack_discard"),
                      Call("d3d_transform_stack_empty"), Call("d3d_transform_stack_clear"),
                      Call("d3d_transform_set_translation", {Num(5), Num(0), Num(0)}),
                      Call("d3d_transform_vertex", {Num(0), Num(0), Num(0)})});
    // Empty: nothing to pop, restore or discard, and the world stays.
    EXPECT_EQ(ValueText(Run(kEmpty)), "1");
    // Moves the world away from identity first, so that a pop or restore on an empty stack that
    // wrongly changed it would show up.
    Run(kMove);
    for (size_t i : {kPop, kTop, kDiscard}) {
        // A refused call must not mark the culling rectangle either, since the world hasn't
        // changed. Clearing the flag each time makes that visible for each of the three calls.
        g_GraphicsView.Graphics_CullRectStale = false;
        EXPECT_EQ(ValueText(Run(i)), "0") << i;
        EXPECT_FALSE(g_GraphicsView.Graphics_CullRectStale) << i;
    }
    ExpectPoint(Point(kWhere), 5, 0, 0);
    // 51 entries, then full.
    for (int i = 0; i < kMatrixStackEntries; ++i) ASSERT_EQ(ValueText(Run(kPush)), "1") << i;
    // The push onto a full stack returns 0 and leaves the depth alone.
    EXPECT_EQ(ValueText(Run(kPush)), "0");
    // The depth is the index of the top entry, not a count: 51 pushes give 50, and a single entry
    // gives 0.
    EXPECT_EQ(g_DrawingMatrices.worldTransformDepth, 50);
    EXPECT_EQ(ValueText(Run(kEmpty)), "0");
    // The top restores the saved world without popping.
    Run(kClear);
    EXPECT_EQ(ValueText(Run(kEmpty)), "1");
    Run(kPush);  // saves the translation by 5
    // Sets the world to identity directly, without going through the stack builtins. The saved
    // matrix and the current one now differ, which is what makes the restore below observable.
    GR_D3D_SetMatrix(kMatrixWorld, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data());
    ExpectPoint(Point(kWhere), 0, 0, 0);
    g_GraphicsView.Graphics_CullRectStale = false;
    EXPECT_EQ(ValueText(Run(kTop)), "1");
    EXPECT_TRUE(g_GraphicsView.Graphics_CullRectStale);
    ExpectPoint(Point(kWhere), 5, 0, 0);
    // Index 0 means that the one saved entry is still on the stack, so the pop that follows has
    // something to take.
    EXPECT_EQ(g_DrawingMatrices.worldTransformDepth, 0);
    // The pop restores it too and empties the stack; the discard drops an
    // entry and leaves the world.
    GR_D3D_SetMatrix(kMatrixWorld, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data());
    EXPECT_EQ(ValueText(Run(kPop)), "1");
    ExpectPoint(Point(kWhere), 5, 0, 0);
    EXPECT_EQ(ValueText(Run(kEmpty)), "1");
    // The world is at the translation by 5 again after the pop, so this saves 5 once more before
    // the identity is put in its place.
    Run(kPush);
    GR_D3D_SetMatrix(kMatrixWorld, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data());
    EXPECT_EQ(ValueText(Run(kDiscard)), "1");
    // Still the identity: a discard that restored the saved matrix would give 5 here.
    ExpectPoint(Point(kWhere), 0, 0, 0);
    EXPECT_EQ(ValueText(Run(kEmpty)), "1");
}

// Compares the matrices the builtins set with ones built directly from the same numbers, and
// watches the orthographic flag go on and off as the kinds of projection alternate.
TEST_F(Legacy3DBuiltins, ProjectionsSetViewAndProjectionAndTheOrthographicFlag)
{
    LoadGeneration(kOlder, {
                         Call("d3d_set_projection_ortho", {Num(0), Num(0), Num(100), Num(50), Num(0)}),
                         Call("d3d_set_projection_ext", {Num(1), Num(2), Num(-30), Num(1), Num(2), Num(0), Num(0),
                                                         Num(1), Num(0), Num(60), Num(2), Num(1), Num(100)}),
                         Call("d3d_set_projection_perspective", {Num(0), Num(0), Num(100), Num(50), Num(0)}),
                         Call("d3d_set_projection", {Num(0), Num(0), Num(-5), Num(0), Num(0), Num(0), Num(0),
                                                     Num(-1), Num(0)}),
                     });
    // A reference to the live matrices, so each comparison below reads what the latest call has
    // set.
    const float(&m)[5][16] = g_D3DDisplay.matrices;
    Run(0);
    EXPECT_TRUE(g_GraphicsView.Graphics_OrthoProjectionSet);
    // The orthographic call has just run, so the flag is cleared here to let the next call prove
    // that it sets it by itself.
    g_GraphicsView.Graphics_CullRectStale = false;
    Run(1);
    EXPECT_FALSE(g_GraphicsView.Graphics_OrthoProjectionSet);
    EXPECT_TRUE(g_GraphicsView.Graphics_CullRectStale);
    float want[16];
    // The last four arguments of the extended call in order: an angle of 60 degrees, turned into
    // about 1.0472 radians, aspect 2, near 1 and far 100. The nine before them are the eye, the
    // target and the up direction used for the view.
    Matrix_BuildPerspectiveFov(want, 60 * 0.017453292f, 2, 1, 100);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[kMatrixProjection][i], want[i]) << i;
    const float eye[3] = {1, 2, -30}, at[3] = {1, 2, 0}, up[3] = {0, 1, 0};
    Matrix_BuildLookAt(want, eye, at, up);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[kMatrixView][i], want[i]) << i;
    // Puts the orthographic flag back on. It was already off after the extended call, so without
    // this the perspective call could leave it untouched and still pass.
    Run(0);
    Run(2);
    EXPECT_FALSE(g_GraphicsView.Graphics_OrthoProjectionSet);
    // The look-at alone leaves the projection.
    float projection[16];
    // A copy is needed because m refers to the live matrix, and comparing that with itself would
    // prove nothing.
    std::memcpy(projection, m[kMatrixProjection], sizeof projection);
    Run(3);
    const float eye2[3] = {0, 0, -5}, at2[3] = {0, 0, 0}, up2[3] = {0, -1, 0};
    Matrix_BuildLookAt(want, eye2, at2, up2);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[kMatrixView][i], want[i]) << i;
    // Compared byte for byte, as the matrix must be left alone and not merely come out nearly
    // equal.
    EXPECT_EQ(std::memcmp(projection, m[kMatrixProjection], sizeof projection), 0);
}

// Goes through direction, enable, ambient and point calls and reads each back twice: through the
// getter that game code uses and from the back-end table that rendering uses. The two hold a
// direction with opposite signs.
TEST_F(Legacy3DBuiltins, NewerGamesDefineEnableAndReadBackTheirLights)
{
    const std::string outOfRange = "Light index out of range - must be between 0 and 7 (inclusive)";
    // Indices into the bodies below, in the same order. A new body goes at the end of both lists,
    // or the later names point at the wrong code.
    enum {
        kDirection, kGet0, kEnable3, kGet3, kAmbient, kGetAmbient, kPoint, kGet1, kZero, kGet2,
        kBadDirection, kBadPoint, kBadEnable, kGet8, kGetNone, kDirection2
    };
    LoadGeneration(kNewer, {
                         Call("draw_light_define_direction", {Int32(0), Num(0), Num(0), Num(2), Num(kWhite)}),
                         Call("draw_light_get", {Int32(0)}),
                         Call("draw_light_enable", {Int32(3), Bool(true)}),
                         Call("draw_light_get", {Int32(3)}),
                         Call("draw_light_define_ambient", {Num(kBlue)}),
                         Call("draw_light_get_ambient"),
                         Call("draw_light_define_point", {Int32(1), Num(5), Num(6), Num(7), Num(100), Num(kRed)}),
                         Call("draw_light_get", {Int32(1)}),
                         Call("draw_light_define_direction", {Int32(2), Num(0), Num(0), Num(0), Num(kRed)}),
                         Call("draw_light_get", {Int32(2)}),
                         Call("draw_light_define_direction", {Int32(8), Num(1), Num(0), Num(0), Num(kRed)}),
                         Call("draw_light_define_point", {Int32(-1), Num(1), Num(2), Num(3), Num(4), Num(kRed)}),
                         Call("draw_light_enable", {Int32(8), Bool(true)}),
                         Call("draw_light_get", {Int32(8)}),
                         Call("draw_light_get"),
                         Call("draw_light_define_direction", {Int32(2), Num(3), Num(0), Num(4), Num(0x336699)}),
                     });
    Run(kDirection);
    // The getter returns enabled, kind, three vector components, range and colour. The direction
    // (0, 0, 2) is scaled to length 1 and given back negated, as -1 in z. A directional light
    // reports range 1, and white with full alpha is 0xFFFFFFFF, or 4294967295.
    EXPECT_EQ(Numbers(Run(kGet0)), (std::vector<double>{0, 0, 0, 0, -1, 1, 4294967295.0}));
    // The back end keeps the unit direction itself, not yet enabled.
    const GR_D3D_Light& back0 = g_D3DLights.lights[0];
    EXPECT_EQ(back0.kind, 0);
    EXPECT_EQ(back0.vector[2], 1.0f);
    EXPECT_FALSE(back0.enabled);

    // Clears the mask so that the lights bit found later comes from the enable call and not from
    // the definition before it.
    g_D3DStates.GR_D3D_DirtyMask = 0;
    Run(kEnable3);
    EXPECT_EQ(Numbers(Run(kGet3)).at(0), 1.0);
    EXPECT_TRUE(g_D3DLights.lights[3].enabled);
    EXPECT_NE(g_D3DStates.GR_D3D_DirtyMask & kDirtyLights, 0);

    g_D3DStates.GR_D3D_DirtyMask = 0;
    Run(kAmbient);
    EXPECT_EQ(ValueText(Run(kGetAmbient)), "16711680");
    // Blue is the highest byte of the colour value, so it lands in the third component; the fourth
    // is alpha and is 1.
    EXPECT_EQ(std::vector<float>(g_D3DLights.ambient, g_D3DLights.ambient + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_NE(g_D3DStates.GR_D3D_DirtyMask & kDirtyLights, 0);

    Run(kPoint);
    // For a point light the position comes back with its signs kept and the range as given. Red
    // with full alpha is 0xFF0000FF, which is 4278190335.
    EXPECT_EQ(Numbers(Run(kGet1)), (std::vector<double>{0, 1, 5, 6, 7, 100, 4278190335.0}));
    EXPECT_EQ(g_D3DLights.lights[1].kind, 1);
    EXPECT_EQ(g_D3DLights.lights[1].range, 100.0f);

    // A direction of no length leaves the light as it was.
    Run(kDirection2);
    // The direction (3, 0, 4) has length 5, so it becomes (0.6, 0, 0.8) and reads back negated.
    // Numbers returns a copy, which stays as the reference for the comparison after the zero
    // direction.
    const std::vector<double> before = Numbers(Run(kGet2));
    ASSERT_EQ(before.size(), 7u);
    EXPECT_NEAR(before[2], -0.6, 1e-6);
    EXPECT_NEAR(before[4], -0.8, 1e-6);
    EXPECT_EQ(before[6], double(0xFF336699u));
    Run(kZero);
    EXPECT_EQ(Numbers(Run(kGet2)), before);
    // Scaling a vector of length 0 to length 1 would divide by zero. The back-end table is checked
    // as well, because infinities or NaNs there would reach the shaders.
    for (float c : g_D3DLights.lights[2].vector) EXPECT_TRUE(std::isfinite(c));

    // Refused indices report and change nothing.
    const std::vector<float> kept = LightTables();
    // The indices lie on both sides of the range, 8 above and -1 below, and cover each of the
    // three calls that write to a light.
    for (size_t i : {kBadDirection, kBadPoint, kBadEnable}) {
        // The count is taken anew before each call, so every one of them must add exactly one
        // report of its own.
        const size_t reports = Occurrences(outOfRange);
        Run(i);
        EXPECT_EQ(Occurrences(outOfRange), reports + 1) << i;
    }
    // Compares both tables in full, so a write to any light, not just a neighbouring one, would be
    // seen.
    EXPECT_EQ(LightTables(), kept);
    // A refused read returns the number 0 instead of an array, and so does the call without an
    // argument. Game code can tell the two apart only by the message.
    EXPECT_EQ(ValueText(Run(kGet8)), "0");
    EXPECT_EQ(Occurrences("draw_light_get() - light index out of range"), 1u);
    EXPECT_EQ(ValueText(Run(kGetNone)), "0");
    EXPECT_EQ(Occurrences("draw_light_get() - wrong number of arguments - should take light index"), 1u);
    EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING) << "none of the reports is fatal";
}

// The older names write the same back-end table. Definition and enabling are separate steps: light
// 4 gets both, light 5 only the first.
TEST_F(Legacy3DBuiltins, OlderGamesDefineTheirLightsForTheShaders)
{
    LoadGeneration(kOlder, {
                         Call("d3d_light_define_direction", {Int32(4), Num(0), Num(-3), Num(0), Num(kRed)}),
                         Call("d3d_light_enable", {Int32(4), Bool(true)}),
                         Call("d3d_light_define_point", {Int32(5), Num(1), Num(2), Num(3), Num(50), Num(kBlue)}),
                         Call("d3d_light_define_ambient", {Num(0x204060)}),
                         Call("d3d_light_define_point", {Int32(8), Num(1), Num(2), Num(3), Num(50), Num(kBlue)}),
                     });
    // Runs the four accepted calls. The fifth, with index 8, waits until the end so that its
    // report can be counted alone.
    for (size_t i = 0; i < 4; ++i) Run(i);
    const GR_D3D_Light& directional = g_D3DLights.lights[4];
    EXPECT_TRUE(directional.enabled);
    EXPECT_EQ(directional.kind, 0);
    // The direction (0, -3, 0) is scaled to length 1 and keeps its sign in this table.
    EXPECT_EQ(std::vector<float>(directional.vector, directional.vector + 3), (std::vector<float>{0, -1, 0}));
    EXPECT_EQ(std::vector<float>(directional.colour, directional.colour + 4), (std::vector<float>{1, 0, 0, 1}));
    const GR_D3D_Light& point = g_D3DLights.lights[5];
    // Defining a light doesn't switch it on, and enabling light 4 didn't touch its neighbour.
    EXPECT_FALSE(point.enabled);
    EXPECT_EQ(point.kind, 1);
    EXPECT_EQ(std::vector<float>(point.vector, point.vector + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(point.range, 50.0f);
    EXPECT_EQ(g_GraphicsLights.ambient, 0x204060u);
    // In 0x204060 the lowest byte, 0x60, is red, and 96 / 255 is about 0.376. The highest, 0x20,
    // is blue, about 0.125. Swapped channels would fail here, which a grey would not reveal.
    EXPECT_FLOAT_EQ(g_D3DLights.ambient[0], 0x60 / 255.0f);
    EXPECT_FLOAT_EQ(g_D3DLights.ambient[2], 0x20 / 255.0f);
    EXPECT_EQ(g_D3DLights.ambient[3], 1.0f);
    Run(4);
    EXPECT_EQ(Occurrences("Light index out of range - must be between 0 and 7 (inclusive)"), 1u);
}

// Gives each argument a different number, so that two swapped ones would put a wrong value in some
// field. Calls without a normal or texture coordinates must leave those fields at 0.
TEST_F(Legacy3DBuiltins, VerticesTakeTheirArgumentsInOrder)
{
    // Own colours carry bit 0 and their alpha on top.
    const uint32_t own = 0x00FF8000u | 1u | (127u << 24);
    // The wanted vertex is listed in field order: position, normal, colour, then texture
    // coordinates. The colour therefore sits before u and v here, although the calls take it after
    // them.
    struct Case {
        std::string vertex;
        Graphics_Vertex36 want;
    };
    // The drawing colour, with bit 0 clear.
    const uint32_t drawingColour = 0x80102030u;
    // The alpha of 0.5 becomes 127 of 255, as 127.5 is cut off and not rounded up. With bit 0 set,
    // 0xFF8000 at that alpha is stored as 0x7FFF8001.
    const std::vector<Case> cases = {
        {Do("d3d_vertex", {Num(1), Num(2), Num(3)}), {1, 2, 3, 0, 0, 0, drawingColour, 0, 0}},
        {Do("d3d_vertex_colour", {Num(1), Num(2), Num(3), Num(0xFF8000), Num(0.5)}), {1, 2, 3, 0, 0, 0, own, 0, 0}},
        {Do("d3d_vertex_color", {Num(1), Num(2), Num(3), Num(0xFF8000), Num(0.5)}), {1, 2, 3, 0, 0, 0, own, 0, 0}},
        {Do("d3d_vertex_texture", {Num(1), Num(2), Num(3), Num(0.25), Num(0.75)}),
         {1, 2, 3, 0, 0, 0, drawingColour, 0.25f, 0.75f}},
        {Do("d3d_vertex_texture_colour", {Num(1), Num(2), Num(3), Num(0.25), Num(0.75), Num(0xFF8000), Num(0.5)}),
         {1, 2, 3, 0, 0, 0, own, 0.25f, 0.75f}},
        {Do("d3d_vertex_normal", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}), {1, 2, 3, 4, 5, 6, drawingColour, 0, 0}},
        {Do("d3d_vertex_normal_colour", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(0xFF8000), Num(0.5)}),
         {1, 2, 3, 4, 5, 6, own, 0, 0}},
        {Do("d3d_vertex_normal_texture", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(0.25), Num(0.75)}),
         {1, 2, 3, 4, 5, 6, drawingColour, 0.25f, 0.75f}},
        {Do("d3d_vertex_normal_texture_color",
            {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(0.25), Num(0.75), Num(0xFF8000), Num(0.5)}),
         {1, 2, 3, 4, 5, 6, own, 0.25f, 0.75f}},
    };
    std::vector<std::string> bodies;
    // The primitive is begun but not ended, so the one vertex stays in the record for the test to
    // read. The closing Num(0) is the value the body has to return, since neither step before it
    // leaves one.
    for (const Case& c : cases) bodies.push_back(Do("d3d_primitive_begin", {Int32(4)}) + c.vertex + Num(0));
    LoadGeneration(kOlder, bodies);
    // Set after the load, with bit 0 on, so that the expected colour with that bit clear shows the
    // vertex calls removing it.
    g_GraphicsDraw.Graphics_DrawColour = drawingColour | 1u;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].vertex);
        Run(i);
        const Graphics_Primitive3DRecord& p = g_GraphicsPrimitive3D;
        // Each begin starts the count again, so it is 1 in every case and not the number of cases
        // run so far. The assertion also guards the read of the first vertex.
        ASSERT_EQ(p.count, 1);
        EXPECT_EQ(p.kind, 4);
        EXPECT_EQ(p.texture, -1);
        const Graphics_Vertex36& v = p.vertices[0];
        const Graphics_Vertex36& w = cases[i].want;
        EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v}),
                  (std::vector<float>{w.x, w.y, w.z, w.nx, w.ny, w.nz, w.u, w.v}));
        EXPECT_EQ(v.colour, w.colour);
    }
}

// Sends one triangle through to the batch, then shows that an unknown kind gets as far as the
// record and no further.
TEST_F(Legacy3DBuiltins, PrimitivesReachTheBatchAndUnknownKindsDrawNothing)
{
    LoadGeneration(kOlder, {
                         Seq({Do("d3d_primitive_begin", {Int32(4)}),
                              Do("d3d_vertex", {Num(0), Num(0), Num(0)}), Do("d3d_vertex", {Num(1), Num(0), Num(0)}),
                              Do("d3d_vertex", {Num(0), Num(1), Num(0)}), Call("d3d_primitive_end")}),
                         Call("d3d_primitive_begin", {Int32(9)}),
                         Call("d3d_vertex", {Num(1), Num(2), Num(3)}),
                         Call("d3d_primitive_end"),
                     });
    ClearPendingBatch();
    Run(0);
    // 36 bytes is the size of one vertex with a normal: eight floats and a 32-bit colour. The
    // count is in vertices, so one triangle gives 3.
    EXPECT_EQ(g_D3DBatch.stride, 36);
    EXPECT_EQ(g_D3DBatch.count, 3);
    // A kind outside 1 to 6 takes any number of vertices and draws none.
    ClearPendingBatch();
    device.draws.clear();
    Run(1);
    // Begin, vertex and end are separate bodies here, so one small piece of code can be run 2500
    // times. The open primitive is global and lasts between the runs.
    for (int i = 0; i < 2500; ++i) Run(2);
    Run(3);
    // The record has a fixed number of vertices, and the count must not pass it however many calls
    // are made, as the next write would land outside the array.
    EXPECT_LE(g_GraphicsPrimitive3D.count, kPrimitive3DMaxVertices);
    EXPECT_EQ(g_D3DBatch.count, 0);
    // An empty batch should give the device nothing, so the flush is forced to show that no draw
    // was waiting elsewhere.
    GR_D3D_FlushBatch();
    EXPECT_TRUE(device.draws.empty());
}

// Passes three kinds of texture value to the 3D shapes: one from a game background, one from a
// sprite loaded while running and one that is just a number. The record shows which texture was
// used and how the coordinates were mapped.
TEST_F(Legacy3DBuiltins, ShapeTexturesAreTextureValuesNeverAddresses)
{
    // Must exist before the picture is written and until the test ends, because sprite_add reads
    // pic.png only when the second body runs.
    StorageSandbox box;
    const std::vector<uint8_t> pixels(6 * 3 * 4, 0xFF);
    ASSERT_TRUE(write_png_file("pic.png", pixels.data(), 6, 3));
    // Takes the texture as assembly text, so the same shape can be given a nested call or a plain
    // number. The two repeats are 1 in each case.
    auto block = [](const std::string& texture) {
        return Call("d3d_draw_block",
                    {Num(0), Num(0), Num(0), Num(10), Num(10), Num(10), texture, Num(1), Num(1)});
    };
    // The second body keeps the texture value in a local, because it is needed twice: as an
    // argument of the cylinder and as the result the test compares with the record.
    LoadGeneration(kOlder, {
                         block(Call("background_get_texture", {Int32(0)})),
                         Call("sprite_add", {Str("pic.png"), Int32(1), Bool(false), Bool(false), Int32(0), Int32(0)}) +
                             SetLocal("spr") + Call("sprite_get_texture", {Local("spr"), Int32(0)}) +
                             SetLocal("tex") +
                             Do("d3d_draw_cylinder", {Num(0), Num(0), Num(0), Num(10), Num(10), Num(10), Local("tex"),
                                                      Num(2), Num(1), Bool(false), Int32(16)}) +
                             Local("tex"),
                         block(Num(99999)),
                     });
    // The background occupies x 60 to 80 and y 0 to 20 of the 100 x 40 page, which makes the
    // region 0.6 to 0.8 across and 0 to 0.5 down.
    const double region[4] = {60.0 / kPageWidth, 0, 80.0 / kPageWidth, 20.0 / kPageHeight};
    // Requires every vertex to lie within the given region and u to reach both of its edges. The
    // second part catches a shape that stays inside by using just a sliver of the texture. For v
    // only the bounds are checked.
    auto uvsWithin = [](double u0, double v0, double u1, double v1) {
        const Graphics_Primitive3DRecord& p = g_GraphicsPrimitive3D;
        ASSERT_GT(p.count, 0);
        float lo = 1e9f, hi = -1e9f;
        for (int32_t i = 0; i < p.count; ++i) {
            const Graphics_Vertex36& v = p.vertices[i];
            EXPECT_GE(v.u, u0 - 1e-6);
            EXPECT_LE(v.u, u1 + 1e-6);
            EXPECT_GE(v.v, v0 - 1e-6);
            EXPECT_LE(v.v, v1 + 1e-6);
            lo = std::min(lo, v.u);
            hi = std::max(hi, v.u);
        }
        EXPECT_NEAR(lo, u0, 1e-6);
        EXPECT_NEAR(hi, u1, 1e-6);
    };
    // A game background's value maps the faces into its page region.
    Run(0);
    // Texture 0 is the fixture's page, which the background shares with the sprites and the font.
    // That is why the coordinates must be narrowed to its region.
    EXPECT_EQ(g_GraphicsPrimitive3D.texture, 0);
    uvsWithin(region[0], region[1], region[2], region[3]);
    // A run-time sprite's texture id draws with its own texture, repeated.
    // Texture values are handed out as pointer values.
    const RValue& value = Run(1);
    ASSERT_EQ(RValue_Kind(&value), VALUE_PTR);
    // The number is read from the integer field, as the value is of pointer kind and not a double.
    const double id = double(value.v64);
    ASSERT_GT(id, 0);
    EXPECT_EQ(g_GraphicsPrimitive3D.texture, int32_t(id));
    // The picture has a texture of its own, so no narrowing is needed. The cylinder was asked for
    // 2 repeats across and 1 down, and u runs from 0 to 2.
    uvsWithin(0, 0, 2, 1);
    // A number no getter handed out is refused.
    EXPECT_FALSE(Reported("Illegal texture supplied."));
    // Shows that the two accepted values raised no report, so the one found after the next case
    // belongs to it.
    Run(2);
    EXPECT_TRUE(Reported("Illegal texture supplied.")) << console.Text();
    // The refused number isn't kept: the record holds -1, the same value as a primitive begun
    // without a texture.
    EXPECT_EQ(g_GraphicsPrimitive3D.texture, -1);
    NextCase();
}

} // namespace legacy3d_builtins_test
