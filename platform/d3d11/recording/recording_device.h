#pragma once
// A device that draws nothing: it records every call as a line of text,
// keeps what was created and written, and answers from a script (feature
// level, multisample answers, failures on demand). The runner's graphics
// back end is unit-tested on it.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/d3d11.h"

namespace d3d11 {

class RecordingDevice final : public DeviceWithContext {
public:
    // The script.
    FeatureLevel featureLevel = FeatureLevel::L11_0;
    // Quality levels per (format, sample count); absent pairs answer 0.
    std::map<std::pair<Format, uint32_t>, uint32_t> multisampleLevels;
    // Makes the next `times` calls of the named operation (for example
    // "CreateTexture2D") fail with `result`.
    void FailNext(const std::string& call, Result result = kFail, int times = 1);

    // What was recorded.
    std::vector<std::string> calls;
    std::map<uint32_t, BufferDesc> buffers;
    std::map<uint32_t, std::vector<uint8_t>> bufferBytes;
    std::map<uint32_t, Texture2DDesc> textures;
    std::map<uint32_t, BlendDesc> blendStates;
    std::map<uint32_t, DepthStencilDesc> depthStencilStates;
    std::map<uint32_t, RasterizerDesc> rasterizerStates;
    std::map<uint32_t, SamplerDesc> samplerStates;
    // Objects created and not yet released, of every kind.
    int32_t liveObjects = 0;

    // Calls whose text starts with prefix.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
    void ClearCalls() { calls.clear(); }

    FeatureLevel GetFeatureLevel() const override { return featureLevel; }
    Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) override;
    Result CreateBuffer(const BufferDesc& desc, const void* initial, Buffer* out) override;
    Result CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, Texture2D* out) override;
    Result CreateRenderTargetView(Texture2D texture, RenderTargetView* out) override;
    Result CreateDepthStencilView(Texture2D texture, DepthStencilView* out) override;
    Result CreateShaderResourceView(Texture2D texture, ShaderResourceView* out) override;
    Result CreateBlendState(const BlendDesc& desc, BlendState* out) override;
    Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState* out) override;
    Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState* out) override;
    Result CreateSamplerState(const SamplerDesc& desc, SamplerState* out) override;
    void Release(Buffer object) override;
    void Release(Texture2D object) override;
    void Release(RenderTargetView object) override;
    void Release(DepthStencilView object) override;
    void Release(ShaderResourceView object) override;
    void Release(BlendState object) override;
    void Release(DepthStencilState object) override;
    void Release(RasterizerState object) override;
    void Release(SamplerState object) override;

    void OMSetRenderTargets(uint32_t count, const RenderTargetView* views, DepthStencilView depth) override;
    void OMSetBlendState(BlendState state, const float factor[4], uint32_t sampleMask) override;
    void OMSetDepthStencilState(DepthStencilState state, uint32_t stencilRef) override;
    void RSSetState(RasterizerState state) override;
    void RSSetViewports(uint32_t count, const Viewport* viewports) override;
    void RSSetScissorRects(uint32_t count, const Rect* rects) override;
    void VSSetConstantBuffers(uint32_t first, uint32_t count, const Buffer* buffers) override;
    void PSSetConstantBuffers(uint32_t first, uint32_t count, const Buffer* buffers) override;
    void PSSetShaderResources(uint32_t first, uint32_t count, const ShaderResourceView* views) override;
    void PSSetSamplers(uint32_t first, uint32_t count, const SamplerState* samplers) override;
    void ClearRenderTargetView(RenderTargetView view, const float rgba[4]) override;
    void ClearDepthStencilView(DepthStencilView view, float depth, uint8_t stencil) override;
    void UpdateSubresource(Buffer buffer, const void* data) override;
    void UpdateSubresource(Texture2D texture, uint32_t mip, const Rect* box, const void* data,
                           uint32_t rowPitch) override;
    void CopyResource(Texture2D dest, Texture2D source) override;
    Result Map(Buffer buffer, MapKind kind, MappedSubresource* out) override;
    void Unmap(Buffer buffer) override;
    Result Map(Texture2D texture, MapKind kind, MappedSubresource* out) override;
    void Unmap(Texture2D texture) override;

    // Shaders, input layouts and draws.
    struct RecordedLayout {
        struct Element {
            std::string semantic;
            uint32_t index = 0;
            Format format = Format::Unknown;
            uint32_t offset = 0;
        };
        std::vector<Element> elements;
        uint32_t vertexShaderBytes = 0;
    };
    std::map<uint32_t, std::vector<uint8_t>> vertexShaders;
    std::map<uint32_t, std::vector<uint8_t>> pixelShaders;
    std::map<uint32_t, RecordedLayout> inputLayouts;
    // What is bound now, and what each draw drew with.
    struct Binding {
        InputLayout layout = InputLayout::None;
        Buffer vertexBuffer = Buffer::None;
        uint32_t stride = 0, offset = 0;
        Topology topology = Topology::PointList;
        VertexShader vertexShader = VertexShader::None;
        PixelShader pixelShader = PixelShader::None;
    };
    struct DrawRecord {
        Binding binding;
        uint32_t vertexCount = 0, startVertex = 0;
    };
    Binding bound;
    std::vector<DrawRecord> draws;

    Result CreateVertexShader(const void* bytecode, size_t length, VertexShader* out) override;
    Result CreatePixelShader(const void* bytecode, size_t length, PixelShader* out) override;
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytecode,
                             size_t length, InputLayout* out) override;
    void Release(VertexShader object) override;
    void Release(PixelShader object) override;
    void Release(InputLayout object) override;
    void IASetInputLayout(InputLayout layout) override;
    void IASetVertexBuffers(uint32_t slot, Buffer buffer, uint32_t stride, uint32_t offset) override;
    void IASetPrimitiveTopology(Topology topology) override;
    void VSSetShader(VertexShader shader) override;
    void PSSetShader(PixelShader shader) override;
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void UpdateSubresource(Buffer buffer, uint32_t offset, uint32_t bytes, const void* data) override;
    // Read-back, region copies and resolves.
    // Pixels a test puts in a texture (tightly packed rows, as its format
    // stores them); copies carry them over, and mapping reads them. Absent
    // pixels read as zeros.
    std::map<uint32_t, std::vector<uint8_t>> texturePixels;
    // Every level a texture was created with (tightly packed rows).
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> initialLevels;
    void CopySubresourceRegion(Texture2D dest, uint32_t x, uint32_t y, Texture2D source, const Rect& box) override;
    void ResolveSubresource(Texture2D dest, Texture2D source, Format format) override;

private:
    // Records the call; answers the scripted failure for it, else kOk.
    Result Enter(const std::string& name, const std::string& text);
    uint32_t NewHandle();
    void Released(const char* kind, uint32_t handle);
    std::vector<uint8_t>& PixelsOf(uint32_t handle);
    void WritePixels(uint32_t handle, const Rect* box, const void* data, uint32_t rowPitch);

    std::map<std::string, std::pair<Result, int>> m_failures;
    uint32_t m_nextHandle = 1;
    std::vector<uint8_t> m_mapped;
};

} // namespace d3d11
