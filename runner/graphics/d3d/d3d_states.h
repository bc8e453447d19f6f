#pragma once
// The back end's device state: the block of blend, depth-stencil,
// rasterizer, sampler, fog, lighting and alpha-test values that the
// runner-side state cache writes by render-state and sampler-state id, the
// dirty groups, and the device objects and constant buffers made from them
// just before a draw.

#include <cstdint>

#include "platform/d3d11/d3d11.h"

struct GR_D3D_StateBlock {
    int32_t srcBlend = 5;
    int32_t destBlend = 6;
    int32_t srcBlendAlpha = 5;
    int32_t destBlendAlpha = 6;
    int32_t colourWriteMask = 15;
    bool blendEnable = true;
    bool depthTest = false;
    int32_t depthFunc = 4;
    bool depthWrite = false;
    bool lighting = true;
    int32_t cullMode = 2;
    int32_t fillMode = 3;
    int32_t magFilter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t minFilter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t mipFilter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t addressU[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t addressV[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float minLod[8] = {};
    float maxLod[8] = {d3d11::kFloatMax, d3d11::kFloatMax, d3d11::kFloatMax, d3d11::kFloatMax,
                       d3d11::kFloatMax, d3d11::kFloatMax, d3d11::kFloatMax, d3d11::kFloatMax};
    float lodBias[8] = {};
    int32_t maxAnisotropy[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    bool alphaTest = false;
    int32_t alphaRef = 0;
    bool fog = false;
    uint32_t fogColour = 0xFFFFFFFF;
    float fogStart = 0.0f;
    float fogEnd = 1.0f;
    bool stencil = false;
    int32_t stencilRef = 0;
    int32_t stencilReadMask = -1;
    int32_t stencilWriteMask = -1;
    int32_t stencilFunc = 8;
    int32_t stencilFail = 1;
    int32_t stencilDepthFail = 1;
    int32_t stencilPass = 1;
};

// Dirty groups.
constexpr int32_t kDirtyMatrices = 0x1;
constexpr int32_t kDirtyBlend = 0x2;
constexpr int32_t kDirtyDepthStencil = 0x4;
constexpr int32_t kDirtyRasterizer = 0x8;
constexpr int32_t kDirtySampler0 = 0x10;  // << stage
constexpr int32_t kDirtyPixelConstants = 0x1000;
constexpr int32_t kDirtyVertexConstants = 0x2000;
constexpr int32_t kDirtyLights = 0x4000;
// The groups whose buffers only the built-in shader pairs read.
constexpr int32_t kDirtyBuiltinBuffers = kDirtyMatrices | kDirtyPixelConstants | kDirtyVertexConstants | kDirtyLights;

// Sizes of the built-in pairs' constant buffers.
constexpr uint32_t kMatrixBufferBytes = 192;
constexpr uint32_t kFogBufferBytes = 16;
constexpr uint32_t kLightBufferBytes = 528;
constexpr uint32_t kPixelBufferBytes = 32;

struct GR_D3D_StateRecord {
    GR_D3D_StateBlock block;
    GR_D3D_StateBlock saved;
    bool lightingMirror = true;
    int32_t GR_D3D_DirtyMask = 0;

    // Device objects, and the device generation they belong to.
    int32_t generation = -1;
    d3d11::BlendState blendState = d3d11::BlendState::None;
    d3d11::DepthStencilState depthStencilState = d3d11::DepthStencilState::None;
    d3d11::RasterizerState rasterizerState = d3d11::RasterizerState::None;
    d3d11::SamplerState samplers[8] = {};
    // Matrices, fog and lighting, lights (vertex slots 0-2); alpha test and
    // fog colour (pixel slot 0).
    d3d11::Buffer matrixBuffer = d3d11::Buffer::None;
    d3d11::Buffer fogBuffer = d3d11::Buffer::None;
    d3d11::Buffer lightBuffer = d3d11::Buffer::None;
    d3d11::Buffer pixelBuffer = d3d11::Buffer::None;

    void Reset() { *this = GR_D3D_StateRecord{}; }
};
extern GR_D3D_StateRecord g_D3DStates;

void GR_D3D_SetRenderState(int32_t id, int32_t value);
void GR_D3D_SetSamplerState(int32_t stage, int32_t id, int32_t value);
void GR_D3D_SaveStates();
void GR_D3D_RestoreStates();
// Rebuilds and binds the dirty groups; builtin: a built-in shader pair draws.
void GR_D3D_ApplyStates(bool builtin);
void GR_D3D_ReleaseStates();


// The device descriptions the block gives (what ApplyStates creates).
d3d11::BlendDesc GR_D3D_BlendDescFromBlock(const GR_D3D_StateBlock& block);
d3d11::DepthStencilDesc GR_D3D_DepthStencilDescFromBlock(const GR_D3D_StateBlock& block);
d3d11::RasterizerDesc GR_D3D_RasterizerDescFromBlock(const GR_D3D_StateBlock& block);
d3d11::SamplerDesc GR_D3D_SamplerDescFromBlock(const GR_D3D_StateBlock& block, int32_t stage,
                                              d3d11::FeatureLevel level);
// The contents of the constant buffers.
void GR_D3D_FillFogBuffer(const GR_D3D_StateBlock& block, uint8_t out[kFogBufferBytes]);
void GR_D3D_FillPixelBuffer(const GR_D3D_StateBlock& block, uint8_t out[kPixelBufferBytes]);
void GR_D3D_FillMatrixBuffer(uint8_t out[kMatrixBufferBytes]);
void GR_D3D_FillLightBuffer(uint8_t out[kLightBufferBytes]);
