/*
 * Checks how the back end sets itself up on a device and runs a frame, by reading its globals and
 * the calls the recording device logs. The tests follow the working order: orientation and device
 * limits, then RecreateResources, which makes the default texture and the application surface,
 * then BeginFrame, which binds that surface, and last clears, viewport and matrices. Most of this
 * state is global and shared, so the tests set or clear what they depend on before the step they
 * measure. Failed device calls are injected to show that they are reported and that the run
 * continues.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "tests/graphics/d3d_fixture.h"

namespace d3d_display_test {

namespace {

using namespace d3d11;

using DeviceFrame = RecordingDeviceTest;

// The orientation stays within the allowed ones, and the back buffer and
// the application surface take the window's size.
TEST_F(DeviceFrame, OrientationFollowsTheAllowedMask)
{
    // The columns are bits: 1, 2, 4 and 8 each stand for one orientation. Current 8 within 6 (2
    // and 4) gives 2, as 8 is not allowed and 2 is the lowest bit that is. Current 2 within 3
    // gives 1 even though 2 is in the mask, because bit 4 is missing.
    struct Case {
        int32_t current, allowed, expected;
    } cases[] = {
        {2, 1, 1},   // flipped landscape only
        {2, 3, 1},   // flipped landscape without portrait wins
        {4, 5, 4},   // with portrait allowed the current one stays
        {8, 6, 2},   // the lowest allowed of 1, 2, 4
        {1, 12, 4},  // portrait before portrait flipped
        {1, 8, 8},   // none of 1, 2, 4 allowed
        {4, 15, 4},  // all allowed: the current one stays
    };
    for (const Case& c : cases) {
        // Starts each case afresh, so that sizes and offsets written by the one before cannot
        // satisfy the checks.
        g_D3DHost.Reset();
        g_D3DHost.currentOrientation = c.current;
        g_D3DHost.windowWidth = 320;
        g_D3DHost.windowHeight = 200;
        // Any value but zero will do: it shows that the call sets the offset back.
        g_D3DHost.appSurfaceOffsetX = 7;
        GR_D3D_ApplyOrientation(c.allowed);
        EXPECT_EQ(g_D3DHost.currentOrientation, c.expected) << c.current << " within " << c.allowed;
        EXPECT_EQ(g_D3DHost.appSurfaceOffsetX, 0);
        EXPECT_EQ(g_D3DHost.backBufferWidth, 320);
        EXPECT_EQ(g_D3DHost.appSurfaceHeight, 200);
    }
    // The host record is global and outlives the test, so the last case's window and orientation
    // are removed.
    g_D3DHost.Reset();
}

TEST_F(DeviceFrame, MaxTextureSizeFollowsTheFeatureLevel)
{
    struct Case {
        FeatureLevel level;
        int32_t size;
    };
    // The last entry is a level outside the named ones. It gets the smallest size, 2048, and not
    // that of the highest known level, although its number is larger.
    const Case cases[] = {
        {FeatureLevel::L9_1, 2048},   {FeatureLevel::L9_2, 2048},   {FeatureLevel::L9_3, 4096},
        {FeatureLevel::L10_0, 8192},  {FeatureLevel::L10_1, 8192},  {FeatureLevel::L11_0, 16384},
        {FeatureLevel::L11_1, 16384}, {static_cast<FeatureLevel>(0xc000), 2048},
    };
    for (const Case& c : cases) {
        device.featureLevel = c.level;
        EXPECT_TRUE(GR_D3D_CheckDeviceCaps(0));
        EXPECT_EQ(g_D3DDisplay.GR_D3D_MaxTextureSize, c.size) << static_cast<uint32_t>(c.level);
    }
}

TEST_F(DeviceFrame, MultisampleCountsNeedBothFormats)
{
    // Colour supports 2, 4 and 8 samples and depth supports 2, 8 and 16. The counts common to both
    // are 2 and 8, so the mask is 0x2 | 0x8, each count being its own bit.
    for (uint32_t samples : {2u, 4u, 8u}) device.multisampleLevels[{Format::R8G8B8A8_UNORM, samples}] = 1;
    device.multisampleLevels[{Format::D24_UNORM_S8_UINT, 2}] = 3;
    device.multisampleLevels[{Format::D24_UNORM_S8_UINT, 8}] = 1;
    device.multisampleLevels[{Format::D24_UNORM_S8_UINT, 16}] = 1;
    g_D3DDisplay.GR_D3D_MultisampleCount = 4;
    EXPECT_TRUE(GR_D3D_CheckDeviceCaps(0x8 | 0x10));
    EXPECT_EQ(g_D3DDisplay.GR_D3D_MultisampleMask, 0x2 | 0x8);
    // The wanted 4 lacks support in the depth format, so the setting falls to 0, with no move to a
    // neighbouring count.
    EXPECT_EQ(g_D3DDisplay.GR_D3D_MultisampleCount, 0);
    EXPECT_TRUE(g_D3DHost.waitForVerticalBlank);
    EXPECT_TRUE(g_D3DDisplay.textureInterpolation);
    EXPECT_TRUE(g_D3DDisplay.keepAspectRatio);
    // Bit 0x1 is absent from the argument; the next test passes it and gets a full-screen request.
    EXPECT_FALSE(g_D3DDisplay.fullScreenRequested);
    EXPECT_EQ(device.CallsStartingWith("CheckMultisampleQualityLevels").size(), 8u);
}

TEST_F(DeviceFrame, FailedQueryIsReportedAndTheCheckGoesOn)
{
    device.multisampleLevels[{Format::R8G8B8A8_UNORM, 4}] = 1;
    device.multisampleLevels[{Format::D24_UNORM_S8_UINT, 4}] = 1;
    // Spoils one query and no more. The later ones succeed, so 4 samples still end up in the mask
    // as 0x4.
    device.FailNext("CheckMultisampleQualityLevels", kInvalidArg);
    EXPECT_TRUE(GR_D3D_CheckDeviceCaps(0x1));
    EXPECT_EQ(g_D3DDisplay.GR_D3D_MultisampleMask, 0x4);
    EXPECT_TRUE(g_D3DDisplay.fullScreenRequested);
    std::vector<std::string> messages = Shell_BlockingMessages();
    ASSERT_EQ(messages.size(), 1u);
    // The prefix stops before the line number, so edits that move the call in its source do not
    // break the test. The file name is checked on its own below.
    EXPECT_EQ(messages[0].rfind("Win32 function failed: HRESULT: 0x80070057\n\nCall: "
                                "GR_D3D_Device->CheckMultisampleQualityLevels at line ",
                                0),
              0u);
    EXPECT_NE(messages[0].find(" in file d3d_display.cpp"), std::string::npos);
}

TEST_F(DeviceFrame, RecreatingMakesTheApplicationSurfaceAndMarksEveryGroup)
{
    EXPECT_FALSE(g_D3DDisplay.GR_D3D_DeviceReady);
    GR_D3D_RecreateResources();
    EXPECT_TRUE(g_D3DDisplay.GR_D3D_DeviceReady);
    // Every bit is set: a fresh device has none of the states yet, so each group must be sent
    // before the first draw.
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, -1);
    // The default texture (white, uploaded at once), then the surface with
    // its depth.
    std::vector<std::string> textures = device.CallsStartingWith("CreateTexture2D");
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures[0], "CreateTexture2D 16x16 mips=1 format=28 samples=1 usage=0 bind=0x8 data=1");
    // bind=0x28 lets the surface be both drawn to and sampled, while the default texture has 0x8,
    // sampling alone. The third texture is the surface's depth, with 0x40 and format 45, a
    // depth-stencil format. data=0 means no initial pixels are passed.
    EXPECT_EQ(textures[1], "CreateTexture2D 64x32 mips=1 format=28 samples=1 usage=0 bind=0x28 data=0");
    EXPECT_EQ(textures[2], "CreateTexture2D 64x32 mips=1 format=45 samples=1 usage=0 bind=0x40 data=0");
    ASSERT_NE(g_D3DDisplay.defaultTexture, nullptr);
    ASSERT_NE(g_D3DDisplay.appSurface, nullptr);
    EXPECT_EQ(g_D3DDisplay.defaultTexture->width, 16);
    EXPECT_EQ(g_D3DDisplay.defaultTexture->pixels[0], 0xFF);
    // Index 1023 is the last byte of 16x16 pixels of 4 bytes. With the first byte it checks both
    // ends of the white fill.
    EXPECT_EQ(g_D3DDisplay.defaultTexture->pixels[16 * 16 * 4 - 1], 0xFF);
    EXPECT_EQ(g_D3DDisplay.appSurface->width, 64);
    EXPECT_TRUE(g_D3DDisplay.appSurface->pixels.empty());
    EXPECT_EQ(g_D3DDisplay.appSurface->flags, 0x40);
    int32_t live = device.liveObjects;

    // Again: the old ones go first.
    GR_D3D_RecreateResources();
    // An equal count means that the second call released as many objects as it made; a leak would
    // raise it.
    EXPECT_EQ(device.liveObjects, live);
    // The frame's textures and the vertex batch's ring, shaders and layouts
    // are all the device holds.
    GR_D3D_ReleaseVertexBuilder();
    GR_D3D_FreeFrameTextures();
    EXPECT_EQ(device.liveObjects, 0);
    EXPECT_EQ(g_D3DTextures.all, nullptr);
}

TEST_F(DeviceFrame, ApplicationSurfaceIsAtLeastOnePixel)
{
    // Zero and a negative size both end up as 1. A texture cannot have an empty side, so creating
    // it with these values would fail.
    g_D3DHost.appSurfaceWidth = 0;
    g_D3DHost.appSurfaceHeight = -5;
    GR_D3D_RecreateResources();
    // After the default texture.
    EXPECT_EQ(device.CallsStartingWith("CreateTexture2D")[1].rfind("CreateTexture2D 1x1 ", 0), 0u);
}

TEST_F(DeviceFrame, FailedSurfaceIsReportedAndTheRunGoesOn)
{
    GR_D3D_RecreateResources();
    // The failure is armed after RecreateResources, as otherwise it would hit the default texture,
    // which is created first.
    GR_D3D_FreeTexture(g_D3DDisplay.appSurface);
    device.FailNext("CreateTexture2D", kOutOfMemory);
    GR_D3D_CreateApplicationSurface();
    EXPECT_TRUE(g_D3DDisplay.GR_D3D_DeviceReady);
    ASSERT_NE(g_D3DDisplay.appSurface, nullptr);
    ASSERT_NE(g_D3DDisplay.appSurface->objects, nullptr);
    // The surface still gets its objects record, but with no target view in it, so code that uses
    // the surface must be ready for a view of None.
    EXPECT_EQ(g_D3DDisplay.appSurface->objects->targetView, RenderTargetView::None);
    ASSERT_EQ(Shell_BlockingMessages().size(), 1u);
    EXPECT_NE(Shell_BlockingMessages()[0].find("GR_D3D_Device->CreateTexture2D"), std::string::npos);
    // The frame opens all the same, on what the surface has.
    GR_D3D_BeginFrame();
    EXPECT_EQ(g_D3DDisplay.frameOpen, 1);
    EXPECT_EQ(device.CallsStartingWith("OMSetRenderTargets").size(), 1u);
}

TEST_F(DeviceFrame, WithoutADeviceNothingHappens)
{
    GR_D3D_SetDevice(nullptr, nullptr);
    GR_D3D_RecreateResources();
    EXPECT_FALSE(g_D3DDisplay.GR_D3D_DeviceReady);
    EXPECT_TRUE(GR_D3D_CheckDeviceCaps(0));
    // A scale by 2, so that a stored matrix would show 2 in its first element. The 1.0 found there
    // proves that the call was ignored and the earlier value kept.
    const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(kMatrixWorld, m);
    EXPECT_EQ(g_D3DDisplay.matrices[kMatrixWorld][0], 1.0f);
    GR_D3D_Clear(0xFFFFFFFF, 1.0f, 7);
    GR_D3D_BeginFrame();
    EXPECT_EQ(g_D3DDisplay.frameOpen, 0);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(DeviceFrame, FrameOpensOnceOnTheApplicationSurface)
{
    GR_D3D_RecreateResources();
    // Set to a value other than 0 to show that opening the frame starts the draw count again.
    g_D3DDisplay.drawCount = 5;
    g_D3DStates.GR_D3D_DirtyMask = 0;
    device.ClearCalls();
    GR_D3D_BeginFrame();
    // The second call finds the frame open and does nothing, hence the single target bind expected
    // below.
    GR_D3D_BeginFrame();
    std::vector<std::string> binds = device.CallsStartingWith("OMSetRenderTargets");
    ASSERT_EQ(binds.size(), 1u);
    const GR_TextureObjects* surface = g_D3DDisplay.appSurface->objects;
    EXPECT_EQ(binds[0], "OMSetRenderTargets [" + std::to_string(static_cast<uint32_t>(surface->targetView)) +
                            ",0,0,0] depth=" + std::to_string(static_cast<uint32_t>(surface->depthView)));
    // Every stage shows the default texture.
    std::vector<std::string> stages = device.CallsStartingWith("PSSetShaderResources");
    ASSERT_EQ(stages.size(), 8u);
    EXPECT_EQ(stages[7], "PSSetShaderResources 7 [" +
                             std::to_string(static_cast<uint32_t>(g_D3DDisplay.defaultTexture->objects->view)) + "]");
    EXPECT_EQ(g_D3DDisplay.frameOpen, 1);
    EXPECT_EQ(g_D3DDisplay.drawCount, 0);
    // The end of the frame closes it (and shows the surface, which binds
    // targets of its own); the next one opens again.
    Graphics_EndFrame(true);
    EXPECT_EQ(g_D3DDisplay.frameOpen, 0);
    // Ending the frame binds targets too, so the check is on the growth from here and not on a
    // total.
    const size_t before = device.CallsStartingWith("OMSetRenderTargets").size();
    GR_D3D_BeginFrame();
    EXPECT_EQ(device.CallsStartingWith("OMSetRenderTargets").size(), before + 1);
}

TEST_F(DeviceFrame, ClearOfTheWholeTargetUsesDeviceClearsAndKeepsStates)
{
    GR_D3D_RecreateResources();
    GR_D3D_BeginFrame();
    // Covers the whole 64x32 surface, which is the condition for the device's own clear calls that
    // this test expects.
    GR_D3D_SetViewport(0, 0, 64, 32);
    GR_D3D_SetRenderState(24, 3);
    GR_D3D_SetRenderState(12, 0);
    g_D3DStates.GR_D3D_DirtyMask = 0;
    // A copy of the state block, taken after two states were changed, to show that the clear hands
    // them back unaltered.
    GR_D3D_StateBlock before = g_D3DStates.block;
    device.ClearCalls();

    // The colour's lowest byte is red: 0x00 gives 0, green 0x33 is 51/255 = 0.2, blue 0xFF gives 1
    // and alpha 0x80 is 128/255 = 0.501961. The last argument selects what to clear, 1 for colour
    // and 2 for depth and stencil, so 3 clears both.
    GR_D3D_Clear(0x80FF3300, 0.25f, 3);
    uint32_t colourView = static_cast<uint32_t>(g_D3DDisplay.appSurface->objects->targetView);
    uint32_t depthView = static_cast<uint32_t>(g_D3DDisplay.appSurface->objects->depthView);
    ASSERT_EQ(device.calls.size(), 2u);
    EXPECT_EQ(device.calls[0], "ClearRenderTargetView " + std::to_string(colourView) + " 0,0.2,1,0.501961");
    // Depth and stencil go to 1 and 0 whatever the depth argument.
    EXPECT_EQ(device.calls[1], "ClearDepthStencilView " + std::to_string(depthView) + " 1 0");
    EXPECT_EQ(std::memcmp(&before, &g_D3DStates.block, sizeof before), 0);
    // The values are unchanged, but the groups of bits 1 to 13 are marked and so get sent to the
    // device again. Bit 0 stays clear.
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, 0x3FFE);

    device.ClearCalls();
    GR_D3D_Clear(0, 1.0f, 0);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(DeviceFrame, ADepthClearIsMadeOnlyAfterADrawCouldHaveWrittenTheDepth)
{
    GR_D3D_RecreateResources();
    GR_D3D_BeginFrame();
    GR_D3D_SetViewport(0, 0, 64, 32);
    const std::string clearDepth =
        "ClearDepthStencilView " + std::to_string(static_cast<uint32_t>(g_D3DDisplay.appSurface->objects->depthView)) +
        " 1 0";
    // Keeps just the clears, because the draws between them log calls of their own.
    auto clears = [&] {
        std::vector<std::string> out;
        for (const std::string& call : device.calls)
            if (call.rfind("Clear", 0) == 0) out.push_back(call);
        return out;
    };
    // Three zeroed vertices of 16 bytes. The flush inside matters: the draw must reach the device
    // while the states set by the caller are still in force.
    auto drawQuad = [] {
        auto* v = static_cast<float*>(GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 16, 3));
        std::memset(v, 0, 3 * 16);
        GR_D3D_FlushBatch();
    };
    // Brings the depth to its cleared state, the starting point for the cases below.
    GR_D3D_Clear(0, 1.0f, 2);
    device.ClearCalls();
    // Still as cleared: nothing drew since.
    GR_D3D_Clear(0, 1.0f, 2);
    EXPECT_TRUE(clears().empty());
    // A draw without depth or stencil test leaves the depth alone.
    drawQuad();
    // Asks for colour and depth, yet the colour clear alone is made, since the depth still holds
    // its cleared values.
    GR_D3D_Clear(0, 1.0f, 3);
    ASSERT_EQ(clears().size(), 1u);
    EXPECT_EQ(clears()[0].rfind("ClearRenderTargetView", 0), 0u);
    // With the depth test or the stencil on, the next clear is made.
    for (int32_t state : {1, 25}) {
        GR_D3D_SetRenderState(state, 1);
        drawQuad();
        // The state is off again before the clear, so the clear must go by what the earlier draw
        // could have written and not by the state at the time of the call. The clear then leaves
        // the depth fresh for the next state in the loop.
        GR_D3D_SetRenderState(state, 0);
        device.ClearCalls();
        GR_D3D_Clear(0, 1.0f, 2);
        EXPECT_EQ(clears(), (std::vector<std::string>{clearDepth})) << "state " << state;
    }
}

TEST_F(DeviceFrame, ClearBeforeTheFrameGoesToTheBackBuffer)
{
    g_D3DHost.backBufferView = static_cast<RenderTargetView>(900);
    GR_D3D_RecreateResources();
    GR_D3D_SetViewport(0, 0, 64, 32);
    device.ClearCalls();
    // No frame has been opened, so level 0 has no target and the clear falls to the host's back
    // buffer view, here the arbitrary handle 900.
    GR_D3D_Clear(0xFF0000FF, 1.0f, 1);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"ClearRenderTargetView 900 1,0,0,1"}));
}

TEST_F(DeviceFrame, ViewportSetsTheScissorRectangleToo)
{
    GR_D3D_SetViewport(4, 6, 10, 20);
    // The viewport is given as position and size, the scissor as edges: right is 4+10 = 14 and
    // bottom is 6+20 = 26.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"RSSetViewports 4,6,10,20,0,1", "RSSetScissorRects 4,6,14,26"}));
    EXPECT_EQ(std::vector<int32_t>(g_D3DDisplay.viewport, g_D3DDisplay.viewport + 4),
              (std::vector<int32_t>{4, 6, 10, 20}));
}

TEST_F(DeviceFrame, MatricesKeepTheirProducts)
{
    GR_D3D_RecreateResources();
    // Translation is in elements 12 to 14, the last row, so a vector is multiplied from the left
    // and products read in the order world, view, projection.
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};    // translate
    const float view[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};     // scale 2
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};  // shift x
    g_D3DStates.GR_D3D_DirtyMask = 0;
    GR_D3D_SetMatrix(kMatrixWorld, world);
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, kDirtyMatrices);
    // A null matrix leaves the stored one alone, so the world set above still takes part in the
    // products.
    GR_D3D_SetMatrices(nullptr, view, projection);
    const auto& m = g_D3DDisplay.matrices;
    // world x view: the translation scaled; then the projection's shift.
    EXPECT_EQ(m[kMatrixWorldView][12], 10.0f);
    EXPECT_EQ(m[kMatrixWorldView][13], 12.0f);
    EXPECT_EQ(m[kMatrixWorldViewProjection][12], 11.0f);
    EXPECT_EQ(m[kMatrixWorldViewProjection][0], 2.0f);

    uint8_t bytes[kMatrixBufferBytes];
    // The buffer holds three matrices of 64 bytes: world at 0, world-view at 64 and the full
    // product at 128. Whatever reads the buffer depends on this order.
    GR_D3D_FillMatrixBuffer(bytes);
    EXPECT_EQ(std::memcmp(bytes, world, 64), 0);
    EXPECT_EQ(std::memcmp(bytes + 64, m[kMatrixWorldView], 64), 0);
    EXPECT_EQ(std::memcmp(bytes + 128, m[kMatrixWorldViewProjection], 64), 0);
}

} // namespace

} // namespace d3d_display_test
