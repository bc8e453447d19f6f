// The vertex batch on the recording device: which allocations join one
// draw, how fans, full batches and the ring of device buffers behave, the
// shader pair and layout each format draws with, and the device vertex
// buffers of frozen buffers and 3D models.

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

namespace d3d_batch_test {

namespace {

using namespace d3d11;

class VertexBatch : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        g_RenderStates.Reset();
        Graphics_ResetRenderStates();
        GR_D3D_RecreateResources();
        Graphics_FlushRenderStates();
        device.ClearCalls();
        device.draws.clear();
    }

    // Allocates count vertices and fills each with its number.
    void Alloc(int32_t kind, GR_Texture* texture, int32_t format, int32_t count)
    {
        auto* at = static_cast<uint8_t*>(GR_D3D_AllocVertices(kind, texture, format, count));
        const int32_t stride = GR_D3D_GetVertexStride(format);
        for (int32_t i = 0; i < count; ++i) std::memset(at + size_t(i) * size_t(stride), i & 0xFF, size_t(stride));
    }
    uint32_t RingHandle(int32_t i) const { return static_cast<uint32_t>(g_D3DBatch.ring[i]); }
};

TEST_F(VertexBatch, AllocationsJoinOnlyWithTheSameTextureKindAndFormat)
{
    GR_Texture* a = GR_D3D_CreateTexture(8, 8, 0, 0, 6);
    GR_Texture* b = GR_D3D_CreateTexture(8, 8, 0, 0, 6);
    struct Case {
        const char* what;
        GR_Texture* texture;
        int32_t kind, format;
        size_t draws;
    };
    const Case cases[] = {
        {"same texture, kind and format", a, kPrimTriangleList, 24, 1},
        {"another texture", b, kPrimTriangleList, 24, 2},
        {"another kind", a, kPrimLineList, 24, 2},
        {"another format", a, kPrimTriangleList, 36, 2},
    };
    for (const Case& c : cases) {
        device.draws.clear();
        Alloc(kPrimTriangleList, a, 24, 6);
        Alloc(c.kind, c.texture, c.format, 6);
        GR_D3D_FlushBatch();
        EXPECT_EQ(device.draws.size(), c.draws) << c.what;
    }
    // Two quads in one draw: twelve vertices of the SV pair.
    device.draws.clear();
    Alloc(kPrimTriangleList, a, 24, 6);
    Alloc(kPrimTriangleList, a, 24, 6);
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, 12u);
    EXPECT_EQ(device.draws[0].binding.vertexShader, g_D3DBatch.pairs[kPairSV].vertexShader);
    EXPECT_EQ(device.draws[0].binding.layout, g_D3DBatch.layoutSV);
    EXPECT_EQ(device.draws[0].binding.topology, Topology::TriangleList);
    EXPECT_EQ(device.draws[0].binding.stride, 24u);
}

TEST_F(VertexBatch, StripsAreNeverJoined)
{
    Alloc(kPrimTriangleStrip, nullptr, 16, 4);
    Alloc(kPrimTriangleStrip, nullptr, 16, 4);
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].binding.topology, Topology::TriangleStrip);
    EXPECT_EQ(device.draws[0].binding.vertexShader, g_D3DBatch.pairs[kPairSVS].vertexShader);
}

TEST_F(VertexBatch, AStateChangeSplitsTheBatchAndTheFirstPartKeepsTheOldState)
{
    Alloc(kPrimTriangleList, nullptr, 16, 3);
    // A redundant change keeps the batch whole.
    Graphics_SetBlendMode(5, 6);
    Alloc(kPrimTriangleList, nullptr, 16, 3);
    EXPECT_TRUE(device.draws.empty());
    Graphics_SetBlendMode(2, 1);
    EXPECT_EQ(g_D3DStates.block.srcBlend, 5);
    Alloc(kPrimTriangleList, nullptr, 16, 3);
    // The first six vertices were drawn under the old factors; the new ones
    // reached the back end only after that draw.
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, 6u);
    EXPECT_EQ(g_D3DStates.block.srcBlend, 2);
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[1].vertexCount, 3u);
}

TEST_F(VertexBatch, FansBecomeTrianglesAroundTheirFirstVertex)
{
    Alloc(kPrimTriangleFan, nullptr, 16, 5);
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, 9u);
    EXPECT_EQ(device.draws[0].binding.topology, Topology::TriangleList);
    const std::vector<uint8_t>& bytes = device.bufferBytes.at(RingHandle(0));
    const uint32_t offset = device.draws[0].binding.offset;
    const int expected[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int v = 0; v < 9; ++v) EXPECT_EQ(bytes[offset + size_t(v) * 16], expected[v]) << v;

    // Two vertices make no triangle: nothing is drawn, the batch empties.
    device.draws.clear();
    Alloc(kPrimTriangleFan, nullptr, 16, 2);
    GR_D3D_FlushBatch();
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(g_D3DBatch.kind, -1);
}

TEST_F(VertexBatch, AFullBatchIsDrawnBeforeOneMoreVertex)
{
    Alloc(kPrimPointList, nullptr, 16, kBatchMaxVertices);
    EXPECT_TRUE(device.draws.empty());
    Alloc(kPrimPointList, nullptr, 16, 1);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, uint32_t(kBatchMaxVertices));
    EXPECT_EQ(g_D3DBatch.count, 1);
}

TEST_F(VertexBatch, VerticesHandedBackAreNotDrawnAndTheNextJoinAfterTheFilledOnes)
{
    // Twelve asked for, the last six left unfilled and handed back.
    Alloc(kPrimTriangleList, nullptr, 16, 12);
    GR_D3D_ReturnVertices(6);
    EXPECT_EQ(g_D3DBatch.count, 6);
    Alloc(kPrimTriangleList, nullptr, 16, 3);
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, 9u);
    const std::vector<uint8_t>& bytes = device.bufferBytes.at(RingHandle(0));
    const uint32_t offset = device.draws[0].binding.offset;
    EXPECT_EQ(bytes[offset + 5 * 16], 5);
    EXPECT_EQ(bytes[offset + 6 * 16], 0);  // the first of the later three

    // Never more than the batch holds; an empty batch is left alone.
    device.draws.clear();
    Alloc(kPrimTriangleList, nullptr, 16, 6);
    GR_D3D_ReturnVertices(60);
    EXPECT_EQ(g_D3DBatch.count, 0);
    GR_D3D_FlushBatch();
    EXPECT_TRUE(device.draws.empty());
    GR_D3D_ReturnVertices(6);
    EXPECT_EQ(g_D3DBatch.kind, -1);
    EXPECT_EQ(g_D3DBatch.count, 0);
}

TEST_F(VertexBatch, TheRingMovesOnWhenABufferIsFullAndDiscardsOnlyThen)
{
    // Buffer 0 takes three full batches of 36-byte vertices.
    for (int i = 0; i < 3; ++i) {
        Alloc(kPrimPointList, nullptr, 36, kBatchMaxVertices);
        GR_D3D_FlushBatch();
    }
    EXPECT_EQ(g_D3DBatch.ringIndex, 0);
    const std::string discard = "Map buffer=%u kind=4", keep = "Map buffer=%u kind=5";
    auto map = [](const std::string& f, uint32_t h) {
        char text[64];
        std::snprintf(text, sizeof text, f.c_str(), h);
        return std::string(text);
    };
    std::vector<std::string> maps = device.CallsStartingWith("Map ");
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps[0], map(discard, RingHandle(0)));
    EXPECT_EQ(maps[1], map(keep, RingHandle(0)));

    // Then 36,864 bytes fill buffer 1, and the next batch goes to buffer 2,
    // fresh; after buffer 3 the ring returns to buffer 0.
    const int32_t expectedRing[5] = {1, 2, 3, 0, 0};
    const bool expectedDiscard[5] = {true, true, true, true, false};
    for (int i = 0; i < 5; ++i) {
        device.ClearCalls();
        Alloc(kPrimPointList, nullptr, 36, i < 4 ? 1024 : 10);
        GR_D3D_FlushBatch();
        EXPECT_EQ(g_D3DBatch.ringIndex, expectedRing[i]) << i;
        maps = device.CallsStartingWith("Map ");
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0], map(expectedDiscard[i] ? discard : keep, RingHandle(expectedRing[i]))) << i;
    }
}

TEST_F(VertexBatch, MixedStridesAlignTheWritePosition)
{
    Alloc(kPrimPointList, nullptr, 16, 1);
    GR_D3D_FlushBatch();
    EXPECT_EQ(g_D3DBatch.writePosition, 16u);
    Alloc(kPrimPointList, nullptr, 36, 1);
    GR_D3D_FlushBatch();
    // 16 rounded up to a whole 36-byte vertex.
    EXPECT_EQ(device.draws[1].binding.offset, 36u);
    EXPECT_EQ(g_D3DBatch.writePosition, 72u);
}

// A format of no bytes used to be aligned by a division by its stride.
TEST_F(VertexBatch, AFormatWithoutBytesDrawsNothing)
{
    Alloc(kPrimTriangleList, nullptr, 16, 1);
    GR_D3D_FlushBatch();
    GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 0, 3);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(g_D3DBatch.kind, -1);
    EXPECT_EQ(g_D3DBatch.writePosition, 16u);
}

TEST_F(VertexBatch, LightingChoosesTheLitPairForThirtySixByteVertices)
{
    Alloc(kPrimTriangleList, nullptr, 36, 3);
    GR_D3D_FlushBatch();
    Graphics_SetRenderState(21, 1);
    Alloc(kPrimTriangleList, nullptr, 36, 3);
    GR_D3D_FlushBatch();
    // The state reaches the back end after the first flush of that batch.
    Alloc(kPrimTriangleList, nullptr, 36, 3);
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[0].binding.vertexShader, g_D3DBatch.pairs[kPairSVN].vertexShader);
    EXPECT_EQ(device.draws[2].binding.vertexShader, g_D3DBatch.pairs[kPairSVNLit].vertexShader);
    // Neither the alpha test nor fog: the textured pairs' lean pixel shader.
    EXPECT_EQ(device.draws[2].binding.pixelShader, g_D3DBatch.leanTexturedShader);
    EXPECT_EQ(device.draws[2].binding.layout, g_D3DBatch.layoutSVN);
}

// Draws with neither the alpha test nor fog take the lean pixel shader of
// their pair; either state, or the lean shaders switched off, the full one.
TEST_F(VertexBatch, TheLeanPixelShadersDrawWhenNeitherAlphaTestNorFogIsOn)
{
    ASSERT_NE(g_D3DBatch.leanColourShader, PixelShader::None);
    ASSERT_NE(g_D3DBatch.leanTexturedShader, PixelShader::None);
    ASSERT_NE(g_D3DBatch.leanTexturedShader, g_D3DBatch.leanColourShader);
    struct Case {
        const char* what;
        bool alphaTest, fog, lean;
        bool full;  // the full pixel shader draws
    };
    const Case cases[] = {
        {"neither", false, false, true, false},   {"alpha test", true, false, true, true},
        {"fog", false, true, true, true},         {"both", true, true, true, true},
        {"lean switched off", false, false, false, true},
    };
    struct Format {
        int32_t format, pair;
        PixelShader lean;
    };
    GR_Texture* own = GR_D3D_CreateTexture(2, 2, 0, 0, 6);
    const Format formats[] = {{16, kPairSVS, g_D3DBatch.leanColourShader},
                              {24, kPairSV, g_D3DBatch.leanTexturedShader},
                              {36, kPairSVN, g_D3DBatch.leanTexturedShader}};
    for (const Case& c : cases) {
        for (const Format& f : formats) {
            SCOPED_TRACE(testing::Message() << c.what << ", format " << f.format);
            g_D3DBatch.leanShaders = c.lean;
            Graphics_SetRenderState(5, c.alphaTest ? 1 : 0);
            Graphics_SetRenderState(13, c.fog ? 1 : 0);
            device.draws.clear();
            // The states reach the back end with the first flush after them.
            // Textured vertices over a texture of their own (over none the
            // white default shows, which the colour-only shader draws).
            GR_Texture* texture = f.format == 24 ? own : nullptr;
            Alloc(kPrimTriangleList, texture, f.format, 3);
            GR_D3D_FlushBatch();
            Alloc(kPrimTriangleList, texture, f.format, 3);
            GR_D3D_FlushBatch();
            ASSERT_EQ(device.draws.size(), 2u);
            EXPECT_EQ(device.draws[1].binding.pixelShader, c.full ? g_D3DBatch.pairs[f.pair].pixelShader : f.lean);
        }
    }
    g_D3DBatch.leanShaders = true;
    GR_D3D_FreeTexture(own);
}

// Textured vertices over the white texture (filled shapes) or over none
// (the default texture, white, shows) draw with the colour-only pair's pixel
// shader, lean or full as the states ask; another texture keeps the
// textured one, and so does no texture without a default texture.
TEST_F(VertexBatch, TexturedVerticesOverTheWhiteTextureTakeTheColourOnlyPixelShader)
{
    Graphics_CreateWhiteTexture();
    GR_Texture* white = g_GraphicsCore.Graphics_WhiteTexture;
    ASSERT_NE(white, nullptr);
    GR_Texture* other = GR_D3D_CreateTexture(2, 2, 0, 0, 6);
    struct Case {
        const char* what;
        GR_Texture* texture;
        bool alphaTest;
        PixelShader expected;
    };
    const Case cases[] = {
        {"white, lean", white, false, g_D3DBatch.leanColourShader},
        {"white, alpha test", white, true, g_D3DBatch.pairs[kPairSVS].pixelShader},
        {"no texture (the white default shows), lean", nullptr, false, g_D3DBatch.leanColourShader},
        {"another texture, lean", other, false, g_D3DBatch.leanTexturedShader},
        {"another texture, alpha test", other, true, g_D3DBatch.pairs[kPairSV].pixelShader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graphics_SetRenderState(5, c.alphaTest ? 1 : 0);
        device.draws.clear();
        Alloc(kPrimTriangleList, c.texture, 24, 3);
        GR_D3D_FlushBatch();
        Alloc(kPrimTriangleList, c.texture, 24, 3);
        GR_D3D_FlushBatch();
        ASSERT_EQ(device.draws.size(), 2u);
        EXPECT_EQ(device.draws[1].binding.pixelShader, c.expected);
        EXPECT_EQ(device.draws[1].binding.vertexShader, g_D3DBatch.pairs[kPairSV].vertexShader);
        EXPECT_EQ(device.draws[1].binding.layout, g_D3DBatch.layoutSV);
    }
    Graphics_SetRenderState(5, 0);
    GR_D3D_FreeTexture(g_D3DDisplay.defaultTexture);
    device.draws.clear();
    Alloc(kPrimTriangleList, nullptr, 24, 3);
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].binding.pixelShader, g_D3DBatch.leanTexturedShader);
    GR_D3D_FreeTexture(other);
    Graphics_FreeWhiteTexture();
}

TEST_F(VertexBatch, ADrawWithoutAnInputLayoutDrawsNothing)
{
    // The three fixed layouts could not be made.
    device.FailNext("CreateInputLayout", kFail, 3);
    GR_D3D_CreateBuiltinShaders();
    device.draws.clear();
    ConsoleCapture console;
    Alloc(kPrimTriangleList, nullptr, 16, 3);
    GR_D3D_FlushBatch();
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(console.Text(), "Draw failed due to invalid input layout\n");
}

TEST_F(VertexBatch, AnUndefinedCustomFormatHasStrideOneAndSaysSoEachTime)
{
    ConsoleCapture console;
    EXPECT_EQ(GR_D3D_GetVertexStride(0x1000005), 1);
    EXPECT_EQ(GR_D3D_GetVertexStride(0x1000005), 1);
    ASSERT_EQ(console.Lines().size(), 2u);
    EXPECT_EQ(console.Lines()[0], "Invalid vertex format: 0x1000005\n");
}

TEST_F(VertexBatch, BuiltinShadersComeFromTheirFilesInOrder)
{
    GR_D3D_CreateBuiltinShaders();
    std::vector<std::string> made = device.CallsStartingWith("Create");
    std::vector<std::string> shaders;
    for (const std::string& c : made)
        if (c.rfind("CreateVertexShader", 0) == 0 || c.rfind("CreatePixelShader", 0) == 0 ||
            c.rfind("CreateInputLayout", 0) == 0)
            shaders.push_back(c.substr(0, c.find(' ')));
    const std::vector<std::string> expected = {
        "CreateVertexShader", "CreateVertexShader", "CreateVertexShader", "CreateVertexShader",
        "CreatePixelShader",  "CreatePixelShader",  "CreatePixelShader",  "CreatePixelShader",
        "CreateInputLayout",  "CreateInputLayout",  "CreateInputLayout",
        // The lean pixel shaders: the colour-only pair's, the textured pairs'.
        "CreatePixelShader",  "CreatePixelShader"};
    EXPECT_EQ(shaders, expected);
    // SVN's layout: four elements against the SVN vertex shader's bytes.
    const RecordingDevice::RecordedLayout& svn = device.inputLayouts.at(static_cast<uint32_t>(g_D3DBatch.layoutSVN));
    ASSERT_EQ(svn.elements.size(), 4u);
    EXPECT_EQ(svn.elements[1].semantic, "NORMAL");
    EXPECT_EQ(svn.elements[3].offset, 28u);
    EXPECT_EQ(svn.vertexShaderBytes, g_D3DBatch.pairs[kPairSVN].bytecode.size());
    // Four dynamic ring buffers: 49,152 vertices of 36 bytes, then 1,024.
    const std::vector<std::string> buffers = device.CallsStartingWith("CreateBuffer");
    ASSERT_GE(buffers.size(), 4u);
    EXPECT_EQ(buffers[0], "CreateBuffer bytes=1769472 usage=2 bind=0x1");
    EXPECT_EQ(buffers[3], "CreateBuffer bytes=36864 usage=2 bind=0x1");
}

TEST_F(VertexBatch, AMissingShaderIsReportedAndItsDrawsFail)
{
    device.FailNext("CreateVertexShader", kInvalidArg);
    GR_D3D_CreateBuiltinShaders();
    const auto messages = Shell_BlockingMessages();
    ASSERT_FALSE(messages.empty());
    // The failed built-in vertex shader's report names no call.
    EXPECT_EQ(messages[0].rfind("Win32 function failed: HRESULT: 0x80070057\n\nCall:  at line ", 0), 0u);
}

TEST_F(VertexBatch, DeviceVertexBuffersTakeWhatFitsAndDrawFromTheirStart)
{
    auto* gvb = new GPUVertexBuffer;
    ASSERT_TRUE(GR_D3D_CreateVertexBuffer(gvb, 24, 4));
    EXPECT_EQ(gvb->stride, 24);
    EXPECT_EQ(gvb->capacity, 4);
    EXPECT_EQ(device.buffers.at(static_cast<uint32_t>(gvb->buffer)).byteWidth, 96u);
    std::vector<uint8_t> data(24 * 6, 7);
    GR_D3D_UploadVertexBuffer(gvb, data.data(), 6);
    char update[96];
    std::snprintf(update, sizeof update, "UpdateSubresource buffer=%u offset=0 bytes=96",
                  static_cast<uint32_t>(gvb->buffer));
    EXPECT_EQ(device.CallsStartingWith("UpdateSubresource").back(), update);

    Alloc(kPrimTriangleList, nullptr, 16, 3);
    GR_D3D_DrawVertexBuffer(kPrimTriangleStrip, 4, 24, nullptr, gvb);
    // The pending batch first, then the buffer from its start.
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[1].binding.vertexBuffer, gvb->buffer);
    EXPECT_EQ(device.draws[1].binding.offset, 0u);
    EXPECT_EQ(device.draws[1].vertexCount, 4u);
    const int32_t live = device.liveObjects;
    GPUVertexBuffer_Delete(gvb);
    EXPECT_EQ(device.liveObjects, live - 1);

    // A failed creation says so, and the caller keeps its data.
    auto* failed = new GPUVertexBuffer;
    device.FailNext("CreateBuffer");
    EXPECT_FALSE(GR_D3D_CreateVertexBuffer(failed, 36, 10));
    GPUVertexBuffer_Delete(failed);
}

TEST_F(VertexBatch, ModelBuffersAreMadeOnceAndFreedTogether)
{
    GR_ModelCache model;
    for (int list = 0; list < 3; ++list) {
        model.counts[list] = 3;
        model.vertices[list].assign(3 * 36, 0);
    }
    GR_D3D_DrawModelBuffers(&model, 1, 2, 3);
    GR_D3D_DrawModelBuffers(&model, 1, 2, 3);
    std::vector<std::string> made;
    for (const std::string& c : device.CallsStartingWith("CreateBuffer"))
        if (c.find("usage=0 bind=0x1") != std::string::npos) made.push_back(c);
    EXPECT_EQ(made.size(), 3u);
    ASSERT_EQ(device.draws.size(), 6u);
    EXPECT_EQ(device.draws[0].binding.topology, Topology::TriangleList);
    EXPECT_EQ(device.draws[1].binding.topology, Topology::LineList);
    EXPECT_EQ(device.draws[2].binding.topology, Topology::PointList);
    // The world matrix and the repeat setting are as they were.
    EXPECT_EQ(g_D3DDisplay.matrices[kMatrixWorld][12], 0.0f);
    EXPECT_FALSE(g_RenderStates.Graphics_TextureRepeat[0]);
    const int32_t live = device.liveObjects;
    GR_D3D_FreeModelBuffers(&model);
    EXPECT_EQ(device.liveObjects, live - 3);
    for (GPUVertexBuffer* gvb : model.buffers) EXPECT_EQ(gvb, nullptr);
}

} // namespace

} // namespace d3d_batch_test
