// Script-defined vertex formats drawn by the batch: formats made by game
// code through the vertex_format_* builtins choose their built-in shader
// pair by usage mask and get their input layouts from that pair's cache.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/recording/recording_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/vertex_format.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/test_device.h"

namespace d3d_batch_formats_test {

namespace {

using namespace general;
using namespace d3d11;

// Gives each test a recording device with the batch's resources made and no draws recorded. Make
// builds a format through the script builtins, and Draw sends vertices of it through the batch, so
// tests can inspect what the device was asked to draw.
class CustomFormatBatch : public GeneralBuiltinsTest {
protected:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        VertexFormat_RegisterFunctions();
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        g_RenderStates.Reset();
        Shell_ClearBlockingMessages();
        // One recording object serves as both arguments. It has to be set before
        // GR_D3D_RecreateResources below, which makes the shaders and buffers on it.
        GR_D3D_SetDevice(&device, &device);
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 64;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 32;
        Graphics_ResetRenderStates();
        GR_D3D_RecreateResources();
        Graphics_FlushRenderStates();
        // Drops anything drawn during set-up, so draws[0] is the test's own first draw.
        device.draws.clear();
    }

    // The id of the format the adds make.
    int32_t Make(const std::vector<const char*>& adds)
    {
        // The calls are joined into one script and run together, because the adds belong to the
        // format opened by the begin call. The value of the last call, vertex_format_end, is the
        // id.
        std::string body = Do("vertex_format_begin");
        for (const char* add : adds) body += Do(add);
        const RValue id = EvalOne(body + Call("vertex_format_end"));
        return static_cast<int32_t>(id.val);
    }

    // Draws count zeroed vertices without a texture and flushes at once, so a second call cannot
    // join the first one's draw.
    void Draw(int32_t format, int32_t count)
    {
        const int32_t stride = GR_D3D_GetVertexStride(format);
        void* at = GR_D3D_AllocVertices(kPrimTriangleList, nullptr, format, count);
        std::memset(at, 0, size_t(stride) * size_t(count));
        GR_D3D_FlushBatch();
    }

    TestDevice<RecordingDevice> device;
};

TEST_F(CustomFormatBatch, PositionAndColourDrawWithTheUntexturedPair)
{
    const int32_t format = Make({"vertex_format_add_position_3d", "vertex_format_add_colour"});
    // Drawn twice so the second draw has to look up the layout that the first one made.
    Draw(format, 3);
    Draw(format, 3);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].binding.vertexShader, g_D3DBatch.pairs[kPairSVS].vertexShader);
    // Three position floats and a four-byte colour: 12 + 4 = 16. The colour therefore starts at
    // offset 12, checked below.
    EXPECT_EQ(device.draws[0].binding.stride, 16u);
    // One layout, made once and found again.
    const GR_D3D_LayoutCache& cache = g_D3DBatch.pairs[kPairSVS].layouts;
    ASSERT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(device.draws[1].binding.layout, cache.entries[0].layout);
    const auto& elements = device.inputLayouts.at(static_cast<uint32_t>(cache.entries[0].layout)).elements;
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].semantic, "POSITION");
    EXPECT_EQ(elements[1].semantic, "COLOR");
    EXPECT_EQ(elements[1].offset, 12u);
}

TEST_F(CustomFormatBatch, FullFormatDrawsLitWhileLightingIsOn)
{
    const int32_t format = Make({"vertex_format_add_position_3d", "vertex_format_add_normal",
                                 "vertex_format_add_colour", "vertex_format_add_textcoord"});
    // State 21 switches lighting on. The flush passes it to the back end before the draw;
    // otherwise the first batch would still pick its shaders with lighting off.
    Graphics_SetRenderState(21, 1);
    Graphics_FlushRenderStates();
    Draw(format, 3);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].binding.vertexShader, g_D3DBatch.pairs[kPairSVNLit].vertexShader);
    const auto& elements =
        device.inputLayouts.at(static_cast<uint32_t>(device.draws[0].binding.layout)).elements;
    ASSERT_EQ(elements.size(), 4u);
    // In the pair's input order: position, normal, colour, texture.
    EXPECT_EQ(elements[1].semantic, "NORMAL");
    EXPECT_EQ(elements[3].semantic, "TEXCOORD");
    // Position 12, normal 12 and colour 4 bytes come before the texture coordinates: 28.
    EXPECT_EQ(elements[3].offset, 28u);
}

TEST_F(CustomFormatBatch, AFormatWithoutElementsDrawsNothing)
{
    // Begin and end with nothing between still give an id, but its vertices have no bytes.
    const int32_t format = Make({});
    EXPECT_EQ(GR_D3D_GetVertexStride(format), 0);
    // An ordinary draw in the built-in 16-byte format comes first; it is the one draw counted at
    // the end.
    Draw(16, 3);
    GR_D3D_AllocVertices(kPrimTriangleList, nullptr, format, 3);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device.draws.size(), 1u);
    // A kind of -1 marks an empty batch: the flush let go of the three vertices instead of keeping
    // them for later.
    EXPECT_EQ(g_D3DBatch.kind, -1);
}

} // namespace

} // namespace d3d_batch_formats_test
