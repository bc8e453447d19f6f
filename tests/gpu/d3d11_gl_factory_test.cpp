// The device factories and swap chains of the OpenGL device: off-screen on
// EGL's surfaceless platform and Mesa's software rasterizer, and in a window
// (a window surface stood for by an EGL pbuffer of the surfaceless display,
// whose framebuffer is read back after each swap).

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/threads/performance_clock.h"

namespace d3d11_gl_factory_test {

namespace {

using namespace d3d11;

const FeatureLevel kHostLevels[] = {FeatureLevel::L10_0, FeatureLevel::L9_3, FeatureLevel::L9_2, FeatureLevel::L9_1};

// Reads mip 0 of a texture back through a staging copy, row 0 first.
std::vector<uint32_t> ReadBack(DeviceWithContext& device, Texture2D texture, uint32_t w, uint32_t h)
{
    Texture2DDesc desc;
    desc.width = w;
    desc.height = h;
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccess = kCpuRead;
    Texture2D staging{};
    EXPECT_EQ(device.CreateTexture2D(desc, nullptr, &staging), kOk);
    device.CopyResource(staging, texture);
    MappedSubresource mapped;
    std::vector<uint32_t> pixels(size_t{w} * h);
    if (device.Map(staging, MapKind::Read, &mapped) == kOk) {
        for (uint32_t row = 0; row < h; ++row)
            std::memcpy(&pixels[size_t{row} * w], static_cast<uint8_t*>(mapped.data) + size_t{row} * mapped.rowPitch,
                        w * 4);
        device.Unmap(staging);
    }
    device.Release(staging);
    return pixels;
}

void Clear(DeviceWithContext& device, Texture2D texture, const float rgba[4])
{
    RenderTargetView view{};
    ASSERT_EQ(device.CreateRenderTargetView(texture, &view), kOk);
    device.ClearRenderTargetView(view, rgba);
    device.Release(view);
}

TEST(GLOffscreenFactory, TakesTheFirstLevelItServes)
{
    std::string why;
    ASSERT_TRUE(OffscreenPlatformAvailable(&why)) << why;
    EXPECT_EQ(why, "");
    auto factory = CreateOffscreenDeviceFactory();
    struct Case {
        const char* name;
        DriverType driver;
        std::vector<FeatureLevel> levels;
        Result result;
        FeatureLevel level;
    };
    // Mesa's software rasterizer makes 16384-pixel textures: 11_0 at most.
    const Case cases[] = {
        {"the host's list on hardware", DriverType::Hardware, {std::begin(kHostLevels), std::end(kHostLevels)}, kOk,
         FeatureLevel::L10_0},
        {"the host's list on the software driver", DriverType::Warp,
         {std::begin(kHostLevels), std::end(kHostLevels)}, kOk, FeatureLevel::L10_0},
        {"the 9.x list", DriverType::Hardware, {FeatureLevel::L9_3, FeatureLevel::L9_2, FeatureLevel::L9_1}, kOk,
         FeatureLevel::L9_3},
        {"a level above the driver's is passed over", DriverType::Warp, {FeatureLevel::L11_1, FeatureLevel::L9_1},
         kOk, FeatureLevel::L9_1},
        {"a list it cannot serve", DriverType::Hardware, {FeatureLevel::L11_1}, kInvalidArg, {}},
        {"an empty list", DriverType::Warp, {}, kInvalidArg, {}},
        {"an unknown driver", static_cast<DriverType>(2), {FeatureLevel::L9_1}, kInvalidArg, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DeviceWithContext> device;
        FeatureLevel level = FeatureLevel::L11_1;
        EXPECT_EQ(factory->CreateDevice(c.driver, c.levels.data(), uint32_t(c.levels.size()), &device, &level),
                  c.result);
        ASSERT_EQ(device != nullptr, c.result == kOk);
        if (!device) continue;
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(device->GetFeatureLevel(), c.level);
    }
}

TEST(GLOffscreenFactory, NamesTheAdapterByItsRenderer)
{
    auto factory = CreateOffscreenDeviceFactory();
    std::unique_ptr<DeviceWithContext> device;
    FeatureLevel level{};
    ASSERT_EQ(factory->CreateDevice(DriverType::Warp, kHostLevels, 4, &device, &level), kOk);
    AdapterDesc adapter;
    ASSERT_EQ(device->GetAdapterDesc(&adapter), kOk);
    EXPECT_NE(std::string(adapter.description).find("llvmpipe"), std::string::npos) << adapter.description;
    EXPECT_EQ(adapter.vendorId, 0u);
    EXPECT_EQ(adapter.deviceId, 0u);
    EXPECT_EQ(adapter.dedicatedVideoMemory, 0u);
    EXPECT_EQ(std::string(adapter.identity).rfind(adapter.description, 0), 0u) << adapter.identity;
    EXPECT_EQ(device->GetDeviceRemovedReason(), kOk);
    EXPECT_EQ(device->SetMaximumFrameLatency(1), kOk);

    // The factory's current adapter is the one a device made now runs on;
    // asking for it leaves the device's context current, so the device
    // still draws.
    std::unique_ptr<SwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(SwapChainDesc{2, 2}, &chain), kOk);
    AdapterDesc current;
    ASSERT_EQ(factory->GetCurrentAdapter(&current), kOk);
    EXPECT_STREQ(current.identity, adapter.identity);
    Texture2D buffer{};
    ASSERT_EQ(chain->GetBuffer(0, &buffer), kOk);
    const float green[4] = {0, 1, 0, 1};
    Clear(*device, buffer, green);
    EXPECT_EQ(ReadBack(*device, buffer, 2, 2), std::vector<uint32_t>(4, 0xFF00FF00u));
}

TEST(GLOffscreenFactory, SwapChainKeepsItsBackBufferOffscreen)
{
    auto factory = CreateOffscreenDeviceFactory();
    std::unique_ptr<DeviceWithContext> device;
    FeatureLevel level{};
    ASSERT_EQ(factory->CreateDevice(DriverType::Hardware, kHostLevels, 4, &device, &level), kOk);
    std::unique_ptr<SwapChain> chain;
    EXPECT_EQ(device->CreateSwapChain(SwapChainDesc{0, 4}, &chain), kInvalidArg);
    EXPECT_EQ(chain, nullptr);
    SwapChainDesc desc;
    desc.width = 6;
    desc.height = 4;
    ASSERT_EQ(device->CreateSwapChain(desc, &chain), kOk);
    EXPECT_EQ(chain->GetDesc().format, Format::B8G8R8A8_UNORM);
    EXPECT_EQ(chain->GetDesc().bufferCount, 2u);
    EXPECT_EQ(chain->GetDesc().swapEffect, 3u);
    Texture2D buffer{};
    EXPECT_EQ(chain->GetBuffer(1, &buffer), kInvalidArg);
    ASSERT_EQ(chain->GetBuffer(0, &buffer), kOk);
    // A new back buffer is opaque black.
    EXPECT_EQ(ReadBack(*device, buffer, 6, 4), std::vector<uint32_t>(24, 0xFF000000u));

    // Drawn into through a view, kept through Present, read back.
    const float colour[4] = {1.0f, 0.0f, 128.0f / 255.0f, 1.0f};
    Clear(*device, buffer, colour);
    EXPECT_EQ(chain->SetMatrixTransform(0.5f, 0.5f), kOk);
    EXPECT_EQ(chain->Present(1, 0), kOk);
    device->Flush();
    EXPECT_EQ(ReadBack(*device, buffer, 6, 4), std::vector<uint32_t>(24, 0xFF8000FFu));
    // Off-screen there is no display to time, nor to wait for.
    FrameStatistics stats;
    EXPECT_EQ(chain->GetFrameStatistics(&stats), kUnsupported);
    EXPECT_FALSE(chain->PresentsWaitForDisplay());

    // Resizing makes the back buffer again at the new size; the old one is
    // gone. A side of 0 becomes 1.
    ASSERT_EQ(chain->ResizeBuffers(2, 3, 5, Format::B8G8R8A8_UNORM, 0), kOk);
    Texture2D resized{};
    ASSERT_EQ(chain->GetBuffer(0, &resized), kOk);
    RenderTargetView view{};
    EXPECT_EQ(device->CreateRenderTargetView(buffer, &view), kInvalidArg);
    EXPECT_EQ(chain->GetDesc().width, 3u);
    EXPECT_EQ(chain->GetDesc().height, 5u);
    EXPECT_EQ(ReadBack(*device, resized, 3, 5), std::vector<uint32_t>(15, 0xFF000000u));
    EXPECT_EQ(chain->ResizeBuffers(2, 0, 0, Format::B8G8R8A8_UNORM, 0), kOk);
    EXPECT_EQ(chain->GetDesc().width, 1u);
    EXPECT_EQ(chain->GetDesc().height, 1u);
    EXPECT_EQ(chain->ResizeBuffers(0, 4, 4, Format::B8G8R8A8_UNORM, 0), kInvalidArg);

    // A swap chain that outlives its device answers a lost device.
    device.reset();
    EXPECT_EQ(chain->Present(0, 0), kDeviceRemoved);
    EXPECT_EQ(chain->ResizeBuffers(2, 4, 4, Format::B8G8R8A8_UNORM, 0), kDeviceRemoved);
    EXPECT_EQ(chain->GetBuffer(0, &buffer), kDeviceRemoved);
}

// Off-screen, a present waits until the frame presented three presents
// before it is drawn, so that frames do not queue without bound behind the
// software rasteriser's threads: a fence the test sets after a heavy first
// frame (twenty clears of a 2048 x 2048 buffer) has signalled once the
// fourth present returns, though nothing else waited for it.
TEST(GLOffscreenFactory, AnOffscreenPresentWaitsForTheFrameThreePresentsBefore)
{
    auto factory = CreateOffscreenDeviceFactory();
    std::unique_ptr<DeviceWithContext> device;
    FeatureLevel level{};
    ASSERT_EQ(factory->CreateDevice(DriverType::Hardware, kHostLevels, 4, &device, &level), kOk);
    SwapChainDesc desc;
    desc.width = desc.height = 2048;
    std::unique_ptr<SwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(desc, &chain), kOk);
    Texture2D buffer{};
    ASSERT_EQ(chain->GetBuffer(0, &buffer), kOk);
    RenderTargetView view{};
    ASSERT_EQ(device->CreateRenderTargetView(buffer, &view), kOk);
    for (int k = 0; k < 20; ++k) {
        const float colour[4] = {k / 20.0f, 0.5f, 0.25f, 1.0f};
        device->ClearRenderTargetView(view, colour);
    }
    GLsync first = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(first, nullptr);
    for (int present = 1; present <= 4; ++present) {
        if (present > 1) {
            const float colour[4] = {0.0f, 0.0f, present / 4.0f, 1.0f};
            device->ClearRenderTargetView(view, colour);
        }
        ASSERT_EQ(chain->Present(0, 0), kOk);
    }
    GLint status = 0;
    glGetSynciv(first, GL_SYNC_STATUS, 1, nullptr, &status);
    EXPECT_EQ(status, GL_SIGNALED);
    glDeleteSync(first);
    device->Release(view);
}

TEST(GLOffscreenFactory, AnEndingDeviceLeavesTheNewOneDrawing)
{
    // A host that loses its device makes the new one before the old one
    // ends: the old one's end must leave the new one's context current.
    auto factory = CreateOffscreenDeviceFactory();
    std::unique_ptr<DeviceWithContext> old, fresh;
    FeatureLevel level{};
    ASSERT_EQ(factory->CreateDevice(DriverType::Hardware, kHostLevels, 4, &old, &level), kOk);
    ASSERT_EQ(factory->CreateDevice(DriverType::Warp, kHostLevels, 4, &fresh, &level), kOk);
    old.reset();
    // So must an attempt that fails (a list the driver cannot serve).
    const FeatureLevel tooHigh[] = {FeatureLevel::L11_1};
    std::unique_ptr<DeviceWithContext> refused;
    ASSERT_EQ(factory->CreateDevice(DriverType::Hardware, tooHigh, 1, &refused, &level), kInvalidArg);
    std::unique_ptr<SwapChain> chain;
    ASSERT_EQ(fresh->CreateSwapChain(SwapChainDesc{2, 1}, &chain), kOk);
    Texture2D buffer{};
    ASSERT_EQ(chain->GetBuffer(0, &buffer), kOk);
    const float blue[4] = {0, 0, 1, 1};
    Clear(*fresh, buffer, blue);
    EXPECT_EQ(ReadBack(*fresh, buffer, 2, 1), std::vector<uint32_t>(2, 0xFFFF0000u));
}

// A window stood for by a pbuffer: its framebuffer is read after each swap,
// and each swap that waits moves a clock of the test's by one refresh of a
// 50 Hz display (unless `waits` is cleared: a driver whose swaps come back
// at once).
class PbufferWindow : public GlWindowSurface, public PerformanceClock {
public:
    PbufferWindow(uint32_t w, uint32_t h) : width(w), height(h)
    {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (!eglInitialize(m_display, &major, &minor)) return;
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                           EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(m_display, configAttributes, &config, 1, &count) || count < 1) return;
        const EGLint surfaceAttributes[] = {EGL_WIDTH, EGLint(w), EGL_HEIGHT, EGLint(h), EGL_NONE};
        m_surface = eglCreatePbufferSurface(m_display, config, surfaceAttributes);
        eglBindAPI(EGL_OPENGL_API);
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                            EGL_NONE};
        m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
    }
    ~PbufferWindow() override
    {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
        if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
    }
    bool Ready() const { return m_surface != EGL_NO_SURFACE && m_context != EGL_NO_CONTEXT; }

    bool MakeCurrent() override
    {
        return refuse ? false : eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE;
    }
    void DrawableSize(uint32_t* w, uint32_t* h) override
    {
        *w = width;
        *h = height;
    }
    void SetSwapInterval(int32_t interval) override
    {
        intervals.push_back(interval);
        m_interval = interval;
    }
    void SwapBuffers() override
    {
        // What the window shows, top row first.
        std::vector<uint32_t> bottomUp(size_t{width} * height);
        GLint read = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
        shown.assign(bottomUp.size(), 0);
        for (uint32_t row = 0; row < height; ++row)
            std::memcpy(&shown[size_t{row} * width], &bottomUp[size_t{height - 1 - row} * width], width * 4);
        ++swaps;
        if (waits) m_ticks += m_interval * 20000;  // 50 Hz at a million ticks a second
    }
    double DisplayRefreshRate() override { return 50.0; }

    bool QueryFrequency(int64_t* ticksPerSecond) override
    {
        *ticksPerSecond = 1000000;
        return true;
    }
    bool QueryCounter(int64_t* ticks) override
    {
        *ticks = m_ticks;
        return true;
    }
    void WaitTimeout(uint32_t) override {}
    void Advance(int64_t ticks) { m_ticks += ticks; }

    uint32_t width, height;
    bool refuse = false;
    bool waits = true;
    std::vector<int32_t> intervals;
    std::vector<uint32_t> shown;
    int swaps = 0;

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
    int32_t m_interval = 0;
    int64_t m_ticks = 1000;
};

class GLWindowFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<PbufferWindow>(4, 3);
        ASSERT_TRUE(window->Ready());
        PerformanceClock_InstallService(window.get());
        factory = CreateWindowDeviceFactory(window.get());
    }
    void TearDown() override
    {
        chain.reset();
        device.reset();
        PerformanceClock_InstallService(nullptr);
    }
    void Open()
    {
        FeatureLevel level{};
        ASSERT_EQ(factory->CreateDevice(DriverType::Hardware, kHostLevels, 4, &device, &level), kOk);
        EXPECT_EQ(level, FeatureLevel::L10_0);
        SwapChainDesc desc;
        desc.width = 4;
        desc.height = 3;
        ASSERT_EQ(device->CreateSwapChain(desc, &chain), kOk);
        ASSERT_EQ(chain->GetBuffer(0, &buffer), kOk);
    }

    std::unique_ptr<PbufferWindow> window;
    std::unique_ptr<DeviceFactory> factory;
    std::unique_ptr<DeviceWithContext> device;
    std::unique_ptr<SwapChain> chain;
    Texture2D buffer{};
};

TEST_F(GLWindowFactory, ShowsTheBackBufferTheRightWayUp)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Row 0 red, the rest blue, alpha left at half: the window shows row 0
    // on top, opaque.
    std::vector<uint32_t> pixels(12, 0x80FF0000u);
    for (int x = 0; x < 4; ++x) pixels[size_t(x)] = 0x800000FFu;
    device->UpdateSubresource(buffer, 0, nullptr, pixels.data(), 16);
    ASSERT_EQ(chain->Present(1, 0), kOk);
    EXPECT_EQ(window->swaps, 1);
    std::vector<uint32_t> expected(12, 0xFFFF0000u);
    for (int x = 0; x < 4; ++x) expected[size_t(x)] = 0xFF0000FFu;
    EXPECT_EQ(window->shown, expected);
    // The back buffer itself is as it was drawn.
    EXPECT_EQ(ReadBack(*device, buffer, 4, 3), pixels);

    // A window of another size than the buffer (in the moment of a resize)
    // shows the buffer stretched over it, still the right way up.
    window->width = 2;
    ASSERT_EQ(chain->Present(0, 0), kOk);
    ASSERT_EQ(window->shown.size(), 6u);
    EXPECT_EQ(window->shown.front(), 0xFF0000FFu);
    EXPECT_EQ(window->shown.back(), 0xFFFF0000u);
    // The interval is set when it changes.
    EXPECT_EQ(window->intervals, (std::vector<int32_t>{1, 0}));
}

TEST_F(GLWindowFactory, FrameStatisticsCountTheDisplaysRefreshes)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    FrameStatistics stats;
    EXPECT_EQ(chain->GetFrameStatistics(&stats), kUnsupported);
    // Swaps that do not wait say nothing of the display.
    ASSERT_EQ(chain->Present(0, 0), kOk);
    EXPECT_EQ(chain->GetFrameStatistics(&stats), kUnsupported);

    ASSERT_EQ(chain->Present(1, 0), kOk);
    ASSERT_EQ(chain->GetFrameStatistics(&stats), kOk);
    const FrameStatistics first = stats;
    EXPECT_EQ(first.presentCount, 2u);
    ASSERT_EQ(chain->Present(2, 0), kOk);
    ASSERT_EQ(chain->Present(1, 0), kOk);
    window->Advance(3000);  // a late frame: its swap lands on a later refresh
    ASSERT_EQ(chain->Present(1, 0), kOk);
    ASSERT_EQ(chain->GetFrameStatistics(&stats), kOk);
    EXPECT_EQ(stats.presentCount, 5u);
    // Time over refreshes gives the display's rate: 50 Hz.
    const uint32_t refreshes = stats.presentRefreshCount - first.presentRefreshCount;
    EXPECT_EQ(refreshes, 4u);
    const double seconds = double(stats.syncQPCTime - first.syncQPCTime) / 1e6;
    EXPECT_NEAR(refreshes / seconds, 50.0, 3.0);
}

// Swaps asked to wait that come back at once (a software rasterizer, an X
// server without a screen) cannot pace frames: the swap chain times them
// against the refreshes they ask for and says so, where waiting swaps keep
// counting. Frames of 2 ms, presented with intervals 1 and 2.
TEST_F(GLWindowFactory, SwapsThatComeBackAtOnceAreSeenNotToWait)
{
    for (const bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "waiting swaps" : "swaps at once");
        chain.reset();
        device.reset();
        window->waits = waits;
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_TRUE(chain->PresentsWaitForDisplay());
        for (int frame = 0; frame < 60; ++frame) {
            window->Advance(2000);
            ASSERT_EQ(chain->Present(frame % 3 == 0 ? 2 : 1, 0), kOk);
        }
        FrameStatistics stats;
        EXPECT_EQ(chain->PresentsWaitForDisplay(), waits);
        EXPECT_EQ(chain->GetFrameStatistics(&stats), waits ? kOk : kUnsupported);
    }
    // Presents at once (interval 0) are not timed: they ask for no refresh.
    chain.reset();
    device.reset();
    ASSERT_NO_FATAL_FAILURE(Open());
    for (int frame = 0; frame < 60; ++frame) {
        window->Advance(2000);
        ASSERT_EQ(chain->Present(0, 0), kOk);
    }
    EXPECT_TRUE(chain->PresentsWaitForDisplay());
}

TEST_F(GLWindowFactory, HasOneDriverAndKnowsItsAdapter)
{
    AdapterDesc adapter;
    EXPECT_EQ(factory->GetCurrentAdapter(&adapter), kUnsupported);
    FeatureLevel level{};
    EXPECT_EQ(factory->CreateDevice(DriverType::Warp, kHostLevels, 4, &device, &level), kUnsupported);
    window->refuse = true;
    EXPECT_EQ(factory->CreateDevice(DriverType::Hardware, kHostLevels, 4, &device, &level), kUnsupported);
    EXPECT_EQ(device, nullptr);
    window->refuse = false;
    const FeatureLevel tooHigh[] = {FeatureLevel::L11_1};
    EXPECT_EQ(factory->CreateDevice(DriverType::Hardware, tooHigh, 1, &device, &level), kInvalidArg);
    ASSERT_NO_FATAL_FAILURE(Open());
    AdapterDesc own;
    ASSERT_EQ(device->GetAdapterDesc(&own), kOk);
    ASSERT_EQ(factory->GetCurrentAdapter(&adapter), kOk);
    EXPECT_STREQ(adapter.identity, own.identity);
    EXPECT_NE(std::string(own.description), "");
    EXPECT_EQ(device->GetDeviceRemovedReason(), kOk);
}

} // namespace

} // namespace d3d11_gl_factory_test
