#include "platform/d3d11/gl/gl_device.h"

#include "platform/d3d11/gl/dxbc.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <spirv-tools/libspirv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <mutex>
#include <vector>

#include "platform/threads/performance_clock.h"

namespace d3d11 {

namespace {

struct GLFormat {
    GLenum internal = 0;
    GLenum format = 0;
    GLenum type = 0;
};

GLFormat ToGL(Format format)
{
    switch (format) {
    case Format::R8G8B8A8_UNORM: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case Format::R8G8B8A8_UINT: return {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE};
    case Format::B5G6R5_UNORM: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case Format::D24_UNORM_S8_UINT: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    case Format::R32_FLOAT: return {GL_R32F, GL_RED, GL_FLOAT};
    case Format::R32G32_FLOAT: return {GL_RG32F, GL_RG, GL_FLOAT};
    case Format::R32G32B32_FLOAT: return {GL_RGB32F, GL_RGB, GL_FLOAT};
    case Format::R32G32B32A32_FLOAT: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    // The same storage as R8G8B8A8; only the bytes that cross are in
    // blue, green, red, alpha order.
    case Format::B8G8R8A8_UNORM: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case Format::Unknown: break;
    }
    return {};
}

GLenum BlendToGL(Blend b)
{
    switch (b) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ZERO;
}

GLenum BlendOpToGL(BlendOp op)
{
    switch (op) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum CompareToGL(Comparison c)
{
    switch (c) {
    case Comparison::Never: return GL_NEVER;
    case Comparison::Less: return GL_LESS;
    case Comparison::Equal: return GL_EQUAL;
    case Comparison::LessEqual: return GL_LEQUAL;
    case Comparison::Greater: return GL_GREATER;
    case Comparison::NotEqual: return GL_NOTEQUAL;
    case Comparison::GreaterEqual: return GL_GEQUAL;
    case Comparison::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

GLenum StencilOpToGL(StencilOp op)
{
    switch (op) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

GLenum AddressToGL(AddressMode m)
{
    switch (m) {
    case AddressMode::Wrap: return GL_REPEAT;
    case AddressMode::Mirror: return GL_MIRRORED_REPEAT;
    case AddressMode::Clamp: return GL_CLAMP_TO_EDGE;
    case AddressMode::Border: return GL_CLAMP_TO_BORDER;
    }
    return GL_CLAMP_TO_EDGE;
}

Result TakeGLError()
{
    GLenum e = glGetError();
    Result r = kOk;
    while (e != GL_NO_ERROR) {
        if (r == kOk) r = e == GL_OUT_OF_MEMORY ? kOutOfMemory : kFail;
        e = glGetError();
    }
    return r;
}

// The calls of the layer that return nothing (state, draws, viewports)
// report no error, as their Direct3D counterparts report none: an error such
// a call left in the context is dropped before a call that reports its own,
// so that it never fails a later, sound creation.
void DropEarlierGLErrors() { TakeGLError(); }

// The texture unit the layer's own texture work (creation, uploads, copies)
// binds on: above the 16 units of the shader stages, so that what
// PSSetShaderResources bound stays bound, as Direct3D keeps a stage's view
// whatever is made or written meanwhile. (OpenGL 3.3 has at least 48 units.)
constexpr GLenum kScratchTextureUnit = GL_TEXTURE0 + 16;

// How many textures' storage no texture holds any more is kept for reuse.
constexpr size_t kSpareStorage = 4;

// Makes the scratch unit active for the life of the object; unit 0, which
// the stages' bindings leave active, after.
struct ScratchTextureUnit {
    ScratchTextureUnit() { glActiveTexture(kScratchTextureUnit); }
    ~ScratchTextureUnit() { glActiveTexture(GL_TEXTURE0); }
    ScratchTextureUnit(const ScratchTextureUnit&) = delete;
    ScratchTextureUnit& operator=(const ScratchTextureUnit&) = delete;
};

uint32_t FullChain(uint32_t w, uint32_t h)
{
    uint32_t levels = 1;
    for (uint32_t side = std::max(w, h); side > 1; side >>= 1) ++levels;
    return levels;
}

struct GLTexture {
    Texture2DDesc desc;
    GLuint name = 0;  // none for staging textures, which live in memory
    GLenum target = GL_TEXTURE_2D;
    std::vector<uint8_t> memory;  // staging pixels, row 0 first, tightly packed
};

struct GLBuffer {
    BufferDesc desc;
    GLuint name = 0;
};

// A shader made from SPIR-V: its GLSL 330 form, compiled, and what linking
// needs of its interface.
struct GLShaderObject {
    GLuint name = 0;
    bool pixel = false;
    std::vector<std::pair<std::string, uint32_t>> blocks;    // block name, binding
    std::vector<std::pair<std::string, uint32_t>> samplers;  // name, texture unit
};

// One vertex attribute of an input layout.
struct GLAttribute {
    uint32_t location = 0;
    Format format = Format::Unknown;
    uint32_t offset = 0;
};

// What SPIR-V bytecode says of itself, and its GLSL 330 form.
struct ShaderInterface {
    std::string glsl;
    std::vector<std::pair<std::string, uint32_t>> inputs;  // name, location
    std::vector<std::pair<std::string, uint32_t>> blocks;
    std::vector<std::pair<std::string, uint32_t>> samplers;
};

// Translates SPIR-V into GLSL 330 with the layer's conventions: clip-space y
// turned round and depth 0..1 mapped onto -1..1 in vertex shaders, and the
// pixel stage's constant buffers moved to bindings 8 and up.
// Names by location, for the stage's inputs and outputs that SPIR-V made
// from Direct3D bytecode leaves without the layer's names.
using LocationNames = std::vector<std::pair<uint32_t, std::string>>;

void NameByLocation(spvc_compiler compiler, spvc_resources resources, spvc_resource_type type,
                    const LocationNames& names)
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t location = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
        for (const auto& [at, name] : names)
            if (at == location) spvc_compiler_set_name(compiler, list[i].id, name.c_str());
    }
}

// Whether SPIR-V uses the integer bit operations that GLSL has only from
// version 4.00 or with GL_ARB_gpu_shader5 (bitfieldExtract, bitfieldInsert,
// bitfieldReverse, bitCount, findLSB, findMSB).
bool UsesBitOperations(const std::vector<SpvId>& words)
{
    for (size_t at = 5; at < words.size();) {
        const uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
        if (count == 0 || count > words.size() - at) return false;
        if (op >= SpvOpBitFieldInsert && op <= SpvOpBitCount) return true;
        // GLSL.std.450's FindILsb, FindSMsb and FindUMsb.
        if (op == SpvOpExtInst && count >= 5 && words[at + 4] >= 73 && words[at + 4] <= 75) return true;
        at += count;
    }
    return false;
}

// SPIRV-Cross reads only valid modules (a damaged one may crash it), and
// the bytecode comes from a game file: it is validated first.
bool ValidSpirv(const std::vector<SpvId>& words)
{
    spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_6);
    if (context == nullptr) return false;
    spv_diagnostic diagnostic = nullptr;
    const spv_result_t result = spvValidateBinary(context, words.data(), words.size(), &diagnostic);
    spvDiagnosticDestroy(diagnostic);
    spvContextDestroy(context);
    return result == SPV_SUCCESS;
}

bool TranslateSpirv(const void* bytecode, size_t length, bool pixel, bool gpuShader5, ShaderInterface* out,
                    const LocationNames* inputNames = nullptr, const LocationNames* outputNames = nullptr)
{
    if (!bytecode || length < 20 || length % 4 != 0) return false;
    std::vector<SpvId> words(length / 4);
    std::memcpy(words.data(), bytecode, length);
    if (words[0] != 0x07230203u || !ValidSpirv(words)) return false;
    // GLSL 330 has the bit operations through the extension only; without
    // it the shader does not compile and is refused.
    const bool bitOperations = gpuShader5 && UsesBitOperations(words);
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS) return false;
    bool ok = false;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    spvc_resources resources = nullptr;
    if (spvc_context_parse_spirv(context, words.data(), words.size(), &ir) == SPVC_SUCCESS &&
        spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) ==
            SPVC_SUCCESS &&
        spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS &&
        spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS) {
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        if (!pixel) {
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_TRUE);
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION, SPVC_TRUE);
        }
        spvc_compiler_install_compiler_options(compiler, options);
        if (bitOperations) spvc_compiler_require_extension(compiler, "GL_ARB_gpu_shader5");
        if (inputNames) NameByLocation(compiler, resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, *inputNames);
        if (outputNames && !pixel) NameByLocation(compiler, resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, *outputNames);
        // Reflection lists read names as they were when made: made again.
        spvc_compiler_create_shader_resources(compiler, &resources);
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            uint32_t binding = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
            if (pixel) {
                binding += 8;
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding, binding);
            }
            out->blocks.emplace_back(list[i].name, binding);
        }
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
        for (size_t i = 0; i < count; ++i)
            out->samplers.emplace_back(list[i].name,
                                       spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding));
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
        for (size_t i = 0; i < count; ++i)
            out->inputs.emplace_back(list[i].name,
                                     spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation));
        const char* glsl = nullptr;
        if (spvc_compiler_compile(compiler, &glsl) == SPVC_SUCCESS && glsl) {
            out->glsl = glsl;
            ok = true;
        }
    }
    spvc_context_destroy(context);
    return ok;
}

// SPIR-V, or Direct3D bytecode in its container translated to SPIR-V first;
// anything else is refused.
bool TranslateBytecode(const void* bytecode, size_t length, bool pixel, bool gpuShader5, ShaderInterface* out)
{
    if (!gl::Dxbc_IsContainer(bytecode, length)) return TranslateSpirv(bytecode, length, pixel, gpuShader5, out);
    gl::DxbcTranslation dxbc;
    if (!gl::Dxbc_ToSpirv(bytecode, length, pixel, &dxbc)) return false;
    return TranslateSpirv(dxbc.spirv.data(), dxbc.spirv.size() * 4, pixel, gpuShader5, out, &dxbc.inputNames,
                          &dxbc.outputNames);
}

bool SameSemantic(const std::string& input, const InputElementDesc& element)
{
    std::string name = std::string(element.semanticName ? element.semanticName : "") +
                       std::to_string(element.semanticIndex);
    if (name.size() != input.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != std::toupper(static_cast<unsigned char>(input[i])))
            return false;
    return true;
}

class GLSwapChain;

// What the graphics reset status query answers (robustness extensions).
using ResetStatusProc = GLenum (*)();

// The first level of the list that a device of the given capability serves;
// kInvalidArg when it serves none.
Result ChooseLevel(FeatureLevel capability, const FeatureLevel* levels, uint32_t count, FeatureLevel* out)
{
    for (uint32_t i = 0; i < count; ++i)
        if (levels[i] <= capability) {
            *out = levels[i];
            return kOk;
        }
    return kInvalidArg;
}

bool HasExtension(const char* list, const char* name)
{
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name))
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    return false;
}

// The context that is current on this thread, to be put back after work on
// another one.
struct CurrentContext {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface read = eglGetCurrentSurface(EGL_READ);
    void Restore() const
    {
        if (context != EGL_NO_CONTEXT) eglMakeCurrent(display, draw, read, context);
    }
};

class GLHeadlessDevice final : public HeadlessDevice {
public:
    ~GLHeadlessDevice() override;
    // A device with a fixed off-screen back buffer (and its depth buffer).
    bool Start(uint32_t width, uint32_t height, std::string* error);
    // A device on a context of its own on an EGL display that stays
    // initialised (other devices share it), without a back buffer: its
    // swap chains make those.
    bool StartOnDisplay(EGLDisplay display, std::string* error);
    // A device on a window's context, made current on the calling thread.
    bool StartOnWindow(GlWindowSurface* surface, std::string* error);
    // The level the device answers (one its capability serves).
    void SetLevel(FeatureLevel level) { m_level = level; }
    FeatureLevel Capability() const { return m_capability; }
    const AdapterDesc& Adapter() const { return m_adapter; }

    Texture2D BackBuffer() const override { return m_backBuffer; }
    RenderTargetView BackBufferView() const override { return m_backBufferView; }
    DepthStencilView BackBufferDepthView() const override { return m_depthView; }
    uint32_t BackBufferWidth() const override { return m_width; }
    uint32_t BackBufferHeight() const override { return m_height; }
    std::string RendererName() const override { return m_renderer; }

    FeatureLevel GetFeatureLevel() const override { return m_level; }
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
    void Release(RenderTargetView object) override { m_views.erase(static_cast<uint32_t>(object)); }
    void Release(DepthStencilView object) override { m_views.erase(static_cast<uint32_t>(object)); }
    void Release(ShaderResourceView object) override { m_views.erase(static_cast<uint32_t>(object)); }
    void Release(BlendState object) override { m_blends.erase(static_cast<uint32_t>(object)); }
    void Release(DepthStencilState object) override { m_depths.erase(static_cast<uint32_t>(object)); }
    void Release(RasterizerState object) override { m_rasters.erase(static_cast<uint32_t>(object)); }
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
    void Unmap(Texture2D) override {}

    // Shaders, input layouts and draws.
    Result CreateVertexShader(const void* bytecode, size_t length, VertexShader* out) override;
    Result CreatePixelShader(const void* bytecode, size_t length, PixelShader* out) override;
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytecode,
                             size_t length, InputLayout* out) override;
    void Release(VertexShader object) override { ReleaseShader(static_cast<uint32_t>(object)); }
    void Release(PixelShader object) override { ReleaseShader(static_cast<uint32_t>(object)); }
    void Release(InputLayout object) override { m_layouts.erase(static_cast<uint32_t>(object)); }
    void IASetInputLayout(InputLayout layout) override { m_boundLayout = static_cast<uint32_t>(layout); }
    void IASetVertexBuffers(uint32_t slot, Buffer buffer, uint32_t stride, uint32_t offset) override;
    void IASetPrimitiveTopology(Topology topology) override { m_topology = topology; }
    void VSSetShader(VertexShader shader) override { m_boundVertexShader = static_cast<uint32_t>(shader); }
    void PSSetShader(PixelShader shader) override { m_boundPixelShader = static_cast<uint32_t>(shader); }
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void UpdateSubresource(Buffer buffer, uint32_t offset, uint32_t bytes, const void* data) override;
    // Read-back, region copies and resolves.
    void CopySubresourceRegion(Texture2D dest, uint32_t x, uint32_t y, Texture2D source, const Rect& box) override;
    void ResolveSubresource(Texture2D dest, Texture2D source, Format format) override;

    // The swap chain, the adapter and the device's health.
    Result CreateSwapChain(const SwapChainDesc& desc, std::unique_ptr<SwapChain>* out) override;
    Result GetAdapterDesc(AdapterDesc* out) override;
    Result SetMaximumFrameLatency(uint32_t frames) override;
    Result GetDeviceRemovedReason() override;
    Result GetViewTexture(RenderTargetView view, Texture2D* out) override
    {
        auto it = m_views.find(static_cast<uint32_t>(view));
        if (it == m_views.end()) {
            *out = Texture2D::None;
            return kInvalidArg;
        }
        *out = static_cast<Texture2D>(it->second);
        return kOk;
    }
    Result GetTextureDesc(Texture2D texture, Texture2DDesc* out) override
    {
        const GLTexture* t = FindTexture(static_cast<uint32_t>(texture));
        *out = t ? t->desc : Texture2DDesc{};
        return t ? kOk : kInvalidArg;
    }
    void Flush() override { glFlush(); }

private:
    friend class GLSwapChain;
    // What every start shares once a context is current: the driver's
    // limits, the adapter and the device's own objects.
    bool StartGL(std::string* error);
    // A swap chain's buffer: a render-target texture of the size.
    Result MakeSwapChainBuffer(uint32_t width, uint32_t height, Texture2D* out);
    // Copies a back buffer to the window's framebuffer, the right way up,
    // and swaps with the interval.
    void PresentToWindow(Texture2D backBuffer, uint32_t syncInterval);

    Result CreateShader(const void* bytecode, size_t length, bool pixel, uint32_t* out);
    void ReleaseShader(uint32_t handle);
    GLuint Program(uint32_t vertexShader, uint32_t pixelShader);

    uint32_t NewHandle() { return m_nextHandle++; }
    GLTexture* FindTexture(uint32_t handle);
    GLTexture* ViewTexture(uint32_t view);
    void ApplyBlend();
    void ApplyDepthStencil();
    void ApplyRasterizer();
    void AttachTexture(GLenum attachment, const GLTexture* texture);
    // Attaches to the bound set's framebuffer at a colour slot 0-3 or the
    // depth slot (4) what is not there already.
    void AttachToDraw(uint32_t slot, const GLTexture* texture);
    // Deletes storage, first taking it out of every set's framebuffer.
    void DeleteStorage(GLuint name);
    // The colour slot of the draw framebuffer that holds the texture, where
    // a clear through that framebuffer covers the whole texture (everything
    // attached is of its size); 4 where none does.
    uint32_t DrawSlotCovering(const GLTexture& t) const;
    // Puts back the write mask and the scissor test that clears switch off.
    void RestoreAfterClear();

    // Whole-texture copies between single-level colour textures of one
    // shape share the source's storage instead of copying it; the first
    // write to a texture whose storage is shared gives it storage of its
    // own (the content copied over unless the write covers it all), so no
    // caller can tell. A frame's surface handed on to the window's texture
    // and then to the back buffer is then never copied.
    static bool Shareable(const GLTexture& t);
    bool Shared(const GLTexture& t) const { return !m_sharedNames.empty() && m_sharedNames.count(t.name) != 0; }
    void ShareStorage(uint32_t handle, GLTexture& dest, const GLTexture& source);
    void WriteAlone(uint32_t handle, GLTexture& t, bool keepContent);
    void LetGoOfStorage(GLTexture& t);
    GLuint NewStorage(const Texture2DDesc& desc);
    // Puts a texture's new storage where the texture is bound.
    void Rebind(uint32_t handle, const GLTexture& t);

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    // Whether the device made its context (and ends it). EGL hands out one
    // display per platform and device, shared by every device made on it,
    // so no device terminates its display: it stays initialised for the
    // process (EGL ends it at exit).
    bool m_ownsContext = false;
    GlWindowSurface* m_surface = nullptr;
    std::string m_renderer;
    FeatureLevel m_level = FeatureLevel::L9_1;
    FeatureLevel m_capability = FeatureLevel::L9_1;
    AdapterDesc m_adapter;
    ResetStatusProc m_resetStatus = nullptr;
    // The context offers GL_ARB_gpu_shader5.
    bool m_gpuShader5 = false;
    Result m_lost = kOk;
    uint32_t m_frameLatency = 3;
    int32_t m_swapInterval = -1;  // the window's, as last set (-1: never)
    std::vector<GLSwapChain*> m_swapChains;
    GLint m_maxColourSamples = 1;
    GLint m_maxDepthSamples = 1;

    uint32_t m_nextHandle = 1;
    std::map<uint32_t, GLTexture> m_textures;
    std::map<uint32_t, GLBuffer> m_buffers;
    std::map<uint32_t, uint32_t> m_views;  // any view -> its texture
    std::map<uint32_t, BlendDesc> m_blends;
    std::map<uint32_t, DepthStencilDesc> m_depths;
    std::map<uint32_t, RasterizerDesc> m_rasters;
    std::map<uint32_t, GLuint> m_samplers;

    // What is bound, so that clears can put it back.
    BlendDesc m_blend;
    DepthStencilDesc m_depth;
    RasterizerDesc m_raster;
    uint32_t m_stencilRef = 0;

    // The textures bound as colour targets and shader resources, by handle,
    // so that storage changing under a texture follows it there.
    uint32_t m_boundColour[4] = {};
    uint32_t m_boundResources[16] = {};
    struct Attachment {
        GLenum target = GL_TEXTURE_2D;
        GLuint name = 0;
        uint32_t width = 0, height = 0;
    };
    // A framebuffer object per set of targets (colour slots 0-3, then
    // depth, by texture): every attachment makes the driver check the
    // framebuffer anew at the next draw or clear, so moving between sets
    // (a surface and the window, each frame) binds the set's own framebuffer
    // instead, and setting a set attaches only what changed since it was
    // last bound (storage that moved meanwhile).
    struct DrawFramebuffer {
        GLuint fbo = 0;
        uint32_t textures[5] = {};
        Attachment attached[5];
        GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_NONE, GL_NONE, GL_NONE};
        uint64_t lastUse = 0;
    };
    static constexpr size_t kDrawFramebuffers = 4;
    DrawFramebuffer m_drawFramebuffers[kDrawFramebuffers];
    DrawFramebuffer* m_draw = &m_drawFramebuffers[0];
    uint64_t m_drawUses = 0;
    // What PSSetShaderResources last bound on each stage's unit (the
    // runner unbinds every stage at each frame's start); kept true where
    // storage moves or is deleted.
    Attachment m_unitBound[16];
    // The viewport as last given to GL (the runner sets the same one many
    // times a frame; only RSSetViewports sets it).
    GLint m_viewport[4] = {-1, -1, -1, -1};
    float m_depthRange[2] = {-1.0f, -1.0f};
    // Storage held by two textures or more: its name and how many hold it.
    std::map<GLuint, uint32_t> m_sharedNames;
    // Storage no texture holds any more, kept for the next single-level
    // texture of its shape that needs its own.
    struct SpareStorage {
        uint32_t width = 0, height = 0;
        Format format = Format::Unknown;
        GLuint name = 0;
    };
    std::vector<SpareStorage> m_spareStorage;

    GLuint m_vao = 0;
    GLuint m_drawFbo = 0;
    GLuint m_scratchFbo = 0;

    uint32_t m_width = 0, m_height = 0;
    Texture2D m_backBuffer = Texture2D::None;
    Texture2D m_depthBuffer = Texture2D::None;

    // Shaders, input layouts and draws.
    std::map<uint32_t, GLShaderObject> m_shaders;
    std::map<uint32_t, std::vector<GLAttribute>> m_layouts;
    // Programs are linked on first draw, one per pair of shaders.
    std::map<std::pair<uint32_t, uint32_t>, GLuint> m_programs;
    uint32_t m_boundLayout = 0, m_boundVertexShader = 0, m_boundPixelShader = 0;
    uint32_t m_vertexBuffer = 0, m_vertexStride = 0, m_vertexOffset = 0;
    Topology m_topology = Topology::PointList;
    uint32_t m_enabledAttributes = 0;
    RenderTargetView m_backBufferView = RenderTargetView::None;
    DepthStencilView m_depthView = DepthStencilView::None;
};

// A swap chain of the OpenGL device: its back buffer is a render-target
// texture of the device; in a window Present copies it to the window's
// framebuffer and swaps, off-screen nothing is swapped.
class GLSwapChain final : public SwapChain {
public:
    GLSwapChain(GLHeadlessDevice* device, const SwapChainDesc& desc, Texture2D buffer)
        : m_device(device), m_desc(desc), m_backBuffer(buffer)
    {
        device->m_swapChains.push_back(this);
    }
    ~GLSwapChain() override
    {
        if (!m_device) return;
        for (GLsync& fence : m_frameFences)
            if (fence) glDeleteSync(fence);
        m_device->Release(m_backBuffer);
        std::erase(m_device->m_swapChains, this);
    }
    GLSwapChain(const GLSwapChain&) = delete;
    GLSwapChain& operator=(const GLSwapChain&) = delete;

    SwapChainDesc GetDesc() const override { return m_desc; }
    Result ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags) override;
    Result GetBuffer(uint32_t index, Texture2D* out) override;
    Result Present(uint32_t syncInterval, uint32_t flags) override;
    Result GetFrameStatistics(FrameStatistics* out) override;
    Result SetMatrixTransform(float scaleX, float scaleY) override
    {
        if (!m_device) return kDeviceRemoved;
        m_transformX = scaleX;
        m_transformY = scaleY;
        return kOk;
    }
    bool PresentsWaitForDisplay() const override { return m_device && m_device->m_surface && !m_swapsAtOnce; }

private:
    friend class GLHeadlessDevice;
    // Keeps a present's completion for the frame statistics, and judges
    // from it whether the swaps wait.
    void Completed(uint32_t syncInterval);
    // One waiting swap's completion at `now`, `period` seconds of refreshes
    // after the one before it if the swap waited.
    void JudgeWait(int64_t now, int64_t frequency, double period);

    GLHeadlessDevice* m_device;
    SwapChainDesc m_desc;
    Texture2D m_backBuffer;
    float m_transformX = 1.0f, m_transformY = 1.0f;
    uint32_t m_presents = 0;
    // Off-screen, at most this many presented frames wait for the driver
    // (a swap chain's default maximum frame latency): a present waits until
    // the oldest of them is drawn. Without a bound, frames queue behind a
    // driver that draws later than it is given the commands (Mesa's
    // software rasteriser on its own threads keeps every queued frame's
    // commands and data), and the process's memory grows with them.
    static constexpr uint32_t kMaxFrameLatency = 3;
    GLsync m_frameFences[kMaxFrameLatency] = {};
    uint32_t m_nextFence = 0;
    // Frame statistics of the window: the last waiting swap's completion,
    // and the first one's, from which the refreshes are counted.
    bool m_sampled = false;
    int64_t m_firstSync = 0;
    FrameStatistics m_statistics;
    // Whether the swaps that ask to wait do wait: a run of such swaps one
    // after another (a swap at once ends it), the previous one's
    // completion, and over a window of spacings between them the time taken
    // against the refreshes' time they asked for.
    int64_t m_runLast = -1;
    int32_t m_runSwaps = 0;
    int32_t m_windowSpacings = 0;
    double m_windowSeconds = 0.0, m_windowAsked = 0.0;
    // Once seen, for the swap chain's life: the swaps come back at once.
    bool m_swapsAtOnce = false;
};

GLHeadlessDevice::~GLHeadlessDevice()
{
    for (GLSwapChain* chain : m_swapChains) chain->m_device = nullptr;
    if (m_context == EGL_NO_CONTEXT && !m_surface) return;
    // The device's objects can be deleted only where its context is current:
    // its own context is made current for that (and whatever was current is
    // put back); a window's context must be current on this thread already.
    const CurrentContext previous;
    bool current = previous.context == m_context;
    if (!current && m_ownsContext)
        current = eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    if (current) {
        for (auto& [h, t] : m_textures) LetGoOfStorage(t);
        for (const SpareStorage& spare : m_spareStorage) glDeleteTextures(1, &spare.name);
        for (auto& [h, b] : m_buffers) glDeleteBuffers(1, &b.name);
        for (auto& [h, s] : m_samplers) glDeleteSamplers(1, &s);
        for (const DrawFramebuffer& d : m_drawFramebuffers)
            if (d.fbo) glDeleteFramebuffers(1, &d.fbo);
        if (m_scratchFbo) glDeleteFramebuffers(1, &m_scratchFbo);
        if (m_vao) glDeleteVertexArrays(1, &m_vao);
        for (auto& [pair, program] : m_programs) glDeleteProgram(program);
        for (auto& [h, shader] : m_shaders) glDeleteShader(shader.name);
    }
    if (m_ownsContext) {
        if (previous.context != m_context && previous.context != EGL_NO_CONTEXT)
            previous.Restore();
        else
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
}

bool GLHeadlessDevice::Start(uint32_t width, uint32_t height, std::string* error)
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        *error = "EGL has no platform displays";
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (!StartOnDisplay(display, error)) return false;

    m_width = std::max(width, 1u);
    m_height = std::max(height, 1u);
    Texture2DDesc colour;
    colour.width = m_width;
    colour.height = m_height;
    colour.bindFlags = kBindRenderTarget | kBindShaderResource;
    Texture2DDesc depth = colour;
    depth.format = Format::D24_UNORM_S8_UINT;
    depth.bindFlags = kBindDepthStencil;
    if (Failed(CreateTexture2D(colour, nullptr, &m_backBuffer)) ||
        Failed(CreateRenderTargetView(m_backBuffer, &m_backBufferView)) ||
        Failed(CreateTexture2D(depth, nullptr, &m_depthBuffer)) ||
        Failed(CreateDepthStencilView(m_depthBuffer, &m_depthView))) {
        *error = "the back buffer cannot be made";
        return false;
    }
    OMSetRenderTargets(1, &m_backBufferView, m_depthView);
    return TakeGLError() == kOk;
}

bool GLHeadlessDevice::StartOnDisplay(EGLDisplay display, std::string* error)
{
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        *error = "no surfaceless EGL display";
        return false;
    }
    m_display = display;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL cannot bind OpenGL";
        return false;
    }
    // A context that reports a lost device where the driver can, else a
    // plain one (Mesa's software renderer has no reset notification).
    const EGLint robust[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                             EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT, EGL_LOSE_CONTEXT_ON_RESET_EXT,
                             EGL_NONE};
    const EGLint plain[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    if (HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_EXT_create_context_robustness"))
        m_context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, robust);
    if (m_context == EGL_NO_CONTEXT) m_context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, plain);
    if (m_context == EGL_NO_CONTEXT) {
        *error = "no OpenGL 3.3 core context";
        return false;
    }
    m_ownsContext = true;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
        *error = "the OpenGL context cannot be made current";
        return false;
    }
    return StartGL(error);
}

bool GLHeadlessDevice::StartOnWindow(GlWindowSurface* surface, std::string* error)
{
    if (!surface || !surface->MakeCurrent()) {
        *error = "the window's OpenGL context cannot be made current";
        return false;
    }
    m_surface = surface;
    m_context = eglGetCurrentContext();
    m_display = eglGetCurrentDisplay();
    return StartGL(error);
}

bool GLHeadlessDevice::StartGL(std::string* error)
{
    const GLubyte* renderer = glGetString(GL_RENDERER);
    const GLubyte* vendor = glGetString(GL_VENDOR);
    if (!renderer) {
        *error = "the OpenGL context answers nothing";
        return false;
    }
    m_renderer = reinterpret_cast<const char*>(renderer);
    std::snprintf(m_adapter.description, sizeof m_adapter.description, "%s", m_renderer.c_str());
    std::snprintf(m_adapter.identity, sizeof m_adapter.identity, "%s | %s", m_renderer.c_str(),
                  vendor ? reinterpret_cast<const char*>(vendor) : "");

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    m_capability = maxSize >= 16384 ? FeatureLevel::L11_0
                 : maxSize >= 8192  ? FeatureLevel::L10_0
                 : maxSize >= 4096  ? FeatureLevel::L9_3
                                    : FeatureLevel::L9_1;
    m_level = m_capability;
    glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &m_maxColourSamples);
    glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &m_maxDepthSamples);

    // A lost device is seen only through a context that loses itself on a
    // reset and a driver that says so.
    GLint extensions = 0;
    bool robustness = false;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (!name) continue;
        robustness = robustness || !std::strcmp(name, "GL_ARB_robustness") || !std::strcmp(name, "GL_KHR_robustness");
        // Shader-model-5 bit operations (see TranslateSpirv).
        m_gpuShader5 = m_gpuShader5 || !std::strcmp(name, "GL_ARB_gpu_shader5");
    }
    GLint strategy = 0;
    if (robustness) glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
    if (strategy == GL_LOSE_CONTEXT_ON_RESET) {
        for (const char* name : {"glGetGraphicsResetStatus", "glGetGraphicsResetStatusARB", "glGetGraphicsResetStatusKHR"})
            if (!m_resetStatus) m_resetStatus = reinterpret_cast<ResetStatusProc>(eglGetProcAddress(name));
    }

    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenFramebuffers(1, &m_drawFbo);
    m_draw->fbo = m_drawFbo;
    glGenFramebuffers(1, &m_scratchFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Clockwise front faces seen through the turned-round y (see the header).
    glFrontFace(GL_CCW);
    // The device's own defaults, as a device without state objects has them.
    m_depth = DepthStencilDesc{};
    ApplyBlend();
    ApplyDepthStencil();
    ApplyRasterizer();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    if (Failed(TakeGLError())) {
        *error = "the OpenGL context fails its set-up";
        return false;
    }
    return true;
}

GLTexture* GLHeadlessDevice::FindTexture(uint32_t handle)
{
    auto it = m_textures.find(handle);
    return it == m_textures.end() ? nullptr : &it->second;
}

GLTexture* GLHeadlessDevice::ViewTexture(uint32_t view)
{
    auto it = m_views.find(view);
    return it == m_views.end() ? nullptr : FindTexture(it->second);
}

Result GLHeadlessDevice::CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels)
{
    *levels = 0;
    if (ToGL(format).internal == 0) return kInvalidArg;
    GLint limit = format == Format::D24_UNORM_S8_UINT ? m_maxDepthSamples : m_maxColourSamples;
    if (sampleCount >= 1 && static_cast<GLint>(sampleCount) <= limit) *levels = 1;
    return kOk;
}

Result GLHeadlessDevice::CreateBuffer(const BufferDesc& desc, const void* initial, Buffer* out)
{
    *out = Buffer::None;
    if (desc.byteWidth == 0) return kInvalidArg;
    DropEarlierGLErrors();
    GLBuffer b;
    b.desc = desc;
    glGenBuffers(1, &b.name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, b.name);
    glBufferData(GL_COPY_WRITE_BUFFER, desc.byteWidth, initial,
                 desc.usage == Usage::Dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (Result r = TakeGLError(); Failed(r)) {
        glDeleteBuffers(1, &b.name);
        return r;
    }
    uint32_t h = NewHandle();
    m_buffers[h] = b;
    *out = static_cast<Buffer>(h);
    return kOk;
}

Result GLHeadlessDevice::CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, Texture2D* out)
{
    *out = Texture2D::None;
    GLFormat f = ToGL(desc.format);
    if (desc.width == 0 || desc.height == 0 || f.internal == 0 || desc.sampleCount == 0) return kInvalidArg;
    if (desc.width > 16384 || desc.height > 16384) return kInvalidArg;
    DropEarlierGLErrors();
    const ScratchTextureUnit unit;
    GLTexture t;
    t.desc = desc;
    uint32_t bytes = FormatBytes(desc.format);
    if (t.desc.mipLevels == 0) t.desc.mipLevels = FullChain(desc.width, desc.height);
    if (desc.usage == Usage::Staging) {
        t.memory.assign(size_t{desc.width} * desc.height * bytes, 0);
        if (initial && initial[0].data)
            for (uint32_t row = 0; row < desc.height; ++row)
                std::memcpy(&t.memory[size_t{row} * desc.width * bytes],
                            static_cast<const uint8_t*>(initial[0].data) + size_t{row} * initial[0].rowPitch,
                            size_t{desc.width} * bytes);
    } else if (desc.sampleCount > 1) {
        t.target = GL_TEXTURE_2D_MULTISAMPLE;
        t.desc.mipLevels = 1;
        glGenTextures(1, &t.name);
        glBindTexture(t.target, t.name);
        glTexImage2DMultisample(t.target, static_cast<GLsizei>(desc.sampleCount), f.internal,
                                static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height), GL_TRUE);
    } else {
        glGenTextures(1, &t.name);
        glBindTexture(GL_TEXTURE_2D, t.name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t.desc.mipLevels - 1));
        uint32_t w = desc.width, h = desc.height;
        for (uint32_t level = 0; level < t.desc.mipLevels; ++level) {
            const SubresourceData* data = initial && initial[level].data ? &initial[level] : nullptr;
            glPixelStorei(GL_UNPACK_ROW_LENGTH, data && bytes ? static_cast<GLint>(data->rowPitch / bytes) : 0);
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(f.internal),
                         static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, f.format, f.type,
                         data ? data->data : nullptr);
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    if (Result r = TakeGLError(); Failed(r)) {
        if (t.name) glDeleteTextures(1, &t.name);
        return r;
    }
    uint32_t h = NewHandle();
    m_textures[h] = std::move(t);
    *out = static_cast<Texture2D>(h);
    return kOk;
}

Result GLHeadlessDevice::CreateRenderTargetView(Texture2D texture, RenderTargetView* out)
{
    *out = RenderTargetView::None;
    GLTexture* t = FindTexture(static_cast<uint32_t>(texture));
    if (!t || !(t->desc.bindFlags & kBindRenderTarget)) return kInvalidArg;
    uint32_t h = NewHandle();
    m_views[h] = static_cast<uint32_t>(texture);
    *out = static_cast<RenderTargetView>(h);
    return kOk;
}

Result GLHeadlessDevice::CreateDepthStencilView(Texture2D texture, DepthStencilView* out)
{
    *out = DepthStencilView::None;
    GLTexture* t = FindTexture(static_cast<uint32_t>(texture));
    if (!t || !(t->desc.bindFlags & kBindDepthStencil)) return kInvalidArg;
    uint32_t h = NewHandle();
    m_views[h] = static_cast<uint32_t>(texture);
    *out = static_cast<DepthStencilView>(h);
    return kOk;
}

Result GLHeadlessDevice::CreateShaderResourceView(Texture2D texture, ShaderResourceView* out)
{
    *out = ShaderResourceView::None;
    GLTexture* t = FindTexture(static_cast<uint32_t>(texture));
    if (!t || !(t->desc.bindFlags & kBindShaderResource)) return kInvalidArg;
    uint32_t h = NewHandle();
    m_views[h] = static_cast<uint32_t>(texture);
    *out = static_cast<ShaderResourceView>(h);
    return kOk;
}

Result GLHeadlessDevice::CreateBlendState(const BlendDesc& desc, BlendState* out)
{
    uint32_t h = NewHandle();
    m_blends[h] = desc;
    *out = static_cast<BlendState>(h);
    return kOk;
}

Result GLHeadlessDevice::CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState* out)
{
    uint32_t h = NewHandle();
    m_depths[h] = desc;
    *out = static_cast<DepthStencilState>(h);
    return kOk;
}

Result GLHeadlessDevice::CreateRasterizerState(const RasterizerDesc& desc, RasterizerState* out)
{
    uint32_t h = NewHandle();
    m_rasters[h] = desc;
    *out = static_cast<RasterizerState>(h);
    return kOk;
}

Result GLHeadlessDevice::CreateSamplerState(const SamplerDesc& desc, SamplerState* out)
{
    *out = SamplerState::None;
    DropEarlierGLErrors();
    GLuint s = 0;
    glGenSamplers(1, &s);
    uint32_t f = static_cast<uint32_t>(desc.filter);
    bool aniso = desc.filter == Filter::Anisotropic;
    bool minLinear = aniso || (f & 0x10), magLinear = aniso || (f & 0x4), mipLinear = aniso || (f & 0x1);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                        minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                  : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressToGL(desc.addressU)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressToGL(desc.addressV)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressToGL(desc.addressW)));
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, desc.mipLodBias);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, desc.maxLod);
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, desc.borderColour);
    if (Result r = TakeGLError(); Failed(r)) {
        glDeleteSamplers(1, &s);
        return r;
    }
    uint32_t h = NewHandle();
    m_samplers[h] = s;
    *out = static_cast<SamplerState>(h);
    return kOk;
}

void GLHeadlessDevice::Release(Buffer object)
{
    auto it = m_buffers.find(static_cast<uint32_t>(object));
    if (it == m_buffers.end()) return;
    glDeleteBuffers(1, &it->second.name);
    m_buffers.erase(it);
}

void GLHeadlessDevice::Release(Texture2D object)
{
    auto it = m_textures.find(static_cast<uint32_t>(object));
    if (it == m_textures.end()) return;
    // Unbound where it is bound, as deleting its storage would have done.
    GLTexture none;
    Rebind(it->first, none);
    for (uint32_t& bound : m_boundColour)
        if (bound == it->first) bound = 0;
    for (uint32_t& bound : m_boundResources)
        if (bound == it->first) bound = 0;
    LetGoOfStorage(it->second);
    m_textures.erase(it);
}

void GLHeadlessDevice::Release(SamplerState object)
{
    auto it = m_samplers.find(static_cast<uint32_t>(object));
    if (it == m_samplers.end()) return;
    glDeleteSamplers(1, &it->second);
    m_samplers.erase(it);
}

void GLHeadlessDevice::AttachTexture(GLenum attachment, const GLTexture* texture)
{
    if (!texture || !texture->name)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    else
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, texture->target, texture->name, 0);
}

void GLHeadlessDevice::AttachToDraw(uint32_t slot, const GLTexture* texture)
{
    const Attachment wanted = texture && texture->name ? Attachment{texture->target, texture->name, texture->desc.width,
                                                                    texture->desc.height}
                                                       : Attachment{};
    Attachment& held = m_draw->attached[slot];
    if (held.name == wanted.name && held.target == wanted.target) return;
    held = wanted;
    AttachTexture(slot < 4 ? GL_COLOR_ATTACHMENT0 + slot : GL_DEPTH_STENCIL_ATTACHMENT, texture);
}

void GLHeadlessDevice::DeleteStorage(GLuint name)
{
    // Out of every set's framebuffer, bound or not, so that none holds the
    // texture on and none takes a later texture given the same name for it.
    bool moved = false;
    for (DrawFramebuffer& d : m_drawFramebuffers) {
        bool bound = false;
        for (uint32_t slot = 0; slot < 5; ++slot) {
            Attachment& held = d.attached[slot];
            if (held.name != name) continue;
            if (!bound) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.fbo);
            bound = true;
            moved = moved || &d != m_draw;
            AttachTexture(slot < 4 ? GL_COLOR_ATTACHMENT0 + slot : GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
            held = Attachment{};
        }
    }
    if (moved) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    // Deleting unbinds it from every unit.
    for (Attachment& held : m_unitBound)
        if (held.name == name) held.name = 0;
    glDeleteTextures(1, &name);
}

void GLHeadlessDevice::OMSetRenderTargets(uint32_t count, const RenderTargetView* views, DepthStencilView depth)
{
    const GLTexture* textures[5] = {};
    uint32_t handles[5] = {};
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t view = i < 4 ? (i < count ? static_cast<uint32_t>(views[i]) : 0) : static_cast<uint32_t>(depth);
        textures[i] = view ? ViewTexture(view) : nullptr;
        handles[i] = textures[i] ? m_views[view] : 0;
    }
    std::memcpy(m_boundColour, handles, sizeof m_boundColour);
    // The set's framebuffer, else the one used longest ago, given this set.
    DrawFramebuffer* chosen = nullptr;
    for (DrawFramebuffer& d : m_drawFramebuffers)
        if (d.fbo && std::memcmp(d.textures, handles, sizeof handles) == 0) chosen = &d;
    if (!chosen) {
        chosen = &m_drawFramebuffers[0];
        for (DrawFramebuffer& d : m_drawFramebuffers)
            if (d.lastUse < chosen->lastUse) chosen = &d;
        if (!chosen->fbo) glGenFramebuffers(1, &chosen->fbo);
        std::memcpy(chosen->textures, handles, sizeof handles);
    }
    chosen->lastUse = ++m_drawUses;
    m_draw = chosen;
    m_drawFbo = chosen->fbo;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    GLenum buffers[4];
    for (uint32_t i = 0; i < 4; ++i) {
        AttachToDraw(i, textures[i]);
        buffers[i] = textures[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    if (std::memcmp(buffers, m_draw->buffers, sizeof buffers) != 0) {
        std::memcpy(m_draw->buffers, buffers, sizeof buffers);
        glDrawBuffers(4, buffers);
    }
    AttachToDraw(4, textures[4]);
}

void GLHeadlessDevice::ApplyBlend()
{
    if (m_blend.blendEnable)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    glBlendFuncSeparate(BlendToGL(m_blend.srcBlend), BlendToGL(m_blend.destBlend), BlendToGL(m_blend.srcBlendAlpha),
                        BlendToGL(m_blend.destBlendAlpha));
    glBlendEquationSeparate(BlendOpToGL(m_blend.blendOp), BlendOpToGL(m_blend.blendOpAlpha));
    glColorMask((m_blend.writeMask & 1) != 0, (m_blend.writeMask & 2) != 0, (m_blend.writeMask & 4) != 0,
                (m_blend.writeMask & 8) != 0);
}

void GLHeadlessDevice::ApplyDepthStencil()
{
    if (m_depth.depthEnable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(m_depth.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(CompareToGL(m_depth.depthFunc));
    if (m_depth.stencilEnable)
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
    glStencilMask(m_depth.stencilWriteMask);
    // The layer's front faces are OpenGL's front faces (see the header).
    glStencilFuncSeparate(GL_FRONT, CompareToGL(m_depth.front.func), static_cast<GLint>(m_stencilRef),
                          m_depth.stencilReadMask);
    glStencilFuncSeparate(GL_BACK, CompareToGL(m_depth.back.func), static_cast<GLint>(m_stencilRef),
                          m_depth.stencilReadMask);
    glStencilOpSeparate(GL_FRONT, StencilOpToGL(m_depth.front.failOp), StencilOpToGL(m_depth.front.depthFailOp),
                        StencilOpToGL(m_depth.front.passOp));
    glStencilOpSeparate(GL_BACK, StencilOpToGL(m_depth.back.failOp), StencilOpToGL(m_depth.back.depthFailOp),
                        StencilOpToGL(m_depth.back.passOp));
}

void GLHeadlessDevice::ApplyRasterizer()
{
    glPolygonMode(GL_FRONT_AND_BACK, m_raster.fillMode == FillMode::Wireframe ? GL_LINE : GL_FILL);
    if (m_raster.cullMode == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(m_raster.cullMode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(m_raster.frontCounterClockwise ? GL_CW : GL_CCW);
    if (m_raster.scissorEnable)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
    if (m_raster.depthClip)
        glDisable(GL_DEPTH_CLAMP);
    else
        glEnable(GL_DEPTH_CLAMP);
}

void GLHeadlessDevice::OMSetBlendState(BlendState state, const float factor[4], uint32_t)
{
    auto it = m_blends.find(static_cast<uint32_t>(state));
    m_blend = it == m_blends.end() ? BlendDesc{} : it->second;
    ApplyBlend();
    glBlendColor(factor[0], factor[1], factor[2], factor[3]);
}

void GLHeadlessDevice::OMSetDepthStencilState(DepthStencilState state, uint32_t stencilRef)
{
    auto it = m_depths.find(static_cast<uint32_t>(state));
    m_depth = it == m_depths.end() ? DepthStencilDesc{} : it->second;
    m_stencilRef = stencilRef;
    ApplyDepthStencil();
}

void GLHeadlessDevice::RSSetState(RasterizerState state)
{
    auto it = m_rasters.find(static_cast<uint32_t>(state));
    m_raster = it == m_rasters.end() ? RasterizerDesc{} : it->second;
    ApplyRasterizer();
}

namespace {

// A viewport float as GL's integer, held in range (a view a game sized
// beyond any integer, or NaN, must not reach a plain cast).
GLint ViewportInt(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<GLint>(v);
}

} // namespace

void GLHeadlessDevice::RSSetViewports(uint32_t count, const Viewport* viewports)
{
    if (count == 0) return;
    const Viewport& v = viewports[0];
    // A viewport of negative size (one the runner never set, restored) is
    // empty, as Direct3D draws nothing into it; GL refuses it with an error.
    const GLint viewport[4] = {ViewportInt(v.x), ViewportInt(v.y), std::max(ViewportInt(v.width), 0),
                               std::max(ViewportInt(v.height), 0)};
    if (std::memcmp(viewport, m_viewport, sizeof viewport) != 0) {
        std::memcpy(m_viewport, viewport, sizeof viewport);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    // Compared as GL keeps them: a NaN depth is never equal and is passed on.
    if (v.minDepth != m_depthRange[0] || v.maxDepth != m_depthRange[1]) {
        m_depthRange[0] = v.minDepth;
        m_depthRange[1] = v.maxDepth;
        glDepthRange(v.minDepth, v.maxDepth);
    }
}

void GLHeadlessDevice::RSSetScissorRects(uint32_t count, const Rect* rects)
{
    if (count == 0) return;
    const Rect& r = rects[0];
    glScissor(r.left, r.top, std::max(r.right - r.left, 0), std::max(r.bottom - r.top, 0));
}

void GLHeadlessDevice::VSSetConstantBuffers(uint32_t first, uint32_t count, const Buffer* buffers)
{
    for (uint32_t i = 0; i < count && first + i < 8; ++i) {
        auto it = m_buffers.find(static_cast<uint32_t>(buffers[i]));
        glBindBufferBase(GL_UNIFORM_BUFFER, first + i, it == m_buffers.end() ? 0 : it->second.name);
    }
}

void GLHeadlessDevice::PSSetConstantBuffers(uint32_t first, uint32_t count, const Buffer* buffers)
{
    for (uint32_t i = 0; i < count && first + i < 8; ++i) {
        auto it = m_buffers.find(static_cast<uint32_t>(buffers[i]));
        glBindBufferBase(GL_UNIFORM_BUFFER, 8 + first + i, it == m_buffers.end() ? 0 : it->second.name);
    }
}

void GLHeadlessDevice::PSSetShaderResources(uint32_t first, uint32_t count, const ShaderResourceView* views)
{
    bool switched = false;
    for (uint32_t i = 0; i < count && first + i < 16; ++i) {
        const GLTexture* t = ViewTexture(static_cast<uint32_t>(views[i]));
        m_boundResources[first + i] = t ? m_views[static_cast<uint32_t>(views[i])] : 0;
        const GLenum target = t ? t->target : GL_TEXTURE_2D;
        const GLuint name = t ? t->name : 0;
        Attachment& held = m_unitBound[first + i];
        if (held.target == target && held.name == name) continue;
        held.target = target;
        held.name = name;
        glActiveTexture(GL_TEXTURE0 + first + i);
        glBindTexture(target, name);
        switched = true;
    }
    if (switched) glActiveTexture(GL_TEXTURE0);
}

void GLHeadlessDevice::PSSetSamplers(uint32_t first, uint32_t count, const SamplerState* samplers)
{
    for (uint32_t i = 0; i < count && first + i < 16; ++i) {
        auto it = m_samplers.find(static_cast<uint32_t>(samplers[i]));
        glBindSampler(first + i, it == m_samplers.end() ? 0 : it->second);
    }
}

uint32_t GLHeadlessDevice::DrawSlotCovering(const GLTexture& t) const
{
    uint32_t slot = 4;
    for (uint32_t i = 0; i < 4; ++i)
        if (m_draw->attached[i].name == t.name && m_draw->attached[i].target == t.target &&
            m_draw->buffers[i] == GL_COLOR_ATTACHMENT0 + i)
            slot = i;
    if (slot == 4) return 4;
    for (const Attachment& a : m_draw->attached)
        if (a.name != 0 && (a.width != t.desc.width || a.height != t.desc.height)) return 4;
    return slot;
}

void GLHeadlessDevice::RestoreAfterClear()
{
    glColorMask((m_blend.writeMask & 1) != 0, (m_blend.writeMask & 2) != 0, (m_blend.writeMask & 4) != 0,
                (m_blend.writeMask & 8) != 0);
    if (m_raster.scissorEnable) glEnable(GL_SCISSOR_TEST);
}

// Clears ignore the bound targets, the scissor rectangle and the write
// masks. A texture that is a bound target is cleared through its draw
// buffer where the framebuffer spans it all; any other goes through a
// framebuffer of its own.
void GLHeadlessDevice::ClearRenderTargetView(RenderTargetView view, const float rgba[4])
{
    GLTexture* t = ViewTexture(static_cast<uint32_t>(view));
    if (!t || !t->name) return;
    // A clear covers the whole texture: shared storage is left as it is.
    WriteAlone(m_views[static_cast<uint32_t>(view)], *t, false);
    const uint32_t slot = DrawSlotCovering(*t);
    if (slot < 4) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    } else {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scratchFbo);
        AttachTexture(GL_COLOR_ATTACHMENT0, t);
        GLenum buffer = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
    }
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, slot < 4 ? static_cast<GLint>(slot) : 0, rgba);
    if (slot == 4) {
        AttachTexture(GL_COLOR_ATTACHMENT0, nullptr);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    }
    RestoreAfterClear();
}

void GLHeadlessDevice::ClearDepthStencilView(DepthStencilView view, float depth, uint8_t stencil)
{
    const GLTexture* t = ViewTexture(static_cast<uint32_t>(view));
    if (!t || !t->name) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scratchFbo);
    AttachTexture(GL_DEPTH_STENCIL_ATTACHMENT, t);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    AttachTexture(GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    ApplyDepthStencil();
    ApplyRasterizer();
}

void GLHeadlessDevice::UpdateSubresource(Buffer buffer, const void* data)
{
    auto it = m_buffers.find(static_cast<uint32_t>(buffer));
    if (it == m_buffers.end() || !data) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, it->second.name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, it->second.desc.byteWidth, data);
}

void GLHeadlessDevice::UpdateSubresource(Texture2D texture, uint32_t mip, const Rect* box, const void* data,
                                         uint32_t rowPitch)
{
    GLTexture* t = FindTexture(static_cast<uint32_t>(texture));
    if (!t || !data || mip >= t->desc.mipLevels) return;
    uint32_t bytes = FormatBytes(t->desc.format);
    uint32_t levelW = std::max(t->desc.width >> mip, 1u), levelH = std::max(t->desc.height >> mip, 1u);
    Rect whole{0, 0, static_cast<int32_t>(levelW), static_cast<int32_t>(levelH)};
    Rect r = box ? *box : whole;
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left >= r.right ||
        r.top >= r.bottom)
        return;
    if (!t->name) {
        for (int32_t row = r.top; row < r.bottom; ++row)
            std::memcpy(&t->memory[(size_t(row) * t->desc.width + size_t(r.left)) * bytes],
                        static_cast<const uint8_t*>(data) + size_t(row - r.top) * rowPitch,
                        size_t(r.right - r.left) * bytes);
        return;
    }
    WriteAlone(static_cast<uint32_t>(texture), *t,
               t->desc.mipLevels != 1 || r.left != 0 || r.top != 0 || r.right != whole.right ||
                   r.bottom != whole.bottom);
    GLFormat f = ToGL(t->desc.format);
    const ScratchTextureUnit unit;
    glBindTexture(GL_TEXTURE_2D, t->name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / bytes));
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(mip), r.left, r.top, r.right - r.left, r.bottom - r.top,
                    f.format, f.type, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GLHeadlessDevice::CopyResource(Texture2D dest, Texture2D source)
{
    GLTexture* d = FindTexture(static_cast<uint32_t>(dest));
    GLTexture* s = FindTexture(static_cast<uint32_t>(source));
    if (!d || !s || d == s || d->desc.width != s->desc.width || d->desc.height != s->desc.height ||
        d->desc.format != s->desc.format)
        return;
    GLFormat f = ToGL(s->desc.format);
    uint32_t bytes = FormatBytes(s->desc.format);
    if (!s->name && !d->name) {
        d->memory = s->memory;
        return;
    }
    if (Shareable(*d) && Shareable(*s)) {
        ShareStorage(static_cast<uint32_t>(dest), *d, *s);
        return;
    }
    if (s->name && (s->target != GL_TEXTURE_2D || s->desc.format == Format::D24_UNORM_S8_UINT)) return;
    if (d->name) WriteAlone(static_cast<uint32_t>(dest), *d, d->desc.mipLevels != 1);
    const ScratchTextureUnit unit;
    if (!s->name) {
        glBindTexture(GL_TEXTURE_2D, d->name);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(d->desc.width),
                        static_cast<GLsizei>(d->desc.height), f.format, f.type, s->memory.data());
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->name, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (!d->name) {
        d->memory.resize(size_t{d->desc.width} * d->desc.height * bytes);
        glReadPixels(0, 0, static_cast<GLsizei>(s->desc.width), static_cast<GLsizei>(s->desc.height), f.format,
                     f.type, d->memory.data());
    } else {
        glBindTexture(GL_TEXTURE_2D, d->name);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, static_cast<GLsizei>(s->desc.width),
                            static_cast<GLsizei>(s->desc.height));
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

Result GLHeadlessDevice::Map(Buffer buffer, MapKind kind, MappedSubresource* out)
{
    *out = {};
    auto it = m_buffers.find(static_cast<uint32_t>(buffer));
    if (it == m_buffers.end()) return kInvalidArg;
    GLbitfield access = 0;
    switch (kind) {
    case MapKind::Read: access = GL_MAP_READ_BIT; break;
    case MapKind::Write: access = GL_MAP_WRITE_BIT; break;
    case MapKind::ReadWrite: access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT; break;
    case MapKind::WriteDiscard: access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT; break;
    case MapKind::WriteNoOverwrite: access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT; break;
    }
    DropEarlierGLErrors();
    glBindBuffer(GL_COPY_WRITE_BUFFER, it->second.name);
    void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, it->second.desc.byteWidth, access);
    if (!p) {
        Result r = TakeGLError();
        return Failed(r) ? r : kFail;
    }
    out->data = p;
    out->rowPitch = it->second.desc.byteWidth;
    return kOk;
}

void GLHeadlessDevice::Unmap(Buffer buffer)
{
    auto it = m_buffers.find(static_cast<uint32_t>(buffer));
    if (it == m_buffers.end()) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, it->second.name);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
}

Result GLHeadlessDevice::Map(Texture2D texture, MapKind, MappedSubresource* out)
{
    *out = {};
    GLTexture* t = FindTexture(static_cast<uint32_t>(texture));
    // Only staging textures live where the processor can reach them.
    if (!t || t->name) return kInvalidArg;
    out->data = t->memory.data();
    out->rowPitch = t->desc.width * FormatBytes(t->desc.format);
    return kOk;
}

// Shaders, input layouts and draws.

Result GLHeadlessDevice::CreateShader(const void* bytecode, size_t length, bool pixel, uint32_t* out)
{
    *out = 0;
    ShaderInterface info;
    if (!TranslateBytecode(bytecode, length, pixel, m_gpuShader5, &info)) return kInvalidArg;
    GLShaderObject shader;
    shader.pixel = pixel;
    shader.blocks = info.blocks;
    shader.samplers = info.samplers;
    shader.name = glCreateShader(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
    const char* source = info.glsl.c_str();
    glShaderSource(shader.name, 1, &source, nullptr);
    glCompileShader(shader.name);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader.name, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        glDeleteShader(shader.name);
        TakeGLError();
        return kInvalidArg;
    }
    uint32_t h = NewHandle();
    m_shaders[h] = std::move(shader);
    *out = h;
    return kOk;
}

Result GLHeadlessDevice::CreateVertexShader(const void* bytecode, size_t length, VertexShader* out)
{
    uint32_t h = 0;
    Result r = CreateShader(bytecode, length, false, &h);
    *out = static_cast<VertexShader>(h);
    return r;
}

Result GLHeadlessDevice::CreatePixelShader(const void* bytecode, size_t length, PixelShader* out)
{
    uint32_t h = 0;
    Result r = CreateShader(bytecode, length, true, &h);
    *out = static_cast<PixelShader>(h);
    return r;
}

void GLHeadlessDevice::ReleaseShader(uint32_t handle)
{
    auto it = m_shaders.find(handle);
    if (it == m_shaders.end()) return;
    for (auto p = m_programs.begin(); p != m_programs.end();) {
        if (p->first.first == handle || p->first.second == handle) {
            glDeleteProgram(p->second);
            p = m_programs.erase(p);
        } else {
            ++p;
        }
    }
    glDeleteShader(it->second.name);
    m_shaders.erase(it);
}

Result GLHeadlessDevice::CreateInputLayout(const InputElementDesc* elements, uint32_t count,
                                           const void* vertexBytecode, size_t length, InputLayout* out)
{
    *out = InputLayout::None;
    ShaderInterface info;
    if (!elements || count == 0 || !TranslateBytecode(vertexBytecode, length, false, m_gpuShader5, &info))
        return kInvalidArg;
    std::vector<GLAttribute> attributes;
    // Every input of the shader must come from an element.
    for (const auto& [name, location] : info.inputs) {
        const InputElementDesc* found = nullptr;
        for (uint32_t i = 0; i < count && !found; ++i)
            if (SameSemantic(name, elements[i])) found = &elements[i];
        if (!found || ToGL(found->format).internal == 0) return kInvalidArg;
        attributes.push_back({location, found->format, found->alignedByteOffset});
    }
    uint32_t h = NewHandle();
    m_layouts[h] = std::move(attributes);
    *out = static_cast<InputLayout>(h);
    return kOk;
}

GLuint GLHeadlessDevice::Program(uint32_t vertexShader, uint32_t pixelShader)
{
    auto found = m_programs.find({vertexShader, pixelShader});
    if (found != m_programs.end()) return found->second;
    auto vs = m_shaders.find(vertexShader);
    auto ps = m_shaders.find(pixelShader);
    if (vs == m_shaders.end() || ps == m_shaders.end() || vs->second.pixel || !ps->second.pixel) return 0;
    GLuint program = glCreateProgram();
    glAttachShader(program, vs->second.name);
    glAttachShader(program, ps->second.name);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        TakeGLError();
        return 0;
    }
    // Bindings by name too, for drivers without layout bindings in GLSL 330.
    glUseProgram(program);
    for (const GLShaderObject* shader : {&vs->second, &ps->second}) {
        for (const auto& [name, binding] : shader->blocks) {
            GLuint index = glGetUniformBlockIndex(program, name.c_str());
            if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, binding);
        }
        for (const auto& [name, unit] : shader->samplers) {
            GLint location = glGetUniformLocation(program, name.c_str());
            if (location >= 0) glUniform1i(location, static_cast<GLint>(unit));
        }
    }
    m_programs[{vertexShader, pixelShader}] = program;
    return program;
}

void GLHeadlessDevice::IASetVertexBuffers(uint32_t slot, Buffer buffer, uint32_t stride, uint32_t offset)
{
    if (slot != 0) return;
    m_vertexBuffer = static_cast<uint32_t>(buffer);
    m_vertexStride = stride;
    m_vertexOffset = offset;
}

void GLHeadlessDevice::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    auto layout = m_layouts.find(m_boundLayout);
    auto buffer = m_buffers.find(m_vertexBuffer);
    if (vertexCount == 0 || layout == m_layouts.end() || buffer == m_buffers.end()) return;
    GLuint program = Program(m_boundVertexShader, m_boundPixelShader);
    if (!program) return;
    glUseProgram(program);
    glBindBuffer(GL_ARRAY_BUFFER, buffer->second.name);
    uint32_t enabled = 0;
    for (const GLAttribute& a : layout->second) {
        if (a.location >= 16) continue;
        GLint components = 4;
        GLenum type = GL_FLOAT;
        GLboolean normalised = GL_FALSE;
        switch (a.format) {
        case Format::R32_FLOAT: components = 1; break;
        case Format::R32G32_FLOAT: components = 2; break;
        case Format::R32G32B32_FLOAT: components = 3; break;
        case Format::R8G8B8A8_UNORM: type = GL_UNSIGNED_BYTE; normalised = GL_TRUE; break;
        case Format::R8G8B8A8_UINT: type = GL_UNSIGNED_BYTE; break;
        default: break;
        }
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, components, type, normalised, static_cast<GLsizei>(m_vertexStride),
                              reinterpret_cast<const void*>(uintptr_t{m_vertexOffset} + a.offset));
        enabled |= 1u << a.location;
    }
    for (uint32_t location = 0; location < 16; ++location)
        if ((m_enabledAttributes & ~enabled) & (1u << location)) glDisableVertexAttribArray(location);
    m_enabledAttributes = enabled;
    if (!m_sharedNames.empty()) {
        for (uint32_t handle : m_boundColour)
            if (GLTexture* t = handle != 0 ? FindTexture(handle) : nullptr) WriteAlone(handle, *t, true);
    }
    GLenum mode = GL_POINTS;
    switch (m_topology) {
    case Topology::PointList: mode = GL_POINTS; break;
    case Topology::LineList: mode = GL_LINES; break;
    case Topology::LineStrip: mode = GL_LINE_STRIP; break;
    case Topology::TriangleList: mode = GL_TRIANGLES; break;
    case Topology::TriangleStrip: mode = GL_TRIANGLE_STRIP; break;
    }
    glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
}

void GLHeadlessDevice::UpdateSubresource(Buffer buffer, uint32_t offset, uint32_t bytes, const void* data)
{
    auto it = m_buffers.find(static_cast<uint32_t>(buffer));
    if (it == m_buffers.end() || !data || size_t{offset} + bytes > it->second.desc.byteWidth) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, it->second.name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, bytes, data);
}

// Storage shared by whole-texture copies.

bool GLHeadlessDevice::Shareable(const GLTexture& t)
{
    return t.name != 0 && t.target == GL_TEXTURE_2D && t.desc.mipLevels == 1 &&
           t.desc.format != Format::D24_UNORM_S8_UINT;
}

GLuint GLHeadlessDevice::NewStorage(const Texture2DDesc& desc)
{
    for (size_t i = 0; i < m_spareStorage.size(); ++i) {
        const SpareStorage& spare = m_spareStorage[i];
        if (spare.width == desc.width && spare.height == desc.height && spare.format == desc.format) {
            const GLuint name = spare.name;
            m_spareStorage.erase(m_spareStorage.begin() + static_cast<std::ptrdiff_t>(i));
            return name;
        }
    }
    const GLFormat f = ToGL(desc.format);
    const ScratchTextureUnit unit;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), static_cast<GLsizei>(desc.width),
                 static_cast<GLsizei>(desc.height), 0, f.format, f.type, nullptr);
    return name;
}

void GLHeadlessDevice::LetGoOfStorage(GLTexture& t)
{
    if (!t.name) return;
    if (auto it = m_sharedNames.find(t.name); it != m_sharedNames.end()) {
        if (--it->second < 2) m_sharedNames.erase(it);
    } else if (Shareable(t) && m_spareStorage.size() < kSpareStorage) {
        m_spareStorage.push_back({t.desc.width, t.desc.height, t.desc.format, t.name});
    } else {
        DeleteStorage(t.name);
    }
    t.name = 0;
}

void GLHeadlessDevice::ShareStorage(uint32_t handle, GLTexture& dest, const GLTexture& source)
{
    if (dest.name == source.name) return;
    LetGoOfStorage(dest);
    dest.name = source.name;
    auto [it, added] = m_sharedNames.try_emplace(source.name, 1);
    ++it->second;
    Rebind(handle, dest);
}

void GLHeadlessDevice::WriteAlone(uint32_t handle, GLTexture& t, bool keepContent)
{
    if (!Shared(t)) return;
    const GLuint fresh = NewStorage(t.desc);
    if (keepContent) {
        const ScratchTextureUnit unit;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.name, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindTexture(GL_TEXTURE_2D, fresh);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, static_cast<GLsizei>(t.desc.width),
                            static_cast<GLsizei>(t.desc.height));
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    LetGoOfStorage(t);
    t.name = fresh;
    Rebind(handle, t);
}

void GLHeadlessDevice::Rebind(uint32_t handle, const GLTexture& t)
{
    bool attached = false;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_boundColour[i] != handle) continue;
        if (!attached) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        attached = true;
        AttachToDraw(i, &t);
    }
    for (uint32_t unit = 0; unit < 16; ++unit) {
        if (m_boundResources[unit] != handle) continue;
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, t.name);
        glActiveTexture(GL_TEXTURE0);
        m_unitBound[unit] = Attachment{GL_TEXTURE_2D, t.name};
    }
}

// Read-back, region copies and resolves.

void GLHeadlessDevice::CopySubresourceRegion(Texture2D dest, uint32_t x, uint32_t y, Texture2D source, const Rect& box)
{
    GLTexture* d = FindTexture(static_cast<uint32_t>(dest));
    GLTexture* s = FindTexture(static_cast<uint32_t>(source));
    if (!d || !s || d == s || d->desc.format != s->desc.format || s->desc.format == Format::D24_UNORM_S8_UINT) return;
    const int32_t left = std::max(box.left, 0), top = std::max(box.top, 0);
    const int32_t w = std::min({box.right, int32_t(s->desc.width), left + int32_t(d->desc.width) - int32_t(x)}) - left;
    const int32_t h = std::min({box.bottom, int32_t(s->desc.height), top + int32_t(d->desc.height) - int32_t(y)}) - top;
    if (w <= 0 || h <= 0) return;
    const bool whole = x == 0 && y == 0 && left == 0 && top == 0 && uint32_t(w) == s->desc.width &&
                       uint32_t(h) == s->desc.height && uint32_t(w) == d->desc.width &&
                       uint32_t(h) == d->desc.height;
    if (whole && Shareable(*d) && Shareable(*s)) {
        ShareStorage(static_cast<uint32_t>(dest), *d, *s);
        return;
    }
    // A copy that will not happen leaves the destination's storage as it is.
    if (s->name && (s->target != GL_TEXTURE_2D || (d->name && d->target != GL_TEXTURE_2D))) return;
    if (d->name) WriteAlone(static_cast<uint32_t>(dest), *d, !whole || d->desc.mipLevels != 1);
    const ScratchTextureUnit unit;
    const GLFormat f = ToGL(s->desc.format);
    const uint32_t bytes = FormatBytes(s->desc.format);
    if (!s->name) {
        const uint8_t* from = &s->memory[(size_t(top) * s->desc.width + size_t(left)) * bytes];
        if (!d->name) {
            for (int32_t row = 0; row < h; ++row)
                std::memcpy(&d->memory[((size_t(y) + size_t(row)) * d->desc.width + x) * bytes],
                            from + size_t(row) * s->desc.width * bytes, size_t(w) * bytes);
            return;
        }
        glBindTexture(GL_TEXTURE_2D, d->name);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(s->desc.width));
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), w, h, f.format, f.type, from);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->name, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (!d->name) {
        // Into a staging texture: rows land where the box puts them.
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(d->desc.width));
        glReadPixels(left, top, w, h, f.format, f.type, &d->memory[(size_t(y) * d->desc.width + x) * bytes]);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, d->name);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), left, top, w, h);
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void GLHeadlessDevice::ResolveSubresource(Texture2D dest, Texture2D source, Format)
{
    GLTexture* d = FindTexture(static_cast<uint32_t>(dest));
    GLTexture* s = FindTexture(static_cast<uint32_t>(source));
    if (!d || !s || !d->name || !s->name || d->target != GL_TEXTURE_2D || d->desc.width != s->desc.width ||
        d->desc.height != s->desc.height)
        return;
    WriteAlone(static_cast<uint32_t>(dest), *d, d->desc.mipLevels != 1);
    GLuint draw = 0;
    glGenFramebuffers(1, &draw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s->target, s->name, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->name, 0);
    GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    glDisable(GL_SCISSOR_TEST);
    const GLint w = static_cast<GLint>(s->desc.width), h = static_cast<GLint>(s->desc.height);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s->target, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    glDeleteFramebuffers(1, &draw);
    ApplyRasterizer();
}

// The swap chain, the adapter and the device's health.

Result GLHeadlessDevice::MakeSwapChainBuffer(uint32_t width, uint32_t height, Texture2D* out)
{
    Texture2DDesc desc;
    desc.width = std::max(width, 1u);
    desc.height = std::max(height, 1u);
    desc.bindFlags = kBindRenderTarget | kBindShaderResource;
    if (Result r = CreateTexture2D(desc, nullptr, out); Failed(r)) return r;
    // A new back buffer starts black and opaque.
    RenderTargetView view{};
    if (!Failed(CreateRenderTargetView(*out, &view))) {
        const float black[4] = {0, 0, 0, 1};
        ClearRenderTargetView(view, black);
        Release(view);
    }
    return kOk;
}

Result GLHeadlessDevice::CreateSwapChain(const SwapChainDesc& desc, std::unique_ptr<SwapChain>* out)
{
    out->reset();
    if (Result lost = GetDeviceRemovedReason(); Failed(lost)) return lost;
    if (desc.width == 0 || desc.height == 0 || desc.bufferCount == 0) return kInvalidArg;
    Texture2D buffer{};
    if (Result r = MakeSwapChainBuffer(desc.width, desc.height, &buffer); Failed(r)) return r;
    *out = std::make_unique<GLSwapChain>(this, desc, buffer);
    return kOk;
}

Result GLHeadlessDevice::GetAdapterDesc(AdapterDesc* out)
{
    *out = m_adapter;
    return kOk;
}

Result GLHeadlessDevice::SetMaximumFrameLatency(uint32_t frames)
{
    // Kept: OpenGL leaves the depth of its queue to the driver. 0 asks for
    // the default of 3.
    m_frameLatency = frames == 0 ? 3 : frames;
    return kOk;
}

Result GLHeadlessDevice::GetDeviceRemovedReason()
{
    if (Failed(m_lost) || !m_resetStatus) return m_lost;
    switch (m_resetStatus()) {
    case GL_NO_ERROR: return kOk;
    // The context caused the reset itself: a reset; otherwise the device
    // went away under it.
    case GL_GUILTY_CONTEXT_RESET: m_lost = kDeviceReset; break;
    default: m_lost = kDeviceRemoved; break;
    }
    return m_lost;
}

void GLHeadlessDevice::PresentToWindow(Texture2D backBuffer, uint32_t syncInterval)
{
    const GLTexture* t = FindTexture(static_cast<uint32_t>(backBuffer));
    uint32_t width = 0, height = 0;
    m_surface->DrawableSize(&width, &height);
    if (t && t->name && width > 0 && height > 0) {
        const GLint w = static_cast<GLint>(t->desc.width), h = static_cast<GLint>(t->desc.height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Row 0 of the buffer is its top row; the framebuffer's row 0 is at
        // the bottom, so the copy turns the rows round. A buffer of another
        // size than the window's (in the moment of a resize) is stretched.
        const GLint dw = static_cast<GLint>(width), dh = static_cast<GLint>(height);
        glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                          (w == dw && h == dh) ? GL_NEAREST : GL_LINEAR);
        // The window shows the buffer opaque, whatever its alpha.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        ApplyBlend();
        ApplyRasterizer();
    }
    const int32_t interval = static_cast<int32_t>(std::min(syncInterval, 4u));
    if (interval != m_swapInterval) {
        m_surface->SetSwapInterval(interval);
        m_swapInterval = interval;
    }
    m_surface->SwapBuffers();
}

Result GLSwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags)
{
    if (!m_device) return kDeviceRemoved;
    if (Result lost = m_device->GetDeviceRemovedReason(); Failed(lost)) return lost;
    if (count == 0) return kInvalidArg;
    Texture2D buffer{};
    if (Result r = m_device->MakeSwapChainBuffer(width, height, &buffer); Failed(r)) return r;
    m_device->Release(m_backBuffer);
    m_backBuffer = buffer;
    m_desc.bufferCount = count;
    m_desc.width = std::max(width, 1u);
    m_desc.height = std::max(height, 1u);
    if (format != Format::Unknown) m_desc.format = format;
    m_desc.flags = flags;
    return kOk;
}

Result GLSwapChain::GetBuffer(uint32_t index, Texture2D* out)
{
    *out = Texture2D::None;
    if (!m_device) return kDeviceRemoved;
    if (index != 0) return kInvalidArg;
    *out = m_backBuffer;
    return kOk;
}

Result GLSwapChain::Present(uint32_t syncInterval, uint32_t)
{
    if (!m_device) return kDeviceRemoved;
    if (Result lost = m_device->GetDeviceRemovedReason(); Failed(lost)) return lost;
    ++m_presents;
    if (!m_device->m_surface) {
        // Off-screen: the buffer stays where it is; the driver gets the
        // frame's commands, once the oldest frame still waiting is drawn.
        GLsync& oldest = m_frameFences[m_nextFence];
        if (oldest) {
            // A driver that has not drawn it within a second is not waited
            // for longer: the game goes on.
            glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000u);
            glDeleteSync(oldest);
        }
        oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        m_nextFence = (m_nextFence + 1) % kMaxFrameLatency;
        glFlush();
        return kOk;
    }
    m_device->PresentToWindow(m_backBuffer, syncInterval);
    Completed(syncInterval);
    return m_device->GetDeviceRemovedReason();
}

// A window's frame statistics. The sync time is when the buffer swap came
// back, on the performance clock; a swap that waits for the display comes
// back at a refresh. The refresh count is the number of the display's
// refreshes since the first waiting swap, at the display mode's rate (60 Hz
// when the window does not know it), rounded to the nearest: between two
// waiting swaps, time over refreshes gives the display's true rate. Swaps
// that do not wait say nothing of the display and leave the statistics as
// they were.
//
// That holds only where a swap asked to wait does wait. Many drivers let it
// come back at once (a software rasterizer, an X server without a screen,
// vertical sync switched off in the driver): counting refreshes by the clock
// would then report the mode's rate while frames go by unpaced. So the swaps
// are timed: once a window of them took much less time than the refreshes
// they asked for, the swap chain says its presents do not wait, and has no
// statistics from then on.
void GLSwapChain::Completed(uint32_t syncInterval)
{
    if (syncInterval == 0) {
        m_runLast = -1;
        return;
    }
    int64_t now = 0, frequency = 0;
    PerformanceClock& clock = PerformanceClock_Service();
    if (!clock.QueryCounter(&now) || !clock.QueryFrequency(&frequency) || frequency <= 0) return;
    double rate = m_device->m_surface->DisplayRefreshRate();
    if (!(rate > 0)) rate = 60.0;
    JudgeWait(now, frequency, double(syncInterval) / rate);
    if (m_swapsAtOnce) return;
    if (!m_sampled) {
        m_sampled = true;
        m_firstSync = now;
    }
    const double refreshes = std::round(double(now - m_firstSync) / double(frequency) * rate);
    m_statistics.presentCount = m_presents;
    m_statistics.presentRefreshCount = m_statistics.syncRefreshCount = static_cast<uint32_t>(refreshes);
    m_statistics.syncQPCTime = now;
    m_statistics.syncGPUTime = now;
}

void GLSwapChain::JudgeWait(int64_t now, int64_t frequency, double period)
{
    // The first swaps of a run may come back at once while the driver's
    // queue of buffers fills, even where swaps wait; they are passed over.
    constexpr int32_t kQueueSwaps = 4;
    // Swaps that wait take the refreshes they ask for, give or take a frame
    // that the queue absorbed; a window that took less than this part of
    // them did not wait.
    constexpr int32_t kWindow = 16;
    constexpr double kShortest = 0.85;
    if (m_runLast < 0) {
        m_runSwaps = 0;
        m_windowSpacings = 0;
        m_windowSeconds = m_windowAsked = 0.0;
    } else if (++m_runSwaps > kQueueSwaps) {
        m_windowSeconds += double(now - m_runLast) / double(frequency);
        m_windowAsked += period;
        if (++m_windowSpacings == kWindow) {
            if (m_windowSeconds < kShortest * m_windowAsked) m_swapsAtOnce = true;
            m_windowSpacings = 0;
            m_windowSeconds = m_windowAsked = 0.0;
        }
    }
    m_runLast = now;
}

Result GLSwapChain::GetFrameStatistics(FrameStatistics* out)
{
    *out = FrameStatistics{};
    if (!m_device) return kDeviceRemoved;
    // Off-screen nothing is shown, so there is no display to time; nor is
    // there where the swaps come back at once.
    if (!m_device->m_surface || !m_sampled || m_swapsAtOnce) return kUnsupported;
    *out = m_statistics;
    return kOk;
}

EGLDisplay PlatformDisplay(EGLenum platform, void* native)
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    return getPlatformDisplay ? getPlatformDisplay(platform, native, nullptr) : EGL_NO_DISPLAY;
}

// Mesa's software rasterizer, reached through EGL's device enumeration: the
// device that carries the software-device extension, on the device platform.
EGLDisplay SoftwareDisplay()
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(client, "EGL_EXT_device_enumeration") || !HasExtension(client, "EGL_EXT_platform_device"))
        return EGL_NO_DISPLAY;
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDevices || !queryString) return EGL_NO_DISPLAY;
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!queryDevices(16, devices, &count)) return EGL_NO_DISPLAY;
    for (EGLint i = 0; i < count; ++i)
        if (HasExtension(queryString(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software"))
            return PlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i]);
    return EGL_NO_DISPLAY;
}

EGLDisplay OffscreenDisplay(DriverType driver)
{
    return driver == DriverType::Warp ? SoftwareDisplay()
                                      : PlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
}

// Makes a device on an off-screen driver; an unknown driver or one that is
// not there answers kUnsupported.
Result StartOffscreenDevice(DriverType driver, std::unique_ptr<GLHeadlessDevice>* out)
{
    out->reset();
    if (driver != DriverType::Hardware && driver != DriverType::Warp) return kInvalidArg;
    EGLDisplay display = OffscreenDisplay(driver);
    if (display == EGL_NO_DISPLAY) return kUnsupported;
    auto device = std::make_unique<GLHeadlessDevice>();
    std::string error;
    if (!device->StartOnDisplay(display, &error)) return kUnsupported;
    *out = std::move(device);
    return kOk;
}

// Hands a started device out at the first level of the list it serves.
Result HandOut(std::unique_ptr<GLHeadlessDevice> device, const FeatureLevel* levels, uint32_t count,
               std::unique_ptr<DeviceWithContext>* out, FeatureLevel* level)
{
    FeatureLevel chosen{};
    if (Result r = ChooseLevel(device->Capability(), levels, count, &chosen); Failed(r)) return r;
    device->SetLevel(chosen);
    if (level) *level = chosen;
    *out = std::move(device);
    return kOk;
}

class OffscreenDeviceFactory final : public DeviceFactory {
public:
    Result CreateDevice(DriverType driver, const FeatureLevel* levels, uint32_t count,
                        std::unique_ptr<DeviceWithContext>* out, FeatureLevel* level) override
    {
        out->reset();
        // A failed attempt leaves current what was current before it (the
        // host's device, if it has one).
        const CurrentContext previous;
        std::unique_ptr<GLHeadlessDevice> device;
        Result r = StartOffscreenDevice(driver, &device);
        if (!Failed(r)) r = HandOut(std::move(device), levels, count, out, level);
        if (Failed(r) && previous.context != EGL_NO_CONTEXT) previous.Restore();
        return r;
    }

    // A device made now, asked for its adapter and ended again; whatever was
    // current on the calling thread is current again afterwards.
    Result GetCurrentAdapter(AdapterDesc* out) override
    {
        *out = AdapterDesc{};
        const CurrentContext previous;
        Result r = kUnsupported;
        for (DriverType driver : {DriverType::Hardware, DriverType::Warp}) {
            std::unique_ptr<GLHeadlessDevice> device;
            r = StartOffscreenDevice(driver, &device);
            if (Failed(r)) continue;
            *out = device->Adapter();
            break;
        }
        if (previous.context != EGL_NO_CONTEXT) previous.Restore();
        return r;
    }
};

class WindowDeviceFactory final : public DeviceFactory {
public:
    explicit WindowDeviceFactory(GlWindowSurface* surface) : m_surface(surface) {}

    // A window's context has one driver, the hardware one; the software
    // driver is not there.
    Result CreateDevice(DriverType driver, const FeatureLevel* levels, uint32_t count,
                        std::unique_ptr<DeviceWithContext>* out, FeatureLevel* level) override
    {
        out->reset();
        if (driver == DriverType::Warp) return kUnsupported;
        if (driver != DriverType::Hardware) return kInvalidArg;
        auto device = std::make_unique<GLHeadlessDevice>();
        std::string error;
        if (!device->StartOnWindow(m_surface, &error)) return kUnsupported;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_adapter = device->Adapter();
            m_known = true;
        }
        return HandOut(std::move(device), levels, count, out, level);
    }

    // The adapter of the window's context as its last device found it: the
    // context cannot move to another adapter without being lost (which its
    // device reports), and the context is not touched off the thread that
    // draws.
    Result GetCurrentAdapter(AdapterDesc* out) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *out = m_known ? m_adapter : AdapterDesc{};
        return m_known ? kOk : kUnsupported;
    }

private:
    GlWindowSurface* m_surface;
    std::mutex m_mutex;
    bool m_known = false;
    AdapterDesc m_adapter;
};

} // namespace

std::unique_ptr<DeviceFactory> CreateOffscreenDeviceFactory() { return std::make_unique<OffscreenDeviceFactory>(); }

int LimitSoftwareRasteriserThreads()
{
    if (std::getenv("LP_NUM_THREADS") != nullptr) return -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    const int processors = CPU_COUNT(&allowed);
    if (processors <= 0) return -1;
    // Mesa's own rule: no rasteriser threads on one processor.
    const int threads = processors > 1 ? processors : 0;
    if (setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 0) != 0) return -1;
    return threads;
}

std::unique_ptr<DeviceFactory> CreateWindowDeviceFactory(GlWindowSurface* surface)
{
    return std::make_unique<WindowDeviceFactory>(surface);
}

bool OffscreenPlatformAvailable(std::string* why)
{
    std::string reason;
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (!HasExtension(client, "EGL_MESA_platform_surfaceless"))
        reason = "EGL has no surfaceless platform";
    else if ((display = PlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY)) == EGL_NO_DISPLAY ||
             !eglInitialize(display, &major, &minor))
        reason = "EGL's surfaceless display does not start";
    if (why) *why = reason;
    return reason.empty();
}

std::unique_ptr<HeadlessDevice> CreateHeadlessDevice(uint32_t width, uint32_t height, std::string* error)
{
    auto device = std::make_unique<GLHeadlessDevice>();
    if (!device->Start(width, height, error)) return nullptr;
    return device;
}

bool TranslateShaderBytecode(const void* bytecode, size_t length, bool pixel, std::string* glsl)
{
    ShaderInterface info;
    if (!TranslateBytecode(bytecode, length, pixel, true, &info)) return false;
    if (glsl != nullptr) *glsl = std::move(info.glsl);
    return true;
}

} // namespace d3d11
