// The view area and world transforms drawing on the OpenGL device (EGL
// surfaceless, Mesa's software renderer): vertices given in room
// coordinates land where the matrices put them, and the screen grab reads
// them back.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/view_state.h"
#include "gl_target.h"
#include "golden_image.h"

namespace view_gpu_test {

namespace {

using namespace d3d11;

struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class GLView : public GLTargetTest {
protected:
    void SetUp() override
    {
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        g_RenderStates.Reset();
        g_GraphicsView.Reset();
        Shell_ClearBlockingMessages();
        ASSERT_NO_FATAL_FAILURE(OpenDevice(32, 16));
        Graphics_ResetRenderStates();
        Graphics_FlushRenderStates();
        GR_D3D_BeginFrame();
        Graphics_SetViewport(0, 0, 32, 16);
        GR_D3D_Clear(0xFF000000, 1.0f, 3);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    // A rectangle in room coordinates as two triangles of format 16.
    static void Rect(float x0, float y0, float x1, float y1, uint32_t colour)
    {
        auto* v = static_cast<Vertex16*>(GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 16, 6));
        const Vertex16 corners[6] = {{x0, y0, 0, colour}, {x1, y0, 0, colour}, {x0, y1, 0, colour},
                                     {x1, y0, 0, colour}, {x1, y1, 0, colour}, {x0, y1, 0, colour}};
        std::memcpy(v, corners, sizeof corners);
    }
};

TEST_F(GLView, RoomCoordinatesThroughTheViewAreaAndWorld)
{
    constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kBlack = 0xFF000000;
    // The view shows the room rectangle (0, 0, 32, 16), y downwards.
    Graphics_SetViewArea(0, 0, 32, 16, 0);
    Rect(2, 2, 10, 6, kRed);
    // Scaled by 2, then moved 10 to the right: (1, 1)-(3, 3) lands at
    // (12, 2)-(16, 6).
    Graphics_AddWorldScaling(2, 2, 1);
    Graphics_AddWorldTranslation(10, 0, 0);
    Rect(1, 1, 3, 3, kGreen);
    // A view area moved by 16 to the left shows room x 16 at screen x 0...
    GR_D3D_SetMatrix(kMatrixWorld, kIdentity);
    Graphics_SetViewArea(-16, 0, 32, 16, 0);
    Rect(4, 10, 8, 14, kBlue);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), 32u * 16u * 4u);
    EXPECT_EQ(At(frame, 2, 2), kRed);
    EXPECT_EQ(At(frame, 9, 5), kRed);
    EXPECT_EQ(At(frame, 10, 6), kBlack);
    EXPECT_EQ(At(frame, 12, 2), kGreen);
    EXPECT_EQ(At(frame, 15, 5), kGreen);
    EXPECT_EQ(At(frame, 16, 5), kBlack);
    EXPECT_EQ(At(frame, 20, 10), kBlue);
    EXPECT_EQ(At(frame, 23, 13), kBlue);
    EXPECT_EQ(At(frame, 4, 10), kBlack);
    EXPECT_EQ(golden::Compare("view_world_transforms", frame.data(), 32, 16), "");

    // ... and the grab reads the screen from its top-left corner, cut to the
    // view rectangle (-16, 0, 16, 16) -> 33 x 17 wide: the surface's 32 x 16
    // and zeros beyond it.
    std::unique_ptr<TBitmap> grab = Graphics_GrabScreenToBitmap(-5, -5, 16, 8);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(grab->GetWidth(), 16);
    ASSERT_EQ(grab->GetHeight(), 8);
    uint8_t* row = nullptr;
    uint32_t stride = 0;
    ASSERT_NE(grab->GetScanLine(2, &row, &stride), nullptr);
    uint32_t p;
    std::memcpy(&p, row + 2 * 4, 4);
    EXPECT_EQ(p, kRed);
    std::memcpy(&p, row + 12 * 4, 4);
    EXPECT_EQ(p, kGreen);
}

TEST_F(GLView, TurnedViewArea)
{
    // Turned by 90 degrees about the centre of (8, 0, 16, 16): the room's
    // left edge shows at the bottom.
    Graphics_SetViewArea(8, 0, 16, 16, 90);
    Rect(8, 0, 10, 16, 0xFF0000FF);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), 32u * 16u * 4u);
    EXPECT_EQ(At(frame, 16, 15), 0xFF0000FFu);
    EXPECT_EQ(At(frame, 16, 0), 0xFF000000u);
    EXPECT_EQ(golden::Compare("view_turned", frame.data(), 32, 16), "");
}

} // namespace

} // namespace view_gpu_test
