/*
 * Stands in for a graphics device without drawing: calls are written as text lines to a log,
 * objects become plain numbers, and descriptions, bytes and level 0 pixels are kept in maps by
 * those numbers for a test to inspect. Device methods go through one entry step that logs the call
 * and may answer with a failure scripted beforehand; state changes only afterwards. Swap chains
 * log into the device that made them and hold a plain pointer to it, which the device clears when
 * it ends first. The factory picks a driver and feature level from settings a test can change, and
 * shares a list of live devices with the devices it makes.
 */
#include "platform/d3d11/recording/recording_device.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace d3d11 {

namespace {

// The format attribute makes the compiler check the arguments against the format string, as it
// does for printf.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...)
{
    // One call yields at most 255 characters; vsnprintf cuts the rest and still ends the text with
    // a zero. Callers with lists of open length therefore format each entry separately and join
    // the pieces as strings.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Joins without brackets or spaces: handles 4 and 7 give "4,7", and a count of 0 gives an empty
// text without reading the array.
std::string List(uint32_t count, const uint32_t* handles)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        if (i) text += ",";
        text += std::to_string(handles[i]);
    }
    return text;
}

// Handle types are distinct enumerations, so an array of them is first converted one by one to
// plain numbers for List. The array must hold count entries.
template <typename Handle>
std::string Handles(uint32_t count, const Handle* handles)
{
    std::vector<uint32_t> raw(count);
    for (uint32_t i = 0; i < count; ++i) raw[i] = static_cast<uint32_t>(handles[i]);
    return List(count, raw.data());
}

} // namespace

// The devices a factory made that are still alive; shared by the factory and
// its devices, so that either may end first.
struct RecordingRegistry {
    // Plain pointers in the order of creation, newest last. The list owns none of them: a device
    // takes itself out in its destructor.
    std::vector<RecordingDevice*> live;
};

RecordingDevice::~RecordingDevice()
{
    // Swap chains belong to the caller and may outlive the device. With the pointer cleared, their
    // methods answer kDeviceRemoved and their destructor leaves the device alone.
    for (RecordingSwapChain* chain : m_swapChains) chain->m_device = nullptr;
    // A device made directly, without a factory, has no registry.
    if (m_registry) std::erase(m_registry->live, this);
}

// Scripts the answer of the next calls of one name. The key is the bare method name without
// arguments, so overloads such as Map for buffers and for textures use up the same count. A second
// script for a name replaces the first.
void RecordingDevice::FailNext(const std::string& call, Result result, int times)
{
    m_failures[call] = {result, times};
}

// Matches from the start of the logged line, so "Map" finds both kinds of mapping while "Map
// texture=" finds only those of textures. The result is a copy in call order and does not follow
// later calls.
std::vector<std::string> RecordingDevice::CallsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) found.push_back(c);
    return found;
}

// The common first step of the recorded methods: logs the line, then answers kOk or the scripted
// failure. Methods without a result drop the answer, so a script for them counts down but does not
// stop their work.
Result RecordingDevice::Enter(const std::string& name, const std::string& text)
{
    // Logged before the failure is looked up, so a call that fails is in the log too.
    calls.push_back(text.empty() ? name : name + " " + text);
    auto it = m_failures.find(name);
    // An entry whose count has run down stays in the map and no longer matters. With
    // FailNext("Present", kDeviceRemoved, 2), two presents fail and the third reaches this line
    // with 0 left and gets kOk.
    if (it == m_failures.end() || it->second.second <= 0) return kOk;
    --it->second.second;
    return it->second.first;
}

// One counter serves all kinds of object, so a buffer and a texture never share a number, and
// numbers are not given out again after a release. A test can thus tell objects apart in the log
// by number alone.
uint32_t RecordingDevice::NewHandle()
{
    ++liveObjects;
    return m_nextHandle++;
}

// Logs the release and lowers the count of live objects. The entries in textures, buffers and the
// other maps stay, so a description or its bytes can still be read after the object was released.
void RecordingDevice::Released(const char* kind, uint32_t handle)
{
    // Handle 0 stands for no object: releasing it leaves no trace in the log and does not upset
    // the count.
    if (handle == 0) return;
    calls.push_back(Fmt("Release %s %u", kind, handle));
    --liveObjects;
}

Result RecordingDevice::CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels)
{
    *levels = 0;
    Result r = Enter("CheckMultisampleQualityLevels",
                     Fmt("format=%u samples=%u", static_cast<uint32_t>(format), sampleCount));
    if (Failed(r)) return r;
    // A pair of format and sample count missing from the table is not an error: the call succeeds
    // with 0 levels, meaning the combination is not supported.
    auto it = multisampleLevels.find({format, sampleCount});
    *levels = it == multisampleLevels.end() ? 0 : it->second;
    return kOk;
}

Result RecordingDevice::CreateBuffer(const BufferDesc& desc, const void* initial, Buffer* out)
{
    *out = Buffer::None;
    Result r = Enter("CreateBuffer", Fmt("bytes=%u usage=%u bind=0x%x", desc.byteWidth,
                                         static_cast<uint32_t>(desc.usage), desc.bindFlags));
    // Creation methods share this order: the out value is set to None first, then the call is
    // logged, and a handle is taken only once nothing can refuse any more. A failed creation so
    // uses up no number and changes no count.
    if (Failed(r)) return r;
    uint32_t h = NewHandle();
    ++liveBuffers;
    buffers[h] = desc;
    auto& bytes = bufferBytes[h];
    // A buffer made without initial data reads as zeros. With initial data, the caller must supply
    // byteWidth bytes.
    bytes.assign(desc.byteWidth, 0);
    if (initial) std::memcpy(bytes.data(), initial, desc.byteWidth);
    *out = static_cast<Buffer>(h);
    return kOk;
}

Result RecordingDevice::CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, Texture2D* out)
{
    *out = Texture2D::None;
    Result r = Enter("CreateTexture2D",
                     Fmt("%ux%u mips=%u format=%u samples=%u usage=%u bind=0x%x data=%d", desc.width, desc.height,
                         desc.mipLevels, static_cast<uint32_t>(desc.format), desc.sampleCount,
                         static_cast<uint32_t>(desc.usage), desc.bindFlags, initial ? 1 : 0));
    if (Failed(r)) return r;
    // Checked after the call was logged, so refused descriptions show in the log. A format for
    // which FormatBytes gives 0 has no pixel size to store rows by.
    if (desc.width == 0 || desc.height == 0 || FormatBytes(desc.format) == 0) return kInvalidArg;
    uint32_t h = NewHandle();
    ++liveTextures;
    textures[h] = desc;
    // Level 0 also goes into the pixel store, which later updates, copies and read-backs work on.
    // The levels kept below are the data as given at creation and do not change with those.
    if (initial && initial[0].data) WritePixels(h, nullptr, initial[0].data, initial[0].rowPitch);
    if (initial) {
        const size_t bytes = FormatBytes(desc.format);
        auto& levels = initialLevels[h];
        // A mip count of 0 is taken as one level. The array of initial data must have an entry for
        // each level visited here.
        for (uint32_t level = 0; level < std::max(desc.mipLevels, 1u); ++level) {
            // Each side halves per level, rounding down, and stops at 1: a 5x2 texture with three
            // levels has 5x2, 2x1 and 1x1.
            const uint32_t w = std::max(desc.width >> level, 1u), lh = std::max(desc.height >> level, 1u);
            // Rows are stored tightly, without the padding the caller's row pitch may have. A
            // level without data keeps its zeros and is still added, so the index in the list
            // remains the level number.
            std::vector<uint8_t> rows(size_t{w} * lh * bytes);
            if (initial[level].data)
                for (uint32_t row = 0; row < lh; ++row)
                    std::memcpy(&rows[size_t{row} * w * bytes],
                                static_cast<const uint8_t*>(initial[level].data) + size_t{row} * initial[level].rowPitch,
                                size_t{w} * bytes);
            levels.push_back(std::move(rows));
        }
    }
    *out = static_cast<Texture2D>(h);
    return kOk;
}

// The three kinds of view differ only in name and type. #Method turns the method's name into text,
// so the log line and the key for FailNext match the method exactly. The view is just a new
// number: which texture it belongs to is in the log line and not in a map. A texture handle that
// was never made is refused.
#define RECORD_VIEW(Method, Type)                                                              \
    Result RecordingDevice::Method(Texture2D texture, Type* out)                               \
    {                                                                                          \
        *out = Type::None;                                                                     \
        Result r = Enter(#Method, Fmt("texture=%u", static_cast<uint32_t>(texture)));          \
        if (Failed(r)) return r;                                                               \
        if (!textures.count(static_cast<uint32_t>(texture))) return kInvalidArg;               \
        *out = static_cast<Type>(NewHandle());                                                 \
        return kOk;                                                                            \
    }
RECORD_VIEW(CreateRenderTargetView, RenderTargetView)
RECORD_VIEW(CreateDepthStencilView, DepthStencilView)
RECORD_VIEW(CreateShaderResourceView, ShaderResourceView)
#undef RECORD_VIEW

Result RecordingDevice::CreateBlendState(const BlendDesc& desc, BlendState* out)
{
    *out = BlendState::None;
    Result r = Enter("CreateBlendState",
                     Fmt("enable=%d src=%u dest=%u srcAlpha=%u destAlpha=%u mask=%u", desc.blendEnable,
                         static_cast<uint32_t>(desc.srcBlend), static_cast<uint32_t>(desc.destBlend),
                         static_cast<uint32_t>(desc.srcBlendAlpha), static_cast<uint32_t>(desc.destBlendAlpha),
                         desc.writeMask));
    if (Failed(r)) return r;
    uint32_t h = NewHandle();
    // The log line shows only some of the fields; the full description is kept under the handle
    // for tests that need the rest. The depth-stencil, rasterizer and sampler states below do the
    // same.
    blendStates[h] = desc;
    *out = static_cast<BlendState>(h);
    return kOk;
}

Result RecordingDevice::CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState* out)
{
    *out = DepthStencilState::None;
    Result r = Enter("CreateDepthStencilState",
                     Fmt("depth=%d write=%d func=%u stencil=%d", desc.depthEnable, desc.depthWrite,
                         static_cast<uint32_t>(desc.depthFunc), desc.stencilEnable));
    if (Failed(r)) return r;
    uint32_t h = NewHandle();
    depthStencilStates[h] = desc;
    *out = static_cast<DepthStencilState>(h);
    return kOk;
}

Result RecordingDevice::CreateRasterizerState(const RasterizerDesc& desc, RasterizerState* out)
{
    *out = RasterizerState::None;
    Result r = Enter("CreateRasterizerState", Fmt("fill=%u cull=%u scissor=%d", static_cast<uint32_t>(desc.fillMode),
                                                  static_cast<uint32_t>(desc.cullMode), desc.scissorEnable));
    if (Failed(r)) return r;
    uint32_t h = NewHandle();
    rasterizerStates[h] = desc;
    *out = static_cast<RasterizerState>(h);
    return kOk;
}

Result RecordingDevice::CreateSamplerState(const SamplerDesc& desc, SamplerState* out)
{
    *out = SamplerState::None;
    Result r = Enter("CreateSamplerState", Fmt("filter=0x%x u=%u v=%u", static_cast<uint32_t>(desc.filter),
                                               static_cast<uint32_t>(desc.addressU),
                                               static_cast<uint32_t>(desc.addressV)));
    if (Failed(r)) return r;
    uint32_t h = NewHandle();
    samplerStates[h] = desc;
    *out = static_cast<SamplerState>(h);
    return kOk;
}

void RecordingDevice::Release(Buffer object)
{
    // The separate count of buffers must skip None just as Released does, or releasing nothing
    // would lower it.
    if (object != Buffer::None) --liveBuffers;
    Released("Buffer", static_cast<uint32_t>(object));
}
void RecordingDevice::Release(Texture2D object)
{
    if (object != Texture2D::None) --liveTextures;
    Released("Texture2D", static_cast<uint32_t>(object));
}
void RecordingDevice::Release(RenderTargetView object) { Released("RenderTargetView", static_cast<uint32_t>(object)); }
void RecordingDevice::Release(DepthStencilView object) { Released("DepthStencilView", static_cast<uint32_t>(object)); }
void RecordingDevice::Release(ShaderResourceView object)
{
    Released("ShaderResourceView", static_cast<uint32_t>(object));
}
void RecordingDevice::Release(BlendState object) { Released("BlendState", static_cast<uint32_t>(object)); }
void RecordingDevice::Release(DepthStencilState object)
{
    Released("DepthStencilState", static_cast<uint32_t>(object));
}
void RecordingDevice::Release(RasterizerState object) { Released("RasterizerState", static_cast<uint32_t>(object)); }
void RecordingDevice::Release(SamplerState object) { Released("SamplerState", static_cast<uint32_t>(object)); }

void RecordingDevice::OMSetRenderTargets(uint32_t count, const RenderTargetView* views, DepthStencilView depth)
{
    // With views 5 and 6 and depth view 7 the line reads "OMSetRenderTargets [5,6] depth=7";
    // without views the brackets are empty.
    Enter("OMSetRenderTargets", "[" + Handles(count, views) + "] depth=" + std::to_string(static_cast<uint32_t>(depth)));
}

void RecordingDevice::OMSetBlendState(BlendState state, const float factor[4], uint32_t sampleMask)
{
    Enter("OMSetBlendState", Fmt("%u factor=%g,%g,%g,%g mask=0x%x", static_cast<uint32_t>(state), factor[0],
                                 factor[1], factor[2], factor[3], sampleMask));
}

void RecordingDevice::OMSetDepthStencilState(DepthStencilState state, uint32_t stencilRef)
{
    Enter("OMSetDepthStencilState", Fmt("%u ref=%u", static_cast<uint32_t>(state), stencilRef));
}

void RecordingDevice::RSSetState(RasterizerState state)
{
    Enter("RSSetState", std::to_string(static_cast<uint32_t>(state)));
}

void RecordingDevice::RSSetViewports(uint32_t count, const Viewport* viewports)
{
    std::string text;
    // Entries are separated by semicolons and the numbers within one by commas, so a test can
    // split the text. The scissor rectangles below use the same form.
    for (uint32_t i = 0; i < count; ++i)
        text += Fmt("%s%g,%g,%g,%g,%g,%g", i ? ";" : "", viewports[i].x, viewports[i].y, viewports[i].width,
                    viewports[i].height, viewports[i].minDepth, viewports[i].maxDepth);
    Enter("RSSetViewports", text);
}

void RecordingDevice::RSSetScissorRects(uint32_t count, const Rect* rects)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text += Fmt("%s%d,%d,%d,%d", i ? ";" : "", rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    Enter("RSSetScissorRects", text);
}

void RecordingDevice::VSSetConstantBuffers(uint32_t first, uint32_t count, const Buffer* list)
{
    // The first slot stands before the bracket: buffers 3 and 4 from slot 1 on give "1 [3,4]". The
    // setters for pixel-stage buffers, resources and samplers write the same form.
    Enter("VSSetConstantBuffers", Fmt("%u [", first) + Handles(count, list) + "]");
}

void RecordingDevice::PSSetConstantBuffers(uint32_t first, uint32_t count, const Buffer* list)
{
    Enter("PSSetConstantBuffers", Fmt("%u [", first) + Handles(count, list) + "]");
}

void RecordingDevice::PSSetShaderResources(uint32_t first, uint32_t count, const ShaderResourceView* views)
{
    Enter("PSSetShaderResources", Fmt("%u [", first) + Handles(count, views) + "]");
}

void RecordingDevice::PSSetSamplers(uint32_t first, uint32_t count, const SamplerState* samplers)
{
    Enter("PSSetSamplers", Fmt("%u [", first) + Handles(count, samplers) + "]");
}

void RecordingDevice::ClearRenderTargetView(RenderTargetView view, const float rgba[4])
{
    Enter("ClearRenderTargetView",
          Fmt("%u %g,%g,%g,%g", static_cast<uint32_t>(view), rgba[0], rgba[1], rgba[2], rgba[3]));
}

void RecordingDevice::ClearDepthStencilView(DepthStencilView view, float depth, uint8_t stencil)
{
    Enter("ClearDepthStencilView", Fmt("%u %g %u", static_cast<uint32_t>(view), depth, stencil));
}

// Replaces the whole buffer, so data must point to as many bytes as the buffer was made with. An
// unknown handle is logged with bytes=0 and nothing is written.
void RecordingDevice::UpdateSubresource(Buffer buffer, const void* data)
{
    uint32_t h = static_cast<uint32_t>(buffer);
    auto it = bufferBytes.find(h);
    Enter("UpdateSubresource", Fmt("buffer=%u bytes=%zu", h, it == bufferBytes.end() ? size_t{0} : it->second.size()));
    if (it != bufferBytes.end() && data) std::memcpy(it->second.data(), data, it->second.size());
}

void RecordingDevice::UpdateSubresource(Texture2D texture, uint32_t mip, const Rect* box, const void* data,
                                        uint32_t rowPitch)
{
    std::string where = box ? Fmt("%d,%d,%d,%d", box->left, box->top, box->right, box->bottom) : "all";
    Enter("UpdateSubresource",
          Fmt("texture=%u mip=%u box=%s pitch=%u", static_cast<uint32_t>(texture), mip, where.c_str(), rowPitch));
    // Only level 0 has a pixel store; updates of other levels leave just their log line.
    if (mip == 0 && data) WritePixels(static_cast<uint32_t>(texture), box, data, rowPitch);
}

void RecordingDevice::CopyResource(Texture2D dest, Texture2D source)
{
    const uint32_t d = static_cast<uint32_t>(dest), s = static_cast<uint32_t>(source);
    Enter("CopyResource", Fmt("%u <- %u", d, s));
    // Pixels go along, as with region copies (a read-back of a swap chain's
    // buffer reads what a test put there).
    auto dt = textures.find(d), st = textures.find(s);
    // Copies between different sizes or formats, from a texture to itself, or with an unknown
    // handle are logged but move nothing.
    if (d == s || dt == textures.end() || st == textures.end() || dt->second.width != st->second.width ||
        dt->second.height != st->second.height || dt->second.format != st->second.format)
        return;
    auto pixels = texturePixels.find(s);
    // A source without stored pixels counts as all zeros. Dropping the destination's pixels makes
    // it read as zeros too, where leaving them would show old content after the copy.
    if (pixels == texturePixels.end()) texturePixels.erase(d);
    else texturePixels[d] = pixels->second;
}

Result RecordingDevice::Map(Buffer buffer, MapKind kind, MappedSubresource* out)
{
    *out = {};
    uint32_t h = static_cast<uint32_t>(buffer);
    Result r = Enter("Map", Fmt("buffer=%u kind=%u", h, static_cast<uint32_t>(kind)));
    if (Failed(r)) return r;
    auto it = bufferBytes.find(h);
    if (it == bufferBytes.end()) return kInvalidArg;
    // Points straight into the stored bytes: what the caller writes is in bufferBytes at once, and
    // Unmap has nothing to carry over. The old content is there for any map kind.
    out->data = it->second.data();
    out->rowPitch = static_cast<uint32_t>(it->second.size());
    return kOk;
}

void RecordingDevice::Unmap(Buffer buffer) { Enter("Unmap", Fmt("buffer=%u", static_cast<uint32_t>(buffer))); }

Result RecordingDevice::Map(Texture2D texture, MapKind kind, MappedSubresource* out)
{
    *out = {};
    uint32_t h = static_cast<uint32_t>(texture);
    Result r = Enter("Map", Fmt("texture=%u kind=%u", h, static_cast<uint32_t>(kind)));
    if (Failed(r)) return r;
    auto it = textures.find(h);
    if (it == textures.end()) return kInvalidArg;
    // Level 0 as written; a texture nothing was written to reads as zeros.
    uint32_t pitch = it->second.width * FormatBytes(it->second.format);
    auto pixels = texturePixels.find(h);
    // The caller gets a copy, so writing through the pointer does not change the texture. The copy
    // lives in one member of the device, which the next texture mapping fills anew; read one
    // texture out before mapping another.
    if (pixels != texturePixels.end()) m_mapped = pixels->second;
    else m_mapped.assign(size_t{pitch} * it->second.height, 0);
    out->data = m_mapped.data();
    // Rows lie tightly packed: a texture 10 pixels wide with 4 bytes each has a pitch of 40.
    out->rowPitch = pitch;
    return kOk;
}

void RecordingDevice::Unmap(Texture2D texture) { Enter("Unmap", Fmt("texture=%u", static_cast<uint32_t>(texture))); }

// Shaders, input layouts and draws.

Result RecordingDevice::CreateVertexShader(const void* bytecode, size_t length, VertexShader* out)
{
    *out = VertexShader::None;
    Result r = Enter("CreateVertexShader", Fmt("bytes=%zu", length));
    if (Failed(r)) return r;
    // The bytes are not looked into: any bytecode that is not empty makes a shader, and its copy
    // is kept so that a test can compare it. Pixel shaders are treated alike.
    if (!bytecode || length == 0) return kInvalidArg;
    uint32_t h = NewHandle();
    const auto* bytes = static_cast<const uint8_t*>(bytecode);
    vertexShaders[h].assign(bytes, bytes + length);
    *out = static_cast<VertexShader>(h);
    return kOk;
}
Result RecordingDevice::CreatePixelShader(const void* bytecode, size_t length, PixelShader* out)
{
    *out = PixelShader::None;
    Result r = Enter("CreatePixelShader", Fmt("bytes=%zu", length));
    if (Failed(r)) return r;
    if (!bytecode || length == 0) return kInvalidArg;
    uint32_t h = NewHandle();
    const auto* bytes = static_cast<const uint8_t*>(bytecode);
    pixelShaders[h].assign(bytes, bytes + length);
    *out = static_cast<PixelShader>(h);
    return kOk;
}
Result RecordingDevice::CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytecode,
                                          size_t length, InputLayout* out)
{
    *out = InputLayout::None;
    // Built before the arguments are checked, so refused layouts are logged with their elements.
    // Each adds name and index, format number and offset: POSITION, index 0, format 6, offset 12
    // gives " POSITION0:6@12".
    std::string text = Fmt("elements=%u shader=%zu", count, length);
    for (uint32_t i = 0; i < count; ++i)
        text += Fmt(" %s%u:%u@%u", elements[i].semanticName, elements[i].semanticIndex,
                    static_cast<uint32_t>(elements[i].format), elements[i].alignedByteOffset);
    Result r = Enter("CreateInputLayout", text);
    if (Failed(r)) return r;
    // The vertex shader's bytecode must be given but is not compared with the elements; only its
    // length is kept.
    if (!vertexBytecode || length == 0 || count == 0) return kInvalidArg;
    uint32_t h = NewHandle();
    RecordedLayout& layout = inputLayouts[h];
    layout.vertexShaderBytes = static_cast<uint32_t>(length);
    for (uint32_t i = 0; i < count; ++i)
        layout.elements.push_back(
            {elements[i].semanticName, elements[i].semanticIndex, elements[i].format, elements[i].alignedByteOffset});
    *out = static_cast<InputLayout>(h);
    return kOk;
}
void RecordingDevice::Release(VertexShader object) { Released("VertexShader", static_cast<uint32_t>(object)); }
void RecordingDevice::Release(PixelShader object) { Released("PixelShader", static_cast<uint32_t>(object)); }
void RecordingDevice::Release(InputLayout object) { Released("InputLayout", static_cast<uint32_t>(object)); }
void RecordingDevice::IASetInputLayout(InputLayout layout)
{
    Enter("IASetInputLayout", Fmt("%u", static_cast<uint32_t>(layout)));
    bound.layout = layout;
}
void RecordingDevice::IASetVertexBuffers(uint32_t slot, Buffer buffer, uint32_t stride, uint32_t offset)
{
    Enter("IASetVertexBuffers", Fmt("%u buffer=%u stride=%u offset=%u", slot, static_cast<uint32_t>(buffer), stride,
                                    offset));
    // The bindings kept for draws know one vertex buffer, that of slot 0. Other slots appear in
    // the log only.
    if (slot != 0) return;
    bound.vertexBuffer = buffer;
    bound.stride = stride;
    bound.offset = offset;
}
void RecordingDevice::IASetPrimitiveTopology(Topology topology)
{
    Enter("IASetPrimitiveTopology", Fmt("%u", static_cast<uint32_t>(topology)));
    bound.topology = topology;
}
void RecordingDevice::VSSetShader(VertexShader shader)
{
    Enter("VSSetShader", Fmt("%u", static_cast<uint32_t>(shader)));
    bound.vertexShader = shader;
}
void RecordingDevice::PSSetShader(PixelShader shader)
{
    Enter("PSSetShader", Fmt("%u", static_cast<uint32_t>(shader)));
    bound.pixelShader = shader;
}
void RecordingDevice::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    Enter("Draw", Fmt("%u %u", vertexCount, startVertex));
    // Puts the current bindings into the record with the draw's range, so a test can see what a
    // draw used without replaying the log. The IASet, VSSet and PSSet shader calls before it are
    // what fill those bindings.
    draws.push_back({bound, vertexCount, startVertex});
}
void RecordingDevice::UpdateSubresource(Buffer buffer, uint32_t offset, uint32_t bytes, const void* data)
{
    uint32_t h = static_cast<uint32_t>(buffer);
    Enter("UpdateSubresource", Fmt("buffer=%u offset=%u bytes=%u", h, offset, bytes));
    auto it = bufferBytes.find(h);
    // Widening to size_t before adding keeps a large 32-bit offset from wrapping where size_t has
    // 64 bits: 0xFFFFFFF0 plus 0x20 would become 0x10 and pass. A range ending exactly at the
    // buffer's end is accepted; one going past it is dropped whole.
    if (it == bufferBytes.end() || !data || size_t{offset} + bytes > it->second.size()) return;
    std::memcpy(it->second.data() + offset, data, bytes);
}

// Read-back, region copies and resolves.

std::vector<uint8_t>& RecordingDevice::PixelsOf(uint32_t handle)
{
    // The handle must be known, as the callers check beforehand: the index operator would
    // otherwise add an empty description to the map.
    const Texture2DDesc& desc = textures[handle];
    std::vector<uint8_t>& pixels = texturePixels[handle];
    // Creates the zeroed store on first use. Later calls find it at its full size and leave the
    // content as it is.
    pixels.resize(size_t{desc.width} * desc.height * FormatBytes(desc.format), 0);
    return pixels;
}

// Writes rows into level 0. A null box means the whole texture; otherwise data starts at the box's
// own first pixel and not at the texture's.
void RecordingDevice::WritePixels(uint32_t handle, const Rect* box, const void* data, uint32_t rowPitch)
{
    auto it = textures.find(handle);
    if (it == textures.end()) return;
    const Texture2DDesc& desc = it->second;
    const size_t bytes = FormatBytes(desc.format);
    Rect r = box ? *box : Rect{0, 0, int32_t(desc.width), int32_t(desc.height)};
    // A box reaching outside the texture is refused as a whole, not clipped, since the rows below
    // are copied without further checks.
    if (r.left < 0 || r.top < 0 || r.right > int32_t(desc.width) || r.bottom > int32_t(desc.height)) return;
    std::vector<uint8_t>& pixels = PixelsOf(handle);
    // Source rows advance by the caller's pitch, stored rows by the texture's width. In a texture
    // 4 pixels wide with 4 bytes each, a box starting at column 1 writes its row 2 from byte (2 *
    // 4 + 1) * 4 = 36.
    for (int32_t row = r.top; row < r.bottom; ++row)
        std::memcpy(&pixels[(size_t(row) * desc.width + size_t(r.left)) * bytes],
                    static_cast<const uint8_t*>(data) + size_t(row - r.top) * rowPitch,
                    size_t(std::max(r.right - r.left, 0)) * bytes);
}

void RecordingDevice::CopySubresourceRegion(Texture2D dest, uint32_t x, uint32_t y, Texture2D source, const Rect& box)
{
    const uint32_t d = static_cast<uint32_t>(dest), s = static_cast<uint32_t>(source);
    Enter("CopySubresourceRegion",
          Fmt("%u at %u,%u <- %u box=%d,%d,%d,%d", d, x, y, s, box.left, box.top, box.right, box.bottom));
    auto dt = textures.find(d), st = textures.find(s);
    if (dt == textures.end() || st == textures.end() || dt->second.format != st->second.format) return;
    const size_t bytes = FormatBytes(st->second.format);
    const int32_t sw = int32_t(st->second.width), sh = int32_t(st->second.height);
    const int32_t dw = int32_t(dt->second.width), dh = int32_t(dt->second.height);
    const int32_t left = std::max(box.left, 0), top = std::max(box.top, 0);
    // The right edge is the nearest of the box's, the source's and the column where the
    // destination runs out. For two textures 8 wide, a box from 1 to 5 copied to x = 6 gives
    // min(5, 8, 1 + 8 - 6) - 1 = 2 columns, landing in 6 and 7. The height follows the same rule.
    const int32_t w = std::min({box.right, sw, left + dw - int32_t(x)}) - left;
    const int32_t h = std::min({box.bottom, sh, top + dh - int32_t(y)}) - top;
    if (w <= 0 || h <= 0) return;
    // Taken as a copy because source and destination may be the same texture: with overlapping
    // regions, later rows would otherwise read pixels already overwritten, and memcpy does not
    // allow overlap.
    const std::vector<uint8_t> from = PixelsOf(s);
    std::vector<uint8_t>& to = PixelsOf(d);
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(&to[((size_t(y) + size_t(row)) * size_t(dw) + x) * bytes],
                    &from[(size_t(top + row) * size_t(sw) + size_t(left)) * bytes], size_t(w) * bytes);
}

void RecordingDevice::ResolveSubresource(Texture2D dest, Texture2D source, Format format)
{
    Enter("ResolveSubresource", Fmt("%u <- %u format=%u", static_cast<uint32_t>(dest), static_cast<uint32_t>(source),
                                    static_cast<uint32_t>(format)));
    // The store holds one value per pixel whatever the sample count, so a resolve is a plain copy
    // with nothing to average.
    auto it = texturePixels.find(static_cast<uint32_t>(source));
    if (it != texturePixels.end() && textures.count(static_cast<uint32_t>(dest)))
        texturePixels[static_cast<uint32_t>(dest)] = it->second;
}

// The swap chain, the adapter and the device's health.

Texture2D RecordingDevice::MakeSwapChainBuffer(uint32_t width, uint32_t height)
{
    Texture2DDesc desc;
    desc.width = std::max(width, 1u);
    desc.height = std::max(height, 1u);
    desc.bindFlags = kBindRenderTarget | kBindShaderResource;
    // The back buffer counts as a live object but not in liveTextures, which follows only
    // CreateTexture2D and the matching Release. The swap chain accordingly gives it back through
    // Released directly.
    uint32_t h = NewHandle();
    textures[h] = desc;
    return static_cast<Texture2D>(h);
}

Result RecordingDevice::CreateSwapChain(const SwapChainDesc& desc, std::unique_ptr<SwapChain>* out)
{
    out->reset();
    Result r = Enter("CreateSwapChain",
                     Fmt("%ux%u format=%u buffers=%u samples=%u,%u usage=0x%x scaling=%u effect=%u alpha=%u flags=%u",
                         desc.width, desc.height, static_cast<uint32_t>(desc.format), desc.bufferCount,
                         desc.sampleCount, desc.sampleQuality, desc.bufferUsage, desc.scaling, desc.swapEffect,
                         desc.alphaMode, desc.flags));
    if (Failed(r)) return r;
    if (desc.width == 0 || desc.height == 0 || desc.bufferCount == 0) return kInvalidArg;
    auto chain = std::make_unique<RecordingSwapChain>(this, desc);
    // Remembers the newest chain for tests without owning it; the caller owns the chain, whose
    // destructor clears this pointer if it still names it.
    swapChain = chain.get();
    *out = std::move(chain);
    return kOk;
}

Result RecordingDevice::GetAdapterDesc(AdapterDesc* out)
{
    Result r = Enter("GetAdapterDesc", "");
    *out = Failed(r) ? AdapterDesc{} : adapter;
    return r;
}

Result RecordingDevice::SetMaximumFrameLatency(uint32_t frames)
{
    return Enter("SetMaximumFrameLatency", std::to_string(frames));
}

Result RecordingDevice::GetDeviceRemovedReason()
{
    Result r = Enter("GetDeviceRemovedReason", "");
    // A failure scripted for this call comes first; otherwise the answer is removedReason, which
    // stays the same until it is set anew.
    return Failed(r) ? r : removedReason;
}

void RecordingDevice::Trim() { Enter("Trim", ""); }

void RecordingDevice::Flush() { Enter("Flush", ""); }

RecordingSwapChain::RecordingSwapChain(RecordingDevice* device, const SwapChainDesc& desc)
    : m_device(device), m_desc(desc)
{
    // Registering lets the device's destructor find the chain and cut its link, whichever of the
    // two ends first.
    device->m_swapChains.push_back(this);
    m_backBuffer = device->MakeSwapChainBuffer(desc.width, desc.height);
}

RecordingSwapChain::~RecordingSwapChain()
{
    // Once the device is gone, its log and counts are gone with it, and there is nothing left to
    // sign off from.
    if (!m_device) return;
    m_device->calls.push_back("Release SwapChain");
    m_device->Released("Texture2D", static_cast<uint32_t>(m_backBuffer));
    std::erase(m_device->m_swapChains, this);
    if (m_device->swapChain == this) m_device->swapChain = nullptr;
}

Result RecordingSwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format,
                                         uint32_t flags)
{
    if (!m_device) return kDeviceRemoved;
    Result r = m_device->Enter("ResizeBuffers", Fmt("%u %ux%u format=%u flags=%u", count, width, height,
                                                    static_cast<uint32_t>(format), flags));
    if (Failed(r)) return r;
    // Checked before anything changes, so after a refused or failed resize the old back buffer and
    // description are still in place.
    if (count == 0) return kInvalidArg;
    // The old buffer is released before the new one is made, and the new one has another number. A
    // handle taken from GetBuffer before the resize no longer names the back buffer, so callers
    // must fetch it again.
    m_device->Released("Texture2D", static_cast<uint32_t>(m_backBuffer));
    m_desc.bufferCount = count;
    m_desc.width = std::max(width, 1u);
    m_desc.height = std::max(height, 1u);
    // Unknown means keep the present format.
    if (format != Format::Unknown) m_desc.format = format;
    m_desc.flags = flags;
    m_backBuffer = m_device->MakeSwapChainBuffer(m_desc.width, m_desc.height);
    return kOk;
}

Result RecordingSwapChain::GetBuffer(uint32_t index, Texture2D* out)
{
    *out = Texture2D::None;
    if (!m_device) return kDeviceRemoved;
    Result r = m_device->Enter("GetBuffer", std::to_string(index));
    if (Failed(r)) return r;
    // There is one back buffer whatever the buffer count says. It is handed out under its own
    // number, without a new handle or a higher count of live objects.
    if (index != 0) return kInvalidArg;
    *out = m_backBuffer;
    return kOk;
}

Result RecordingSwapChain::Present(uint32_t syncInterval, uint32_t flags)
{
    if (!m_device) return kDeviceRemoved;
    Result r = m_device->Enter("Present", Fmt("%u %u", syncInterval, flags));
    if (Failed(r)) return r;
    // Counts successful presents only; failed ones are found in the log.
    ++presents;
    lastSyncInterval = syncInterval;
    return kOk;
}

Result RecordingSwapChain::GetFrameStatistics(FrameStatistics* out)
{
    *out = FrameStatistics{};
    if (!m_device) return kDeviceRemoved;
    Result r = m_device->Enter("GetFrameStatistics", "");
    if (Failed(r)) return r;
    // Samples come from a queue that a test fills, and each successful call uses up one, oldest
    // first. An empty queue answers kUnsupported, as for a display without statistics. A scripted
    // failure returns earlier and uses up no sample.
    if (m_device->frameStatistics.empty()) return kUnsupported;
    *out = m_device->frameStatistics.front();
    m_device->frameStatistics.pop_front();
    return kOk;
}

Result RecordingSwapChain::SetMatrixTransform(float scaleX, float scaleY)
{
    if (!m_device) return kDeviceRemoved;
    Result r = m_device->Enter("SetMatrixTransform", Fmt("%g,%g", scaleX, scaleY));
    if (Failed(r)) return r;
    // Kept only on success, so these hold the last scale that was accepted.
    transformX = scaleX;
    transformY = scaleY;
    return kOk;
}

AdapterDesc MakeAdapterDesc(const std::string& description, const std::string& identity)
{
    AdapterDesc desc;
    // snprintf cuts a text too long for the fixed array and still ends it with a zero.
    std::snprintf(desc.description, sizeof desc.description, "%s", description.c_str());
    std::snprintf(desc.identity, sizeof desc.identity, "%s", identity.c_str());
    return desc;
}

RecordingDeviceFactory::RecordingDeviceFactory() : m_registry(std::make_shared<RecordingRegistry>())
{
    // The two drivers get different texts so that a test can tell from a device's adapter which
    // one was chosen.
    hardware.adapter = MakeAdapterDesc("Recording hardware adapter", "recording hardware");
    warp.adapter = MakeAdapterDesc("Recording software adapter", "recording software");
}

RecordingDevice* RecordingDeviceFactory::LiveDevice() const
{
    // Devices leave the list without disturbing its order, so the last entry is the newest still
    // alive: after making A and then B and ending B, this gives A.
    return m_registry->live.empty() ? nullptr : m_registry->live.back();
}

Result RecordingDeviceFactory::CreateDevice(DriverType driver, const FeatureLevel* levels, uint32_t count,
                                            std::unique_ptr<DeviceWithContext>* out, FeatureLevel* level)
{
    out->reset();
    const bool isWarp = driver == DriverType::Warp;
    const Driver& d = isWarp ? warp : hardware;
    std::string list;
    bool has10_0 = false;
    const FeatureLevel* chosen = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        list += Fmt("%s%x", i ? "," : "", static_cast<uint32_t>(levels[i]));
        if (levels[i] == FeatureLevel::L10_0) has10_0 = true;
        // The caller's order decides, not the highest level: the first one the driver reaches is
        // taken. With a maximum of 10_0, the list 11_0, 10_0, 9_3 gives 10_0, but 9_3, 10_0 gives
        // 9_3.
        if (!chosen && levels[i] <= d.maxLevel) chosen = &levels[i];
    }
    // The first reason that applies is the answer: wrong driver type, driver not there, scripted
    // failure, then the levels. A driver set to refuse 10_0 turns down any list naming it, even if
    // another level would have been chosen, so a caller has to try again with a shorter list.
    Result r = kOk;
    if (driver != DriverType::Hardware && driver != DriverType::Warp) r = kInvalidArg;
    else if (!d.available) r = kUnsupported;
    else if (Failed(d.failure)) r = d.failure;
    else if (!chosen || (d.refuses10_0 && has10_0)) r = kInvalidArg;
    // Logged for failures too, with level 0. The level may be read through chosen only on success,
    // because chosen is null when no level fitted.
    calls.push_back(Fmt("CreateDevice %s levels=%s -> 0x%x level=%x", isWarp ? "warp" : "hardware", list.c_str(),
                        static_cast<uint32_t>(r), Failed(r) ? 0u : static_cast<uint32_t>(*chosen)));
    if (Failed(r)) return r;
    auto device = std::make_unique<RecordingDevice>();
    device->featureLevel = *chosen;
    device->adapter = d.adapter;
    // The device shares ownership of the registry, so its destructor can still take itself off the
    // list after the factory has ended.
    device->m_registry = m_registry;
    m_registry->live.push_back(device.get());
    ++devicesMade;
    // Runs before the caller sees the device, so a test can script failures or fill tables in time
    // for the very first call.
    if (onCreate) onCreate(*device);
    if (level) *level = *chosen;
    *out = std::move(device);
    return kOk;
}

Result RecordingDeviceFactory::GetCurrentAdapter(AdapterDesc* out)
{
    calls.push_back("GetCurrentAdapter");
    *out = AdapterDesc{};
    if (Failed(currentAdapterResult)) return currentAdapterResult;
    // Answers from the settings without making a device: hardware if it could be created, else the
    // software driver, else kUnsupported. The out value is left empty on failure.
    if (hardware.available && !Failed(hardware.failure)) *out = hardware.adapter;
    else if (warp.available && !Failed(warp.failure)) *out = warp.adapter;
    else return kUnsupported;
    return kOk;
}

} // namespace d3d11
