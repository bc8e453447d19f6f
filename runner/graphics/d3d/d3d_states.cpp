/*
 * Turns a plain block of render and sampler settings into Direct3D 11 state objects and constant
 * buffers. The setters only write the block and mark dirty groups; nothing reaches the device
 * until GR_D3D_ApplyStates rebuilds the marked groups, binds them and clears their bits. The
 * functions that turn settings into descriptions or buffer bytes touch no device; matrices and
 * lights come from other records than the block. Everything shares the one record g_D3DStates,
 * whose device handles carry a device generation, so that handles of a replaced device are dropped
 * instead of released through the new one.
 */
#include "runner/graphics/d3d/d3d_states.h"

#include <cstring>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/matrix.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"

using namespace d3d11;

GR_D3D_StateRecord g_D3DStates;

namespace {

// Float settings arrive through the same int32_t parameter as the others, as raw bits: 0x3F800000
// comes back as 1.0f. A cast would convert the number instead of reinterpreting it.
float FloatBits(int32_t value)
{
    float f;
    std::memcpy(&f, &value, sizeof f);
    return f;
}

// Values outside the list, such as 0, 12 or 13, become Zero, so a description does not carry an
// undefined factor. The block's defaults 5 and 6 give SrcAlpha and InvSrcAlpha, ordinary alpha
// blending.
Blend ColourFactor(int32_t value)
{
    switch (value) {
    case 1: return Blend::Zero;
    case 2: return Blend::One;
    case 3: return Blend::SrcColor;
    case 4: return Blend::InvSrcColor;
    case 5: return Blend::SrcAlpha;
    case 6: return Blend::InvSrcAlpha;
    case 7: return Blend::DestAlpha;
    case 8: return Blend::InvDestAlpha;
    case 9: return Blend::DestColor;
    case 10: return Blend::InvDestColor;
    case 11: return Blend::SrcAlphaSat;
    case 14: return Blend::BlendFactor;
    case 15: return Blend::InvBlendFactor;
    default: return Blend::Zero;
    }
}

// Colour factors have no place in the alpha channel: each becomes its alpha
// counterpart.
Blend AlphaFactor(int32_t value)
{
    switch (value) {
    case 3: return Blend::SrcAlpha;
    case 4: return Blend::InvSrcAlpha;
    case 9: return Blend::DestAlpha;
    case 10: return Blend::InvDestAlpha;
    // Factors that already mean the same in both channels share the colour mapping, its fallback
    // to Zero included.
    default: return ColourFactor(value);
    }
}

// Values 1 to 7 are cast directly, so this depends on Comparison keeping the same numbering. The
// rest, including the block's default stencilFunc of 8, compare as Always.
Comparison CompareFrom(int32_t value)
{
    return value >= 1 && value <= 7 ? static_cast<Comparison>(value) : Comparison::Always;
}

// Values 2 to 8 are cast directly. The block's default of 1 and any unknown value become Keep,
// which leaves the stencil contents alone.
StencilOp StencilOpFrom(int32_t value)
{
    return value >= 2 && value <= 8 ? static_cast<StencilOp>(value) : StencilOp::Keep;
}

// Both writers copy four raw bytes, so the offset needs no alignment; the caller keeps offset + 4
// inside the buffer.
void Put32(uint8_t* out, size_t offset, uint32_t value) { std::memcpy(out + offset, &value, 4); }
void PutFloat(uint8_t* out, size_t offset, float value) { std::memcpy(out + offset, &value, 4); }

// Creates the buffer on first use, replaces its contents and binds it.
void UploadBuffer(Buffer& buffer, uint32_t bytes, const uint8_t* data, bool pixelStage, uint32_t slot)
{
    Device* device = g_D3DHost.GR_D3D_Device;
    Context* context = g_D3DHost.GR_D3D_Context;
    // The size counts only at creation. Later calls reuse the buffer and ignore `bytes`, so a
    // given handle must be passed with the same size each time.
    if (buffer == Buffer::None) {
        BufferDesc desc;
        desc.byteWidth = bytes;
        desc.bindFlags = kBindConstantBuffer;
        if (!GR_D3D_CHECK(device->CreateBuffer(desc, nullptr, &buffer), "GR_D3D_Device->CreateBuffer")) return;
    }
    context->UpdateSubresource(buffer, data);
    // Vertex and pixel stages number their slots separately: slot 0 is the matrix buffer in one
    // and the alpha-test and fog-colour buffer in the other.
    if (pixelStage)
        context->PSSetConstantBuffers(slot, 1, &buffer);
    else
        context->VSSetConstantBuffers(slot, 1, &buffer);
}

// Objects of an earlier device are gone with it: forget them unreleased,
// and make and bind every state again on the new one (the first device
// gets the states the runner marks as it starts).
void ForgetObjectsOfOldDevice()
{
    if (g_D3DStates.generation == g_D3DHost.GR_D3D_DeviceGeneration) return;
    GR_D3D_StateRecord& s = g_D3DStates;
    // -1 sets every bit, so all groups are rebuilt even if no setting has changed. A record still
    // at generation -1 has not met a device yet and keeps just the bits it has.
    if (s.generation != -1) s.GR_D3D_DirtyMask = -1;
    s.blendState = BlendState::None;
    s.depthStencilState = DepthStencilState::None;
    s.rasterizerState = RasterizerState::None;
    for (SamplerState& sampler : s.samplers) sampler = SamplerState::None;
    s.matrixBuffer = s.fogBuffer = s.lightBuffer = s.pixelBuffer = Buffer::None;
    s.generation = g_D3DHost.GR_D3D_DeviceGeneration;
}

} // namespace

BlendDesc GR_D3D_BlendDescFromBlock(const GR_D3D_StateBlock& block)
{
    BlendDesc desc;
    desc.blendEnable = block.blendEnable;
    desc.srcBlend = ColourFactor(block.srcBlend);
    desc.destBlend = ColourFactor(block.destBlend);
    desc.blendOp = BlendOp::Add;
    desc.srcBlendAlpha = AlphaFactor(block.srcBlendAlpha);
    desc.destBlendAlpha = AlphaFactor(block.destBlendAlpha);
    desc.blendOpAlpha = BlendOp::Add;
    // One bit per colour channel; the default 15 writes all four.
    desc.writeMask = static_cast<uint8_t>(block.colourWriteMask & 0xF);
    return desc;
}

// The stencil reference value is not part of this description. GR_D3D_ApplyStates passes it when
// binding, which is why changing it marks the same dirty group.
DepthStencilDesc GR_D3D_DepthStencilDescFromBlock(const GR_D3D_StateBlock& block)
{
    DepthStencilDesc desc;
    desc.depthEnable = block.depthTest;
    desc.depthWrite = block.depthWrite;
    desc.depthFunc = CompareFrom(block.depthFunc);
    desc.stencilEnable = block.stencil;
    // Direct3D 11 stencil masks are eight bits wide, so the block's default of -1 becomes 0xFF.
    desc.stencilReadMask = static_cast<uint8_t>(block.stencilReadMask & 0xFF);
    desc.stencilWriteMask = static_cast<uint8_t>(block.stencilWriteMask & 0xFF);
    desc.front.failOp = StencilOpFrom(block.stencilFail);
    desc.front.depthFailOp = StencilOpFrom(block.stencilDepthFail);
    desc.front.passOp = StencilOpFrom(block.stencilPass);
    desc.front.func = CompareFrom(block.stencilFunc);
    // The block has one set of stencil settings for both faces. The copy has to come after the
    // last front field, or the faces would differ.
    desc.back = desc.front;
    return desc;
}

RasterizerDesc GR_D3D_RasterizerDescFromBlock(const GR_D3D_StateBlock& block)
{
    RasterizerDesc desc;
    // Direct3D 11 has just two fill modes, so 1 and 2 share wireframe and everything else,
    // including the default 3, is solid.
    desc.fillMode = block.fillMode == 1 || block.fillMode == 2 ? FillMode::Wireframe : FillMode::Solid;
    desc.cullMode = block.cullMode == 1 ? CullMode::Front : block.cullMode == 2 ? CullMode::Back : CullMode::None;
    desc.frontCounterClockwise = false;
    desc.depthBias = 0;
    desc.depthClip = true;
    // The scissor test is on for every draw, so a scissor rectangle must be set: Direct3D 11 draws
    // nothing through an enabled test without one.
    desc.scissorEnable = true;
    desc.multisample = false;
    desc.antialiasedLine = false;
    return desc;
}

SamplerDesc GR_D3D_SamplerDescFromBlock(const GR_D3D_StateBlock& block, int32_t stage, FeatureLevel level)
{
    SamplerDesc desc;
    // Mip filter 2 selects anisotropic filtering as a whole, so the stage's min and mag settings
    // are not consulted.
    if (block.mipFilter[stage] == 2) {
        desc.filter = Filter::Anisotropic;
    } else {
        // These are the bit positions of a Direct3D 11 filter: 0x10 linear minification, 0x4
        // linear magnification, 0x1 linear between mip levels. All three set to 1 give 0x15,
        // trilinear; all 0 gives point sampling.
        uint32_t bits = (block.minFilter[stage] == 1 ? 0x10u : 0u) | (block.magFilter[stage] == 1 ? 0x4u : 0u) |
                        (block.mipFilter[stage] == 1 ? 0x1u : 0u);
        desc.filter = static_cast<Filter>(bits);
    }
    desc.addressU = block.addressU[stage] == 0 ? AddressMode::Wrap : AddressMode::Clamp;
    desc.addressV = block.addressV[stage] == 0 ? AddressMode::Wrap : AddressMode::Clamp;
    // The block holds no setting for the third coordinate, so it is fixed.
    desc.addressW = AddressMode::Clamp;
    desc.mipLodBias = block.lodBias[stage];
    desc.maxAnisotropy = static_cast<uint32_t>(block.maxAnisotropy[stage]);
    desc.comparison = Comparison::Never;
    desc.minLod = block.minLod[stage];
    // Feature levels up to 9_3 accept no upper limit other than the largest float, so the stage's
    // own maxLod is left out there.
    desc.maxLod = static_cast<uint32_t>(level) <= static_cast<uint32_t>(FeatureLevel::L9_3) ? kFloatMax
                                                                                             : block.maxLod[stage];
    return desc;
}

// Fills the 16 bytes as lighting flag, fog flag, fog start and the reciprocal of the fog range.
void GR_D3D_FillFogBuffer(const GR_D3D_StateBlock& block, uint8_t out[kFogBufferBytes])
{
    std::memset(out, 0, kFogBufferBytes);
    Put32(out, 0, block.lighting ? 1 : 0);
    Put32(out, 4, block.fog ? 1 : 0);
    PutFloat(out, 8, block.fogStart);
    float range = block.fogEnd - block.fogStart;
    // Start 100 and end 300 give 1 / 200 = 0.005. An empty or reversed range gives 1, which also
    // avoids dividing by zero.
    PutFloat(out, 12, range > 0.0f ? 1.0f / range : 1.0f);
}

void GR_D3D_FillPixelBuffer(const GR_D3D_StateBlock& block, uint8_t out[kPixelBufferBytes])
{
    // The values end at byte 24; the rest pads the buffer to a multiple of 16, as constant buffers
    // require, and stays zero.
    std::memset(out, 0, kPixelBufferBytes);
    Put32(out, 0, block.fog ? 1 : 0);
    // The lowest byte goes first and the top byte is ignored: 0x00FF8040 is stored as about 0.25,
    // 0.50 and 1.0 at offsets 4, 8 and 12.
    for (int i = 0; i < 3; ++i)
        PutFloat(out, 4 + 4 * size_t(i), static_cast<float>((block.fogColour >> (8 * i)) & 0xFF) * (1.0f / 255.0f));
    Put32(out, 16, block.alphaTest ? 1 : 0);
    PutFloat(out, 20, static_cast<float>(block.alphaRef) / 255.0f);
}

// Writes world, world-view and world-view-projection, 64 bytes each. World-view is taken as
// stored, not recomputed from world, so it must be current in g_D3DDisplay, and a change there
// needs kDirtyMatrices set to reach the shader.
void GR_D3D_FillMatrixBuffer(uint8_t out[kMatrixBufferBytes])
{
    const auto& m = g_D3DDisplay.matrices;
    float wvp[16];
    Matrix_Multiply(wvp, m[kMatrixWorldView], m[kMatrixProjection]);
    std::memcpy(out, m[kMatrixWorld], 64);
    std::memcpy(out + 64, m[kMatrixWorldView], 64);
    std::memcpy(out + 128, wvp, 64);
}

void GR_D3D_FillLightBuffer(uint8_t out[kLightBufferBytes])
{
    std::memset(out, 0, kLightBufferBytes);
    const GR_D3D_LightRecord& lights = g_D3DLights;
    std::memcpy(out, lights.ambient, 16);
    // A light fills the part of its kind; the other part, and both parts of
    // a disabled light, hold a harmless direction and no colour.
    static const float disabled[8] = {0, 1, 0, 1, 0, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i) {
        const GR_D3D_Light& light = lights.lights[i];
        for (size_t part = 0; part < 2; ++part) {
            // After 16 bytes of ambient colour come two parts of eight 32-byte entries: light 3 in
            // part 1 starts at 16 + 256 + 96 = 368, and the whole takes 16 + 512 = 528 bytes. The
            // buffer holds no light count, so each entry has to be filled.
            uint8_t* at = out + 16 + 256 * part + 32 * i;
            // An enabled light whose kind is neither 0 nor 1 matches no part and counts as
            // disabled in both.
            if (light.enabled && size_t(light.kind) == part) {
                const float entry[8] = {light.vector[0], light.vector[1], light.vector[2], light.range,
                                        light.colour[0], light.colour[1], light.colour[2], light.colour[3]};
                std::memcpy(at, entry, sizeof entry);
            } else {
                std::memcpy(at, disabled, sizeof disabled);
            }
        }
    }
}

// Each handled id stores its value and marks the group built from it; a new id that stores without
// marking would not reach the device. Values are not compared with the old ones, so setting the
// same value again still causes a rebuild.
void GR_D3D_SetRenderState(int32_t id, int32_t value)
{
    GR_D3D_StateBlock& b = g_D3DStates.block;
    int32_t& dirty = g_D3DStates.GR_D3D_DirtyMask;
    bool on = value != 0;
    switch (id) {
    case 1:
        b.depthTest = on;
        // Without newFormat, switching the depth test switches depth writing along with it; id 4
        // can still change writing alone afterwards.
        if (!g_GameHeader.newFormat) b.depthWrite = on;
        dirty |= kDirtyDepthStencil;
        break;
    case 2: b.fillMode = value; dirty |= kDirtyRasterizer; break;
    case 4: b.depthWrite = on; dirty |= kDirtyDepthStencil; break;
    case 5: b.alphaTest = on; dirty |= kDirtyPixelConstants; break;
    case 6: b.srcBlend = value; dirty |= kDirtyBlend; break;
    case 7: b.destBlend = value; dirty |= kDirtyBlend; break;
    case 8: b.cullMode = value; dirty |= kDirtyRasterizer; break;
    case 9: b.depthFunc = value; dirty |= kDirtyDepthStencil; break;
    case 10: b.alphaRef = value; dirty |= kDirtyPixelConstants; break;
    case 12: b.blendEnable = on; dirty |= kDirtyBlend; break;
    // The fog flag is stored in both the vertex and the pixel buffer, so both must be refilled.
    case 13: b.fog = on; dirty |= kDirtyPixelConstants | kDirtyVertexConstants; break;
    case 15: b.fogColour = static_cast<uint32_t>(value); dirty |= kDirtyPixelConstants; break;
    case 17: b.fogStart = FloatBits(value); dirty |= kDirtyVertexConstants; break;
    case 18: b.fogEnd = FloatBits(value); dirty |= kDirtyVertexConstants; break;
    case 21:
        b.lighting = on;
        // The mirror has to follow block.lighting wherever that changes; GR_D3D_RestoreStates
        // copies it too.
        g_D3DStates.lightingMirror = on;
        dirty |= kDirtyVertexConstants;
        break;
    case 24: b.colourWriteMask = value; dirty |= kDirtyBlend; break;
    case 25: b.stencil = on; dirty |= kDirtyDepthStencil; break;
    case 26: b.stencilFail = value; dirty |= kDirtyDepthStencil; break;
    case 27: b.stencilDepthFail = value; dirty |= kDirtyDepthStencil; break;
    case 28: b.stencilPass = value; dirty |= kDirtyDepthStencil; break;
    case 29: b.stencilFunc = value; dirty |= kDirtyDepthStencil; break;
    case 30: b.stencilRef = value; dirty |= kDirtyDepthStencil; break;
    case 31: b.stencilReadMask = value; dirty |= kDirtyDepthStencil; break;
    case 32: b.stencilWriteMask = value; dirty |= kDirtyDepthStencil; break;
    case 34: b.srcBlendAlpha = value; dirty |= kDirtyBlend; break;
    case 35: b.destBlendAlpha = value; dirty |= kDirtyBlend; break;
    default: break;  // 0, 3, 11, 14, 16, 19, 20, 22, 23, 33 and others: nothing
    }
}

void GR_D3D_SetSamplerState(int32_t stage, int32_t id, int32_t value)
{
    if (stage < 0 || stage > 7) return;
    GR_D3D_StateBlock& b = g_D3DStates.block;
    switch (id) {
    case 0: b.magFilter[stage] = value; break;
    case 1: b.minFilter[stage] = value; break;
    case 2: b.addressU[stage] = value; break;
    case 3: b.addressV[stage] = value; break;
    case 4: b.mipFilter[stage] = value; break;
    case 5: b.minLod[stage] = FloatBits(value); break;
    case 6: b.maxLod[stage] = FloatBits(value); break;
    case 7: b.lodBias[stage] = FloatBits(value); break;
    case 8: b.maxAnisotropy[stage] = value; break;
    default: return;  // 9 (mipmapping) is read from the cache's pending block by a binding
    }
    // A stage without a texture is not marked. Its values wait in the block until
    // GR_D3D_SetTexture fills the stage and marks the sampler itself. Stage 3 uses bit 0x10 << 3 =
    // 0x80.
    if (g_D3DTextures.stages[stage]) g_D3DStates.GR_D3D_DirtyMask |= kDirtySampler0 << stage;
}

// There is one saved copy, so a second save overwrites the first and save/restore pairs cannot be
// nested.
void GR_D3D_SaveStates() { g_D3DStates.saved = g_D3DStates.block; }

void GR_D3D_RestoreStates()
{
    g_D3DStates.block = g_D3DStates.saved;
    // Marks everything derived from the block: blend, depth-stencil, rasterizer, the eight
    // samplers and both constant groups. Matrices (0x1) and lights (0x4000) are left out because
    // the block does not hold them.
    g_D3DStates.GR_D3D_DirtyMask |= 0x3FFE;
    g_D3DStates.lightingMirror = g_D3DStates.block.lighting;
}

void GR_D3D_ApplyStates(bool builtin)
{
    GR_D3D_StateRecord& s = g_D3DStates;
    Device* device = g_D3DHost.GR_D3D_Device;
    Context* context = g_D3DHost.GR_D3D_Context;
    if (!device || !context) return;
    // This comes before the test for an empty mask, because a new device marks every group even
    // when no setting has changed.
    ForgetObjectsOfOldDevice();
    if (s.GR_D3D_DirtyMask == 0) return;
    const int32_t mask = s.GR_D3D_DirtyMask;

    if (builtin) {
        if (mask & kDirtyMatrices) {
            uint8_t bytes[kMatrixBufferBytes];
            GR_D3D_FillMatrixBuffer(bytes);
            UploadBuffer(s.matrixBuffer, kMatrixBufferBytes, bytes, false, 0);
        }
        if (mask & kDirtyVertexConstants) {
            uint8_t bytes[kFogBufferBytes];
            GR_D3D_FillFogBuffer(s.block, bytes);
            UploadBuffer(s.fogBuffer, kFogBufferBytes, bytes, false, 1);
        }
        if (mask & kDirtyLights) {
            uint8_t bytes[kLightBufferBytes];
            GR_D3D_FillLightBuffer(bytes);
            UploadBuffer(s.lightBuffer, kLightBufferBytes, bytes, false, 2);
        }
        if (mask & kDirtyPixelConstants) {
            uint8_t bytes[kPixelBufferBytes];
            GR_D3D_FillPixelBuffer(s.block, bytes);
            UploadBuffer(s.pixelBuffer, kPixelBufferBytes, bytes, true, 0);
        }
    }
    if (mask & kDirtyBlend) {
        // Direct3D 11 state objects cannot be modified, so a change means a new object. The handle
        // is reset before creation so that a failure does not leave a released handle behind.
        device->Release(s.blendState);
        s.blendState = BlendState::None;
        GR_D3D_CHECK(device->CreateBlendState(GR_D3D_BlendDescFromBlock(s.block), &s.blendState),
                     "GR_D3D_Device->CreateBlendState");
        // The blend factor is fixed at zero, so BlendFactor multiplies by 0 and InvBlendFactor by
        // 1.
        const float factor[4] = {0, 0, 0, 0};
        context->OMSetBlendState(s.blendState, factor, 0xFFFFFFFF);
    }
    if (mask & kDirtyDepthStencil) {
        device->Release(s.depthStencilState);
        s.depthStencilState = DepthStencilState::None;
        GR_D3D_CHECK(device->CreateDepthStencilState(GR_D3D_DepthStencilDescFromBlock(s.block), &s.depthStencilState),
                     "GR_D3D_Device->CreateDepthStencilState");
        context->OMSetDepthStencilState(s.depthStencilState, static_cast<uint32_t>(s.block.stencilRef));
    }
    if (mask & kDirtyRasterizer) {
        device->Release(s.rasterizerState);
        s.rasterizerState = RasterizerState::None;
        GR_D3D_CHECK(device->CreateRasterizerState(GR_D3D_RasterizerDescFromBlock(s.block), &s.rasterizerState),
                     "GR_D3D_Device->CreateRasterizerState");
        context->RSSetState(s.rasterizerState);
    }
    int32_t highest = -1;
    for (int32_t stage = 0; stage < 8; ++stage) {
        if (!(mask & (kDirtySampler0 << stage))) continue;
        device->Release(s.samplers[stage]);
        s.samplers[stage] = SamplerState::None;
        Result r = device->CreateSamplerState(
            GR_D3D_SamplerDescFromBlock(s.block, stage, device->GetFeatureLevel()), &s.samplers[stage]);
        // This report names no call and no place.
        if (Failed(r)) GR_D3D_ReportFailure(r, "", 0, nullptr);
        highest = stage;
    }
    // One call binds slots 0 up to the highest rebuilt stage. If only stage 2 was dirty, slots 0
    // and 1 get their existing samplers again.
    if (highest >= 0) context->PSSetSamplers(0, static_cast<uint32_t>(highest + 1), s.samplers);

    // A draw with a user shader skips the built-in buffers, so their bits survive for the next
    // built-in draw: a mask of 0x1003 becomes 0x1001.
    s.GR_D3D_DirtyMask = builtin ? 0 : (mask & kDirtyBuiltinBuffers);
}

void GR_D3D_ReleaseStates()
{
    GR_D3D_StateRecord& s = g_D3DStates;
    Device* device = g_D3DHost.GR_D3D_Device;
    // Handles of an earlier generation are left for ForgetObjectsOfOldDevice to drop at the next
    // apply.
    if (!device || s.generation != g_D3DHost.GR_D3D_DeviceGeneration) return;
    for (Buffer* b : {&s.matrixBuffer, &s.fogBuffer, &s.lightBuffer, &s.pixelBuffer}) {
        device->Release(*b);
        *b = Buffer::None;
    }
    // The dirty mask is not touched, so a released group is built again once its bit is set by a
    // setter, a restore or a new device generation.
    device->Release(s.blendState);
    device->Release(s.depthStencilState);
    device->Release(s.rasterizerState);
    s.blendState = BlendState::None;
    s.depthStencilState = DepthStencilState::None;
    s.rasterizerState = RasterizerState::None;
    for (SamplerState& sampler : s.samplers) {
        device->Release(sampler);
        sampler = SamplerState::None;
    }
}
