// Texture stages and render-target levels of the back end on the recording
// device: binding rules, the targets a level binds, freeing and flushing,
// rectangle uploads, resolves and a new device.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/render_states.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/console_capture.h"

namespace d3d_binding_test {

namespace {

using namespace d3d11;

// Fixture for the tests that bind textures. They check two records: the back end's own globals,
// such as g_D3DTextures and g_D3DStates, and the call strings the recording device keeps, in which
// objects appear as decimal handles.
class TextureBinding : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        // The base goes first, as it provides the device that the resources are made on. The calls
        // logged while making them are then dropped, so a test starts with an empty log.
        RecordingDeviceTest::SetUp();
        GR_D3D_RecreateResources();
        device.ClearCalls();
    }

    static std::string Handle(uint32_t h) { return std::to_string(h); }
    // Reads through objects, which stays null until a texture is bound or prefetched, so call it
    // after that step and not while preparing the test.
    static uint32_t ViewOf(const GR_Texture* t) { return static_cast<uint32_t>(t->objects->view); }
    // Differs from Image in its flag 0x2 and in having no pixels set. The tests use these textures
    // as render targets, and a rectangle upload to one is refused.
    static GR_Texture* Surface(int32_t w, int32_t h) { return GR_D3D_CreateTexture(w, h, 0, 0x2, 6); }
    static GR_Texture* Image(int32_t w, int32_t h, uint8_t fill)
    {
        GR_Texture* t = GR_D3D_CreateTexture(w, h, 0, 0, 6);
        // Four bytes per pixel, all the same value, so checking one byte is enough to recognise
        // the image later. The sizes are widened before they are multiplied.
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, fill);
        GR_D3D_SetPixels(t, w, h, pixels.data());
        return t;
    }
};

TEST_F(TextureBinding, BindingShowsTheTextureOrTheDefaultOne)
{
    GR_Texture* image = Image(8, 8, 0x40);
    // Making the resources marks every state group dirty, so the mask is zeroed to show which bit
    // this one bind adds. The counter is zeroed for the same reason.
    g_D3DStates.GR_D3D_DirtyMask = 0;
    g_D3DDisplay.textureBindings = 0;
    device.ClearCalls();
    GR_D3D_SetTexture(2, image, false);
    EXPECT_EQ(g_D3DTextures.stages[2], image);
    // The last call is compared, not the whole log, because the first bind of a texture also makes
    // its device objects.
    EXPECT_EQ(device.calls.back(), "PSSetShaderResources 2 [" + Handle(ViewOf(image)) + "]");
    // An empty stage that gets a texture has its sampler made again.
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, kDirtySampler0 << 2);
    // The same texture again does nothing unless forced.
    device.ClearCalls();
    GR_D3D_SetTexture(2, image, false);
    EXPECT_TRUE(device.calls.empty());
    GR_D3D_SetTexture(2, image, true);
    // The objects exist by now, so forcing costs the bind alone and nothing is created.
    EXPECT_EQ(device.calls.size(), 1u);
    // None shows the default texture.
    GR_D3D_SetTexture(2, nullptr, false);
    EXPECT_EQ(g_D3DTextures.stages[2], nullptr);
    EXPECT_EQ(device.calls.back(), "PSSetShaderResources 2 [" + Handle(ViewOf(g_D3DDisplay.defaultTexture)) + "]");
    // The three are the first bind, the forced one and the bind of none. The unforced repeat was
    // not counted.
    EXPECT_EQ(g_D3DDisplay.textureBindings, 3);
    // Stages above 7 are ignored.
    device.ClearCalls();
    GR_D3D_SetTexture(8, image, false);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(TextureBinding, TextureWithoutObjectsShowsTheDefaultAndLeavesItsStage)
{
    // A texture of no device format gets objects without a view.
    GR_Texture* broken = GR_D3D_CreateTexture(8, 8, 0, 0, 7);
    GR_D3D_SetTexture(0, broken, false);
    EXPECT_EQ(device.calls.back(), "PSSetShaderResources 0 [" + Handle(ViewOf(g_D3DDisplay.defaultTexture)) + "]");
    // The failure is reported to the user once, while the bind itself still goes through with the
    // default view.
    EXPECT_EQ(Shell_BlockingMessages().size(), 1u);
}

TEST_F(TextureBinding, BindingBeforeTheDeviceIsReadyDoesNothing)
{
    // Undoes the RecreateResources of SetUp, so the back end is no longer ready although the
    // fixture's device still exists.
    GR_D3D_ResetAll();
    GR_Texture* image = GR_D3D_CreateTexture(8, 8, 0, 0, 6);
    device.ClearCalls();
    GR_D3D_SetTexture(0, image, false);
    EXPECT_EQ(g_D3DTextures.stages[0], nullptr);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(TextureBinding, TheCurrentSurfaceIsNotBoundAsATexture)
{
    GR_Texture* old = Image(8, 8, 1);
    GR_Texture* surface = Surface(32, 32);
    // Puts a known texture on stage 0, so that the refused bind below can be seen to leave the
    // stage as it was.
    GR_D3D_SetTexture(0, old, false);
    ASSERT_TRUE(GR_D3D_PushRenderTarget());
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, surface));
    // Setting colour slot 0 makes the same texture the level's depth as well, which the later
    // cases depend on.
    EXPECT_EQ(g_D3DTextures.levels[1].depth, surface);
    {
        ConsoleCapture capture;
        device.ClearCalls();
        GR_D3D_SetTexture(0, surface, false);
        // The surface sits in both the colour and the depth slot here, and the colour message is
        // the one printed.
        EXPECT_EQ(capture.Text(), "Trying to set texture that is also bound as surface - bailing...\n");
        EXPECT_TRUE(device.calls.empty());
        EXPECT_EQ(g_D3DTextures.stages[0], old);
    }
    {
        // A texture only in the depth slot has a message of its own.
        GR_Texture* depth = Surface(32, 32);
        // Written straight into the level, since SetRenderTarget would put the texture in a colour
        // slot too and so bring up the other message.
        g_D3DTextures.levels[1].depth = depth;
        ConsoleCapture capture;
        GR_D3D_SetTexture(1, depth, false);
        EXPECT_EQ(capture.Text(), "Trying to set texture that is also bound as depth buffer - bailing...\n");
        EXPECT_EQ(g_D3DTextures.stages[1], nullptr);
    }
    // Forced, it is bound all the same; back at level 0 it is free to bind.
    GR_D3D_SetTexture(0, surface, true);
    EXPECT_EQ(g_D3DTextures.stages[0], surface);
    GR_D3D_PopRenderTarget();
    EXPECT_EQ(g_D3DTextures.currentLevel, 0);
}

TEST_F(TextureBinding, ApplyingTargetsBindsTheLevelAndTakesThemOffTheStages)
{
    GR_Texture* a = Surface(32, 16);
    GR_Texture* b = Surface(32, 16);
    GR_D3D_SetTexture(3, a, false);
    GR_D3D_SetTexture(4, b, false);
    device.ClearCalls();
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, a));
    ASSERT_TRUE(GR_D3D_SetRenderTarget(1, b));
    // A level has four colour slots, 0 to 3, so slot 4 is refused.
    EXPECT_FALSE(GR_D3D_SetRenderTarget(4, a));
    EXPECT_EQ(g_D3DTextures.stages[3], nullptr);
    EXPECT_EQ(g_D3DTextures.stages[4], nullptr);
    const std::vector<std::string> binds = device.CallsStartingWith("OMSetRenderTargets");
    // Each accepted target binds the whole level at once, and the refused one binds nothing: two
    // calls for three attempts.
    ASSERT_EQ(binds.size(), 2u);
    // The second bind carries both colours, but the depth is still that of a: slot 1 does not
    // replace the depth that slot 0 brought.
    EXPECT_EQ(binds[1], "OMSetRenderTargets [" + Handle(uint32_t(a->objects->targetView)) + "," +
                            Handle(uint32_t(b->objects->targetView)) + ",0,0] depth=" +
                            Handle(uint32_t(a->objects->depthView)));
    // A level without targets binds the back buffer and the window's depth.
    g_D3DHost.backBufferView = static_cast<RenderTargetView>(901);
    g_D3DHost.windowDepthView = static_cast<DepthStencilView>(902);
    g_D3DTextures.levels[0] = {};
    GR_D3D_ApplyRenderTargets();
    EXPECT_EQ(device.calls.back(), "OMSetRenderTargets [901,0,0,0] depth=902");
}

TEST_F(TextureBinding, EighthPushFailsAndChangesNothing)
{
    GR_Texture* surface = Surface(8, 8);
    GR_D3D_SetRenderTarget(0, surface);
    // There are eight levels, 0 to 7, so seven pushes from level 0 succeed and the next one has
    // nowhere to go.
    for (int i = 1; i < 8; ++i) {
        EXPECT_TRUE(GR_D3D_PushRenderTarget()) << i;
        // A pushed level starts as a copy of the one below.
        EXPECT_EQ(g_D3DTextures.levels[i].colour[0], surface);
    }
    EXPECT_FALSE(GR_D3D_PushRenderTarget());
    EXPECT_EQ(g_D3DTextures.currentLevel, 7);
    // Eight pops for seven pushes: the extra one at level 0 must leave the level at 0 and not take
    // it below.
    for (int i = 0; i < 8; ++i) GR_D3D_PopRenderTarget();
    EXPECT_EQ(g_D3DTextures.currentLevel, 0);
}

TEST_F(TextureBinding, AnInUseSurfaceIsNotFreedButTheApplicationSurfaceIs)
{
    GR_Texture* surface = Surface(16, 16);
    GR_D3D_PushRenderTarget();
    GR_D3D_SetRenderTarget(0, surface);
    {
        ConsoleCapture capture;
        // The surface is a target of the current level, so the call prints its message and returns
        // with the texture untouched.
        GR_D3D_FreeTexture(surface);
        EXPECT_NE(capture.Text().find("Cannot free this surface - call surface_reset_target before calling "
                                      "surface_free\n"),
                  std::string::npos);
    }
    // Still whole and still the target.
    EXPECT_EQ(g_D3DTextures.levels[1].colour[0], surface);
    ASSERT_NE(surface->objects, nullptr);
    EXPECT_NE(surface->objects->targetView, RenderTargetView::None);
    GR_D3D_PopRenderTarget();
    GR_D3D_FreeTexture(surface);
    // Popping does not clear the level it leaves, so the old pointer is still there. It is
    // compared and not followed; the next push writes a copy of the level below over it.
    EXPECT_EQ(g_D3DTextures.levels[1].colour[0], surface) << "a level above the current one is not looked at";

    // The frame's own target goes even while bound.
    GR_D3D_BeginFrame();
    GR_Texture* app = g_D3DDisplay.appSurface;
    ASSERT_EQ(g_D3DTextures.levels[0].colour[0], app);
    ConsoleCapture capture;
    GR_D3D_FreeTexture(app);
    // No message this time. The level's colour and depth and the appSurface pointer are all
    // cleared, so nothing is left pointing at the freed texture.
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(g_D3DTextures.levels[0].colour[0], nullptr);
    EXPECT_EQ(g_D3DTextures.levels[0].depth, nullptr);
    EXPECT_EQ(g_D3DDisplay.appSurface, nullptr);
}

TEST_F(TextureBinding, FreeingUnbindsTheTextureFromItsStages)
{
    GR_Texture* image = Image(8, 8, 9);
    GR_D3D_SetTexture(5, image, false);
    // The batch keeps a texture pointer of its own, which has to be dropped along with the stage,
    // or a later flush would draw with a freed texture.
    g_D3DBatch.texture = image;
    GR_D3D_FreeTexture(image);
    EXPECT_EQ(g_D3DTextures.stages[5], nullptr);
    EXPECT_EQ(g_D3DBatch.texture, nullptr);
    // The release comes last: the stage is given the default view before the texture's own objects
    // go. rfind with position 0 tests for a prefix.
    EXPECT_EQ(device.calls.back().rfind("Release ", 0), 0u);
    EXPECT_EQ(device.CallsStartingWith("PSSetShaderResources").back(),
              "PSSetShaderResources 5 [" + Handle(ViewOf(g_D3DDisplay.defaultTexture)) + "]");
}

TEST_F(TextureBinding, FlushingReleasesObjectsAndKeepsPixels)
{
    GR_Texture* surface = Surface(16, 16);
    GR_Texture* image = Image(8, 8, 0x33);
    GR_D3D_SetTexture(1, image, false);
    GR_D3D_PushRenderTarget();
    GR_D3D_SetRenderTarget(0, surface);
    g_D3DBatch.texture = image;
    const int32_t live = device.liveObjects;
    GR_D3D_FlushTexture(image);
    // Unlike freeing, flushing is not refused for a current target. The surface is taken out of
    // the level's colour and depth slots instead.
    GR_D3D_FlushTexture(surface);
    EXPECT_EQ(image->objects, nullptr);
    EXPECT_EQ(surface->objects, nullptr);
    EXPECT_EQ(g_D3DBatch.texture, nullptr);
    EXPECT_EQ(g_D3DTextures.levels[1].colour[0], nullptr);
    EXPECT_EQ(g_D3DTextures.levels[1].depth, nullptr);
    EXPECT_LT(device.liveObjects, live);
    // The copy in main memory survives, and the new device texture is filled from it below.
    EXPECT_EQ(image->pixels[0], 0x33);
    // The stage forgot the released view: binding again makes new objects.
    EXPECT_EQ(g_D3DTextures.stages[1], nullptr);
    device.ClearCalls();
    GR_D3D_SetTexture(1, image, false);
    ASSERT_NE(image->objects, nullptr);
    EXPECT_EQ(device.CallsStartingWith("CreateTexture2D 8x8 ").size(), 1u);
    EXPECT_EQ(device.texturePixels[uint32_t(image->objects->texture)][0], 0x33);
}

TEST_F(TextureBinding, MipEnableChangeMakesAFullChain)
{
    GR_Texture* image = Image(256, 64, 0x80);
    Graphics_SetSamplerState(0, 9, 0);
    GR_D3D_SetTexture(0, image, false);
    ASSERT_NE(image->objects, nullptr);
    // With state 9 at 0 the texture gets its base level and nothing more.
    EXPECT_EQ(image->objects->desc.mipLevels, 1u);
    // Empties the stage first, since binding the texture it already shows would be skipped and the
    // new sampler state would not be looked at.
    GR_D3D_SetTexture(0, nullptr, false);
    Graphics_SetSamplerState(0, 9, 1);
    device.ClearCalls();
    GR_D3D_SetTexture(0, image, false);
    // The chain follows the longer side down to one pixel: 256, 128, 64, 32, 16, 8, 4, 2, 1 makes
    // 9 levels. The objects with one level are replaced, which is why a creation call is expected.
    EXPECT_EQ(image->objects->desc.mipLevels, 9u);
    EXPECT_EQ(image->objects->flags & 0x8, 0x8);
    EXPECT_EQ(device.CallsStartingWith("CreateTexture2D 256x64 mips=9 ").size(), 1u);
    // On a conditional request only textures that allow it get a chain.
    GR_Texture* plain = Image(64, 64, 1);
    Graphics_SetSamplerState(1, 9, 2);
    GR_D3D_SetTexture(1, plain, false);
    // Image creates its textures with flags of 0, so this one does not count as allowing a chain.
    EXPECT_EQ(plain->objects->desc.mipLevels, 1u);
}

TEST_F(TextureBinding, RectangleUploadsAreClippedToTheTexture)
{
    // False means the texture cannot take such an upload at all: here none is given, and next a
    // surface.
    EXPECT_FALSE(GR_D3D_UpdateTextureRect(nullptr, 0, 0, 4, 4));
    EXPECT_FALSE(GR_D3D_UpdateTextureRect(Surface(8, 8), 0, 0, 4, 4));
    GR_Texture* glyphs = GR_D3D_CreateTexture(64, 32, 0, 0, 6);
    // Without device objects there is nothing to upload yet.
    EXPECT_TRUE(GR_D3D_UpdateTextureRect(glyphs, 0, 0, 4, 4));
    EXPECT_TRUE(device.CallsStartingWith("UpdateSubresource").empty());

    GR_D3D_PrefetchTexture(glyphs);
    // Filled after the prefetch, so the device does not have these bytes yet and can get them
    // through the rectangle uploads alone. Byte i holds i modulo 256.
    for (size_t i = 0; i < glyphs->pixels.size(); ++i) glyphs->pixels[i] = uint8_t(i);
    struct Case {
        int32_t x, y, w, h;
        const char* box;  // null: nothing uploaded
        uint32_t pitch;
    };
    // The box is left, top, right, bottom after clipping. For -3,-1 with size 8x4 the edges are
    // -3+8=5 and -1+4=3, giving 0,0,5,3 and a pitch of 5*4=20. For 60,30 with 10x10 the edges 70
    // and 40 are cut to 64 and 32, so 4 pixels are left and the pitch is 16.
    const Case cases[] = {
        {4, 2, 8, 3, "4,2,12,5", 32},
        {-3, -1, 8, 4, "0,0,5,3", 20},
        {60, 30, 10, 10, "60,30,64,32", 16},
        {64, 0, 4, 4, nullptr, 0},
        {0, 0, 0, 4, nullptr, 0},
    };
    for (const Case& c : cases) {
        device.ClearCalls();
        // A rectangle that clips to nothing still returns true: there was no work to do, which is
        // not a refusal.
        EXPECT_TRUE(GR_D3D_UpdateTextureRect(glyphs, c.x, c.y, c.w, c.h));
        const std::vector<std::string> uploads = device.CallsStartingWith("UpdateSubresource");
        if (!c.box) {
            EXPECT_TRUE(uploads.empty()) << c.x;
            continue;
        }
        ASSERT_EQ(uploads.size(), 1u) << c.x;
        EXPECT_EQ(uploads[0], "UpdateSubresource texture=" + Handle(uint32_t(glyphs->objects->texture)) +
                                  " mip=0 box=" + c.box + " pitch=" + std::to_string(c.pitch));
    }
    // The device got the pixels of the box.
    const std::vector<uint8_t>& stored = device.texturePixels[uint32_t(glyphs->objects->texture)];
    // Compares the first row of the first box: 8 pixels of 4 bytes, starting at row 2, column 4 of
    // a texture 64 pixels wide.
    EXPECT_EQ(std::memcmp(&stored[(2 * 64 + 4) * 4], &glyphs->pixels[(2 * 64 + 4) * 4], 32), 0);
}

TEST_F(TextureBinding, MultisampledTargetsAreResolvedBeforeSampling)
{
    // The device reports one quality level for 4 samples in this format. This and the wanted count
    // have to be set before the surface's objects are made, as they decide whether it gets a
    // multisampled texture.
    device.multisampleLevels[{Format::R8G8B8A8_UNORM, 4}] = 1;
    g_D3DDisplay.GR_D3D_MultisampleCount = 4;
    GR_Texture* surface = Surface(32, 32);
    GR_D3D_PushRenderTarget();
    GR_D3D_SetRenderTarget(0, surface);
    ASSERT_NE(surface->objects, nullptr);
    // Both bits are set once the surface has been a target. Bit 0x1 is gone after the resolve
    // below, so it stands for a resolve still to be made.
    EXPECT_EQ(surface->objects->flags & 0x3, 0x3);
    EXPECT_EQ(device.textures[uint32_t(surface->objects->multisampled)].sampleCount, 4u);
    // The surface has to leave the current level first, or the bind would be turned down as a
    // target in use.
    GR_D3D_PopRenderTarget();
    device.ClearCalls();
    GR_D3D_SetTexture(0, surface, false);
    EXPECT_EQ(device.CallsStartingWith("ResolveSubresource"),
              (std::vector<std::string>{"ResolveSubresource " + Handle(uint32_t(surface->objects->texture)) + " <- " +
                                        Handle(uint32_t(surface->objects->multisampled)) + " format=28"}));
    EXPECT_EQ(surface->objects->flags & 0x1, 0);
    // Nothing new drawn: nothing to resolve.
    GR_D3D_SetTexture(0, surface, true);
    EXPECT_EQ(device.CallsStartingWith("ResolveSubresource").size(), 1u);
}

TEST_F(TextureBinding, ANewDeviceMakesEveryTextureAgainWithTheSamePixels)
{
    GR_Texture* image = Image(16, 8, 0x5A);
    GR_D3D_PrefetchTexture(image);
    const uint32_t before = uint32_t(image->objects->texture);
    // Taken by value, to be compared with the new texture's pixels after the change of device.
    const std::vector<uint8_t> pixels = device.texturePixels[before];

    // The host made a new device (here the same recorder stands for it).
    GR_D3D_SetDevice(&device, &device);
    device.ClearCalls();
    GR_D3D_SetTexture(0, image, false);
    ASSERT_NE(image->objects, nullptr);
    // Objects carry the generation of the device they were made on. A bind that finds an older one
    // makes them again from the kept pixels.
    EXPECT_EQ(image->objects->generation, g_D3DHost.GR_D3D_DeviceGeneration);
    const uint32_t after = uint32_t(image->objects->texture);
    EXPECT_NE(after, before);
    EXPECT_EQ(device.texturePixels[after], pixels);
    // Objects of the old device are not released through the new one.
    EXPECT_TRUE(device.CallsStartingWith("Release Texture2D " + Handle(before)).empty());
    // The default texture is made again too when a stage shows it.
    device.ClearCalls();
    // Forced, because stage 1 is already empty and asking for none again would otherwise be
    // skipped. The one 16x16 texture created is the default one.
    GR_D3D_SetTexture(1, nullptr, true);
    EXPECT_EQ(device.CallsStartingWith("CreateTexture2D 16x16 ").size(), 1u);
}

TEST_F(TextureBinding, FrameStartUnbindsEveryStage)
{
    GR_Texture* image = Image(8, 8, 1);
    GR_D3D_SetTexture(6, image, false);
    GR_D3D_BeginFrame();
    EXPECT_EQ(g_D3DTextures.stages[6], nullptr);
    EXPECT_EQ(g_D3DTextures.levels[0].colour[0], g_D3DDisplay.appSurface);
    EXPECT_EQ(g_D3DTextures.levels[0].depth, g_D3DDisplay.appSurface);
    // Closes the frame opened above, so that it is not left open when the test ends.
    Graphics_EndFrame(true);
}

TEST_F(TextureBinding, TexturesFromPixelsAreRoundedAndFilled)
{
    const uint32_t pixels[3 * 2] = {1, 2, 3, 4, 5, 6};
    GR_TextureDescription description;
    GR_Texture* t = GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>(pixels), 3, 2, &description);
    // The description gives the size of the texture made, not of the input: width 3 became 4, and
    // height 2 stayed.
    EXPECT_EQ(description.width, 4);
    EXPECT_EQ(description.height, 2);
    EXPECT_EQ(description.bitsPerPixel, 32);
    EXPECT_EQ(description.format, 6);
    uint32_t p;
    // Row 1, column 3 with rows of 4 pixels, so byte 28. The source row is 4, 5, 6 and its last
    // pixel fills the added column.
    std::memcpy(&p, &t->pixels[(1 * 4 + 3) * 4], 4);
    EXPECT_EQ(p, 6u);  // the last column repeated
}

} // namespace

} // namespace d3d_binding_test
