// The legacy 3D shapes, a 3D model drawn from device vertex buffers and the
// debug overlay, drawn on the OpenGL device (EGL surfaceless, Mesa's software
// renderer) and checked against golden images.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "platform/threads/performance_clock.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/timing.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/model.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/primitives3d.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/render/debug_overlay_draw.h"
#include "runner/render/view_coords.h"
#include "runner/graphics/view_state.h"
#include "gl_target.h"
#include "golden_image.h"

namespace primitives3d_gpu_test {

namespace {

using namespace d3d11;

// Microseconds the test sets.
struct TestClock final : PerformanceClock {
    // Shared by all TestClock objects, so a test sets the time by name; the value outlives the
    // test, which is why the overlay test puts it back to 0 before it starts the timing.
    static inline int64_t now = 0;
    bool QueryFrequency(int64_t* out) override
    {
        *out = 1000000;
        // A million counts a second, so one count is one microsecond: now = 2000 means 2 ms.
        return true;
    }
    bool QueryCounter(int64_t* out) override
    {
        *out = now;
        return true;
    }
    // Returns at once and leaves now as it is; time moves only when a test assigns it.
    void WaitTimeout(uint32_t) override {}
};

// SetUp only resets the global drawing records. No device exists until a test calls Open with the
// frame size it wants, so Open has to come before the first draw.
class GL3D : public GLTargetTest {
protected:
    void SetUp() override
    {
        ResetRecords();
        Shell_ClearBlockingMessages();
    }
    void Open(int32_t w, int32_t h)
    {
        ASSERT_NO_FATAL_FAILURE(OpenDevice(w, h));
        BeginClearedFrame();
        SetPixelProjection();
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
        // The overlay test's clock is a local of the test body and is gone by now; the service
        // must not keep its address for the next test.
        PerformanceClock_InstallService(nullptr);
    }
    static void ResetRecords()
    {
        ResetDrawingRecords();
        g_GraphicsPrimitive3D.Reset();
        g_GraphicsWindow.Reset();
        g_GraphicsView.Reset();
        g_DebugOverlay.Reset();
    }
};

TEST_F(GL3D, TheSixShapesSeenFromAbove)
{
    Open(64, 48);
    ZVTESL_draw_set_colour(0x0000FF);
    Graphics_DrawBlock(2, 2, 0, 14, 14, 0.5f, -1, 1, 1);
    ZVTESL_draw_set_colour(0x00FF00);
    // The true closes the ends and 12 is the number of steps round. The closed end is what the
    // check at (24, 8) sees, in the middle of 18..30 by 2..14.
    Graphics_DrawCylinder(18, 2, 0, 30, 14, 0.5f, -1, 1, 1, true, 12);
    ZVTESL_draw_set_colour(0xFF0000);
    Graphics_DrawCone(34, 2, 0, 46, 14, 0.5f, -1, 1, 1, true, 12);
    ZVTESL_draw_set_colour(0x00FFFF);
    Graphics_DrawEllipsoid(50, 2, 0, 62, 14, 0.5f, -1, 1, 1, 16);
    ZVTESL_draw_set_colour(0xFF00FF);
    // Both z values are 0.2, so the floor lies flat.
    Graphics_DrawFloor(2, 20, 0.2f, 30, 30, 0.2f, -1, 1, 1);
    // A wall stands along its line: seen from above it covers nothing
    // wider than its edge.
    ZVTESL_draw_set_colour(0xFFFFFF);
    Graphics_DrawWall(34, 24, 0, 60, 24, 0.5f, -1, 1, 1);
    // A strip of own colours through the recording.
    Graphics_PrimitiveBegin3D(kPrimTriangleStrip, -1);
    // Four vertices of a strip make two triangles that share the edge (2, 46) to (30, 36),
    // together a 28 by 10 rectangle.
    Graphics_Vertex3DColour(2, 36, 0.1f, 0x0000FF, 1);
    Graphics_Vertex3DColour(2, 46, 0.1f, 0x00FF00, 1);
    Graphics_Vertex3DColour(30, 36, 0.1f, 0xFF0000, 1);
    Graphics_Vertex3DColour(30, 46, 0.1f, 0xFFFFFF, 1);
    Graphics_PrimitiveEnd3D();
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(64) * 48 * 4);
    // Drawing-colour vertices carry the colour with bit 0 clear: red 0xFE.
    EXPECT_EQ(At(frame, 8, 8), 0xFF0000FEu);   // the block's top
    // Green 0x00FF00 has bit 0 clear already, so it comes back unchanged, unlike the red and the
    // magenta.
    EXPECT_EQ(At(frame, 24, 8), 0xFF00FF00u);  // the cylinder's top
    EXPECT_EQ(At(frame, 16, 25), 0xFFFF00FEu); // the floor
    EXPECT_EQ(golden::Compare("shapes3d", frame.data(), 64, 48), "");
}

TEST_F(GL3D, AModelDrawsFromItsCacheInTheDrawingColourWhereverItIsPlaced)
{
    Open(64, 48);
    const int32_t m = Model_Create();
    Model_AddCommand(m, kModelBegin, {kPrimTriangleList});
    Model_AddCommand(m, kModelVertexColour, {0, 0, 0.1, 0xFFFFFF, 1});
    Model_AddCommand(m, kModelVertexColour, {12, 0, 0.1, 0xFFFFFF, 1});
    Model_AddCommand(m, kModelVertexColour, {0, 12, 0.1, 0xFFFFFF, 1});
    Model_AddCommand(m, kModelEnd, {});
    // No texture is among the values; it is given to Draw. No colour is either, so this part takes
    // the drawing colour, while the triangle above keeps its white.
    Model_AddCommand(m, kModelCylinder, {4, 4, 0, 14, 14, 0.2, 1, 1, 1, 10});
    C3DModel* model = Model_Get(m);
    ZVTESL_draw_set_colour(0x0000FF);
    model->Draw(4, 4, 0, -1);
    ZVTESL_draw_set_colour(0x00FF00);
    model->Draw(36, 20, 0, -1);
    // Still one cache after two draws with different colours and places: neither change added
    // another.
    ASSERT_EQ(model->caches.size(), 1u);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(64) * 48 * 4);
    // Less the offset (4, 4) this is (1, 1) in the model, inside the triangle and outside the
    // cylinder's box, which starts at 4.
    EXPECT_EQ(At(frame, 5, 5), 0xFFFFFFFFu);     // its own colour
    // (9, 9) in the model: the middle of the cylinder, and past the triangle's long edge, where x
    // + y is 12.
    EXPECT_EQ(At(frame, 13, 13), 0xFF0000FEu);   // the cylinder, red (bit 0 clear)
    // 45 - 36 and 29 - 20 give (9, 9) again, the same point of the model in the second draw.
    EXPECT_EQ(At(frame, 45, 29), 0xFF00FF00u);   // and green, moved
    EXPECT_EQ(golden::Compare("model3d", frame.data(), 64, 48), "");
}

TEST_F(GL3D, TheOverlayShowsItsBarsTheFrameRateAndTheMenu)
{
    TestClock clock;
    // Installed before the timing and the overlay start, so that their times come from the test's
    // clock.
    PerformanceClock_InstallService(&clock);
    TestClock::now = 0;
    Timing_Init();
    Open(200, 120);
    g_GraphicsWindow.Graphics_DisplaySize[0] = 200;
    g_GraphicsWindow.Graphics_DisplaySize[1] = 120;
    DebugOverlay_Init();
    DebugOverlay_Flags = kDebugFrameRate | kDebugMenuShown | kDebugMenuExpanded;
    DebugOverlay_FrameBegin();
    // The first bar runs from 2000 to 6000, 4 ms, and the second from there to 12000, 6 ms. The
    // draw at 16666 makes the frame about a sixtieth of a second.
    TestClock::now = 2000;
    DebugOverlay_TimingBegin(0xFF00FF00u, "IO&Zorv");
    TestClock::now = 6000;
    DebugOverlay_TimingEnd();
    DebugOverlay_TimingBegin(0xFF0000FFu, "Update");
    TestClock::now = 12000;
    DebugOverlay_TimingEnd();
    TestClock::now = 16666;
    DebugOverlay_Draw();
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(200) * 120 * 4);
    // With each time set by hand the bars and the frame rate do not depend on the machine's speed,
    // so a fixed image can be compared.
    EXPECT_EQ(golden::Compare("debug_overlay", frame.data(), 200, 120), "");
}

} // namespace

} // namespace primitives3d_gpu_test
