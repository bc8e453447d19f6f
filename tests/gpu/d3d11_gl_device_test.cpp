#include "platform/d3d11/gl/gl_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/gamedata/dxbc_shader.h"

namespace d3d11_gl_device_test {

namespace {

using namespace d3d11;

class GLDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        device = CreateHeadlessDevice(8, 4, &error);
        ASSERT_NE(device, nullptr) << error;
    }

    // Reads mip 0 of a texture back through a staging copy, row 0 first.
    std::vector<uint32_t> ReadBack(Texture2D texture, uint32_t w, uint32_t h, Format format = Format::R8G8B8A8_UNORM)
    {
        Texture2DDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = format;
        desc.usage = Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccess = kCpuRead;
        Texture2D staging{};
        EXPECT_EQ(device->CreateTexture2D(desc, nullptr, &staging), kOk);
        device->CopyResource(staging, texture);
        MappedSubresource mapped;
        EXPECT_EQ(device->Map(staging, MapKind::Read, &mapped), kOk);
        std::vector<uint32_t> pixels(size_t{w} * h);
        for (uint32_t row = 0; row < h; ++row)
            std::memcpy(&pixels[size_t{row} * w], static_cast<uint8_t*>(mapped.data) + size_t{row} * mapped.rowPitch,
                        w * 4);
        device->Unmap(staging);
        device->Release(staging);
        return pixels;
    }

    std::unique_ptr<HeadlessDevice> device;
};

TEST_F(GLDevice, RunsOnTheSoftwareRendererWithLargeTextures)
{
    EXPECT_NE(device->RendererName().find("llvmpipe"), std::string::npos) << device->RendererName();
    EXPECT_EQ(device->GetFeatureLevel(), FeatureLevel::L11_0);
    uint32_t levels = 99;
    EXPECT_EQ(device->CheckMultisampleQualityLevels(Format::R8G8B8A8_UNORM, 4, &levels), kOk);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(device->CheckMultisampleQualityLevels(Format::D24_UNORM_S8_UINT, 64, &levels), kOk);
    EXPECT_EQ(levels, 0u);
}

TEST_F(GLDevice, ClearsTheBackBufferIgnoringScissorAndWriteMask)
{
    RasterizerDesc raster;
    raster.scissorEnable = true;
    RasterizerState rs{};
    ASSERT_EQ(device->CreateRasterizerState(raster, &rs), kOk);
    device->RSSetState(rs);
    Rect scissor{0, 0, 1, 1};
    device->RSSetScissorRects(1, &scissor);
    BlendDesc blend;
    blend.writeMask = 0;
    BlendState bs{};
    ASSERT_EQ(device->CreateBlendState(blend, &bs), kOk);
    const float zero[4] = {0, 0, 0, 0};
    device->OMSetBlendState(bs, zero, 0xFFFFFFFF);

    const float colour[4] = {1.0f, 0.0f, 128.0f / 255.0f, 1.0f};
    device->ClearRenderTargetView(device->BackBufferView(), colour);
    std::vector<uint32_t> pixels = ReadBack(device->BackBuffer(), 8, 4);
    for (uint32_t p : pixels) ASSERT_EQ(p, 0xFF8000FFu);  // red in the low byte
}

// A B8G8R8A8 texture (a phone's compositor target) is cleared and drawn as
// an R8G8B8A8 one; its bytes come and go blue first, and a copy into a
// texture of the other format is refused.
TEST_F(GLDevice, BlueFirstTexturesKeepTheirByteOrder)
{
    Texture2DDesc desc;
    desc.width = 2;
    desc.height = 1;
    desc.format = Format::B8G8R8A8_UNORM;
    desc.bindFlags = kBindRenderTarget | kBindShaderResource;
    Texture2D texture{};
    ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &texture), kOk);
    RenderTargetView view{};
    ASSERT_EQ(device->CreateRenderTargetView(texture, &view), kOk);
    const float colour[4] = {1.0f, 0.0f, 128.0f / 255.0f, 1.0f};
    device->ClearRenderTargetView(view, colour);
    EXPECT_EQ(ReadBack(texture, 2, 1, Format::B8G8R8A8_UNORM), (std::vector<uint32_t>{0xFFFF0080u, 0xFFFF0080u}));

    const std::vector<uint32_t> pixels = {0x11223344u, 0x55667788u};
    const Rect box{0, 0, 2, 1};
    device->UpdateSubresource(texture, 0, &box, pixels.data(), 8);
    EXPECT_EQ(ReadBack(texture, 2, 1, Format::B8G8R8A8_UNORM), pixels);
    EXPECT_EQ(ReadBack(texture, 2, 1), (std::vector<uint32_t>{0u, 0u}));
    device->Release(view);
    device->Release(texture);
}

TEST_F(GLDevice, KeepsRowZeroAtTheTopThroughUploadsAndRegions)
{
    std::vector<uint32_t> rows = {0x11111111, 0x11111111, 0x22222222, 0x22222222, 0x33333333, 0x33333333};
    Texture2DDesc desc;
    desc.width = 2;
    desc.height = 3;
    SubresourceData data{rows.data(), 8};
    Texture2D texture{};
    ASSERT_EQ(device->CreateTexture2D(desc, &data, &texture), kOk);
    EXPECT_EQ(ReadBack(texture, 2, 3), rows);

    // A region counts from the top-left corner.
    uint32_t one = 0xAABBCCDD;
    Rect box{1, 2, 2, 3};
    device->UpdateSubresource(texture, 0, &box, &one, 4);
    rows[5] = one;
    EXPECT_EQ(ReadBack(texture, 2, 3), rows);
    device->Release(texture);
}

TEST_F(GLDevice, RefusesWhatItCannotMake)
{
    Texture2DDesc desc;
    desc.width = 0;
    desc.height = 4;
    Texture2D texture{};
    EXPECT_TRUE(Failed(device->CreateTexture2D(desc, nullptr, &texture)));
    EXPECT_EQ(texture, Texture2D::None);
    desc.width = 4;  // a texture that is no render target has no render-target view
    ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &texture), kOk);
    RenderTargetView view{};
    EXPECT_EQ(device->CreateRenderTargetView(texture, &view), kInvalidArg);
    MappedSubresource mapped;
    EXPECT_EQ(device->Map(texture, MapKind::Read, &mapped), kInvalidArg);
    device->Release(texture);
}

// Direct3D bytecode is taken in its container when the container holds
// together; a wrong checksum, a chunk that runs past the end, a size field
// that disagrees or bytes of neither kind are refused.
TEST_F(GLDevice, TakesDirect3DBytecodeOnlyInAWholeContainer)
{
    const std::vector<uint8_t> good = gamedata::DxbcTintPixelShader();
    PixelShader shader{};
    ASSERT_EQ(device->CreatePixelShader(good.data(), good.size(), &shader), kOk);
    EXPECT_NE(shader, PixelShader::None);
    device->Release(shader);
    auto resum = [](std::vector<uint8_t>& b) {
        uint32_t sum[4];
        gamedata::DxbcChecksum(b.data(), b.size(), sum);
        std::memcpy(b.data() + 4, sum, 16);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"wrong checksum", good});
    cases.back().bytes[4] ^= 1;
    cases.push_back({"instruction changed after the checksum", good});
    cases.back().bytes[good.size() - 8] ^= 0x10;
    {
        // The last chunk claims more bytes than the container holds.
        std::vector<uint8_t> b = good;
        uint32_t at = 0;
        std::memcpy(&at, b.data() + 32 + 4 * 2, 4);
        const uint32_t size = static_cast<uint32_t>(b.size()) - at;
        std::memcpy(b.data() + at + 4, &size, 4);
        resum(b);
        cases.push_back({"truncated chunk", b});
    }
    {
        std::vector<uint8_t> b(good.begin(), good.end() - 4);
        resum(b);
        cases.push_back({"size field disagrees", b});
    }
    cases.push_back({"neither kind", std::vector<uint8_t>(64, 0x5A)});
    for (const Case& c : cases) {
        EXPECT_EQ(device->CreatePixelShader(c.bytes.data(), c.bytes.size(), &shader), kInvalidArg) << c.what;
        EXPECT_EQ(shader, PixelShader::None) << c.what;
    }
}

// An instruction the translator's library does not know refuses the shader,
// and the library's own diagnostic stays off standard error.
TEST_F(GLDevice, AnInstructionTheTranslatorDoesNotKnowRefusesTheShaderQuietly)
{
    const std::vector<uint8_t> bytes = gamedata::DxbcIntegerPixelShader(
        {gamedata::DxbcIntegerInstruction(static_cast<gamedata::DxbcIntegerOp>(0xC0), 0, {8})});
    PixelShader shader{};
    ::testing::internal::CaptureStderr();
    const Result r = device->CreatePixelShader(bytes.data(), bytes.size(), &shader);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, kInvalidArg);
    EXPECT_EQ(shader, PixelShader::None);
    EXPECT_EQ(said, "");
}

// A whole container whose program names what it never declared, or writes
// where nothing can be written, is refused: the translating library would
// stop the process on most of these. Each stage takes only its own
// programs.
TEST_F(GLDevice, RefusesDirect3DProgramsThatNameWhatTheyNeverDeclared)
{
    const std::vector<uint8_t> pixel = gamedata::DxbcTintPixelShader();
    const std::vector<uint8_t> vertex = gamedata::DxbcTintVertexShader();
    VertexShader vs{};
    ASSERT_EQ(device->CreateVertexShader(vertex.data(), vertex.size(), &vs), kOk);
    device->Release(vs);
    EXPECT_EQ(device->CreateVertexShader(pixel.data(), pixel.size(), &vs), kInvalidArg);
    PixelShader ps{};
    EXPECT_EQ(device->CreatePixelShader(vertex.data(), vertex.size(), &ps), kInvalidArg);

    // Words of the pixel program (tools/gamedata/dxbc_shader.cpp): 21 the
    // sample into r0, 30 the mul of r0 by cb0[0] into o0.
    struct Case {
        const char* what;
        size_t word;
        uint32_t value;
    } cases[] = {
        {"a temporary register with no index", 33, 0x00000E46},
        {"a temporary register past those declared", 34, 1},
        {"a texture register never declared", 27, 2},
        {"an input register never declared", 25, 2},
        {"an output register past the signature", 32, 5},
        {"a destination that writes no component", 31, 0x00102002},
        {"an immediate value as the destination", 31, 0x00004001},
        {"a register file the format does not have", 33, 0x0012FE46},
        {"a 64-bit register index", 33, 0x00500E46},
        {"an endif with no if", 38, 0x01000015},
        {"a program of the vertex stage", 0, 0x00010040},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = gamedata::DxbcWithProgramWord(pixel, c.word, c.value);
        EXPECT_EQ(device->CreatePixelShader(bytes.data(), bytes.size(), &ps), kInvalidArg) << c.what;
        EXPECT_EQ(ps, PixelShader::None) << c.what;
    }
}

TEST_F(GLDevice, DynamicBuffersMapAndConstantBuffersUpdate)
{
    BufferDesc desc;
    desc.byteWidth = 64;
    desc.usage = Usage::Dynamic;
    desc.bindFlags = kBindVertexBuffer;
    desc.cpuAccess = kCpuWrite;
    Buffer buffer{};
    ASSERT_EQ(device->CreateBuffer(desc, nullptr, &buffer), kOk);
    MappedSubresource mapped;
    ASSERT_EQ(device->Map(buffer, MapKind::WriteDiscard, &mapped), kOk);
    std::memset(mapped.data, 7, 64);
    device->Unmap(buffer);
    ASSERT_EQ(device->Map(buffer, MapKind::WriteNoOverwrite, &mapped), kOk);
    device->Unmap(buffer);
    device->Release(buffer);

    BufferDesc constants;
    constants.byteWidth = 16;
    constants.bindFlags = kBindConstantBuffer;
    ASSERT_EQ(device->CreateBuffer(constants, nullptr, &buffer), kOk);
    float values[4] = {1, 2, 3, 4};
    device->UpdateSubresource(buffer, values);
    device->VSSetConstantBuffers(1, 1, &buffer);
    device->Release(buffer);
    EXPECT_EQ(device->CreateBuffer(BufferDesc{}, nullptr, &buffer), kInvalidArg);
}

// A whole-texture copy between colour targets of one shape hands the
// storage over instead of copying it; every later write, whole or partial,
// to either side leaves the other as it was, and letting one go leaves the
// other's pixels.
TEST_F(GLDevice, AWholeCopyReadsAsACopyThroughEveryLaterWrite)
{
    constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
    auto colour = [](uint32_t rgba, float (&out)[4]) {
        for (int c = 0; c < 4; ++c) out[c] = static_cast<float>((rgba >> (8 * c)) & 0xFF) / 255.0f;
    };
    auto target = [&](uint32_t mipLevels, Texture2D* texture, RenderTargetView* view) {
        Texture2DDesc desc;
        desc.width = 8;
        desc.height = 4;
        desc.mipLevels = mipLevels;
        desc.bindFlags = kBindRenderTarget | kBindShaderResource;
        ASSERT_EQ(device->CreateTexture2D(desc, nullptr, texture), kOk);
        ASSERT_EQ(device->CreateRenderTargetView(*texture, view), kOk);
    };
    auto clear = [&](RenderTargetView view, uint32_t rgba) {
        float c[4];
        colour(rgba, c);
        device->ClearRenderTargetView(view, c);
    };
    auto filled = [](uint32_t rgba) { return std::vector<uint32_t>(32, rgba); };
    Texture2D a{}, b{}, c{}, chain{};
    RenderTargetView av{}, bv{}, cv{}, chainView{};
    ASSERT_NO_FATAL_FAILURE(target(1, &a, &av));
    ASSERT_NO_FATAL_FAILURE(target(1, &b, &bv));
    ASSERT_NO_FATAL_FAILURE(target(1, &c, &cv));
    ASSERT_NO_FATAL_FAILURE(target(0, &chain, &chainView));

    clear(av, kRed);
    device->CopySubresourceRegion(b, 0, 0, a, Rect{0, 0, 8, 4});
    device->CopyResource(c, b);
    device->CopyResource(chain, b);
    EXPECT_EQ(ReadBack(b, 8, 4), filled(kRed));
    EXPECT_EQ(ReadBack(c, 8, 4), filled(kRed));
    EXPECT_EQ(ReadBack(chain, 8, 4), filled(kRed));

    // A whole clear of the source.
    clear(av, kGreen);
    EXPECT_EQ(ReadBack(a, 8, 4), filled(kGreen));
    EXPECT_EQ(ReadBack(b, 8, 4), filled(kRed));
    EXPECT_EQ(ReadBack(c, 8, 4), filled(kRed));

    // One pixel written into a copy; part of the source copied into another.
    const uint32_t one = 0xAABBCCDDu;
    const Rect pixel{1, 1, 2, 2};
    device->UpdateSubresource(c, 0, &pixel, &one, 4);
    device->CopySubresourceRegion(b, 2, 0, a, Rect{0, 0, 2, 4});
    std::vector<uint32_t> withOne = filled(kRed), withColumns = filled(kRed);
    withOne[8 + 1] = one;
    for (uint32_t row = 0; row < 4; ++row) withColumns[row * 8 + 2] = withColumns[row * 8 + 3] = kGreen;
    EXPECT_EQ(ReadBack(c, 8, 4), withOne);
    EXPECT_EQ(ReadBack(b, 8, 4), withColumns);
    EXPECT_EQ(ReadBack(chain, 8, 4), filled(kRed)) << "a texture with a mip chain holds its own copy";

    // The source let go of: its copies keep the pixels and take writes.
    device->CopyResource(b, a);
    device->CopyResource(c, a);
    device->Release(av);
    device->Release(a);
    EXPECT_EQ(ReadBack(b, 8, 4), filled(kGreen));
    clear(bv, kBlue);
    EXPECT_EQ(ReadBack(b, 8, 4), filled(kBlue));
    EXPECT_EQ(ReadBack(c, 8, 4), filled(kGreen));

    // Copies the device refuses (from a multisampled texture) leave a copy's
    // pixels as they were.
    Texture2DDesc msDesc;
    msDesc.width = 8;
    msDesc.height = 4;
    msDesc.sampleCount = 4;
    msDesc.bindFlags = kBindRenderTarget;
    Texture2D ms{};
    ASSERT_EQ(device->CreateTexture2D(msDesc, nullptr, &ms), kOk);
    device->CopyResource(c, b);
    device->CopyResource(c, ms);
    device->CopySubresourceRegion(c, 0, 0, ms, Rect{0, 0, 8, 4});
    EXPECT_EQ(ReadBack(c, 8, 4), filled(kBlue));
    device->Release(ms);

    // Into the back buffer and out again, as a frame reaches it.
    device->CopySubresourceRegion(device->BackBuffer(), 0, 0, b, Rect{0, 0, 8, 4});
    clear(bv, kRed);
    EXPECT_EQ(ReadBack(device->BackBuffer(), 8, 4), filled(kBlue));
    for (RenderTargetView view : {bv, cv, chainView}) device->Release(view);
    for (Texture2D texture : {b, c, chain}) device->Release(texture);
}

} // namespace

} // namespace d3d11_gl_device_test
