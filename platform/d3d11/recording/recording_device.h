#pragma once
// A device that draws nothing: it records every call as a line of text,
// keeps what was created and written, and answers from a script (feature
// level, multisample answers, failures on demand). The runner's graphics
// back end is unit-tested on it.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/d3d11.h"

namespace d3d11 {

class RecordingSwapChain;
struct RecordingRegistry;

class RecordingDevice : public DeviceWithContext {
public:
    RecordingDevice() = default;
    ~RecordingDevice() override;
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    // The script.
    FeatureLevel featureLevel = FeatureLevel::L11_0;
    // Quality levels per (format, sample count); absent pairs answer 0.
    std::map<std::pair<Format, uint32_t>, uint32_t> multisampleLevels;
    // Makes the next `times` calls of the named operation (for example
    // "CreateTexture2D", or a swap chain's "Present" and "ResizeBuffers")
    // fail with `result`.
    void FailNext(const std::string& call, Result result = kFail, int times = 1);
    // The adapter the device runs on.
    AdapterDesc adapter;
    // What GetDeviceRemovedReason answers (kDeviceRemoved, kDeviceReset once
    // the device is meant to be lost).
    Result removedReason = kOk;
    // Frame statistics that the swap chains answer, one per call, in order;
    // with none left GetFrameStatistics answers kUnsupported, as an
    // off-screen swap chain does.
    std::deque<FrameStatistics> frameStatistics;

    // What was recorded.
    std::vector<std::string> calls;
    std::map<uint32_t, BufferDesc> buffers;
    std::map<uint32_t, std::vector<uint8_t>> bufferBytes;
    std::map<uint32_t, Texture2DDesc> textures;
    std::map<uint32_t, BlendDesc> blendStates;
    std::map<uint32_t, DepthStencilDesc> depthStencilStates;
    std::map<uint32_t, RasterizerDesc> rasterizerStates;
    std::map<uint32_t, SamplerDesc> samplerStates;
    // Objects created and not yet released, of every kind, and of the two
    // kinds that hold a game's data.
    int32_t liveObjects = 0;
    int32_t liveTextures = 0;
    int32_t liveBuffers = 0;

    // Calls whose text starts with prefix.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
    void ClearCalls() { calls.clear(); }

    // The swap chain made last, while it lives (null before and after).
    RecordingSwapChain* swapChain = nullptr;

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

    // The swap chain, the adapter and the device's health.
    Result CreateSwapChain(const SwapChainDesc& desc, std::unique_ptr<SwapChain>* out) override;
    Result GetAdapterDesc(AdapterDesc* out) override;
    Result SetMaximumFrameLatency(uint32_t frames) override;
    Result GetDeviceRemovedReason() override;
    void Trim() override;
    void Flush() override;

private:
    friend class RecordingSwapChain;
    friend class RecordingDeviceFactory;
    // Records the call; answers the scripted failure for it, else kOk.
    Result Enter(const std::string& name, const std::string& text);
    uint32_t NewHandle();
    void Released(const char* kind, uint32_t handle);
    std::vector<uint8_t>& PixelsOf(uint32_t handle);
    void WritePixels(uint32_t handle, const Rect* box, const void* data, uint32_t rowPitch);

    // A swap chain's buffer: a render-target texture made without a call
    // line of its own (the swap chain's line says what it made).
    Texture2D MakeSwapChainBuffer(uint32_t width, uint32_t height);

    std::map<std::string, std::pair<Result, int>> m_failures;
    uint32_t m_nextHandle = 1;
    std::vector<uint8_t> m_mapped;
    // Every swap chain made on the device and still alive: a device that
    // ends first leaves them without a device.
    std::vector<RecordingSwapChain*> m_swapChains;
    // The factory's record of live devices, when a factory made this one.
    std::shared_ptr<RecordingRegistry> m_registry;
};

// A swap chain of the recording device. Its calls are recorded as lines of
// the device's `calls` ("CreateSwapChain ...", "ResizeBuffers ...",
// "Present 1 0", "SetMatrixTransform 0.5,0.5", "Release SwapChain"), and the
// device's FailNext scripts its failures ("ResizeBuffers", "Present",
// "GetBuffer", "GetFrameStatistics", "SetMatrixTransform"). Its back buffer
// is a render-target texture of the device (R8G8B8A8) that ResizeBuffers
// makes again.
class RecordingSwapChain final : public SwapChain {
public:
    RecordingSwapChain(RecordingDevice* device, const SwapChainDesc& desc);
    ~RecordingSwapChain() override;
    RecordingSwapChain(const RecordingSwapChain&) = delete;
    RecordingSwapChain& operator=(const RecordingSwapChain&) = delete;

    // What was recorded.
    uint32_t presents = 0;
    uint32_t lastSyncInterval = 0;
    float transformX = 1.0f, transformY = 1.0f;
    Texture2D backBuffer() const { return m_backBuffer; }
    // What PresentsWaitForDisplay answers, as a test sets it.
    bool presentsWait = true;

    SwapChainDesc GetDesc() const override { return m_desc; }
    Result ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags) override;
    Result GetBuffer(uint32_t index, Texture2D* out) override;
    Result Present(uint32_t syncInterval, uint32_t flags) override;
    Result GetFrameStatistics(FrameStatistics* out) override;
    Result SetMatrixTransform(float scaleX, float scaleY) override;
    bool PresentsWaitForDisplay() const override { return presentsWait; }

private:
    friend class RecordingDevice;
    RecordingDevice* m_device;
    SwapChainDesc m_desc;
    Texture2D m_backBuffer = Texture2D::None;
};

// Makes recording devices on a scripted pair of drivers, for the host's
// tests: a driver that is missing, one that refuses any list holding 10_0
// with kInvalidArg, one that fails outright, and a change of the system's
// adapter (change a driver's `adapter` after a device was made: the factory
// answers the new identity, the device keeps its own).
class RecordingDeviceFactory : public DeviceFactory {
public:
    struct Driver {
        // false: the driver is not there (kUnsupported).
        bool available = true;
        // A list that holds 10_0 answers kInvalidArg, whatever else it holds.
        bool refuses10_0 = false;
        // Any other failure, answered for every list.
        Result failure = kOk;
        // The highest level the driver serves.
        FeatureLevel maxLevel = FeatureLevel::L11_0;
        AdapterDesc adapter;
    };
    Driver hardware;
    Driver warp;
    // What GetCurrentAdapter answers besides the adapter (kOk: the adapter of
    // the hardware driver, else of the warp one).
    Result currentAdapterResult = kOk;
    // Run on each new device before it is handed out (to script it).
    std::function<void(RecordingDevice&)> onCreate;

    // What was recorded: "CreateDevice hardware levels=a000,9300,9200,9100
    // -> 0x80070057 level=0" (the level's number, 0 on failure),
    // "GetCurrentAdapter".
    std::vector<std::string> calls;
    uint32_t devicesMade = 0;

    RecordingDeviceFactory();
    // The device made last, while it lives (null before and after).
    RecordingDevice* LiveDevice() const;

    Result CreateDevice(DriverType driver, const FeatureLevel* levels, uint32_t count,
                        std::unique_ptr<DeviceWithContext>* out, FeatureLevel* level) override;
    Result GetCurrentAdapter(AdapterDesc* out) override;

private:
    std::shared_ptr<RecordingRegistry> m_registry;
};

// Fills an adapter description whose description and identity are the texts
// given (cut to their fields).
AdapterDesc MakeAdapterDesc(const std::string& description, const std::string& identity);

} // namespace d3d11
