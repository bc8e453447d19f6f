// The vertex batch and the built-in shader pairs drawing on the OpenGL
// device (EGL surfaceless, Mesa's software renderer), checked against golden
// images.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/render_states.h"
#include "gl_target.h"
#include "golden_image.h"

namespace d3d_batch_gpu_test {

namespace {

using namespace d3d11;

struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};
struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

class GLBatch : public GLTargetTest {
protected:
    void SetUp() override
    {
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        g_RenderStates.Reset();
        Shell_ClearBlockingMessages();
        ASSERT_NO_FATAL_FAILURE(OpenDevice(32, 16));
        BeginClearedFrame();
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    // A rectangle in clip space as two triangles of format 16.
    static void Quad(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0)
    {
        auto* v = static_cast<Vertex16*>(GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 16, 6));
        const Vertex16 corners[6] = {{x0, y0, z, colour}, {x0, y1, z, colour}, {x1, y0, z, colour},
                                     {x1, y0, z, colour}, {x0, y1, z, colour}, {x1, y1, z, colour}};
        std::memcpy(v, corners, sizeof corners);
    }
};

TEST_F(GLBatch, AStateChangeBetweenQuadsDrawsTheFirstUnderTheOldState)
{
    // Half-transparent red on black: blended on the left, written as it is
    // on the right after the blend factors change to one and zero.
    Quad(-1, -1, 0, 1, 0x800000FF);
    Graphics_SetBlendMode(2, 1);
    Quad(0, -1, 1, 1, 0x800000FF);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), 32u * 16u * 4u);
    EXPECT_NEAR(int(At(frame, 4, 8) & 0xFF), 128, 1);
    EXPECT_EQ(At(frame, 28, 8), 0x800000FFu);
    EXPECT_EQ(golden::Compare("batch_state_split", frame.data(), 32, 16), "");
}

TEST_F(GLBatch, ATexturedFanCoversTheTargetTheRightWayUp)
{
    // Red, green / blue, white, point-sampled.
    GR_Texture* texture = GR_D3D_CreateTexture(2, 2, 0, 0, 6);
    const uint32_t texels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    GR_D3D_SetPixels(texture, 2, 2, reinterpret_cast<const uint8_t*>(texels));
    Graphics_SetTextureInterpolation(false);
    auto* v = static_cast<Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleFan, texture, 24, 4));
    // Top-left, top-right, bottom-right, bottom-left; clip y is up.
    const Vertex24 fan[4] = {{0, 0, 0xFFFFFFFF, -1, 1, 0},
                             {1, 0, 0xFFFFFFFF, 1, 1, 0},
                             {1, 1, 0xFFFFFFFF, 1, -1, 0},
                             {0, 1, 0xFFFFFFFF, -1, -1, 0}};
    std::memcpy(v, fan, sizeof fan);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), 32u * 16u * 4u);
    EXPECT_EQ(At(frame, 2, 2), 0xFF0000FFu);
    EXPECT_EQ(At(frame, 29, 2), 0xFF00FF00u);
    EXPECT_EQ(At(frame, 2, 13), 0xFFFF0000u);
    EXPECT_EQ(At(frame, 29, 13), 0xFFFFFFFFu);
    EXPECT_EQ(golden::Compare("batch_textured_fan", frame.data(), 32, 16), "");
}

TEST_F(GLBatch, LitVerticesTakeTheAmbientColour)
{
    // Lighting on with no light: the ambient colour (zero) darkens the
    // vertex colour to black; off, the colour shows.
    GR_Texture* white = GR_D3D_CreateTexture(1, 1, 0, 0, 6);
    const uint32_t texel = 0xFFFFFFFF;
    GR_D3D_SetPixels(white, 1, 1, reinterpret_cast<const uint8_t*>(&texel));
    struct Vertex36 {
        float x, y, z, nx, ny, nz;
        uint32_t colour;
        float u, v;
    };
    auto quad = [&](float x0, float x1) {
        auto* v = static_cast<Vertex36*>(GR_D3D_AllocVertices(kPrimTriangleStrip, white, 36, 4));
        const Vertex36 strip[4] = {{x0, 1, 0, 0, 0, -1, 0xFF00FFFF, 0, 0},
                                   {x1, 1, 0, 0, 0, -1, 0xFF00FFFF, 0, 0},
                                   {x0, -1, 0, 0, 0, -1, 0xFF00FFFF, 0, 0},
                                   {x1, -1, 0, 0, 0, -1, 0xFF00FFFF, 0, 0}};
        std::memcpy(v, strip, sizeof strip);
    };
    quad(-1, 0);
    Graphics_SetRenderState(21, 1);
    quad(0, 1);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), 32u * 16u * 4u);
    EXPECT_EQ(At(frame, 4, 8), 0xFF00FFFFu);
    EXPECT_EQ(At(frame, 28, 8), 0xFF000000u);
}

// The lean pixel shaders (no alpha test, no fog) draw exactly the pixels the
// full ones draw with both off: one scene of blended colour quads and
// bilinear textured quads of every textured format, drawn once each way.
TEST_F(GLBatch, TheLeanPixelShadersDrawWhatTheFullOnesDraw)
{
    GR_Texture* texture = GR_D3D_CreateTexture(4, 4, 0, 0, 6);
    uint32_t texels[16];
    for (uint32_t i = 0; i < 16; ++i) texels[i] = (i * 0x1F3D5B79u) | 0x10000000u;
    GR_D3D_SetPixels(texture, 4, 4, reinterpret_cast<const uint8_t*>(texels));
    struct Vertex36 {
        float x, y, z, nx, ny, nz;
        uint32_t colour;
        float u, v;
    };
    auto scene = [&](bool lean) {
        BeginClearedFrame();
        g_D3DBatch.leanShaders = lean;
        Quad(-1, -1, 0.5f, 0.5f, 0x80FF8040);
        Quad(-0.5f, -0.5f, 1, 1, 0x4020C0FF);
        auto* sv = static_cast<Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleFan, texture, 24, 4));
        const Vertex24 fan[4] = {{0.1f, 0.2f, 0xC0FFFFFF, -0.9f, 0.9f, 0},
                                 {0.9f, 0, 0xFF80FF40, 0.3f, 0.8f, 0},
                                 {1, 0.7f, 0x90FFFFFF, 0.2f, -0.6f, 0},
                                 {0, 1, 0xFF4080FF, -0.8f, -0.9f, 0}};
        std::memcpy(sv, fan, sizeof fan);
        auto* svn = static_cast<Vertex36*>(GR_D3D_AllocVertices(kPrimTriangleStrip, texture, 36, 4));
        const Vertex36 strip[4] = {{0, 1, 0, 0, 0, -1, 0xA0FFFFFF, 0.3f, 0.1f},
                                   {1, 1, 0, 0, 0, -1, 0xFF40FF80, 0.9f, 0.2f},
                                   {0, 0, 0, 0, 0, -1, 0xFFFFFFFF, 0.1f, 0.8f},
                                   {1, 0, 0, 0, 0, -1, 0x60FF00FF, 0.7f, 1}};
        std::memcpy(svn, strip, sizeof strip);
        std::vector<uint8_t> frame = Frame();
        g_D3DBatch.leanShaders = true;
        return frame;
    };
    const std::vector<uint8_t> full = scene(false);
    const std::vector<uint8_t> lean = scene(true);
    ASSERT_EQ(full.size(), 32u * 16u * 4u);
    EXPECT_NE(At(full, 8, 8), 0xFF000000u);
    EXPECT_TRUE(full == lean);
    EXPECT_NE(g_D3DBatch.leanTexturedShader, PixelShader::None);
}

} // namespace

namespace {

// The back buffer's pixels, top row first.
std::vector<uint8_t> BackBuffer(HeadlessDevice& device)
{
    Texture2DDesc desc;
    desc.width = device.BackBufferWidth();
    desc.height = device.BackBufferHeight();
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccess = kCpuRead;
    Texture2D staging{};
    if (Failed(device.CreateTexture2D(desc, nullptr, &staging))) return {};
    device.CopyResource(staging, device.BackBuffer());
    MappedSubresource mapped;
    std::vector<uint8_t> pixels;
    if (!Failed(device.Map(staging, MapKind::Read, &mapped))) {
        for (uint32_t y = 0; y < desc.height; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
            pixels.insert(pixels.end(), row, row + desc.width * 4);
        }
        device.Unmap(staging);
    }
    device.Release(staging);
    return pixels;
}

TEST_F(GLBatch, AClearOfPartOfTheTargetDrawsOnlyInsideTheViewport)
{
    GR_D3D_Clear(0xFF00FF00, 1.0f, 3);
    GR_D3D_SetRenderState(12, 0);
    const GR_D3D_StateBlock before = g_D3DStates.block;
    float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    GR_D3D_SetMatrix(kMatrixWorld, world);
    GR_D3D_SetViewport(8, 4, 16, 8);
    GR_D3D_Clear(0xFF0000FF, 1.0f, 1);
    GR_D3D_SetViewport(0, 0, 32, 16);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), 32u * 16u * 4u);
    EXPECT_EQ(At(frame, 8, 4), 0xFF0000FFu);
    EXPECT_EQ(At(frame, 23, 11), 0xFF0000FFu);
    EXPECT_EQ(At(frame, 7, 4), 0xFF00FF00u);
    EXPECT_EQ(At(frame, 24, 11), 0xFF00FF00u);
    EXPECT_EQ(At(frame, 8, 12), 0xFF00FF00u);
    EXPECT_EQ(golden::Compare("partial_clear", frame.data(), 32, 16), "");
    // The states and matrices are as they were.
    EXPECT_EQ(g_D3DStates.block.blendEnable, before.blendEnable);
    EXPECT_EQ(g_D3DStates.block.colourWriteMask, before.colourWriteMask);
    EXPECT_EQ(g_D3DStates.block.cullMode, before.cullMode);
    EXPECT_EQ(std::memcmp(g_D3DDisplay.matrices[kMatrixWorld], world, sizeof world), 0);
}

TEST_F(GLBatch, ADepthOnlyClearByDrawingLeavesTheColours)
{
    GR_D3D_Clear(0xFF808080, 1.0f, 3);
    GR_D3D_SetViewport(0, 0, 16, 16);
    GR_D3D_Clear(0xFF0000FF, 0.25f, 2);
    GR_D3D_SetViewport(0, 0, 32, 16);
    // A quad at depth 0.5 with the test on passes only where the clear did
    // not write 0.25.
    Graphics_FlushRenderStates();
    GR_D3D_SetRenderState(1, 1);
    GR_D3D_SetRenderState(9, 2);
    Quad(-1, -1, 1, 1, 0xFFFFFFFF, 0.5f);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), 32u * 16u * 4u);
    EXPECT_EQ(At(frame, 4, 8), 0xFF808080u);
    EXPECT_EQ(At(frame, 28, 8), 0xFFFFFFFFu);
}

TEST_F(GLBatch, TheApplicationSurfaceReachesTheBackBuffer)
{
    // Left half red, right half blue on the surface, then blending off.
    GR_D3D_Clear(0xFFFF0000, 1.0f, 3);
    Quad(-1, -1, 0, 1, 0xFF0000FF);
    GR_D3D_FlushBatch();
    GR_D3D_SetRenderState(12, 0);
    GR_D3D_ApplyStates(true);
    GR_D3D_BlitApplicationSurface();
    const std::vector<uint8_t> back = BackBuffer(*device);
    ASSERT_EQ(back.size(), 32u * 16u * 4u);
    EXPECT_EQ(At(back, 3, 2), 0xFF0000FFu);
    EXPECT_EQ(At(back, 28, 13), 0xFFFF0000u);
    EXPECT_EQ(golden::Compare("blit", back.data(), 32, 16), "");
    EXPECT_TRUE(g_D3DStates.block.blendEnable);
    EXPECT_EQ(g_D3DTextures.currentLevel, 0);
}

TEST_F(GLBatch, WithTheBackBuffersTextureKnownTheBlitIsACopyOfTheSamePixels)
{
    // As the host hands it over: the back buffer's texture with its view.
    g_D3DHost.backBufferTexture = device->BackBuffer();
    GR_D3D_Clear(0xFFFF0000, 1.0f, 3);
    Quad(-1, -1, 0, 1, 0xFF0000FF);
    GR_D3D_FlushBatch();
    GR_D3D_SetRenderState(12, 0);
    GR_D3D_ApplyStates(true);
    const int32_t draws = g_D3DDisplay.drawCount;
    GR_D3D_BlitApplicationSurface();
    EXPECT_EQ(g_D3DDisplay.drawCount, draws) << "copied, not drawn";
    const std::vector<uint8_t> back = BackBuffer(*device);
    ASSERT_EQ(back.size(), 32u * 16u * 4u);
    EXPECT_EQ(back, Frame());
    EXPECT_EQ(golden::Compare("blit", back.data(), 32, 16), "");
    // What the drawn blit leaves behind.
    EXPECT_TRUE(g_D3DStates.block.blendEnable);
    EXPECT_EQ(g_D3DTextures.currentLevel, 0);
    const int32_t* v = g_D3DDisplay.viewport;
    EXPECT_EQ(v[2], 32);
    EXPECT_EQ(v[3], 16);

    // A back buffer of another size than the window's is drawn to.
    g_D3DHost.windowWidth = 16;
    GR_D3D_BlitApplicationSurface();
    EXPECT_EQ(g_D3DDisplay.drawCount, draws + 1);
}

TEST_F(GLBatch, AFullClearAfterADepthTestedDrawClearsTheDepthAgain)
{
    Graphics_FlushRenderStates();
    GR_D3D_SetRenderState(1, 1);
    GR_D3D_SetRenderState(9, 2);
    // Rounds of: a clear of colour and depth, then a quad at depth 0.5 that
    // passes only where the depth holds the clear's 1. The first round's
    // quad wrote 0.5 and the second clears again; the third clear follows
    // one with nothing drawn between.
    for (int round = 0; round < 3; ++round) {
        GR_D3D_Clear(0xFF808080, 1.0f, 3);
        if (round == 2) GR_D3D_Clear(0xFF808080, 1.0f, 3);
        Quad(-1, -1, 1, 1, 0xFFFFFFFF, 0.5f);
        const std::vector<uint8_t> frame = Frame();
        ASSERT_EQ(frame.size(), 32u * 16u * 4u);
        EXPECT_EQ(At(frame, 4, 8), 0xFFFFFFFFu) << "round " << round;
        EXPECT_EQ(At(frame, 28, 3), 0xFFFFFFFFu) << "round " << round;
    }
    // A depth-only clear after a tested draw clears too: a quad at 0.75
    // then passes.
    GR_D3D_Clear(0, 1.0f, 2);
    Quad(-1, -1, 1, 1, 0xFF0000FF, 0.75f);
    EXPECT_EQ(At(Frame(), 16, 8), 0xFF0000FFu);
}

TEST_F(GLBatch, AWindowWithoutWidthStillBlits)
{
    g_D3DHost.windowWidth = 0;
    GR_D3D_BlitApplicationSurface();
    EXPECT_TRUE(g_D3DStates.block.blendEnable);
    EXPECT_EQ(g_D3DTextures.currentLevel, 0);
}

} // namespace

} // namespace d3d_batch_gpu_test
