// The colour, blend and shape builtins called by game code: each case is the
// code of an entry of a game made by the builder, loaded through the real
// loader and run on the interpreter; values are what the code returns,
// states what the render-state cache holds, drawing what the vertex batch
// holds afterwards.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/builtins/graphic/colour_shape_builtins.h"
#include "runner/builtins/general/resource_family.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/batch_vertices.h"

namespace colour_shape_builtins_test {

namespace {

using namespace general;

// Render states of the cache.
constexpr int32_t kSrcBlend = 6, kDestBlend = 7, kSrcBlendAlpha = 34, kDestBlendAlpha = 35;
constexpr int32_t kAlphaTestEnable = 5, kAlphaTestRef = 10, kColourWrite = 24;

class ColourShapeBuiltins : public GeneralBuiltinsTest {
protected:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        InitColourAndShapeFunctions();
        InitResourceFunctions();
        g_GraphicsDraw.Reset();
        g_GraphicsPrimitive.Reset();
        Graphics_ResetRenderStates();
        ClearPendingBatch();
    }
    void TearDown() override
    {
        ClearPendingBatch();
        GeneralBuiltinsTest::TearDown();
    }
    double Number(const std::string& body)
    {
        const RValue v = EvalOne(body);
        EXPECT_EQ(RValue_Kind(&v), VALUE_REAL);
        return v.val;
    }
    // Runs the statements for their effect (the entry returns 0).
    void Run(const std::string& statements) { EvalOne(statements + Int32(0)); }
};

// The 16- or 24-byte vertices of the pending batch: positions and colours.
struct Vertex {
    float x, y;
    uint32_t colour;
};
std::vector<Vertex> Pending()
{
    std::vector<Vertex> out;
    if (g_D3DBatch.kind == -1 || g_D3DBatch.count <= 0) return out;
    for (int32_t i = 0; i < g_D3DBatch.count; ++i) {
        const uint8_t* at = g_D3DBatch.memory.data() + size_t(i) * size_t(g_D3DBatch.stride);
        Vertex v{};
        if (g_D3DBatch.stride == 16) {
            std::memcpy(&v.x, at, 4);
            std::memcpy(&v.y, at + 4, 4);
            std::memcpy(&v.colour, at + 12, 4);
        } else {
            std::memcpy(&v.colour, at + 8, 4);
            std::memcpy(&v.x, at + 12, 4);
            std::memcpy(&v.y, at + 16, 4);
        }
        out.push_back(v);
    }
    return out;
}

} // namespace

TEST_F(ColourShapeBuiltins, ColoursAreMadeTakenApartAndMerged)
{
    struct Case {
        const char* what;
        std::string body;
        double expected;
    };
    const Case cases[] = {
        {"rgb red", Call("make_colour_rgb", {Int32(255), Int32(0), Int32(0)}), 255},
        {"rgb blue", Call("make_color_rgb", {Int32(0), Int32(0), Int32(255)}), 16711680},
        {"rgb not clamped", Call("make_colour", {Int32(300), Int32(0), Int32(0)}), 300},
        {"red of -1", Call("colour_get_red", {Int32(-1)}), -1},
        {"blue", Call("color_get_blue", {Int32(16711680)}), 255},
        {"green", Call("colour_get_green", {Int32(0x123456)}), 0x34},
        {"hsv red", Call("make_colour_hsv", {Int32(0), Int32(255), Int32(255)}), 255},
        {"hsv green", Call("make_color_hsv", {Int32(85), Int32(255), Int32(255)}), 65280},
        {"hsv hue 256 is 0", Call("make_colour_hsv", {Int32(256), Int32(255), Int32(255)}), 255},
        {"hsv grey", Call("make_colour_hsv", {Int32(40), Int32(0), Int32(128)}), 128 * 65793},
        {"hue of green", Call("colour_get_hue", {Int32(65280)}), 85},
        {"saturation of white", Call("colour_get_saturation", {Int32(0xFFFFFF)}), 0},
        {"value of black", Call("colour_get_value", {Int32(0)}), 0},
        {"value of grey", Call("color_get_value", {Int32(0x808080)}), 128},
        {"merge ties to even", Call("merge_colour", {Int32(0), Int32(255), Num(0.5)}), 128},
        {"merge blue", Call("merge_color", {Int32(0), Int32(16711680), Num(0.5)}), 8388608},
        {"merge extrapolates and wraps", Call("merge_colour", {Int32(0), Int32(255), Num(2)}), 254},
        {"merge below wraps", Call("merge_colour", {Int32(255), Int32(0), Num(2)}), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Number(c.body), c.expected) << c.what;
}

TEST_F(ColourShapeBuiltins, TheDrawAlphaAndColourKeepEachOther)
{
    struct Case {
        double alpha;
        int32_t byte;
    };
    for (const Case& c : {Case{0.5, 127}, Case{2, 255}, Case{-1, 0}}) {
        EXPECT_FLOAT_EQ(static_cast<float>(Number(Do("draw_set_alpha", {Num(c.alpha)}) + Call("draw_get_alpha"))),
                        static_cast<float>(c.byte) / 255.0f)
            << c.alpha;
        EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour >> 24, static_cast<uint32_t>(c.byte));
    }
    // The colour setter keeps the alpha byte; the getter gives the colour.
    EXPECT_EQ(Number(Do("draw_set_alpha", {Num(0.5)}) + Do("draw_set_colour", {Int32(255)}) + Call("draw_get_colour")),
              255);
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, 0x7F0000FFu);
}

TEST_F(ColourShapeBuiltins, BlendModesWriteMasksAndTheAlphaTestSetTheStateCache)
{
    struct Case {
        int32_t mode;
        uint32_t src, dest;
    };
    for (const Case& c : {Case{0, 5, 6}, Case{1, 5, 2}, Case{2, 5, 4}, Case{3, 1, 4}, Case{99, 5, 6}}) {
        Run(Do("draw_set_blend_mode", {Int32(c.mode)}));
        EXPECT_EQ(Graphics_GetRenderState(kSrcBlend), c.src) << c.mode;
        EXPECT_EQ(Graphics_GetRenderState(kDestBlend), c.dest) << c.mode;
        EXPECT_EQ(Graphics_GetRenderState(kSrcBlendAlpha), c.src) << c.mode;
        EXPECT_EQ(Graphics_GetRenderState(kDestBlendAlpha), c.dest) << c.mode;
    }
    Run(Do("draw_set_blend_mode_ext", {Int32(9), Int32(10)}));
    EXPECT_EQ(Graphics_GetRenderState(kSrcBlend), 9u);
    EXPECT_EQ(Graphics_GetRenderState(kDestBlend), 10u);

    Run(Do("draw_set_colour_write_enable", {Bool(true), Bool(false), Bool(true), Bool(false)}));
    EXPECT_EQ(Graphics_GetRenderState(kColourWrite), 5u);
    // Setting the pending value again leaves its dirty bit as it was.
    const uint64_t dirty = g_RenderStates.renderDirty;
    Run(Do("draw_set_color_write_enable", {Bool(true), Bool(false), Bool(true), Bool(false)}));
    EXPECT_EQ(g_RenderStates.renderDirty, dirty);

    // Without a ready device the alpha test stays as it is.
    const uint32_t before = Graphics_GetRenderState(kAlphaTestEnable);
    EXPECT_EQ(Number(Do("draw_set_alpha_test", {Bool(before == 0)}) + Call("draw_get_alpha_test")), before != 0 ? 1 : 0);
    EXPECT_EQ(Number(Do("draw_set_alpha_test_ref_value", {Int32(200)}) + Call("draw_get_alpha_test_ref_value")), 200);
    EXPECT_EQ(Graphics_GetRenderState(kAlphaTestRef), 200u);
}

TEST_F(ColourShapeBuiltins, CirclePrecisionIsClampedToMultiplesOfFour)
{
    for (const auto& [asked, got] : std::vector<std::pair<int, int>>{{30, 28}, {2, 4}, {100, 64}, {24, 24}}) {
        Run(Do("draw_set_circle_precision", {Int32(asked)}));
        EXPECT_EQ(g_GraphicsDraw.circlePrecision, got) << asked;
    }
}

// Outlines are read as bools by most shapes (above 0.5) and as "above 0" by
// draw_triangle and draw_roundrect_ext: an outline is a line strip, a fill
// triangles.
TEST_F(ColourShapeBuiltins, OutlineArgumentsAreReadByEachShapesOwnRule)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;  // the outline last
        bool outlinedAt03;
    };
    const std::vector<std::string> box = {Num(10), Num(10), Num(40), Num(30)};
    auto with = [&](std::vector<std::string> a, std::vector<std::string> more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const Case cases[] = {
        {"draw_triangle", {Num(0), Num(0), Num(20), Num(0), Num(0), Num(20)}, true},
        {"draw_roundrect_ext", with(box, {Num(5), Num(5)}), true},
        {"draw_rectangle", box, false},
        {"draw_circle", {Num(50), Num(50), Num(10)}, false},
    };
    for (double outline : {0.3, 0.6}) {
        for (const Case& c : cases) {
            ClearPendingBatch();
            Run(Do(c.name, with(c.args, {Num(outline)})));
            const bool outlined = outline > 0.5 || c.outlinedAt03;
            EXPECT_EQ(g_D3DBatch.kind == kPrimLineStrip || g_D3DBatch.kind == kPrimPointList, outlined)
                << c.name << " " << outline << " kind " << g_D3DBatch.kind;
        }
    }
}

TEST_F(ColourShapeBuiltins, RoundRectanglesUseRadiiTenAndTheExtendedFormsReadTheirOwn)
{
    Run(Do("draw_roundrect", {Num(0), Num(0), Num(60), Num(40), Bool(false)}));
    const std::vector<Vertex> plain = Pending();
    ClearPendingBatch();
    Run(Do("draw_roundrect_ext", {Num(0), Num(0), Num(60), Num(40), Num(10), Num(10), Num(0)}));
    const std::vector<Vertex> ext = Pending();
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), ext.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].x, ext[i].x) << i;
        EXPECT_EQ(plain[i].y, ext[i].y) << i;
    }
}

TEST_F(ColourShapeBuiltins, ColourFormsTakeTheDrawAlpha)
{
    Run(Do("draw_set_alpha", {Num(0.5)}) +
        Do("draw_circle_colour", {Num(100), Num(100), Num(10), Int32(0x0000FF), Int32(0xFF0000), Bool(false)}));
    const std::vector<Vertex> v = Pending();
    ASSERT_GE(v.size(), 3u);
    // Each triangle runs from the centre (red) to two rim points (blue).
    EXPECT_EQ(v[0].colour, 0x7F0000FFu);
    EXPECT_EQ(v[1].colour, 0x7FFF0000u);
    EXPECT_FLOAT_EQ(v[0].x, 101.0f);  // shapes are moved by one pixel
    EXPECT_FLOAT_EQ(v[0].y, 101.0f);
}

TEST_F(ColourShapeBuiltins, TheHealthBarFillsBetweenTheMiddleColourAndTheEnds)
{
    auto bar = [&](double amount) {
        ClearPendingBatch();
        // Back grey, min red, max green, from the left, with the back.
        // No border: its lines would send the fills to the device first.
        Run(Do("draw_healthbar", {Num(0), Num(0), Num(100), Num(10), Num(amount), Int32(0x808080), Int32(0x0000FF),
                                  Int32(0x00FF00), Int32(0), Bool(true), Bool(false)}));
        return Pending();
    };
    // Amount 75: between the middle (128, 128, 0) and green: red 64, green
    // 192 (191.5 rounds to even).
    std::vector<Vertex> v = bar(75);
    bool found = false;
    for (const Vertex& x : v)
        if ((x.colour & 0xFFFFFF) == 0x00C040u) found = true;
    EXPECT_TRUE(found);

    // Amount 0: only the back, nothing of the bar's colours.
    v = bar(0);
    ASSERT_FALSE(v.empty());
    for (const Vertex& x : v) EXPECT_EQ(x.colour & 0xFFFFFF, 0x808080u);
}

TEST_F(ColourShapeBuiltins, PathsAreDrawnFromTheirStartOrReportedMissing)
{
    Run(Do("draw_path", {Int32(3), Num(0), Num(0), Bool(false)}));
    EXPECT_EQ(Occurrences("Trying to drawn non-existing path."), 1u);
    EXPECT_TRUE(Pending().empty());

    // A straight open path 40 pixels long from (10, 10): 10 vertices, from
    // (100, 50) when drawn there.
    ClearPendingBatch();
    const std::string make = Call("path_add") + SetLocal("p") + Do("path_set_closed", {Local("p"), Bool(false)}) +
                             Do("path_add_point", {Local("p"), Num(10), Num(10), Num(100)}) +
                             Do("path_add_point", {Local("p"), Num(50), Num(10), Num(100)});
    Run(make + Do("draw_path", {Local("p"), Num(100), Num(50), Bool(false)}));
    std::vector<Vertex> v = Pending();
    ASSERT_EQ(v.size(), 10u);
    EXPECT_EQ(g_D3DBatch.kind, kPrimLineStrip);
    EXPECT_FLOAT_EQ(v[0].x, 100.0f);
    EXPECT_FLOAT_EQ(v[0].y, 50.0f);
    EXPECT_FLOAT_EQ(v[9].x, 136.0f);
    // Absolute: at the path's own place.
    ClearPendingBatch();
    Run(make + Do("draw_path", {Local("p"), Num(100), Num(50), Bool(true)}));
    v = Pending();
    ASSERT_EQ(v.size(), 10u);
    EXPECT_FLOAT_EQ(v[0].x, 10.0f);
}

TEST_F(ColourShapeBuiltins, ScriptedPrimitivesKeep1001VerticesAndDrawWholePrimitivesOnly)
{
    // 1002 points: the last is dropped.
    std::string points = Do("draw_primitive_begin", {Int32(kPrimPointList)});
    for (int i = 0; i < 1002; ++i) points += Do("draw_vertex", {Num(i), Num(0)});
    Run(points + Do("draw_primitive_end"));
    EXPECT_EQ(g_GraphicsPrimitive.count, 1001);
    EXPECT_EQ(g_D3DBatch.count, 1001);

    // A strip of two vertices draws nothing.
    ClearPendingBatch();
    Run(Do("draw_primitive_begin", {Int32(kPrimTriangleStrip)}) + Do("draw_vertex", {Num(0), Num(0)}) +
        Do("draw_vertex", {Num(1), Num(1)}) + Do("draw_primitive_end"));
    EXPECT_TRUE(Pending().empty());

    // Colours: the draw colour word, or the given colour with its own alpha.
    ClearPendingBatch();
    Run(Do("draw_set_alpha", {Num(0.5)}) + Do("draw_set_colour", {Int32(0x00FF00)}) +
        Do("draw_primitive_begin", {Int32(kPrimTriangleList)}) + Do("draw_vertex", {Num(0), Num(0)}) +
        Do("draw_vertex_colour", {Num(10), Num(0), Int32(0xFF0000), Num(1)}) +
        Do("draw_vertex_texture_colour", {Num(0), Num(10), Num(0.5), Num(0.25), Int32(0x0000FF), Num(0.25)}) +
        Do("draw_primitive_end"));
    const std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].colour, 0x7F00FF00u);
    EXPECT_EQ(v[1].colour, 0xFFFF0000u);
    EXPECT_EQ(v[2].colour, 0x3F0000FFu);
    EXPECT_FLOAT_EQ(v[2].u, 0.5f);  // no region: as given
    EXPECT_FLOAT_EQ(v[2].v, 0.25f);
}

// A texture value that no getter handed out is refused (fatal), never read
// as an address.
TEST_F(ColourShapeBuiltins, IllegalTexturesAreRefused)
{
    Run(Do("draw_primitive_begin_texture", {Int32(kPrimTriangleList), Int32(20000)}));
    EXPECT_EQ(Occurrences("Illegal texture supplied."), 1u);
    EXPECT_EQ(g_GraphicsPrimitive.texture, -1);
    EXPECT_EQ(g_GraphicsPrimitive.pageEntry, nullptr);
}

TEST_F(ColourShapeBuiltins, ACallShortOfWhatTheBuiltinReadsIsRefused)
{
    Run(Do("draw_roundrect_ext", {Num(0), Num(0), Num(60), Num(40), Num(10)}));
    EXPECT_TRUE(Pending().empty());
    EXPECT_EQ(Occurrences("draw_roundrect_ext takes 7 argument(s) but was called with 5"), 1u) << console.Text();
}

} // namespace colour_shape_builtins_test
