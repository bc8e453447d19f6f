// The phone component's frame beside the desktop host's, in one process: the
// time of one Draw of the content provider (PrepareResources, Draw and the
// runner step it runs) on an off-screen device with a target of its own,
// against the headless host's step of the same game at the same size, as
// bench/window_present.cpp steps it. The game's frame only clears.
//
// Each side owns its device on a thread of its own (one GL context is
// current on one thread); the benchmark hands it one step at a time and
// counts the time the step took there (manual time), with glFinish so that
// the drawing is counted where it happens.
//
// Also the pointer queue under load: moves sent from this thread while the
// compositor's thread draws and swaps the buffers, per event, against a bare
// std::mutex lock and unlock. The flood waits for a swap before the buffer
// would fill, so that no event is dropped (a drop writes a console line).
// main prints the two ratios.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvane/shell/page.h"
#include "pellory/pellory.h"
#include "tests/pellory/worker_thread.h"
#include "platform/d3d11/gl/gl_device.h"
#include "platform/dynlib/dynlib.h"
#include "platform/window/headless/headless_window.h"
#include "runner/run/runner_state_machine.h"
#include "runner/gamefile/startup_settings.h"
#include "tools/gamedata/builder.h"

namespace {

namespace fs = std::filesystem;
using pellory_test::Worker;

constexpr float kWidth = 640.0f, kHeight = 480.0f;

// The compositor's host object: asks for nothing but more frames.
class Compositor final : public pellory::IDrawingSurfaceRuntimeHost {
public:
    pellory::HRESULT QueryInterface(const char*, void** out) override
    {
        *out = this;
        return pellory::kOk;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    pellory::HRESULT GetIids(uint32_t* count, const char* const** iids) override
    {
        *count = 0;
        *iids = nullptr;
        return pellory::kOk;
    }
    pellory::HRESULT GetRuntimeClassName(const char16_t** name) override
    {
        *name = u"Compositor";
        return pellory::kOk;
    }
    pellory::HRESULT GetTrustLevel(int32_t* level) override
    {
        *level = 0;
        return pellory::kOk;
    }
    pellory::HRESULT RequestAdditionalFrame() override { return pellory::kOk; }
};

struct Bench {
    // The desktop side.
    Worker desktopThread;
    std::unique_ptr<window::WindowService> window;
    std::unique_ptr<d3d11::DeviceFactory> desktopFactory;
    std::unique_ptr<DirectXPage> page;
    // The phone side.
    Worker phoneThread;
    std::unique_ptr<d3d11::DeviceFactory> phoneFactory;
    std::unique_ptr<d3d11::DeviceWithContext> device;
    d3d11::Texture2D target = d3d11::Texture2D::None;
    d3d11::RenderTargetView view = d3d11::RenderTargetView::None;
    Compositor compositor;
    pellory::IDirect3DBackground* background = nullptr;
    pellory::IDrawingSurfaceBackgroundContentProviderNative* provider = nullptr;
    std::atomic<uint64_t> draws{0};
    fs::path package;
};
Bench* g_bench = nullptr;

bool WriteGame(const fs::path& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription("header speed 1000000\nroom r0 speed 1000000 size 640 480\nroomorder 0\n", &bytes, &error)) {
        std::fprintf(stderr, "game: %s\n", error.c_str());
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return true;
}

bool SetUpDesktop(Bench& b)
{
    bool ok = false;
    b.desktopThread.Run([&] {
        b.window = std::make_unique<window::HeadlessWindow>();
        b.desktopFactory = d3d11::CreateOffscreenDeviceFactory();
        std::string error;
        if (!b.window->Open("pellory_frame", kWidth, kHeight, &error)) return;
        CommandLine_SetText(("-game " + (b.package / "Assets" / "game.win").string()).c_str());
        DirectXPage::Options options;
        options.startRunner = false;
        b.page = std::make_unique<DirectXPage>(*b.window, b.desktopFactory.get(), options);
        Game& game = b.page->GetGame();
        game.BeginRunner();
        if (!game.HasDevice()) return;
        for (int i = 0; i < 4; ++i) game.Tick();
        ok = game.State() == RUNNER_STATE_RUN;
    });
    return ok;
}

bool SetUpPhone(Bench& b, const char* libraryPath)
{
    DynLib* library = DynLib_Open(libraryPath);
    if (library == nullptr) {
        std::fprintf(stderr, "%s: %s\n", libraryPath, DynLib_LastErrorText());
        return false;
    }
    auto getFactory =
        reinterpret_cast<DllGetActivationFactoryFunction>(DynLib_Symbol(library, "DllGetActivationFactory"));
    if (getFactory == nullptr) return false;
    bool ok = false;
    b.phoneThread.Run([&] {
        b.phoneFactory = d3d11::CreateOffscreenDeviceFactory();
        const d3d11::FeatureLevel levels[] = {d3d11::FeatureLevel::L10_0, d3d11::FeatureLevel::L9_3};
        d3d11::FeatureLevel level{};
        if (d3d11::Failed(b.phoneFactory->CreateDevice(d3d11::DriverType::Hardware, levels, 2, &b.device, &level)))
            return;
        d3d11::Texture2DDesc desc;
        desc.width = static_cast<uint32_t>(kWidth);
        desc.height = static_cast<uint32_t>(kHeight);
        desc.bindFlags = d3d11::kBindRenderTarget | d3d11::kBindShaderResource;
        if (d3d11::Failed(b.device->CreateTexture2D(desc, nullptr, &b.target)) ||
            d3d11::Failed(b.device->CreateRenderTargetView(b.target, &b.view)))
            return;
        pellory::IActivationFactory* factory = nullptr;
        if (pellory::Failed(getFactory(u"Pellory.Direct3DBackground", &factory))) return;
        pellory::IDirect3DBackgroundFactory* backgrounds = nullptr;
        factory->QueryInterface(pellory::kIidDirect3DBackgroundFactory, reinterpret_cast<void**>(&backgrounds));
        // Landscape: the game's window is the target's 640 x 480.
        backgrounds->CreateInstance(2, &b.background);
        pellory::IInspectable* made = nullptr;
        b.background->CreateContentProvider(&made);
        made->QueryInterface(pellory::kIidContentProviderNative, reinterpret_cast<void**>(&b.provider));
        // The package's folder is the working folder at the first connect.
        const fs::path before = fs::current_path();
        fs::current_path(b.package);
        b.provider->Connect(&b.compositor, b.device.get());
        fs::current_path(before);
        for (int i = 0; i < 4; ++i) {
            float w = kWidth, h = kHeight;
            b.provider->PrepareResources(0, &w, &h);
            if (b.provider->Draw(b.device.get(), b.device.get(), b.view) != pellory::kOk) return;
        }
        ok = true;
    });
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PhoneDraw(Bench& b)
{
    float w = kWidth, h = kHeight;
    b.provider->PrepareResources(0, &w, &h);
    b.provider->Draw(b.device.get(), b.device.get(), b.view);
    glFinish();
    b.draws.fetch_add(1);
}

void BM_PhoneDraw(benchmark::State& state)
{
    Bench& b = *g_bench;
    for (auto _ : state) {
        double seconds = 0.0;
        b.phoneThread.Run([&] {
            const auto start = std::chrono::steady_clock::now();
            PhoneDraw(b);
            seconds = Seconds(start);
        });
        state.SetIterationTime(seconds);
    }
}

void BM_DesktopHostStep(benchmark::State& state)
{
    Bench& b = *g_bench;
    Game& game = b.page->GetGame();
    std::recursive_mutex& lock = b.page->GetCriticalSection();
    for (auto _ : state) {
        double seconds = 0.0;
        b.desktopThread.Run([&] {
            const auto start = std::chrono::steady_clock::now();
            {
                std::lock_guard<std::recursive_mutex> guard(lock);
                game.Step();
            }
            glFinish();
            seconds = Seconds(start);
        });
        state.SetIterationTime(seconds);
    }
}

// Moves from this thread (the host's UI thread) while the compositor's
// thread draws without pause.
void BM_MoveFloodWhileDrawing(benchmark::State& state)
{
    Bench& b = *g_bench;
    std::atomic<bool> stop{false};
    b.phoneThread.Start([&] {
        while (!stop.load()) PhoneDraw(b);
    });
    // Fewer than a buffer's presses and moves between two swaps.
    constexpr int kBetweenSwaps = 2000;
    int sent = 0;
    uint64_t swapsSeen = b.draws.load();
    for (auto _ : state) {
        b.background->OnPointerMoved(100, 100, 1);
        if (++sent == kBetweenSwaps) {
            state.PauseTiming();
            // Two draws: the swap of the second empties the buffer the
            // moves went into.
            while (b.draws.load() < swapsSeen + 2) std::this_thread::yield();
            swapsSeen = b.draws.load();
            sent = 0;
            state.ResumeTiming();
        }
    }
    stop.store(true);
    b.phoneThread.Wait();
}

void BM_BareMutex(benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_PhoneDraw)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesktopHostStep)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveFloodWhileDrawing);
BENCHMARK(BM_BareMutex);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

double Find(const std::map<std::string, double>& times, const std::string& prefix)
{
    for (const auto& [name, time] : times)
        if (name.rfind(prefix, 0) == 0) return time;
    return 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string why;
    if (!d3d11::OffscreenPlatformAvailable(&why)) {
        std::fprintf(stderr, "pellory_frame: no off-screen platform: %s\n", why.c_str());
        return 1;
    }
    Bench bench;
    g_bench = &bench;
    bench.package = fs::temp_directory_path() / ("pellory_frame_" + std::to_string(getpid()));
    fs::create_directories(bench.package / "Assets");
    if (!WriteGame(bench.package / "Assets" / "game.win")) return 1;
    std::FILE* options = std::fopen((bench.package / "Assets" / "options.ini").c_str(), "w");
    if (options != nullptr) {
        std::fputs("[RovURI]\n", options);
        std::fclose(options);
    }
    if (!SetUpDesktop(bench) || !SetUpPhone(bench, PELLORY_LIBRARY)) {
        std::fprintf(stderr, "pellory_frame: a host could not start\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double phone = Find(reporter.times, "BM_PhoneDraw");
    const double desktop = Find(reporter.times, "BM_DesktopHostStep");
    const double flood = Find(reporter.times, "BM_MoveFloodWhileDrawing");
    const double mutex = Find(reporter.times, "BM_BareMutex");
    if (desktop > 0.0) std::printf("phone draw / desktop host step: %.2f\n", phone / desktop);
    if (mutex > 0.0) std::printf("move while drawing / bare mutex: %.2f\n", flood / mutex);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(bench.package, ignored);
    // The devices, the hosts and the component end with the process, as a
    // phone host's and Orvane's do.
    std::fflush(nullptr);
    std::_Exit(0);
}
