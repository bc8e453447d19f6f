// The present on every frame's road: the time from the start of the game
// host's step to the return of its present, for a game whose frame only
// clears its surface, beside a raw OpenGL loop that clears a target of the
// same size and shows it, in the same process.
//
// The host is chosen as Orvane chooses it: the SDL window with its GL
// context where a display exists (the raw loop then clears the window's
// framebuffer and swaps it), else the headless host with its off-screen
// device on EGL's surfaceless platform (the raw loop clears a framebuffer
// object of the same size; nothing is swapped off-screen). Both sides end
// every iteration with glFinish, so that the drawing is counted where it
// happens; the frame's own sleep to the game's speed is switched off. main
// prints which host ran and the ratio.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvane/shell/page.h"
#include "orvane/shell/window_surface.h"
#include "platform/d3d11/gl/gl_device.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/sdl/sdl_window.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/probes/debugger_link.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr float kWidth = 640.0f, kHeight = 480.0f;

struct Bench {
    std::string host;
    std::unique_ptr<window::WindowService> window;
    std::unique_ptr<WindowSurface> surface;
    std::unique_ptr<d3d11::DeviceFactory> factory;
    std::unique_ptr<DirectXPage> page;
    std::string gamePath;
};
Bench* g_bench = nullptr;

// A game whose only work is the frame's own clear of its surface.
bool WriteGame(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription("room r0 speed 1000000\nroomorder 0\n", &bytes, &error)) {
        std::fprintf(stderr, "game: %s\n", error.c_str());
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return true;
}

bool SetUp(Bench& b)
{
    std::string driver;
    if (window::SdlWindow_DisplayAvailable(&driver)) {
        b.window = window::CreateSdlWindow();
        b.host = "window (" + driver + ")";
    } else {
        std::string why;
        if (!d3d11::OffscreenPlatformAvailable(&why)) {
            std::fprintf(stderr, "no display and no off-screen platform: %s\n", why.c_str());
            return false;
        }
        b.window = std::make_unique<window::HeadlessWindow>();
        b.factory = d3d11::CreateOffscreenDeviceFactory();
        b.host = "headless (off-screen device)";
    }
    std::string error;
    if (!b.window->Open("window_present", kWidth, kHeight, &error)) {
        std::fprintf(stderr, "open: %s\n", error.c_str());
        return false;
    }
    if (b.factory == nullptr) {
        if (b.window->Context() == nullptr) return false;
        b.surface = std::make_unique<WindowSurface>(*b.window->Context());
        b.factory = d3d11::CreateWindowDeviceFactory(b.surface.get());
    }
    b.gamePath = "/tmp/window_present_bench.win";
    if (!WriteGame(b.gamePath)) return false;
    CommandLine_SetText(("-game " + b.gamePath).c_str());
    DirectXPage::Options options;
    options.startRunner = false;
    b.page = std::make_unique<DirectXPage>(*b.window, b.factory.get(), options);
    Game& game = b.page->GetGame();
    // This thread is the runner thread: the device is made current here.
    game.BeginRunner();
    if (!game.HasDevice()) return false;
    for (int i = 0; i < 4; ++i) game.Tick();
    // The frame's own sleep to the game's speed is not what is measured.
    // Each frame takes its pacing from the debugger's frame-rate wait
    // switch, so the wait is switched off there.
    g_DebuggerLink.frameRateWait = false;
    return game.State() == RUNNER_STATE_RUN;
}

void BM_HostStepAndPresent(benchmark::State& state)
{
    Game& game = g_bench->page->GetGame();
    std::recursive_mutex& lock = g_bench->page->GetCriticalSection();
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        game.Step();
        glFinish();
    }
}

void BM_RawClearAndShow(benchmark::State& state)
{
    const GLsizei width = static_cast<GLsizei>(g_bench->page->GetGame().RenderTargetWidth());
    const GLsizei height = static_cast<GLsizei>(g_bench->page->GetGame().RenderTargetHeight());
    window::GlContext* context = g_bench->window->Context();
    GLuint texture = 0, framebuffer = 0;
    if (context == nullptr) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        context->SetSwapInterval(Runner_PresentInterval());
    }
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (auto _ : state) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (context != nullptr) context->SwapBuffers();
        glFinish();
    }
    if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    if (texture != 0) glDeleteTextures(1, &texture);
}

BENCHMARK(BM_HostStepAndPresent)->Unit(benchmark::kMicrosecond);
// Last: its raw calls change the context's bindings under the device layer.
BENCHMARK(BM_RawClearAndShow)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Bench bench;
    g_bench = &bench;
    if (!SetUp(bench)) {
        std::fprintf(stderr, "window_present: the host could not start\n");
        return 1;
    }
    std::printf("host: %s, %.0f x %.0f\n", bench.host.c_str(), bench.page->GetGame().RenderTargetWidth(),
                bench.page->GetGame().RenderTargetHeight());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double host = reporter.times["BM_HostStepAndPresent"];
    const double raw = reporter.times["BM_RawClearAndShow"];
    if (raw > 0.0) std::printf("host step + present / raw clear + show: %.2f\n", host / raw);
    benchmark::Shutdown();
    // The device and the window end with the process, as Orvane's do.
    std::fflush(nullptr);
    std::_Exit(0);
}
