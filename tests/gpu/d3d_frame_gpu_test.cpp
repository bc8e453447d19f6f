// The graphics back end on the OpenGL device: a frame opens on the
// application surface and a clear reaches its pixels.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "tests/support/test_device.h"

namespace d3d_frame_gpu_test {

namespace {

using namespace d3d11;

// Draws with clears alone on a 32 x 16 device and judges by colour which texture each clear
// reached. SetUp resets the device layer, the host record and the message list before it hands
// over the new device, then gives the window, back buffer and application surface one common size.
// The test clears once before GR_D3D_BeginFrame and once after it, and Pixel fetches single pixels
// from either texture through a temporary copy.
class GLFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        device = CreateHeadlessDevice(32, 16, &error);
        ASSERT_NE(device, nullptr) << error;
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        Shell_ClearBlockingMessages();
        GR_D3D_SetDevice(device.get(), device.get());
        g_D3DHost.backBufferView = device->BackBufferView();
        g_D3DHost.windowDepthView = device->BackBufferDepthView();
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 32;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 16;
    }

    uint32_t Pixel(Texture2D texture, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        // CopyResource takes whole resources of equal size, so w and h must be those of the
        // texture, not of a wanted part.
        Texture2DDesc desc;
        desc.width = w;
        desc.height = h;
        desc.usage = Usage::Staging;
        // A staging texture cannot be bound to the pipeline, so it carries no bind flags.
        desc.bindFlags = 0;
        desc.cpuAccess = kCpuRead;
        Texture2D staging{};
        EXPECT_EQ(device->CreateTexture2D(desc, nullptr, &staging), kOk);
        device->CopyResource(staging, texture);
        MappedSubresource mapped;
        EXPECT_EQ(device->Map(staging, MapKind::Read, &mapped), kOk);
        uint32_t pixel = 0;
        // Rows are stepped by the mapped rowPitch, which may be larger than w * 4. Pixel (31, 15)
        // lies at 15 * rowPitch + 124 bytes.
        std::memcpy(&pixel, static_cast<uint8_t*>(mapped.data) + y * mapped.rowPitch + x * 4, 4);
        device->Unmap(staging);
        device->Release(staging);
        return pixel;
    }

    TestDevice<std::unique_ptr<HeadlessDevice>> device;
};

TEST_F(GLFrame, ClearOfTheApplicationSurfaceReadsBack)
{
    ASSERT_TRUE(GR_D3D_CheckDeviceCaps(0));
    EXPECT_EQ(g_D3DDisplay.GR_D3D_MaxTextureSize, 16384);
    EXPECT_NE(g_D3DDisplay.GR_D3D_MultisampleMask & 0x4, 0);
    GR_D3D_SetViewport(0, 0, 32, 16);
    // Whatever the states say, a clear writes every channel.
    GR_D3D_SetRenderState(24, 0);
    GR_D3D_ApplyStates(true);

    // Before the frame opens, a clear goes to the back buffer.
    GR_D3D_Clear(0xFF0000FF, 1.0f, 7);
    EXPECT_EQ(Pixel(device->BackBuffer(), 5, 5, 32, 16), 0xFF0000FFu);

    GR_D3D_BeginFrame();
    GR_D3D_Clear(0xFF336699, 1.0f, 7);
    EXPECT_EQ(Pixel(g_D3DDisplay.appSurface->objects->texture, 0, 0, 32, 16), 0xFF336699u);
    // With (0, 0) above, the last pixel of the 32 x 16 surface shows that the clear ran from
    // corner to corner.
    EXPECT_EQ(Pixel(g_D3DDisplay.appSurface->objects->texture, 31, 15, 32, 16), 0xFF336699u);
    // The back buffer was not the target this time.
    EXPECT_EQ(Pixel(device->BackBuffer(), 5, 5, 32, 16), 0xFF0000FFu);
    Graphics_EndFrame(true);
    EXPECT_TRUE(Shell_BlockingMessages().empty());
}

} // namespace

} // namespace d3d_frame_gpu_test
