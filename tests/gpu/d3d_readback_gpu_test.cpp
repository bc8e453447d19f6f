// Read-back, pixel writes, region copies, resolves and a new device on the
// OpenGL device (EGL surfaceless, Mesa's software renderer).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "gl_target.h"
#include "golden_image.h"

namespace d3d_readback_gpu_test {

namespace {

using namespace d3d11;

// Checks what GR_D3D_ReadPixels returns after uploads, partial writes, region copies, a
// multisampled clear and a change of device. Most tests fill a texture with pixels that encode
// their own coordinates, so a wrong offset or row length shows up as a wrong value. SetUp resets
// the shared device, host and message records before OpenDevice fills them again. Blocks that
// ReadPixels returns belong to the caller and go back through MemoryManager::Free.
class GLReadBack : public GLTargetTest {
protected:
    void SetUp() override
    {
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        Shell_ClearBlockingMessages();
        // A fatal assertion inside OpenDevice only returns from that helper; the wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(OpenDevice(32, 16));
    }
    void TearDown() override
    {
        // Runs after each test body, so a blocking message raised anywhere in a test fails it even
        // when its pixels are right.
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    // A new device, as the host makes one (the generation advances).
    void Attach() { AttachDevice(32, 16); }

    // A texture whose pixel (x, y) is 0xFF00yyxx.
    static GR_Texture* Numbered(int32_t w, int32_t h)
    {
        GR_Texture* t = GR_D3D_CreateTexture(w, h, 0, 0, 6);
        std::vector<uint32_t> image(size_t(w) * size_t(h));
        // Each coordinate has eight bits of its own, so sizes up to 256 x 256 stay unambiguous:
        // pixel (3, 2) is 0xFF000203.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) image[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
        GR_D3D_SetPixels(t, w, h, reinterpret_cast<const uint8_t*>(image.data()));
        return t;
    }
};

TEST_F(GLReadBack, ReadingPartlyOutsideZeroesTheOutside)
{
    GR_Texture* t = Numbered(16, 16);
    uint8_t* block = GR_D3D_ReadPixels(t, -10, -10, 20, 20);
    ASSERT_NE(block, nullptr);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            // The block starts at (-10, -10), so texture pixel (0, 0) lands at block (10, 10) and
            // block (19, 19) holds texture (9, 9). Outside pixels are fully zero, alpha included,
            // which no numbered pixel can be.
            const uint32_t expected = (x < 10 || y < 10) ? 0u : (0xFF000000u | uint32_t(y - 10) << 8 | uint32_t(x - 10));
            EXPECT_EQ(At(block, 20, x, y), expected) << x << "," << y;
        }
    MemoryManager::Free(block);
    // x = 16 is one past the last column, so nothing overlaps the texture; the result is null
    // rather than a block of zeroes.
    EXPECT_EQ(GR_D3D_ReadPixels(t, 16, 0, 4, 4), nullptr);
}

TEST_F(GLReadBack, WritingALargerImageWritesTheRowsThatFit)
{
    GR_Texture* t = GR_D3D_CreateTexture(256, 256, 0, 0, 6);
    std::vector<uint32_t> image(300 * 200);
    // x reaches 299 and needs nine bits, so y is shifted by 12 here instead of 8. The largest y,
    // 199, gives 0xC7000 and stays clear of the alpha byte.
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 300; ++x) image[y * 300 + x] = 0xFF000000u | y << 12 | x;
    GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(image.data()), t, 300, 200);
    uint8_t* block = GR_D3D_ReadPixels(t, 250, 195, 6, 6);
    ASSERT_NE(block, nullptr);
    // Source rows are 300 pixels long and texture rows 256. Finding column 250 of row 195 here
    // shows that the writer steps by the source's row length; stepping by 256 would shift each row
    // further than the last.
    EXPECT_EQ(At(block, 6, 0, 0), 0xFF000000u | 195u << 12 | 250u);
    // Block (5, 4) is texture (255, 199): the last column of the texture and the last row of the
    // image.
    EXPECT_EQ(At(block, 6, 5, 4), 0xFF000000u | 199u << 12 | 255u);
    MemoryManager::Free(block);
}

TEST_F(GLReadBack, RegionCopyOfASmallerImage)
{
    // A 100 x 60 image in a 128 x 64 texture, copied whole into a surface
    // cleared to grey, and a part of it beside.
    GR_Texture* source = Numbered(100, 60);
    GR_Texture* surface = GR_D3D_CreateTexture(128, 96, 0, 0x2, 6);
    ASSERT_TRUE(GR_D3D_PushRenderTarget());
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, surface));
    GR_D3D_SetViewport(0, 0, 128, 96);
    GR_D3D_Clear(0xFF808080, 1.0f, 3);
    GR_D3D_SetRenderState(12, 0);
    GR_D3D_CopyTextureRegion(surface, 4, 2, source, 0, 0, 100, 60);
    // The region asked for ends at (110, 70), past the 100 x 60 image, so only its first 10 x 10
    // pixels lie inside. The golden image settles what the surface shows there.
    GR_D3D_CopyTextureRegion(surface, 100, 70, source, 90, 50, 20, 20);
    GR_D3D_PopRenderTarget();
    uint8_t* block = GR_D3D_ReadPixels(surface, 0, 0, 128, 96);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(At(block, 128, 4, 2), 0xFF000000u);
    // Surface (103, 61) less the offset (4, 2) is source (99, 59), the image's last pixel: 0x3B is
    // 59 and 0x63 is 99.
    EXPECT_EQ(At(block, 128, 103, 61), 0xFF003B63u);
    EXPECT_EQ(golden::Compare("region_copy", block, 128, 96), "");
    MemoryManager::Free(block);
}

TEST_F(GLReadBack, MultisampledSurfacesAreResolvedForReading)
{
    ASSERT_NE(g_D3DDisplay.GR_D3D_MultisampleMask & 0x4, 0);
    // The count is raised before the surface is created and bound, so that its objects are made
    // multisampled.
    g_D3DDisplay.GR_D3D_MultisampleCount = 4;
    GR_Texture* surface = GR_D3D_CreateTexture(16, 8, 0, 0x2, 6);
    ASSERT_TRUE(GR_D3D_PushRenderTarget());
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, surface));
    ASSERT_NE(surface->objects, nullptr);
    EXPECT_EQ(surface->objects->flags & 0x3, 0x3);
    GR_D3D_SetViewport(0, 0, 16, 8);
    GR_D3D_Clear(0xFF20C040, 1.0f, 1);
    GR_D3D_PopRenderTarget();
    uint8_t* block = GR_D3D_ReadPixels(surface, 0, 0, 16, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(At(block, 16, 0, 0), 0xFF20C040u);
    EXPECT_EQ(At(block, 16, 15, 7), 0xFF20C040u);
    // This bit was set while the surface was the target; the read must leave it clear.
    EXPECT_EQ(surface->objects->flags & 0x1, 0);
    MemoryManager::Free(block);
}

TEST_F(GLReadBack, ANewDeviceGivesTheSamePixels)
{
    GR_Texture* t = Numbered(16, 16);
    // Gives the texture its objects on the first device, so the later read has to replace them
    // rather than make them for the first time.
    GR_D3D_PrefetchTexture(t);
    uint8_t* before = GR_D3D_ReadPixels(t, 0, 0, 16, 16);
    ASSERT_NE(before, nullptr);
    // The old device is lost with every object it held.
    device.reset();
    Attach();
    // The pixels are not uploaded again: the same GR_Texture has to supply them to the new device
    // itself.
    uint8_t* after = GR_D3D_ReadPixels(t, 0, 0, 16, 16);
    ASSERT_NE(after, nullptr);
    // Equal generations show that the objects were made for the new device and are not left from
    // the old one.
    EXPECT_EQ(t->objects->generation, g_D3DHost.GR_D3D_DeviceGeneration);
    EXPECT_EQ(std::memcmp(before, after, 16 * 16 * 4), 0);
    MemoryManager::Free(before);
    MemoryManager::Free(after);
}

} // namespace

} // namespace d3d_readback_gpu_test
