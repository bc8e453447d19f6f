/*
 * Checks how render and sampler states reach the device. The setters store values in the state
 * block of g_D3DStates and mark groups in its dirty mask; GR_D3D_ApplyStates then turns the marked
 * groups into state objects and constant buffers and clears their bits. Its argument is true for a
 * draw with the built-in shaders and false for a user shader, which leaves the built-in buffers'
 * bits pending. The tests read the outcome from the recording device's log, descriptions and
 * buffer bytes, or from the global state itself. Device resources are not made up front, but when
 * a test first binds a texture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "tests/graphics/d3d_fixture.h"

namespace d3d_states_test {

namespace {

using namespace d3d11;

// Float states pass through an integer parameter as their raw bits, not as a converted number:
// 1.0f travels as 0x3F800000.
int32_t Bits(float f)
{
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}

// The description helpers take the entry with the highest handle as the newest. They need at least
// one such object to exist, so a test applies the states before it calls them.
class DeviceStates : public RecordingDeviceTest {
protected:
    // The description of the state object the last apply created.
    BlendDesc LastBlend() { return device.blendStates.rbegin()->second; }
    DepthStencilDesc LastDepth() { return device.depthStencilStates.rbegin()->second; }
    RasterizerDesc LastRaster() { return device.rasterizerStates.rbegin()->second; }

    // The bytes of the constant buffer last bound to a vertex or pixel slot.
    std::vector<uint8_t> BoundBuffer(const std::string& stage, uint32_t slot)
    {
        // The opening bracket makes the first handle of the list follow the prefix directly, so
        // only bindings that start at this slot are found. A line beginning "VSSetConstantBuffers
        // 1 [7" gives handle 7 for slot 1.
        std::string prefix = stage + "SetConstantBuffers " + std::to_string(slot) + " [";
        std::vector<std::string> binds = device.CallsStartingWith(prefix);
        // Callers assert the size before they index the bytes, so a missing binding ends the test
        // there.
        if (binds.empty()) return {};
        // The last binding counts, and the conversion stops at the first character that is not a
        // digit.
        uint32_t handle = static_cast<uint32_t>(std::stoul(binds.back().substr(prefix.size())));
        return device.bufferBytes.at(handle);
    }

    // Binds a new texture to a stage as a draw does (the device made ready
    // first, the dirty groups left as they were).
    void BindTexture(int32_t stage)
    {
        if (!g_D3DDisplay.GR_D3D_DeviceReady) {
            // Putting the mask back lets a test compare it with exactly the bits its own calls
            // have set.
            const int32_t dirty = g_D3DStates.GR_D3D_DirtyMask;
            GR_D3D_RecreateResources();
            g_D3DStates.GR_D3D_DirtyMask = dirty;
        }
        GR_D3D_SetTexture(stage, GR_D3D_CreateTexture(4, 4, 0, 0, 6), false);
    }
};

TEST_F(DeviceStates, BlendFactorsGoThroughTheirTables)
{
    struct Case {
        int32_t value;
        Blend colour;
        Blend alpha;
    };
    // The alpha column differs only for the colour factors 3, 4, 9 and 10, which become their
    // alpha counterparts because Direct3D 11 accepts no colour factors for alpha. The values 0, 12
    // and 13 give Zero.
    const Case cases[] = {
        {1, Blend::Zero, Blend::Zero},           {2, Blend::One, Blend::One},
        {3, Blend::SrcColor, Blend::SrcAlpha},   {4, Blend::InvSrcColor, Blend::InvSrcAlpha},
        {5, Blend::SrcAlpha, Blend::SrcAlpha},   {6, Blend::InvSrcAlpha, Blend::InvSrcAlpha},
        {7, Blend::DestAlpha, Blend::DestAlpha}, {8, Blend::InvDestAlpha, Blend::InvDestAlpha},
        {9, Blend::DestColor, Blend::DestAlpha}, {10, Blend::InvDestColor, Blend::InvDestAlpha},
        {11, Blend::SrcAlphaSat, Blend::SrcAlphaSat}, {12, Blend::Zero, Blend::Zero},
        {13, Blend::Zero, Blend::Zero},          {14, Blend::BlendFactor, Blend::BlendFactor},
        {15, Blend::InvBlendFactor, Blend::InvBlendFactor}, {0, Blend::Zero, Blend::Zero},
    };
    for (const Case& c : cases) {
        // States 6, 7, 34 and 35 together supply the source and destination factors for colour and
        // alpha, so one apply covers both columns of a case.
        GR_D3D_SetRenderState(6, c.value);
        GR_D3D_SetRenderState(7, c.value);
        GR_D3D_SetRenderState(34, c.value);
        GR_D3D_SetRenderState(35, c.value);
        GR_D3D_ApplyStates(true);
        BlendDesc d = LastBlend();
        EXPECT_EQ(d.srcBlend, c.colour) << c.value;
        EXPECT_EQ(d.destBlend, c.colour) << c.value;
        EXPECT_EQ(d.srcBlendAlpha, c.alpha) << c.value;
        EXPECT_EQ(d.destBlendAlpha, c.alpha) << c.value;
        EXPECT_EQ(d.blendOp, BlendOp::Add);
    }
    // The blend state is bound with factor zero and every sample.
    EXPECT_EQ(device.CallsStartingWith("OMSetBlendState").back().substr(
                  device.CallsStartingWith("OMSetBlendState").back().find(' ') + 1),
              std::to_string(device.blendStates.rbegin()->first) + " factor=0,0,0,0 mask=0xffffffff");
}

TEST_F(DeviceStates, ComparisonsAndStencilOperationsOutsideTheirRangesFallBack)
{
    struct Case {
        int32_t value;
        Comparison compare;
        StencilOp op;
    };
    // Comparisons and stencil operations share the range 1 to 8. The values 0, 9 and -1 lie on
    // either side of it and fall back to Always and Keep.
    const Case cases[] = {
        {1, Comparison::Never, StencilOp::Keep},        {2, Comparison::Less, StencilOp::Zero},
        {3, Comparison::Equal, StencilOp::Replace},     {4, Comparison::LessEqual, StencilOp::IncrSat},
        {5, Comparison::Greater, StencilOp::DecrSat},   {6, Comparison::NotEqual, StencilOp::Invert},
        {7, Comparison::GreaterEqual, StencilOp::Incr}, {8, Comparison::Always, StencilOp::Decr},
        {0, Comparison::Always, StencilOp::Keep},       {9, Comparison::Always, StencilOp::Keep},
        {-1, Comparison::Always, StencilOp::Keep},
    };
    for (const Case& c : cases) {
        GR_D3D_SetRenderState(9, c.value);
        GR_D3D_SetRenderState(29, c.value);
        // These three states supply the fail, depth fail and pass operations.
        for (int32_t id : {26, 27, 28}) GR_D3D_SetRenderState(id, c.value);
        GR_D3D_ApplyStates(true);
        DepthStencilDesc d = LastDepth();
        EXPECT_EQ(d.depthFunc, c.compare) << c.value;
        EXPECT_EQ(d.front.func, c.compare) << c.value;
        EXPECT_EQ(d.front.failOp, c.op) << c.value;
        EXPECT_EQ(d.front.depthFailOp, c.op) << c.value;
        EXPECT_EQ(d.front.passOp, c.op) << c.value;
        // There are no separate states for back faces here; they take the same operation as the
        // front.
        EXPECT_EQ(d.back.passOp, c.op) << c.value;
    }
    // Stencil masks keep their low byte; the reference goes with the binding.
    GR_D3D_SetRenderState(31, 0x1234);
    GR_D3D_SetRenderState(32, 0x56);
    GR_D3D_SetRenderState(30, 7);
    GR_D3D_ApplyStates(true);
    // 0x1234 is cut to 0x34, since a stencil mask is a single byte.
    EXPECT_EQ(LastDepth().stencilReadMask, 0x34);
    EXPECT_EQ(LastDepth().stencilWriteMask, 0x56);
    // The reference is an argument of the bind call in Direct3D 11 and not part of the
    // description, so it is looked up in the log.
    EXPECT_NE(device.CallsStartingWith("OMSetDepthStencilState").back().find("ref=7"), std::string::npos);
}

TEST_F(DeviceStates, FillAndCullModes)
{
    struct Case {
        int32_t fill, cull;
        FillMode fillMode;
        CullMode cullMode;
    };
    // Fill values 1 and 2 both give wireframe. The 0 row shows that a value outside the range
    // falls back to solid and no culling.
    const Case cases[] = {
        {1, 1, FillMode::Wireframe, CullMode::Front},
        {2, 2, FillMode::Wireframe, CullMode::Back},
        {3, 3, FillMode::Solid, CullMode::None},
        {0, 0, FillMode::Solid, CullMode::None},
    };
    for (const Case& c : cases) {
        GR_D3D_SetRenderState(2, c.fill);
        GR_D3D_SetRenderState(8, c.cull);
        GR_D3D_ApplyStates(true);
        RasterizerDesc d = LastRaster();
        EXPECT_EQ(d.fillMode, c.fillMode) << c.fill;
        EXPECT_EQ(d.cullMode, c.cullMode) << c.cull;
        // These three settings are the same whatever the fill and cull values are.
        EXPECT_FALSE(d.frontCounterClockwise);
        EXPECT_TRUE(d.scissorEnable);
        EXPECT_TRUE(d.depthClip);
    }
}

TEST_F(DeviceStates, IgnoredRenderStatesChangeNothing)
{
    // Applying first empties the dirty mask, so a bit found in the loop could only come from an
    // ignored state.
    GR_D3D_ApplyStates(true);
    GR_D3D_StateBlock before = g_D3DStates.block;
    for (int32_t id : {0, 3, 11, 14, 16, 19, 20, 22, 23, 33, 36, -1}) {
        GR_D3D_SetRenderState(id, 1);
        EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, 0) << id;
    }
    // Comparing the whole block also catches a value that was stored without marking its group.
    EXPECT_EQ(std::memcmp(&before, &g_D3DStates.block, sizeof before), 0);
}

TEST_F(DeviceStates, DepthTestWritesDepthOnlyForLegacyData)
{
    // With the old format the depth test switch carries depth writing with it, both on and off.
    g_GameHeader.newFormat = false;
    GR_D3D_SetRenderState(1, 1);
    EXPECT_TRUE(g_D3DStates.block.depthTest);
    EXPECT_TRUE(g_D3DStates.block.depthWrite);
    GR_D3D_SetRenderState(1, 0);
    EXPECT_FALSE(g_D3DStates.block.depthWrite);

    // With the new format, turning the test on leaves depth writing as the previous step left it,
    // which is off.
    g_GameHeader.newFormat = true;
    GR_D3D_SetRenderState(1, 1);
    EXPECT_TRUE(g_D3DStates.block.depthTest);
    EXPECT_FALSE(g_D3DStates.block.depthWrite);
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask & kDirtyDepthStencil, kDirtyDepthStencil);
}

TEST_F(DeviceStates, FogAndLightingBufferScalesByTheFogRange)
{
    struct Case {
        float start, end, scale;
    };
    // The scale is 1 / (end - start) only when the end lies beyond the start: 0 to 4 gives 0.25.
    // An equal pair would divide by zero and a reversed one would give a negative scale, so both
    // use 1.
    for (const Case& c : {Case{10, 10, 1.0f}, Case{20, 10, 1.0f}, Case{0, 4, 0.25f}}) {
        GR_D3D_SetRenderState(13, 1);
        GR_D3D_SetRenderState(17, Bits(c.start));
        GR_D3D_SetRenderState(18, Bits(c.end));
        GR_D3D_SetRenderState(21, 0);
        GR_D3D_ApplyStates(true);
        std::vector<uint8_t> bytes = BoundBuffer("VS", 1);
        // The buffer holds the lighting flag, the fog flag, the fog start and the scale, four
        // bytes each in that order.
        ASSERT_EQ(bytes.size(), 16u);
        int32_t lighting, fog;
        float start, scale;
        std::memcpy(&lighting, &bytes[0], 4);
        std::memcpy(&fog, &bytes[4], 4);
        std::memcpy(&start, &bytes[8], 4);
        std::memcpy(&scale, &bytes[12], 4);
        EXPECT_EQ(lighting, 0);
        EXPECT_EQ(fog, 1);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(scale, c.scale) << c.start << " " << c.end;
    }
    // The mirror follows state 21, which the loop set to 0.
    EXPECT_FALSE(g_D3DStates.lightingMirror);
}

TEST_F(DeviceStates, PixelBufferCarriesAlphaTestAndFogColour)
{
    GR_D3D_SetRenderState(5, 1);
    GR_D3D_SetRenderState(10, 51);
    GR_D3D_SetRenderState(15, 0x00FF3300);  // red 0, green 0x33, blue 0xFF
    GR_D3D_ApplyStates(true);
    std::vector<uint8_t> bytes = BoundBuffer("PS", 0);
    ASSERT_EQ(bytes.size(), 32u);
    float f[8];
    std::memcpy(f, bytes.data(), 32);
    // The alpha test flag is an integer among floats, so its four bytes at offset 16 are read
    // separately instead of through f[4].
    int32_t alphaTest;
    std::memcpy(&alphaTest, &bytes[16], 4);
    // The fog colour sits in floats 1 to 3 as red, green and blue, with red from the lowest byte
    // of the state.
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_FLOAT_EQ(f[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(f[3], 1.0f);
    EXPECT_EQ(alphaTest, 1);
    // The reference is scaled from a byte to the range 0 to 1: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(f[5], 51 / 255.0f);
    EXPECT_EQ(f[6], 0.0f);
    EXPECT_EQ(f[7], 0.0f);
}

TEST_F(DeviceStates, SamplerChangeWaitsForATextureOnItsStage)
{
    GR_D3D_ApplyStates(true);
    device.ClearCalls();
    // The value is stored even though no bit is set: the filter checked after the texture is bound
    // already has point magnification.
    GR_D3D_SetSamplerState(3, 0, 0);
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, 0);
    GR_D3D_ApplyStates(true);
    EXPECT_TRUE(device.CallsStartingWith("CreateSamplerState").empty());

    BindTexture(3);
    GR_D3D_ApplyStates(true);
    ASSERT_EQ(device.CallsStartingWith("CreateSamplerState").size(), 1u);
    // Magnification point, minification and mip linear.
    EXPECT_EQ(device.samplerStates.rbegin()->second.filter, Filter::MinLinearMagPointMipLinear);
    // Stages 0 to 3 are bound in one call.
    ASSERT_EQ(device.CallsStartingWith("PSSetSamplers").size(), 1u);
    // Stages 0 to 2 have no texture and so no sampler, which shows as handle 0. The comparison
    // ends before the handle of stage 3.
    EXPECT_EQ(device.CallsStartingWith("PSSetSamplers")[0].rfind("PSSetSamplers 0 [0,0,0,", 0), 0u);

    // With the texture there, a change marks the stage at once.
    GR_D3D_SetSamplerState(3, 2, 0);
    // Each stage has its own bit, counted up from that of stage 0.
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, kDirtySampler0 << 3);
    GR_D3D_SetSamplerState(8, 2, 0);  // no such stage
    GR_D3D_SetSamplerState(3, 9, 1);  // read elsewhere
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, kDirtySampler0 << 3);
}

TEST_F(DeviceStates, SamplerDescriptions)
{
    GR_D3D_StateBlock block;
    SamplerDesc d = GR_D3D_SamplerDescFromBlock(block, 0, FeatureLevel::L11_0);
    EXPECT_EQ(d.filter, Filter::MinMagMipLinear);
    EXPECT_EQ(d.addressU, AddressMode::Clamp);
    // Mip filter 2 selects anisotropic filtering although the other two filters keep their
    // defaults. Address value 0 means wrap for U and V, while W stays clamped.
    block.mipFilter[1] = 2;
    block.addressU[1] = 0;
    block.addressV[1] = 0;
    block.maxLod[1] = 3.0f;
    block.maxAnisotropy[1] = 8;
    d = GR_D3D_SamplerDescFromBlock(block, 1, FeatureLevel::L11_0);
    EXPECT_EQ(d.filter, Filter::Anisotropic);
    EXPECT_EQ(d.addressU, AddressMode::Wrap);
    EXPECT_EQ(d.addressV, AddressMode::Wrap);
    EXPECT_EQ(d.addressW, AddressMode::Clamp);
    EXPECT_EQ(d.maxLod, 3.0f);
    EXPECT_EQ(d.maxAnisotropy, 8u);
    // Small devices always take every mip level.
    EXPECT_EQ(GR_D3D_SamplerDescFromBlock(block, 1, FeatureLevel::L9_3).maxLod, kFloatMax);
    // Zero in all three filters means point sampling throughout.
    block.minFilter[2] = block.magFilter[2] = block.mipFilter[2] = 0;
    EXPECT_EQ(GR_D3D_SamplerDescFromBlock(block, 2, FeatureLevel::L11_0).filter, Filter::MinMagMipPoint);
}

TEST_F(DeviceStates, UserShaderDrawLeavesTheBuiltinBuffersForTheNextBuiltinDraw)
{
    // Setting every bit makes the first apply create all the built-in buffers, so later applies
    // need only update them.
    g_D3DStates.GR_D3D_DirtyMask = -1;
    GR_D3D_ApplyStates(true);
    GR_D3D_SetRenderState(13, 1);
    // State 13 has already marked the vertex and pixel constants, as both buffers carry fog data.
    // Blend is added as a group that a user shader draw still has to apply.
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyMatrices | kDirtyLights | kDirtyBlend;
    device.ClearCalls();
    GR_D3D_ApplyStates(false);
    EXPECT_TRUE(device.CallsStartingWith("UpdateSubresource").empty());
    EXPECT_EQ(device.CallsStartingWith("CreateBlendState").size(), 1u);
    // The blend bit is gone because its state was applied. The four buffer groups stay marked; if
    // they were cleared here, the next built-in draw would use old values.
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, kDirtyMatrices | kDirtyPixelConstants | kDirtyVertexConstants | kDirtyLights);

    device.ClearCalls();
    GR_D3D_ApplyStates(true);
    std::vector<std::string> updates = device.CallsStartingWith("UpdateSubresource");
    // The updates come in a fixed order: matrices (three of 64 bytes, 192), vertex constants,
    // lights, pixel constants.
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_NE(updates[0].find("bytes=192"), std::string::npos);
    EXPECT_NE(updates[1].find("bytes=16"), std::string::npos);
    EXPECT_NE(updates[2].find("bytes=528"), std::string::npos);
    EXPECT_NE(updates[3].find("bytes=32"), std::string::npos);
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, 0);
    // The buffers were made on first use and only updated since.
    EXPECT_TRUE(device.CallsStartingWith("CreateBuffer").empty());
}

TEST_F(DeviceStates, LightBufferHoldsDisabledLights)
{
    uint8_t bytes[kLightBufferBytes];
    GR_D3D_FillLightBuffer(bytes);
    float f[kLightBufferBytes / 4];
    std::memcpy(f, bytes, sizeof bytes);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f[i], 0.0f);
    // Sixteen entries cover eight directional and then eight point lights. Entry 8 starts at float
    // 4 + 8 * 8 = 68, which is byte 272. An unused entry is not all zero.
    for (int light = 0; light < 16; ++light) {
        const float* e = &f[4 + 8 * light];
        EXPECT_EQ(std::vector<float>(e, e + 8), (std::vector<float>{0, 1, 0, 1, 0, 0, 0, 0})) << light;
    }
}

TEST_F(DeviceStates, SaveAndRestoreMarkEveryGroupButMatricesAndLights)
{
    GR_D3D_SetRenderState(21, 0);
    GR_D3D_SaveStates();
    GR_D3D_SetRenderState(21, 1);
    // Switched off only after the save, so blending being on at the end shows that the restore
    // brought it back.
    GR_D3D_SetRenderState(12, 0);
    EXPECT_TRUE(g_D3DStates.lightingMirror);
    // Cleared so that the mask checked next holds only what the restore marks.
    g_D3DStates.GR_D3D_DirtyMask = 0;
    GR_D3D_RestoreStates();
    // 0x3FFE is bits 1 to 13, which leaves bit 0 and bit 14 and above clear.
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, 0x3FFE);
    EXPECT_FALSE(g_D3DStates.block.lighting);
    // The mirror lives outside the saved block, so the restore has to set it again from the
    // restored lighting value.
    EXPECT_FALSE(g_D3DStates.lightingMirror);
    EXPECT_TRUE(g_D3DStates.block.blendEnable);
}

TEST_F(DeviceStates, FailedCreationsAreReportedAndTheDirtyBitsClearedAllTheSame)
{
    device.FailNext("CreateBlendState");
    device.FailNext("CreateSamplerState", kOutOfMemory);
    // Without a texture on the stage no sampler would be created, and the second failure would
    // never be used.
    BindTexture(0);
    GR_D3D_SetRenderState(6, 2);
    GR_D3D_ApplyStates(true);
    // The bits are cleared even after a failure, so the next draw does not repeat the creation and
    // its message until a state changes.
    EXPECT_EQ(g_D3DStates.GR_D3D_DirtyMask, 0);
    EXPECT_EQ(g_D3DStates.blendState, BlendState::None);
    // Handle 0 is still bound, which in Direct3D 11 selects the default blend state.
    EXPECT_NE(device.CallsStartingWith("OMSetBlendState 0 ").size(), 0u);
    std::vector<std::string> messages = Shell_BlockingMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Win32 function failed: HRESULT: 0x80004005\n\nCall: "
                                "GR_D3D_Device->CreateBlendState at line ",
                                0),
              0u);
    EXPECT_NE(messages[0].find(" in file d3d_states.cpp"), std::string::npos);
    EXPECT_EQ(messages[1], "Win32 function failed: HRESULT: 0x8007000e\n\nCall:  at line 0 in file ");
}

TEST_F(DeviceStates, ReleaseFreesEveryObject)
{
    BindTexture(2);
    // The textures' objects are not the states'.
    const int32_t textureObjects = device.liveObjects;
    // Marking every group makes the apply create each kind of state object and buffer, so the
    // release has them all to free.
    g_D3DStates.GR_D3D_DirtyMask = -1;
    GR_D3D_ApplyStates(true);
    GR_D3D_ReleaseStates();
    EXPECT_EQ(device.liveObjects, textureObjects);
    // The stored handle is emptied as well, so a later apply cannot take the released buffer for a
    // live one.
    EXPECT_EQ(g_D3DStates.matrixBuffer, Buffer::None);
}

} // namespace

} // namespace d3d_states_test
