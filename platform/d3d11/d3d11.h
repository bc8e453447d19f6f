#pragma once
// The graphics device layer: a device that makes buffers, 2D textures, views
// and state objects, and an immediate context that binds and fills them,
// shaped like the calls the runner's graphics back end makes.
//
// Conventions every backend keeps: row 0 is the top row of every texture and
// render target; viewports and scissor rectangles count from the top-left
// corner; colours of R8G8B8A8 formats carry red in the low byte; clip-space
// depth runs from 0 to 1; front faces are clockwise. Every call that can fail
// returns a result code, negative on failure, so that callers can report it.
//
// Objects are named by handles (0 is none) that stay valid until released;
// releasing none does nothing.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace d3d11 {

using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFail = static_cast<Result>(0x80004005u);
constexpr Result kInvalidArg = static_cast<Result>(0x80070057u);
constexpr Result kOutOfMemory = static_cast<Result>(0x8007000Eu);
// The device is gone (a driver update, a lost GPU) or was reset: everything
// made on it must be made again on a new device.
constexpr Result kDeviceRemoved = static_cast<Result>(0x887A0005u);
constexpr Result kDeviceReset = static_cast<Result>(0x887A0007u);
// The driver or the operation is not available here.
constexpr Result kUnsupported = static_cast<Result>(0x887A0004u);
constexpr bool Failed(Result r) { return r < 0; }

// Pixel and element formats, by their usual numbers.
enum class Format : uint32_t {
    Unknown = 0,
    R32G32B32A32_FLOAT = 2,
    R32G32B32_FLOAT = 6,
    R32G32_FLOAT = 16,
    R8G8B8A8_UNORM = 28,
    R8G8B8A8_UINT = 30,
    R32_FLOAT = 41,
    D24_UNORM_S8_UINT = 45,
    B5G6R5_UNORM = 85,
    // Blue in the low byte: the target a phone's compositor hands over.
    // Textures of it draw and sample as R8G8B8A8 ones do; their bytes (in
    // uploads and read-backs) are blue, green, red, alpha. Swap chains
    // record it as asked and keep R8G8B8A8 buffers.
    B8G8R8A8_UNORM = 87,
};
// Bytes per pixel of a texture format, 0 for formats textures do not take.
uint32_t FormatBytes(Format format);

enum class FeatureLevel : uint32_t {
    L9_1 = 0x9100,
    L9_2 = 0x9200,
    L9_3 = 0x9300,
    L10_0 = 0xa000,
    L10_1 = 0xa100,
    L11_0 = 0xb000,
    L11_1 = 0xb100,
};

enum class Usage : uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

// Bind flags.
constexpr uint32_t kBindVertexBuffer = 0x1;
constexpr uint32_t kBindIndexBuffer = 0x2;
constexpr uint32_t kBindConstantBuffer = 0x4;
constexpr uint32_t kBindShaderResource = 0x8;
constexpr uint32_t kBindRenderTarget = 0x20;
constexpr uint32_t kBindDepthStencil = 0x40;
// CPU access flags.
constexpr uint32_t kCpuWrite = 0x10000;
constexpr uint32_t kCpuRead = 0x20000;

// Handles. Each kind has its own type so that one cannot stand for another.
enum class Buffer : uint32_t { None = 0 };
enum class Texture2D : uint32_t { None = 0 };
enum class RenderTargetView : uint32_t { None = 0 };
enum class DepthStencilView : uint32_t { None = 0 };
enum class ShaderResourceView : uint32_t { None = 0 };
enum class BlendState : uint32_t { None = 0 };
enum class DepthStencilState : uint32_t { None = 0 };
enum class RasterizerState : uint32_t { None = 0 };
enum class SamplerState : uint32_t { None = 0 };

struct BufferDesc {
    uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccess = 0;
};

struct Texture2DDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;  // 0 asks for the full chain
    Format format = Format::R8G8B8A8_UNORM;
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = kBindShaderResource;
    uint32_t cpuAccess = 0;
};

// Initial contents of one sub-resource (a mip level, or a whole buffer).
struct SubresourceData {
    const void* data = nullptr;
    uint32_t rowPitch = 0;
};

enum class Blend : uint32_t {
    Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6,
    DestAlpha = 7, InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11,
    BlendFactor = 14, InvBlendFactor = 15,
};
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

struct BlendDesc {
    bool blendEnable = false;
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One;
    Blend destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    uint8_t writeMask = 0xF;  // red 1, green 2, blue 4, alpha 8
};

enum class Comparison : uint32_t {
    Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7, Always = 8,
};
enum class StencilOp : uint32_t {
    Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6, Incr = 7, Decr = 8,
};
struct StencilFace {
    StencilOp failOp = StencilOp::Keep;
    StencilOp depthFailOp = StencilOp::Keep;
    StencilOp passOp = StencilOp::Keep;
    Comparison func = Comparison::Always;
};
struct DepthStencilDesc {
    bool depthEnable = true;
    bool depthWrite = true;
    Comparison depthFunc = Comparison::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    StencilFace front;
    StencilFace back;
};

enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : uint32_t { None = 1, Front = 2, Back = 3 };
struct RasterizerDesc {
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    bool depthClip = true;
    bool scissorEnable = false;
    bool multisample = false;
    bool antialiasedLine = false;
};

// Filters by their usual numbers: bit 0x1 mip linear, 0x4 magnification
// linear, 0x10 minification linear; 0x55 anisotropic.
enum class Filter : uint32_t {
    MinMagMipPoint = 0x0, MinMagPointMipLinear = 0x1, MinPointMagLinearMipPoint = 0x4,
    MinPointMagMipLinear = 0x5, MinLinearMagMipPoint = 0x10, MinLinearMagPointMipLinear = 0x11,
    MinMagLinearMipPoint = 0x14, MinMagMipLinear = 0x15, Anisotropic = 0x55,
};
enum class AddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4 };
constexpr float kFloatMax = 3.402823466e+38f;
struct SamplerDesc {
    Filter filter = Filter::MinMagMipLinear;
    AddressMode addressU = AddressMode::Clamp;
    AddressMode addressV = AddressMode::Clamp;
    AddressMode addressW = AddressMode::Clamp;
    float mipLodBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    Comparison comparison = Comparison::Never;
    float borderColour[4] = {0, 0, 0, 0};
    float minLod = 0.0f;
    float maxLod = kFloatMax;
};

struct Viewport {
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

enum class MapKind : uint32_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };
struct MappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
};

// Shaders, input layouts and draws.
//
// Shader bytecode is of two kinds: SPIR-V, or Direct3D bytecode (shader
// model 4 or 5) in its "DXBC" container, whose checksum, size and chunks
// must hold together. Direct3D bytecode is translated to SPIR-V when the
// shader is made: its constant buffers keep their registers as bindings, a
// texture its register as the binding it is read through, and its inputs
// (and a vertex shader's outputs) take the names of its signatures. Any
// other bytes are refused. A vertex shader's inputs are matched to input
// elements by name: the input variable is named after the element's semantic
// and its semantic index ("POSITION0", "COLOR0", "TEXCOORD1"). A layout must
// provide every input of its shader, else it is not made. The outputs of a
// vertex shader and the inputs of the pixel shader that goes with it carry
// the same names.
enum class VertexShader : uint32_t { None = 0 };
enum class PixelShader : uint32_t { None = 0 };
enum class InputLayout : uint32_t { None = 0 };

struct InputElementDesc {
    const char* semanticName = "";
    uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;
    bool perInstance = false;
    uint32_t instanceStepRate = 0;
};

enum class Topology : uint32_t { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5 };

// The adapter a device runs on. Over OpenGL the description is the
// renderer's text; ids and memory sizes that the driver does not report are
// 0. The identity names the adapter for comparisons (renderer and vendor).
struct AdapterDesc {
    char description[128] = {};
    uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    uint64_t dedicatedVideoMemory = 0, dedicatedSystemMemory = 0, sharedSystemMemory = 0;
    char identity[256] = {};
};

// A swap chain's description, with the usual numbers of its fields.
struct SwapChainDesc {
    uint32_t width = 0, height = 0;
    Format format = Format::B8G8R8A8_UNORM;
    uint32_t sampleCount = 1, sampleQuality = 0;
    uint32_t bufferUsage = kBindRenderTarget;  // render-target output
    uint32_t bufferCount = 2;
    uint32_t scaling = 0;     // stretch
    uint32_t swapEffect = 3;  // flip sequential
    uint32_t alphaMode = 0;   // unspecified
    uint32_t flags = 0;
};

// Frame statistics of a swap chain's presents. The sync time counts ticks of
// the performance clock (platform/threads/performance_clock.h).
struct FrameStatistics {
    uint32_t presentCount = 0;
    uint32_t presentRefreshCount = 0;
    uint32_t syncRefreshCount = 0;
    int64_t syncQPCTime = 0;
    int64_t syncGPUTime = 0;
};

// The buffers a device presents: in a window, to the window's framebuffer;
// off-screen, kept as a texture that the host may read back.
class SwapChain {
public:
    virtual ~SwapChain() = default;
    virtual SwapChainDesc GetDesc() const = 0;
    // New buffers of the size (each side at least 1); the old back buffer
    // and its views must have been released. The count and format are
    // recorded.
    virtual Result ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags) = 0;
    // The back buffer (index 0): a render-target texture of the device with
    // R8G8B8A8 pixels, row 0 on top, that CopyResource can read. It belongs
    // to the swap chain and stays valid until ResizeBuffers or the swap
    // chain's end; callers make their views on it and release those.
    virtual Result GetBuffer(uint32_t index, Texture2D* out) = 0;
    // Shows the back buffer: in a window copied to the framebuffer the right
    // way up and swapped with the sync interval (0: at once, n: after n
    // refreshes); off-screen nothing is swapped. kDeviceRemoved or
    // kDeviceReset when the device is lost.
    virtual Result Present(uint32_t syncInterval, uint32_t flags) = 0;
    // The statistics of the latest present that the display timed;
    // kUnsupported where nothing is shown (off-screen) or nothing was timed
    // yet.
    virtual Result GetFrameStatistics(FrameStatistics* out) = 0;
    // The transform with which the buffer is shown (recorded; a window shows
    // it at its own size whatever the transform).
    virtual Result SetMatrixTransform(float scaleX, float scaleY) = 0;
    // Whether a present with a sync interval of 1 or more waits for the
    // display's refreshes, as far as the presents so far show: never
    // off-screen, where nothing is shown; in a window until such presents
    // are seen to come back at once. A frame paced by presents that do not
    // wait is not paced at all.
    virtual bool PresentsWaitForDisplay() const = 0;
};

// The device: makes and releases objects, answers questions about itself.
class Device {
public:
    virtual ~Device() = default;

    virtual FeatureLevel GetFeatureLevel() const = 0;
    // Quality levels for a sample count in a format; 0 levels: not supported.
    virtual Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) = 0;

    virtual Result CreateBuffer(const BufferDesc& desc, const void* initial, Buffer* out) = 0;
    // initial: one entry per mip level, or null.
    virtual Result CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, Texture2D* out) = 0;
    virtual Result CreateRenderTargetView(Texture2D texture, RenderTargetView* out) = 0;
    virtual Result CreateDepthStencilView(Texture2D texture, DepthStencilView* out) = 0;
    virtual Result CreateShaderResourceView(Texture2D texture, ShaderResourceView* out) = 0;
    virtual Result CreateBlendState(const BlendDesc& desc, BlendState* out) = 0;
    virtual Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState* out) = 0;
    virtual Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState* out) = 0;
    virtual Result CreateSamplerState(const SamplerDesc& desc, SamplerState* out) = 0;

    virtual void Release(Buffer object) = 0;
    virtual void Release(Texture2D object) = 0;
    virtual void Release(RenderTargetView object) = 0;
    virtual void Release(DepthStencilView object) = 0;
    virtual void Release(ShaderResourceView object) = 0;
    virtual void Release(BlendState object) = 0;
    virtual void Release(DepthStencilState object) = 0;
    virtual void Release(RasterizerState object) = 0;
    virtual void Release(SamplerState object) = 0;

    // Shaders, input layouts and draws.
    virtual Result CreateVertexShader(const void* bytecode, size_t length, VertexShader* out) = 0;
    virtual Result CreatePixelShader(const void* bytecode, size_t length, PixelShader* out) = 0;
    virtual Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytecode,
                                     size_t length, InputLayout* out) = 0;
    virtual void Release(VertexShader object) = 0;
    virtual void Release(PixelShader object) = 0;
    virtual void Release(InputLayout object) = 0;

    // The swap chain, the adapter and the device's health (what a host
    // needs; a device that cannot serve them answers kUnsupported).
    virtual Result CreateSwapChain(const SwapChainDesc& desc, std::unique_ptr<SwapChain>* out)
    {
        (void)desc;
        out->reset();
        return kUnsupported;
    }
    // The description of the adapter the device runs on.
    virtual Result GetAdapterDesc(AdapterDesc* out)
    {
        *out = AdapterDesc{};
        return kUnsupported;
    }
    // How many frames the device may queue ahead of the display (recorded).
    virtual Result SetMaximumFrameLatency(uint32_t frames)
    {
        (void)frames;
        return kUnsupported;
    }
    // The texture a render target view was made on, and a texture's
    // description: a host that is handed a view measures its target so
    // (a device that cannot tell answers kUnsupported).
    virtual Result GetViewTexture(RenderTargetView view, Texture2D* out)
    {
        (void)view;
        *out = Texture2D::None;
        return kUnsupported;
    }
    virtual Result GetTextureDesc(Texture2D texture, Texture2DDesc* out)
    {
        (void)texture;
        *out = Texture2DDesc{};
        return kUnsupported;
    }
    // kOk while the device is usable; kDeviceRemoved or kDeviceReset once it
    // is lost.
    virtual Result GetDeviceRemovedReason() { return kOk; }
    // Frees the driver's temporary allocations (the host trims on suspend).
    virtual void Trim() {}
};

// The immediate context: binds objects, fills and copies them, clears.
class Context {
public:
    virtual ~Context() = default;

    virtual void OMSetRenderTargets(uint32_t count, const RenderTargetView* views, DepthStencilView depth) = 0;
    virtual void OMSetBlendState(BlendState state, const float factor[4], uint32_t sampleMask) = 0;
    virtual void OMSetDepthStencilState(DepthStencilState state, uint32_t stencilRef) = 0;
    virtual void RSSetState(RasterizerState state) = 0;
    virtual void RSSetViewports(uint32_t count, const Viewport* viewports) = 0;
    virtual void RSSetScissorRects(uint32_t count, const Rect* rects) = 0;
    virtual void VSSetConstantBuffers(uint32_t first, uint32_t count, const Buffer* buffers) = 0;
    virtual void PSSetConstantBuffers(uint32_t first, uint32_t count, const Buffer* buffers) = 0;
    virtual void PSSetShaderResources(uint32_t first, uint32_t count, const ShaderResourceView* views) = 0;
    virtual void PSSetSamplers(uint32_t first, uint32_t count, const SamplerState* samplers) = 0;

    virtual void ClearRenderTargetView(RenderTargetView view, const float rgba[4]) = 0;
    // Clears depth and stencil together.
    virtual void ClearDepthStencilView(DepthStencilView view, float depth, uint8_t stencil) = 0;

    // Replaces a whole buffer, or a region of a texture's mip level (box null:
    // the whole level).
    virtual void UpdateSubresource(Buffer buffer, const void* data) = 0;
    virtual void UpdateSubresource(Texture2D texture, uint32_t mip, const Rect* box, const void* data,
                                   uint32_t rowPitch) = 0;
    // Copies mip 0 of one texture into another of the same size and format
    // (for read-back: into a staging texture).
    virtual void CopyResource(Texture2D dest, Texture2D source) = 0;
    virtual Result Map(Buffer buffer, MapKind kind, MappedSubresource* out) = 0;
    virtual void Unmap(Buffer buffer) = 0;
    virtual Result Map(Texture2D texture, MapKind kind, MappedSubresource* out) = 0;
    virtual void Unmap(Texture2D texture) = 0;

    // Shaders, input layouts and draws.
    virtual void IASetInputLayout(InputLayout layout) = 0;
    virtual void IASetVertexBuffers(uint32_t slot, Buffer buffer, uint32_t stride, uint32_t offset) = 0;
    virtual void IASetPrimitiveTopology(Topology topology) = 0;
    virtual void VSSetShader(VertexShader shader) = 0;
    virtual void PSSetShader(PixelShader shader) = 0;
    virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    // Replaces bytes offset .. offset + bytes of a buffer.
    virtual void UpdateSubresource(Buffer buffer, uint32_t offset, uint32_t bytes, const void* data) = 0;
    // Read-back, region copies and resolves.
    // Copies the box of mip 0 of source to (x, y) of mip 0 of dest; both are
    // of the same format, and the box is clipped to both textures.
    virtual void CopySubresourceRegion(Texture2D dest, uint32_t x, uint32_t y, Texture2D source, const Rect& box) = 0;
    // Resolves a multisampled texture into a single-sampled one of the same
    // size and format.
    virtual void ResolveSubresource(Texture2D dest, Texture2D source, Format format) = 0;
    // Sends the queued commands to the driver.
    virtual void Flush() {}
};

// A device with its immediate context, as a host owns them.
class DeviceWithContext : public Device, public Context {};

// Driver types, by their usual numbers: the hardware driver (the window's GL
// driver; EGL's default display without a window) and the software
// rasterizer (Mesa's llvmpipe).
enum class DriverType : uint32_t { Hardware = 1, Warp = 5 };

// Makes devices for a host. Each backend has its own (the recording one
// scripts failures for tests).
class DeviceFactory {
public:
    virtual ~DeviceFactory() = default;
    // Makes a device on the driver at the first level of the list that the
    // driver can serve, and says which in *level. A list the driver cannot
    // serve at all answers kInvalidArg; a driver that is not there answers
    // kUnsupported (or another failure).
    virtual Result CreateDevice(DriverType driver, const FeatureLevel* levels, uint32_t count,
                                std::unique_ptr<DeviceWithContext>* out, FeatureLevel* level) = 0;
    // The adapter a device made now would run on (the host compares it with
    // its device's to find a change of the system's default adapter).
    virtual Result GetCurrentAdapter(AdapterDesc* out) = 0;
};

} // namespace d3d11
