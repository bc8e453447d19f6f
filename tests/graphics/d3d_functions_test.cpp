// Read-back, pixel writes, region copies and lights of the back end on the
// recording device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "tests/graphics/d3d_fixture.h"

namespace d3d_functions_test {

namespace {

using namespace d3d11;

// Each test starts with the resources already created and the call log emptied, so the calls it
// finds in the log, by index or by count, come from its own work.
class PixelFunctions : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        // The base step comes first: it resets the back end and hands it the recording device on
        // which the resources are then created.
        RecordingDeviceTest::SetUp();
        GR_D3D_RecreateResources();
        device.ClearCalls();
    }

    // A 16 x 16 texture whose pixel (x, y) is 0xFF00yyxx.
    GR_Texture* Numbered()
    {
        GR_Texture* t = GR_D3D_CreateTexture(16, 16, 0, 0, 6);
        std::vector<uint32_t> image(16 * 16);
        // A pixel read back tells where it came from: (3, 2) holds 0xFF000203. The set top byte
        // keeps even pixel (0, 0) different from the 0 expected outside the texture.
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) image[y * 16 + x] = 0xFF000000u | y << 8 | x;
        GR_D3D_SetPixels(t, 16, 16, reinterpret_cast<const uint8_t*>(image.data()));
        return t;
    }

    // Here w is the width of the block in pixels, not of the texture it was read from. Rows follow
    // each other without padding, so in a block 20 wide pixel (10, 10) starts at byte (10 * 20 +
    // 10) * 4 = 840. Coordinates are not range checked.
    static uint32_t At(const uint8_t* block, int32_t w, int32_t x, int32_t y)
    {
        uint32_t p;
        std::memcpy(&p, block + (size_t(y) * size_t(w) + size_t(x)) * 4, 4);
        return p;
    }
};

TEST_F(PixelFunctions, ReadingPartlyOutsideZeroesTheOutside)
{
    GR_Texture* t = Numbered();
    // The rectangle runs from -10 up to, but not including, 10 on both axes. Only texture pixels 0
    // to 9 lie inside it, and they land at 10 to 19 in the block.
    uint8_t* block = GR_D3D_ReadPixels(t, -10, -10, 20, 20);
    ASSERT_NE(block, nullptr);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const uint32_t expected = (x < 10 || y < 10) ? 0u : (0xFF000000u | uint32_t(y - 10) << 8 | uint32_t(x - 10));
            ASSERT_EQ(At(block, 20, x, y), expected) << x << "," << y;
        }
    // The block belongs to the caller and goes back through the memory manager that it came from.
    MemoryManager::Free(block);
    // The staging texture is the full requested size and is released.
    const std::vector<std::string> staging = device.CallsStartingWith("CreateTexture2D 20x20 ");
    ASSERT_EQ(staging.size(), 1u);
    // Usage 3 is the Direct3D 11 staging usage, which allows no bind flags.
    EXPECT_NE(staging[0].find("usage=3 bind=0x0"), std::string::npos);
    // The box is in texture coordinates with exclusive right and bottom edges, so it covers just
    // the 10 x 10 overlap. Cutting the line at " box=" keeps the handles out of the comparison.
    EXPECT_EQ(device.CallsStartingWith("CopySubresourceRegion")[0].substr(
                  device.CallsStartingWith("CopySubresourceRegion")[0].find(" box=")),
              " box=0,0,10,10");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The release must be the last call logged.
    EXPECT_EQ(device.calls.back().rfind("Release Texture2D ", 0), 0u);
}

TEST_F(PixelFunctions, ReadRectanglesAreClippedToTheTexture)
{
    GR_Texture* t = Numbered();
    struct Case {
        int32_t x, y, w, h;
        bool some;
    };
    // The first three rectangles only touch an edge: x = 16 is one past the last column, and -4 +
    // 4 ends at column 0. The next two have no area. The sixth overlaps the texture in its last 4
    // x 4 pixels.
    const Case cases[] = {
        {16, 0, 4, 4, false}, {0, 16, 4, 4, false}, {-4, 0, 4, 4, false}, {0, 0, 0, 4, false},
        {0, 0, 4, -1, false}, {12, 12, 8, 8, true},  {0, 0, 16, 16, true},
    };
    for (const Case& c : cases) {
        uint8_t* block = GR_D3D_ReadPixels(t, c.x, c.y, c.w, c.h);
        EXPECT_EQ(block != nullptr, c.some) << c.x << "," << c.y << "," << c.w << "," << c.h;
        if (!block) continue;
        // Both rectangles that give a block start inside the texture, so its first pixel is the
        // texture's pixel (x, y).
        EXPECT_EQ(At(block, c.w, 0, 0), 0xFF000000u | uint32_t(c.y) << 8 | uint32_t(c.x));
        // Beyond the right and bottom edges: 0.
        EXPECT_EQ(At(block, c.w, c.w - 1, c.h - 1), c.x + c.w > 16 ? 0u : 0xFF000F0Fu);
        MemoryManager::Free(block);
    }
    EXPECT_EQ(GR_D3D_ReadPixels(nullptr, 0, 0, 4, 4), nullptr);
}

TEST_F(PixelFunctions, FailedReadsAreReportedAndGiveNothing)
{
    GR_Texture* t = Numbered();
    // The first read fails while making the staging texture; the second gets that texture and
    // fails when mapping it.
    device.FailNext("CreateTexture2D");
    EXPECT_EQ(GR_D3D_ReadPixels(t, 0, 0, 4, 4), nullptr);
    device.FailNext("Map");
    // Counted after the first failed read, so the comparison covers only what the second one
    // creates.
    const int32_t live = device.liveObjects;
    EXPECT_EQ(GR_D3D_ReadPixels(t, 0, 0, 4, 4), nullptr);
    EXPECT_EQ(device.liveObjects, live) << "the staging texture is released";
    const std::vector<std::string> messages = Shell_BlockingMessages();
    ASSERT_EQ(messages.size(), 2u);
    // The searched text stops before the line number, so moving code within the source file does
    // not break the test.
    EXPECT_NE(messages[0].find("Call: GR_D3D_Device->CreateTexture2D at line "), std::string::npos);
    EXPECT_NE(messages[1].find("Call: GR_D3D_Context->Map at line "), std::string::npos);
    EXPECT_NE(messages[1].find(" in file d3d_functions.cpp"), std::string::npos);
}

TEST_F(PixelFunctions, WritingALargerImageGoesRowByRow)
{
    GR_Texture* t = GR_D3D_CreateTexture(256, 256, 0, 0, 6);
    std::vector<uint32_t> image(300 * 200);
    // With x up to 299 a byte is too small, so the row goes into the upper half and each pixel
    // stays unique.
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 300; ++x) image[y * 300 + x] = y << 16 | x;
    // A copy, not a reference, so that a change made by the write would show in the comparison
    // below.
    const std::vector<uint8_t> kept = t->pixels;
    device.ClearCalls();
    GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(image.data()), t, 300, 200);
    const std::vector<std::string> rows = device.CallsStartingWith("UpdateSubresource texture=");
    // The image is wider than the texture, 300 against 256, so each of its 200 rows gets its own
    // update. The box is cut to 256 pixels while the pitch stays that of the source row, 300 * 4 =
    // 1200.
    ASSERT_EQ(rows.size(), 200u);
    const std::string handle = std::to_string(uint32_t(t->objects->texture));
    EXPECT_EQ(rows[0], "UpdateSubresource texture=" + handle + " mip=0 box=0,0,256,1 pitch=1200");
    EXPECT_EQ(rows[199], "UpdateSubresource texture=" + handle + " mip=0 box=0,199,256,200 pitch=1200");
    const std::vector<uint8_t>& stored = device.texturePixels[uint32_t(t->objects->texture)];
    uint32_t p;
    // Stored rows are 256 pixels long, not the image's 300, so this is pixel (255, 199), the last
    // one written.
    std::memcpy(&p, &stored[(size_t(199) * 256 + 255) * 4], 4);
    EXPECT_EQ(p, 199u << 16 | 255u);
    // The kept pixels are not the device's.
    EXPECT_EQ(t->pixels, kept);

    // An image that fits goes in one update.
    device.ClearCalls();
    GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(image.data()), t, 10, 20);
    EXPECT_EQ(device.CallsStartingWith("UpdateSubresource texture="),
              (std::vector<std::string>{"UpdateSubresource texture=" + handle + " mip=0 box=0,0,10,20 pitch=40"}));
    device.ClearCalls();
    GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(image.data()), t, 0, 20);
    EXPECT_TRUE(device.CallsStartingWith("UpdateSubresource").empty());
}

TEST_F(PixelFunctions, RegionCopyUsesTheSourcesRoundedSize)
{
    // A 100 x 60 image in a 128 x 64 texture.
    GR_Texture* source = GR_D3D_CreateTexture(100, 60, 0, 0, 6);
    // The destination corner (5, 7) plus the size gives y1 = 7 + 60 = 67. Texture coordinates
    // divide by the 128 x 64 texture rather than the 100 x 60 image, or the copy would sample the
    // unused border.
    const GR_D3D_CopyQuad quad = GR_D3D_CopyRegionQuad(source, 5, 7, 0, 0, 100, 60);
    EXPECT_FLOAT_EQ(quad.x0, 5.0f);
    EXPECT_FLOAT_EQ(quad.y1, 67.0f);
    EXPECT_FLOAT_EQ(quad.u0, 0.0f);
    EXPECT_FLOAT_EQ(quad.u1, 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(quad.v1, 60.0f / 64.0f);
    // Starting at (32, 16), u0 is 32 / 128 and v0 is 16 / 64, both 0.25; u1 is (32 + 8) / 128.
    const GR_D3D_CopyQuad part = GR_D3D_CopyRegionQuad(source, 0, 0, 32, 16, 8, 8);
    EXPECT_FLOAT_EQ(part.u0, 0.25f);
    EXPECT_FLOAT_EQ(part.v0, 0.25f);
    EXPECT_FLOAT_EQ(part.u1, 40.0f / 128.0f);
}

TEST_F(PixelFunctions, RegionCopyDrawsOneQuadAndKeepsMatricesAndViewport)
{
    GR_Texture* source = GR_D3D_CreateTexture(100, 60, 0, 0, 6);
    GR_Texture* dest = GR_D3D_CreateTexture(64, 32, 0, 0x2, 6);
    // An unusual viewport and world matrix make a copy that merely went back to defaults fail the
    // checks below.
    GR_D3D_SetViewport(1, 2, 30, 29);
    const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    GR_D3D_SetMatrix(kMatrixWorld, world);
    float before[3][16];
    std::memcpy(before, g_D3DDisplay.matrices, sizeof before);
    device.ClearCalls();
    device.draws.clear();
    GR_D3D_CopyTextureRegion(dest, 4, 6, source, 0, 0, 100, 60);
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& draw = device.draws[0];
    EXPECT_EQ(draw.vertexCount, 6u);
    // A vertex is 24 bytes: u and v at 0 and 4, colour at 8, and the position from 12 on.
    EXPECT_EQ(draw.binding.stride, 24u);
    // The source is bound for the draw.
    EXPECT_EQ(g_D3DTextures.stages[0], source);
    // The six vertices: white, texture coordinates up to 100/128 and 60/64.
    const std::vector<uint8_t>& ring = device.bufferBytes.at(uint32_t(draw.binding.vertexBuffer));
    float maxU = 0, maxV = 0, minX = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (uint32_t i = 0; i < 6; ++i) {
        // The draw's first vertex need not be at the start of the buffer, so both the bound offset
        // and the start vertex count.
        const uint8_t* at = ring.data() + draw.binding.offset + (draw.startVertex + i) * 24;
        float u, v, x, y;
        uint32_t colour;
        std::memcpy(&u, at, 4);
        std::memcpy(&v, at + 4, 4);
        std::memcpy(&colour, at + 8, 4);
        std::memcpy(&x, at + 12, 4);
        std::memcpy(&y, at + 16, 4);
        EXPECT_EQ(colour, 0xFFFFFFFFu);
        maxU = std::max(maxU, u);
        maxV = std::max(maxV, v);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    EXPECT_FLOAT_EQ(maxU, 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(maxV, 60.0f / 64.0f);
    EXPECT_FLOAT_EQ(minX, 4.0f);
    // The quad spans 4 + 100 = 104 by 6 + 60 = 66, beyond the 64 x 32 destination: its corners are
    // not clipped to it.
    EXPECT_FLOAT_EQ(maxX, 104.0f);
    EXPECT_FLOAT_EQ(maxY, 66.0f);
    // Matrices and viewport as they were.
    EXPECT_EQ(std::memcmp(before, g_D3DDisplay.matrices, sizeof before), 0);
    EXPECT_EQ(device.CallsStartingWith("RSSetViewports").back(), "RSSetViewports 1,2,30,29,0,1");
    // Without a source or destination nothing is drawn.
    device.draws.clear();
    GR_D3D_CopyTextureRegion(dest, 0, 0, nullptr, 0, 0, 8, 8);
    GR_D3D_CopyTextureRegion(nullptr, 0, 0, source, 0, 0, 8, 8);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(PixelFunctions, LightsFillTheirKindsPartOfTheBuffer)
{
    // Copies out one light's entry, eight floats or 32 bytes, from a byte offset.
    auto floats = [](const uint8_t* bytes, size_t offset) {
        std::vector<float> out(8);
        std::memcpy(out.data(), bytes + offset, 32);
        return out;
    };
    const std::vector<float> unused = {0, 1, 0, 1, 0, 0, 0, 0};
    // The layout is 16 bytes of ambient colour, eight directional entries from 16 and eight point
    // entries from 272, so 272 + 8 * 32 = 528 bytes. Index 3 therefore lies at 112 and at 368.
    uint8_t buffer[kLightBufferBytes];

    g_D3DStates.GR_D3D_DirtyMask = 0;
    GR_D3D_SetLightPoint(3, 1, 2, 3, 40, 0x00FF0080);
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, kDirtyLights);
    // Defined, not enabled: both parts unused.
    GR_D3D_FillLightBuffer(buffer);
    EXPECT_EQ(floats(buffer, 16 + 32 * 3), unused);
    EXPECT_EQ(floats(buffer, 272 + 32 * 3), unused);

    g_D3DLights.lights[3].enabled = true;
    GR_D3D_FillLightBuffer(buffer);
    // Red comes from the lowest colour byte: 0x00FF0080 gives red 128 / 255, green 0 and blue 1.
    // Alpha is 1 although the top byte is 0.
    EXPECT_EQ(floats(buffer, 272 + 32 * 3), (std::vector<float>{1, 2, 3, 40, 128 / 255.0f, 0, 1, 1}));
    EXPECT_EQ(floats(buffer, 16 + 32 * 3), unused);

    // A directional light at the same index keeps the point light's range.
    GR_D3D_SetLightDirection(3, 0, 0, -1, 0xFFFFFF);
    GR_D3D_FillLightBuffer(buffer);
    EXPECT_EQ(floats(buffer, 16 + 32 * 3), (std::vector<float>{0, 0, -1, 40, 1, 1, 1, 1}));
    EXPECT_EQ(floats(buffer, 272 + 32 * 3), unused);

    // Indices outside 0 to 7 are ignored.
    g_D3DStates.GR_D3D_DirtyMask = 0;
    GR_D3D_SetLightPoint(8, 1, 1, 1, 1, 0);
    GR_D3D_SetLightDirection(-1, 1, 1, 1, 0);
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, 0);

    // The ambient colour leads the buffer, and the lit draw uploads it all.
    g_D3DLights.ambient[0] = 0.5f;
    g_D3DLights.ambient[3] = 1.0f;
    // The ambient values were written straight into the table, which marks nothing. Setting a
    // light marks the light group, without which the apply would upload no light buffer.
    GR_D3D_SetLightPoint(0, 0, 0, 0, 1, 0);
    GR_D3D_ApplyStates(true);
    std::vector<std::string> uploads = device.CallsStartingWith("CreateBuffer bytes=528");
    ASSERT_EQ(uploads.size(), 1u);
    // Only the light group was marked, so the newest buffer, taken as the one with the highest
    // handle, is the light buffer.
    const std::vector<uint8_t>& stored = device.bufferBytes.rbegin()->second;
    float ambient[4];
    std::memcpy(ambient, stored.data(), 16);
    EXPECT_EQ(ambient[0], 0.5f);
    EXPECT_EQ(ambient[3], 1.0f);
}

} // namespace

} // namespace d3d_functions_test
