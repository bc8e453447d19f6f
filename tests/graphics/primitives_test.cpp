// The 2D primitives on the recording device: the drawing colour and alpha,
// the vertices each shape writes into the vertex batch (kind, format, count,
// positions and colours), the circle precision and the scripted primitives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/colours.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "tests/graphics/d3d_fixture.h"

namespace primitives_test {

namespace {

using namespace d3d11;

// A vertex of either built-in format.
struct V {
    // Position, colour and texture coordinates as the tests compare them, whatever order the bytes
    // had in the batch. The 16-byte format carries no u and v.
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Reads one vertex from raw bytes. The 16-byte format holds x, y, z and then the colour; the other
// branch reads u and v first, then the colour at byte 8 and the position from byte 12. The caller
// must provide a whole vertex at the address, since nothing is checked here.
V Decode(const uint8_t* at, int32_t stride)
{
    // Zeroed first, so that u and v are 0 for the format that lacks them.
    V out{};
    // Every stride but 16 is read as the 24-byte layout, so a further format would need a branch
    // of its own.
    if (stride == 16) {
        std::memcpy(&out.x, at, 4);
        std::memcpy(&out.y, at + 4, 4);
        std::memcpy(&out.z, at + 8, 4);
        std::memcpy(&out.colour, at + 12, 4);
    } else {
        std::memcpy(&out.u, at, 4);
        std::memcpy(&out.v, at + 4, 4);
        std::memcpy(&out.colour, at + 8, 4);
        std::memcpy(&out.x, at + 12, 4);
        std::memcpy(&out.y, at + 16, 4);
        std::memcpy(&out.z, at + 20, 4);
    }
    return out;
}

// A draw as the device received it (fans arrive as triangle lists).
struct Drawn {
    // Topology and stride are kept beside the vertices because a flush can produce several draws
    // of different kinds, such as an outline followed by its corner points.
    Topology topology;
    uint32_t stride;
    std::vector<V> vertices;
};

// Gives each test the recording device and freshly reset drawing globals. A test looks at a shape
// either before the flush, through Pending, or after it, through Draws; the second also empties
// the batch for the next shape.
class Primitives : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        // The device comes first, as the resources and render states below are made on it. The
        // globals outlive a test, so they are reset here instead of being trusted to hold their
        // defaults.
        RecordingDeviceTest::SetUp();
        g_RenderStates.Reset();
        g_GraphicsDraw.Reset();
        g_GraphicsPrimitive.Reset();
        Graphics_ResetRenderStates();
        GR_D3D_RecreateResources();
        Graphics_FlushRenderStates();
        // Drops whatever the set-up itself drew, so that the first call of Draws returns only the
        // test's own shapes.
        device.draws.clear();
    }

    // The pending batch's vertices.
    static std::vector<V> Pending()
    {
        std::vector<V> out;
        const GR_D3D_BatchRecord& b = g_D3DBatch;
        // Kind -1 marks an empty batch, whatever the count says. The vertices are decoded into
        // copies, so the result stays usable after a flush.
        for (int32_t i = 0; b.kind != -1 && i < b.count; ++i)
            out.push_back(Decode(b.memory.data() + size_t(i) * size_t(b.stride), b.stride));
        return out;
    }

    // Flushes the batch and returns every draw since the last call.
    std::vector<Drawn> Draws()
    {
        // Shapes may still be waiting in the batch. Without this flush the last of them would be
        // missing from the result and turn up in a later call.
        GR_D3D_FlushBatch();
        std::vector<Drawn> out;
        for (const RecordingDevice::DrawRecord& d : device.draws) {
            Drawn drawn{d.binding.topology, d.binding.stride, {}};
            const std::vector<uint8_t>& bytes = device.bufferBytes[static_cast<uint32_t>(d.binding.vertexBuffer)];
            for (uint32_t i = 0; i < d.vertexCount; ++i) {
                // The binding's offset is in bytes while the start vertex counts vertices, so only
                // the latter is multiplied by the stride.
                const size_t at = d.binding.offset + size_t(d.startVertex + i) * d.binding.stride;
                // A vertex reaching past the end of the buffer is left out, not read. The list
                // then comes out shorter than the draw asked for, which the size checks in the
                // tests notice.
                if (at + d.binding.stride <= bytes.size())
                    drawn.vertices.push_back(Decode(bytes.data() + at, int32_t(d.binding.stride)));
            }
            out.push_back(drawn);
        }
        device.draws.clear();
        return out;
    }
};

TEST_F(Primitives, DrawAlphaIsClampedTruncatedAndKeptInTheColourTopByte)
{
    struct Case {
        float alpha;
        int32_t expected;
    };
    ZVTESL_draw_set_colour(0x123456);
    // 0.5 x 255 is 127.5 and is cut to 127, not rounded to 128. 1.5 and -0.25 lie outside the
    // range and end at 255 and 0.
    for (Case c : {Case{0.5f, 127}, Case{1.0f, 255}, Case{1.5f, 255}, Case{0.0f, 0}, Case{-0.25f, 0}}) {
        SCOPED_TRACE(c.alpha);
        ZVTESL_draw_set_alpha(c.alpha);
        EXPECT_EQ(g_GraphicsDraw.Graphics_DrawAlpha, c.expected);
        // The colour was set once before the loop, so setting the alpha has to rewrite the top
        // byte of the stored colour: 127 gives 0x7F123456.
        EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, (uint32_t(c.expected) << 24) | 0x123456u);
    }
    // A new colour keeps the alpha; its own top byte is ignored.
    ZVTESL_draw_set_alpha(0.5f);
    ZVTESL_draw_set_colour(0xAB00FF00);
    // The 0xAB given with the colour is dropped and the 0x7F of the alpha set before stays.
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, 0x7F00FF00u);
    // The game's stop returns to opaque black.
    Graphics_ResetDrawColour();
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, 0xFF000000u);
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawAlpha, 255);
}

TEST_F(Primitives, PointsAndLinesAreShiftedByOnePixelAtTheDrawDepth)
{
    g_GraphicsDraw.Graphics_Depth = 7.0f;
    ZVTESL_draw_set_colour(0x0000FF);
    ZVTESL_draw_point(10, 20);
    ASSERT_EQ(g_D3DBatch.kind, kPrimPointList);
    ASSERT_EQ(g_D3DBatch.stride, 16);
    std::vector<V> v = Pending();
    ASSERT_EQ(v.size(), 1u);
    // One pixel is added to both coordinates: (10, 20) becomes (11, 21). The depth goes into z
    // unchanged.
    EXPECT_EQ(v[0].x, 11.0f);
    EXPECT_EQ(v[0].y, 21.0f);
    EXPECT_EQ(v[0].z, 7.0f);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);

    // The coloured point takes the draw alpha, and joins the same batch.
    ZVTESL_draw_set_alpha(0.5f);
    ZVTESL_draw_point_ext(0, 0, 0xFF00FF00);
    v = Pending();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].colour, 0x7F00FF00u);

    Graphics_DrawLineColour(0, 0, 4, 0, 0x0000FF, 0xFF0000);
    // A line is another kind than the points before it, so a new batch starts and Pending shows
    // the two line vertices alone.
    EXPECT_EQ(g_D3DBatch.kind, kPrimLineList);
    v = Pending();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].x, 1.0f);
    EXPECT_EQ(v[1].x, 5.0f);
    // Each end has its own colour, but both take the drawing alpha of 127.
    EXPECT_EQ(v[0].colour, 0x7F0000FFu);
    EXPECT_EQ(v[1].colour, 0x7FFF0000u);
}

TEST_F(Primitives, WideLinesAreFansAroundTheLineAndNothingForZeroLength)
{
    Graphics_DrawLineWidth(0, 0, 10, 0, 4);
    ASSERT_EQ(g_D3DBatch.kind, kPrimTriangleFan);
    const std::vector<V> v = Pending();
    ASSERT_EQ(v.size(), 4u);
    // The line moves by one pixel to y = 1 and runs from x = 1 to 11. Half of the width 4 lies on
    // each side, which gives y = 3 and y = -1.
    const float expected[4][2] = {{1, 3}, {11, 3}, {11, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[size_t(i)].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].y, expected[i][1]) << i;
    }
    // The fan must leave the batch first; otherwise its kind would still be there after the line
    // of no length, and -1 could not show that nothing was added.
    GR_D3D_FlushBatch();
    Graphics_DrawLineWidth(5, 5, 5, 5, 4);
    EXPECT_EQ(g_D3DBatch.kind, -1);
}

TEST_F(Primitives, RectanglesSpanTheirLastPixelAndOutlinesLightTheirCorners)
{
    // The corners are given far one first. They are put in order, and one is added to the far
    // edges only: 10 to 20 is drawn from 10 to 21, so the last pixel is covered.
    ZVTESL_draw_rectangle(20, 20, 10, 10, false);
    ASSERT_EQ(g_D3DBatch.kind, kPrimTriangleList);
    ASSERT_EQ(g_D3DBatch.stride, 24);
    std::vector<V> v = Pending();
    const float filled[6][2] = {{10, 10}, {21, 10}, {21, 21}, {21, 21}, {10, 21}, {10, 10}};
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].x, filled[i][0]) << i;
        EXPECT_EQ(v[size_t(i)].y, filled[i][1]) << i;
        EXPECT_EQ(v[size_t(i)].colour, 0xFF000000u);
    }
    Draws();

    ZVTESL_draw_rectangle(10, 10, 20, 20, true);
    // Outlines shift all corners by one pixel, so 10 and 20 become 11 and 21, where the filled
    // form moves only the far edges. The strip and the points differ in kind and therefore arrive
    // as two draws.
    const std::vector<Drawn> d = Draws();
    ASSERT_EQ(d.size(), 2u);
    const float corners[5][2] = {{11, 11}, {21, 11}, {21, 21}, {11, 21}, {11, 11}};
    EXPECT_EQ(d[0].topology, Topology::LineStrip);
    EXPECT_EQ(d[1].topology, Topology::PointList);
    ASSERT_EQ(d[0].vertices.size(), 5u);
    ASSERT_EQ(d[1].vertices.size(), 4u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d[0].vertices[size_t(i)].x, corners[i][0]) << i;
        EXPECT_EQ(d[0].vertices[size_t(i)].y, corners[i][1]) << i;
        // The fifth strip vertex returns to the first corner to close the outline; it has no point
        // of its own.
        if (i < 4) {
            EXPECT_EQ(d[1].vertices[size_t(i)].x, corners[i][0]) << i;
            EXPECT_EQ(d[1].vertices[size_t(i)].y, corners[i][1]) << i;
        }
    }
}

TEST_F(Primitives, FourColourRectanglesNudgeWholeFarEdgesAndOrderTheCorners)
{
    struct Case {
        const char* what;
        float x1, y1, x2, y2;
        float left, top, right, bottom;
    };
    // The far edge gets one pixel and, if it is then a whole number, 0.01 more: 9 becomes 10.01,
    // but 9.5 becomes 10.5 and stays there.
    const Case cases[] = {
        {"whole", 0, 0, 9, 9, 0, 0, 10.01f, 10.01f},
        {"halves", 0.5f, 0.5f, 9.5f, 9.5f, 0.5f, 0.5f, 10.5f, 10.5f},
        // x2 + 1 is below x1: the two swap, and the larger is 5, nudged.
        {"reversed", 5, 3, 0, 8, 1, 3, 5.01f, 9.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graphics_DrawRectangleColour(c.x1, c.y1, c.x2, c.y2, 1, 2, 3, 4, false);
        ASSERT_EQ(g_D3DBatch.kind, kPrimTriangleFan);
        const std::vector<V> v = Pending();
        ASSERT_EQ(v.size(), 5u);
        const float expected[5][2] = {
            {c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}, {c.left, c.top}};
        // The colours run from the left top corner around the rectangle, and the fifth vertex
        // repeats the first. They do not follow the swap of reversed coordinates: colour 1 is at
        // the left top in that case too.
        const uint32_t colours[5] = {1, 2, 3, 4, 1};
        for (int i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(v[size_t(i)].x, expected[i][0]) << i;
            EXPECT_FLOAT_EQ(v[size_t(i)].y, expected[i][1]) << i;
            EXPECT_EQ(v[size_t(i)].colour, 0xFF000000u | colours[i]) << i;
        }
        Draws();
    }
    Graphics_DrawRectangleColour(0, 0, 9, 9, 1, 2, 3, 4, true);
    // The strip is still the pending batch, so no corner points come after it, unlike the outline
    // in a single colour.
    EXPECT_EQ(g_D3DBatch.kind, kPrimLineStrip);
    EXPECT_EQ(g_D3DBatch.count, 5);
}

TEST_F(Primitives, CirclePrecisionIsClampedToMultiplesOfFour)
{
    EXPECT_EQ(g_GraphicsDraw.circlePrecision, 24);
    struct Case {
        int32_t given, stored;
    };
    // 30 is rounded down to 28. 3 and -5 are raised to the smallest value, 4, and 100 is lowered
    // to the largest, 64, although it is a multiple of four itself.
    for (Case c : {Case{30, 28}, Case{3, 4}, Case{100, 64}, Case{-5, 4}, Case{24, 24}, Case{64, 64}}) {
        SCOPED_TRACE(c.given);
        Graphics_SetCirclePrecision(c.given);
        EXPECT_EQ(g_GraphicsDraw.circlePrecision, c.stored);
        const int32_t n = c.stored;
        EXPECT_EQ(g_GraphicsDraw.circleCos[0], 1.0f);
        EXPECT_EQ(g_GraphicsDraw.circleSin[0], 0.0f);
        // As the precision is a multiple of four, a quarter turn falls exactly on an entry: with
        // 28 steps it is entry 7.
        EXPECT_NEAR(g_GraphicsDraw.circleCos[n / 4], 0.0f, 1e-6f);
        EXPECT_NEAR(g_GraphicsDraw.circleSin[n / 4], 1.0f, 1e-6f);
        // Entry n is the full turn, back at the start. The tables therefore hold one entry more
        // than there are steps, 65 at the largest precision, and outlines can close without
        // wrapping the index.
        EXPECT_NEAR(g_GraphicsDraw.circleCos[n], 1.0f, 1e-6f);
        EXPECT_NEAR(g_GraphicsDraw.circleSin[n], 0.0f, 1e-6f);
    }
}

TEST_F(Primitives, ShapeVertexCountsAtPrecisionTwentyFour)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*draw)();
        int32_t kind, stride, count;
    };
    // The circle has 24 triangles of 3 vertices, or 24 steps and a closing vertex as an outline.
    // Each rounded corner takes 24 / 4 + 1 = 7 vertices; four of them, a first vertex and a
    // closing one make 30.
    const Case cases[] = {
        {"filled circle", [] { Graphics_DrawEllipse(0, 0, 10, 10, 0, 0, false); }, kPrimTriangleList, 16, 72},
        {"outlined circle", [] { Graphics_DrawEllipse(0, 0, 10, 10, 0, 0, true); }, kPrimLineStrip, 16, 25},
        {"filled rounded rectangle", [] { Graphics_DrawRoundRect(0, 0, 40, 20, 10, 10, false); }, kPrimTriangleFan,
         24, 30},
        {"outlined rounded rectangle", [] { Graphics_DrawRoundRect(0, 0, 40, 20, 10, 10, true); }, kPrimLineStrip,
         24, 30},
        {"filled triangle", [] { Graphics_DrawTriangle(0, 0, 5, 0, 0, 5, false); }, kPrimTriangleList, 24, 3},
        {"outlined triangle", [] { Graphics_DrawTriangle(0, 0, 5, 0, 0, 5, true); }, kPrimLineStrip, 24, 4},
        {"line", [] { Graphics_DrawLine(0, 0, 5, 5); }, kPrimLineList, 16, 2},
    };
    Graphics_SetCirclePrecision(24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.draw();
        EXPECT_EQ(g_D3DBatch.kind, c.kind);
        EXPECT_EQ(g_D3DBatch.stride, c.stride);
        EXPECT_EQ(g_D3DBatch.count, c.count);
        // Shapes of the same kind and format can join one batch, so it is emptied to keep the next
        // count to one shape.
        Draws();
    }
}

TEST_F(Primitives, EllipsesCentreOnTheShiftedBoxAndCloseTheirOutline)
{
    Graphics_SetCirclePrecision(4);
    // These colours carry their own alpha, centre first and then edge. The drawing alpha is opaque
    // here, yet the edge keeps its 0x80.
    Graphics_DrawEllipse(0, 0, 20, 10, 0xFF0000FF, 0x8000FF00, false);
    std::vector<V> v = Pending();
    ASSERT_EQ(v.size(), 12u);
    // Centre (11, 6), radii 10 and 5; the first triangle runs from angle 0
    // to a quarter turn (y down).
    EXPECT_EQ(v[0].x, 11.0f);
    EXPECT_EQ(v[0].y, 6.0f);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(v[1].x, 21.0f);
    EXPECT_FLOAT_EQ(v[1].y, 6.0f);
    // The cosine of a quarter turn comes out only close to 0, hence the tolerance here and not for
    // the other coordinates.
    EXPECT_NEAR(v[2].x, 11.0f, 1e-5f);
    EXPECT_FLOAT_EQ(v[2].y, 11.0f);
    EXPECT_EQ(v[1].colour, 0x8000FF00u);
    Draws();
    Graphics_DrawEllipse(0, 0, 20, 10, 0, 0x8000FF00, true);
    v = Pending();
    // Four steps and a closing vertex; the last table entry is only nearly equal to the first, so
    // the two ends are compared with a tolerance.
    ASSERT_EQ(v.size(), 5u);
    EXPECT_NEAR(v[4].x, v[0].x, 1e-5f);
    EXPECT_NEAR(v[4].y, v[0].y, 1e-5f);
}

TEST_F(Primitives, RoundedRectanglesRunFourCornersAndOutlinesLeaveTheCentreOut)
{
    Graphics_SetCirclePrecision(4);
    // The coloured call below ignores this colour; the plain outline at the end of the test takes
    // it.
    ZVTESL_draw_set_colour(0x00FF00);
    // Corners 0..20 x 0..10 (far edges nudged), corner ellipse 4 x 2.
    Graphics_DrawRoundRectColour(20, 10, 0, 0, 4, 2, 0x0000FF, 0xFF0000, false);
    std::vector<V> v = Pending();
    // At precision 4 a corner has 4 / 4 + 1 = 2 vertices: 8 for the corners, the centre in front
    // and the closing vertex.
    ASSERT_EQ(v.size(), 10u);
    // The box is put in order and its far edges become 20.01 and 10.01. Half of that plus the
    // one-pixel shift gives the centre, 10.005 + 1 and 5.005 + 1.
    EXPECT_FLOAT_EQ(v[0].x, 11.005f);
    EXPECT_FLOAT_EQ(v[0].y, 6.005f);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    // The first run, about the bottom-right corner's centre, starts at its
    // right edge; the last vertex repeats the first edge vertex.
    EXPECT_FLOAT_EQ(v[1].x, 11.005f + 8.005f + 2.0f);
    // The corner ellipse of 4 x 2 has radii 2 and 1. Its centre lies 10.005 - 2 = 8.005 and 5.005
    // - 1 = 4.005 from the middle, and at angle 0 only the x radius is added.
    EXPECT_FLOAT_EQ(v[1].y, 6.005f + 4.005f);
    EXPECT_EQ(v[1].colour, 0xFFFF0000u);
    EXPECT_EQ(v[9].x, v[1].x);
    EXPECT_EQ(v[9].y, v[1].y);
    Draws();
    Graphics_DrawRoundRect(0, 0, 20, 10, 4, 2, true);
    v = Pending();
    ASSERT_EQ(v.size(), 10u);
    // The outline has as many vertices as the filled shape, but the first repeats the first edge
    // vertex in place of the centre. With the centre there, the strip would draw a spoke from the
    // middle.
    EXPECT_EQ(v[0].x, v[1].x);
    EXPECT_EQ(v[0].y, v[1].y);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
}

TEST_F(Primitives, ArrowsAreALineAndAHeadAndNothingWhenZeroLength)
{
    Graphics_DrawArrow(0, 0, 30, 0, 6);
    std::vector<Drawn> d = Draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].topology, Topology::LineList);
    EXPECT_EQ(d[1].topology, Topology::TriangleList);
    ASSERT_EQ(d[1].vertices.size(), 3u);
    // The tip is the shifted end point (31, 1). The head reaches back by its size, 31 - 6 = 25,
    // and a third of the size, 2, to each side: y = 3 and y = -1.
    EXPECT_FLOAT_EQ(d[1].vertices[0].x, 25.0f);
    EXPECT_FLOAT_EQ(d[1].vertices[0].y, 3.0f);
    EXPECT_FLOAT_EQ(d[1].vertices[1].x, 31.0f);
    EXPECT_FLOAT_EQ(d[1].vertices[1].y, 1.0f);
    EXPECT_FLOAT_EQ(d[1].vertices[2].y, -1.0f);
    Graphics_DrawArrow(4, 4, 4, 4, 6);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(Primitives, ButtonsSwapLightAndDarkWhenDown)
{
    ZVTESL_draw_set_alpha(0.5f);
    for (bool up : {true, false}) {
        SCOPED_TRACE(up);
        Graphics_DrawButton(0, 0, 20, 10, up);
        // Two triangles and the face join one triangle list.
        const std::vector<V> v = Pending();
        // Three vertices for each of the two edge triangles and six for the face. They share kind
        // and format, so no flush comes between them.
        ASSERT_EQ(v.size(), 12u);
        EXPECT_EQ(v[0].colour, up ? 0x7FFFFFFFu : 0x7F808080u);
        EXPECT_EQ(v[3].colour, up ? 0x7F808080u : 0x7FFFFFFFu);
        // The face has the drawing colour, black here, and does not change between up and down.
        // All three parts take the drawing alpha.
        EXPECT_EQ(v[6].colour, 0x7F000000u);
        // Vertices 6 and 8 are the near and far corners of the face, which covers 2 to 19 of the
        // button's 0 to 20 and leaves the edges visible.
        EXPECT_EQ(v[6].x, 2.0f);
        EXPECT_EQ(v[8].x, 19.0f);
        Draws();
    }
}

TEST_F(Primitives, HealthBarsMixTheirColourAndStopAtZero)
{
    const uint32_t red = 0x0000FF, green = 0x00FF00;
    const uint32_t mid = MergeColour(red, green, 0.5);
    EXPECT_EQ(mid, 0x008080u);  // 127.5 rounds to the even 128
    struct Case {
        const char* what;
        float amount;
        int32_t direction;
        size_t draws;
        uint32_t bar;
        float left, top, right, bottom;
    };
    // The colour runs from red at 0 through mid at 50 to green at 100, so 75 is halfway between
    // mid and green. The bar's length follows the amount: 75 of 100 ends at 75 + 1.01 = 76.01, and
    // 25 from the right starts at 100 - 25 = 75. 150 counts as 100.
    const Case cases[] = {
        {"75 from the left", 75, 0, 4, MergeColour(mid, green, 0.5), 0, 0, 76.01f, 11.01f},
        {"25 from the right", 25, 1, 4, MergeColour(red, mid, 0.5), 75, 0, 101.01f, 11.01f},
        {"50 from the top", 50, 2, 4, mid, 0, 0, 101.01f, 6.01f},
        {"50 from the bottom", 50, 3, 4, mid, 0, 5, 101.01f, 11.01f},
        {"above 100", 150, 0, 4, green, 0, 0, 101.01f, 11.01f},
        {"zero", 0, 0, 2, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graphics_DrawHealthbar(0, 0, 100, 10, c.amount, 0x404040, red, mid, green, c.direction, true, true);
        const std::vector<Drawn> d = Draws();
        ASSERT_EQ(d.size(), c.draws);
        // Background, its border, then the bar and its border.
        EXPECT_EQ(d[0].vertices[0].colour, 0xFF404040u);
        EXPECT_EQ(d[1].topology, Topology::LineStrip);
        EXPECT_EQ(d[1].vertices[0].colour, 0xFF000000u);
        // At zero both the bar and its border are left out, so there is no third draw to look at.
        if (c.draws < 4) continue;
        // The bar's fan arrives as triangles: corners 0, 1, 2 then 0, 2, 3.
        ASSERT_EQ(d[2].vertices.size(), 9u);
        // The fan's five vertices make three triangles, the last without area because the fifth
        // repeats the first. Vertex 0 is the left top corner and vertex 2 the right bottom one.
        EXPECT_EQ(d[2].vertices[0].colour, 0xFF000000u | c.bar);
        EXPECT_FLOAT_EQ(d[2].vertices[0].x, c.left);
        EXPECT_FLOAT_EQ(d[2].vertices[0].y, c.top);
        EXPECT_FLOAT_EQ(d[2].vertices[2].x, c.right);
        EXPECT_FLOAT_EQ(d[2].vertices[2].y, c.bottom);
        EXPECT_EQ(d[3].topology, Topology::LineStrip);
    }
    // Without background and border the bar alone is drawn.
    Graphics_DrawHealthbar(0, 0, 100, 10, 0, 0, red, mid, green, 0, false, false);
    // At amount 0 there is no bar, and with both flags off there is nothing else either.
    EXPECT_TRUE(Draws().empty());
}

TEST_F(Primitives, ScriptedPrimitivesKeepTheFirst1001VerticesAndDrawWholePrimitives)
{
    g_GraphicsDraw.Graphics_Depth = 3.0f;
    Graphics_PrimitiveBegin(kPrimPointList);
    for (int i = 0; i < 1002; ++i) Graphics_PrimitiveVertex(float(i), 2, 0.25f, 0.5f, 0xAB123456, 0.5f);
    // The vertex with index 1001 finds the builder full and is dropped without ending the
    // primitive; the last one kept is at x = 1000.
    EXPECT_EQ(g_GraphicsPrimitive.count, 1001);
    const Graphics_Vertex24& first = g_GraphicsPrimitive.vertices[0];
    EXPECT_EQ(first.x, 0.0f);  // no one-pixel shift
    EXPECT_EQ(first.z, 3.0f);
    // The top byte of the given colour is ignored. The alpha is the vertex's own argument, 0.5 cut
    // to 127, and not the drawing alpha.
    EXPECT_EQ(first.colour, 0x7F123456u);
    EXPECT_EQ(first.u, 0.25f);
    EXPECT_EQ(first.v, 0.5f);
    Graphics_PrimitiveEnd();
    EXPECT_EQ(g_D3DBatch.count, 1001);
    EXPECT_EQ(Pending()[1000].x, 1000.0f);
    Draws();

    struct Case {
        const char* what;
        int32_t kind, vertices, drawn;
    };
    // Lists are cut down to whole primitives, 7 to 6 and 5 to 4. Strips and fans are taken whole
    // once they have enough vertices for one line or triangle, and a kind outside the known ones
    // draws nothing.
    const Case cases[] = {
        {"triangle list of 7: two whole triangles", kPrimTriangleList, 7, 6},
        {"line list of 5", kPrimLineList, 5, 4},
        {"line strip of 1", kPrimLineStrip, 1, 0},
        {"line strip of 2", kPrimLineStrip, 2, 2},
        {"triangle strip of 2", kPrimTriangleStrip, 2, 0},
        {"triangle fan of 5", kPrimTriangleFan, 5, 5},
        {"points", kPrimPointList, 3, 3},
        {"unknown kind", 7, 6, 0},
        {"kind 0", 0, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graphics_PrimitiveBegin(c.kind);
        for (int i = 0; i < c.vertices; ++i) Graphics_PrimitiveVertex(float(i), 0, 0, 0, 0xFFFFFF, 1);
        Graphics_PrimitiveEnd();
        // When nothing is left to draw, the batch must not be opened at all, so its kind stays -1.
        EXPECT_EQ(g_D3DBatch.kind, c.drawn > 0 ? c.kind : -1);
        EXPECT_EQ(g_D3DBatch.count, c.drawn);
        Draws();
    }
}

TEST_F(Primitives, AStrayScriptedVertexDoesNotShiftTheNextShapesTriangles)
{
    // Seven vertices of a list, then a filled rectangle of the same kind,
    // format and texture: the rectangle's six vertices follow the two whole
    // triangles, so they stay two triangles of their own.
    Graphics_PrimitiveBegin(kPrimTriangleList);
    for (int i = 0; i < 7; ++i) Graphics_PrimitiveVertex(float(i), 0, 0, 0, 0xFFFFFF, 1);
    Graphics_PrimitiveEnd();
    ZVTESL_draw_rectangle(100, 100, 110, 110, false);
    const std::vector<V> v = Pending();
    ASSERT_EQ(v.size(), 12u);
    // The list's last whole triangle ends at index 5. The seventh vertex, x = 6, is gone, so index
    // 6 is already the rectangle's first corner.
    EXPECT_EQ(v[5].x, 5.0f);
    EXPECT_EQ(v[6].x, 100.0f);
    EXPECT_EQ(v[6].y, 100.0f);
}

TEST_F(Primitives, ASecondEndDrawsTheSameVerticesAgain)
{
    Graphics_PrimitiveBegin(kPrimLineList);
    Graphics_PrimitiveVertex(1, 2, 0, 0, 0, 1);
    Graphics_PrimitiveVertex(3, 4, 0, 0, 0, 1);
    Graphics_PrimitiveEnd();
    // Ending does not empty the builder; only beginning a primitive does. The two vertices are
    // therefore added to the same line list once more.
    Graphics_PrimitiveEnd();
    const std::vector<V> v = Pending();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[2].x, 1.0f);
    EXPECT_EQ(v[3].y, 4.0f);
}

// A 16 x 16 page and a region of it: 8 x 4 pixels from (4, 2).
class TexturedPrimitives : public Primitives {
protected:
    void SetUp() override
    {
        Primitives::SetUp();
        const std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
        page = Texture_CreateFromRGBA(16, 16, pixels.data(), int32_t(pixels.size()));
        ASSERT_TRUE(Texture_Valid(page));
        region = TPageEntry{4, 2, 8, 4, 0, 0, 8, 4, 8, 4, static_cast<int16_t>(page)};
        // The number belongs to this entry's address, so the region is a member that stays in
        // place for the whole test.
        handle = TextureHandle_ForEntry(&region);
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;
    }
    void TearDown() override
    {
        // The region goes with the fixture, so its number has to be withdrawn before that. A test
        // may already have had it forgotten, so forgetting a region without a number must do no
        // harm.
        TextureHandle_Forget(&region);
        // The fatal cases leave an error and an ended game in globals, which would otherwise carry
        // over into the next test.
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;
        Primitives::TearDown();
    }

    // The last error shown ("" for none).
    static std::string LastError() { return ErrorLast != nullptr ? ErrorLast->m_thing : ""; }

    int32_t page = -1;
    TPageEntry region{};
    double handle = -1;
};

TEST_F(TexturedPrimitives, ATextureIdNoneOrALiveRegionIsTakenAndOnlyTheRegionMaps)
{
    struct Case {
        const char* what;
        double value;
        int32_t texture;
        bool mapped;
    };
    const Case cases[] = {
        {"texture id", double(page), page, false},
        {"none", -1, -1, false},
        {"page region", handle, page, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graphics_PrimitiveBeginTexture(kPrimTriangleList, c.value);
        EXPECT_EQ(g_GraphicsPrimitive.texture, c.texture);
        EXPECT_EQ(g_GraphicsPrimitive.pageEntry, c.mapped ? &region : nullptr);
        for (int i = 0; i < 3; ++i) Graphics_PrimitiveVertex(float(i), 0, 0.5f, 1.0f, 0xFFFFFF, 1);
        // Mapped: (8 x 0.5 + 4) / 16 and (4 x 1 + 2) / 16.
        EXPECT_FLOAT_EQ(g_GraphicsPrimitive.vertices[0].u, 0.5f);
        // Only v tells the cases apart: the region maps u = 0.5 to (4 + 4) / 16, which is 0.5
        // again.
        EXPECT_FLOAT_EQ(g_GraphicsPrimitive.vertices[0].v, c.mapped ? 0.375f : 1.0f);
        Graphics_PrimitiveEnd();
        EXPECT_EQ(g_D3DBatch.texture, c.texture == -1 ? nullptr : Texture_Get(page));
        EXPECT_EQ(g_D3DBatch.count, 3);
        Draws();
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);
    }
    // Corners of the region: (0, 0) and (1, 1) land on its edges.
    Graphics_PrimitiveBeginTexture(kPrimPointList, handle);
    Graphics_PrimitiveVertex(0, 0, 0, 0, 0xFFFFFF, 1);
    Graphics_PrimitiveVertex(0, 0, 1, 1, 0xFFFFFF, 1);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive.vertices[0].u, 4.0f / 16.0f);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive.vertices[0].v, 2.0f / 16.0f);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive.vertices[1].u, 12.0f / 16.0f);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive.vertices[1].v, 6.0f / 16.0f);

    // A live region whose page is gone is no error: it draws untextured and
    // maps nothing.
    const int32_t gone = Texture_CreateFromRGBA(1, 1, std::vector<uint8_t>(4, 0xFF).data(), 4);
    // Made and freed at once, to get an id that no longer has a texture.
    Texture_Free(gone);
    // A copy has an address of its own and so gets its own number, independent of the fixture's
    // region.
    TPageEntry orphan = region;
    orphan.texture = static_cast<int16_t>(gone);
    Graphics_PrimitiveBeginTexture(kPrimPointList, TextureHandle_ForEntry(&orphan));
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(g_GraphicsPrimitive.texture, -1);
    EXPECT_EQ(g_GraphicsPrimitive.pageEntry, nullptr);
    // The entry is a local, so its number must not outlive this scope.
    TextureHandle_Forget(&orphan);
}

TEST_F(TexturedPrimitives, AnyOtherValueIsTheFatalIllegalTexture)
{
    const int32_t freed = Texture_CreateFromRGBA(1, 1, std::vector<uint8_t>(4, 0xFF).data(), 4);
    Texture_Free(freed);
    TPageEntry gone = region;
    const double forgotten = TextureHandle_ForEntry(&gone);
    TextureHandle_Forget(&gone);
    struct Case {
        const char* what;
        double value;
    };
    const Case cases[] = {
        {"freed texture id", double(freed)},
        {"id never made", 300},
        {"largest id", 16384},
        {"negative", -2},
        {"number never handed out", handle + 1},
        {"forgotten region", forgotten},
        {"not a number", NAN},
        {"huge", 1e300},
    };
    // A fatal report ends the game at once: here one started by a game
    // change, which ends without ending the process.
    GameChangedFlag = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A primitive begun before is replaced: the builder starts empty
        // and without a texture.
        Graphics_PrimitiveBeginTexture(kPrimTriangleList, handle);
        // One vertex in the builder, so that the count of 0 below shows the refused begin emptied
        // it.
        Graphics_PrimitiveVertex(0, 0, 0, 0, 0xFFFFFF, 1);
        Graphics_PrimitiveBeginTexture(kPrimTriangleList, c.value);
        EXPECT_NE(LastError().find("Illegal texture supplied."), std::string::npos) << LastError();
        EXPECT_EQ(GameStateCode, GAME_STATE_END);
        EXPECT_EQ(g_GraphicsPrimitive.count, 0);
        EXPECT_EQ(g_GraphicsPrimitive.texture, -1);
        EXPECT_EQ(g_GraphicsPrimitive.pageEntry, nullptr);
        // Without this the message of one case would satisfy the check of the next.
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;
    }
}

TEST_F(TexturedPrimitives, ARegionThatGoesMidPrimitiveMapsNoMore)
{
    Graphics_PrimitiveBeginTexture(kPrimLineList, handle);
    Graphics_PrimitiveVertex(0, 0, 1, 1, 0xFFFFFF, 1);
    // Its owner frees it: the vertices after that keep their own u and v,
    // and the number is illegal from now on.
    TextureHandle_Forget(&region);
    Graphics_PrimitiveVertex(1, 1, 1, 1, 0xFFFFFF, 1);
    // Mapping happens as a vertex is added: the first was stored as (8 + 4) / 16 = 0.75 and is not
    // changed when the region goes.
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive.vertices[0].u, 0.75f);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive.vertices[1].u, 1.0f);
    EXPECT_EQ(g_GraphicsPrimitive.pageEntry, nullptr);
    Graphics_PrimitiveEnd();
    // Only the mapping ends with the region. The primitive took the page's texture when it began
    // and still draws with it.
    EXPECT_EQ(g_D3DBatch.texture, Texture_Get(page));
    Draws();
    EXPECT_EQ(TextureHandle_Resolve(handle).kind, TextureArg::Illegal);
    // Game end forgets every region, and the builder's with them.
    const double again = TextureHandle_ForEntry(&region);
    // The builder must hold the region again here, or the null after freeing all textures would
    // prove nothing.
    Graphics_PrimitiveBeginTexture(kPrimLineList, again);
    EXPECT_EQ(g_GraphicsPrimitive.pageEntry, &region);
    Texture_FreeAll();
    EXPECT_EQ(g_GraphicsPrimitive.pageEntry, nullptr);
    EXPECT_EQ(TextureHandle_Resolve(again).kind, TextureArg::Illegal);
}

} // namespace

} // namespace primitives_test
