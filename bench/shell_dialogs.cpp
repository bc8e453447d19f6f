// The page's dialog on every frame's road: frames of a game that draws a few
// hundred rectangles, played by the game host on the off-screen device,
// with an input dialog open and drawn over each frame while the screen
// keyboard's pane reports a status every frame (its System event handled by
// the game), beside the same game with neither, in the same run. The
// frame's own sleep to the game's speed is switched off; both sides end
// every frame with glFinish, so that the drawing is counted where it
// happens. main prints the ratio of the medians of rounds in which each side
// runs once, in turn (bench/rounds.h), by real and by processor time.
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

#include "bench/rounds.h"
#include "orvane/shell/host_shell.h"
#include "orvane/shell/page.h"
#include "platform/d3d11/gl/gl_device.h"
#include "platform/window/headless/headless_window.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/render/frame_overlay.h"
#include "runner/run/runner_state_machine.h"
#include "runner/probes/debugger_link.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr float kWidth = 640.0f, kHeight = 480.0f;

struct Bench {
    std::unique_ptr<window::HeadlessWindow> window;
    std::unique_ptr<d3d11::DeviceFactory> factory;
    std::unique_ptr<DirectXPage> page;
    std::unique_ptr<HostShell> shell;
};
Bench* g_bench = nullptr;

// 300 rectangles a frame, and a System event that reads the keyboard's
// status from its map.
constexpr const char* kGame = R"(header flags 32768
object o
event 8 0 draw
event 7 75 system
room r0 size 640 480 speed 1000000
instance 0 0 0
roomorder 0
code draw js {
    for (var i = 0; i < 300; i++) draw_rectangle(i, i % 200, i + 40, i % 200 + 30, i % 2 == 0);
}
code system js {
    global.kbd = ds_map_find_value(async_load, "keyboard_status");
}
)";

bool WriteGame(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(kGame, &bytes, &error)) {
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
    std::string why;
    if (!d3d11::OffscreenPlatformAvailable(&why)) {
        std::fprintf(stderr, "no off-screen platform: %s\n", why.c_str());
        return false;
    }
    b.window = std::make_unique<window::HeadlessWindow>();
    b.factory = d3d11::CreateOffscreenDeviceFactory();
    std::string error;
    if (!b.window->Open("shell_dialogs", kWidth, kHeight, &error)) {
        std::fprintf(stderr, "open: %s\n", error.c_str());
        return false;
    }
    const std::string gamePath = "/tmp/shell_dialogs_bench.win";
    if (!WriteGame(gamePath)) return false;
    CommandLine_SetText(("-game " + gamePath).c_str());
    DirectXPage::Options options;
    options.startRunner = false;
    // The dialog stays open: a player would answer it.
    options.playerAnswersDialogs = true;
    b.page = std::make_unique<DirectXPage>(*b.window, b.factory.get(), options);
    // The host's services draw the page's dialog at each frame's end, as in
    // Orvane.
    b.shell = std::make_unique<HostShell>(*b.page, *b.window);
    Host_InstallServices(HostShell_Services(*b.shell));
    Game& game = b.page->GetGame();
    // This thread is the runner thread (and plays the UI thread's part).
    game.BeginRunner();
    if (!game.HasDevice()) return false;
    for (int i = 0; i < 4; ++i) game.Tick();
    // Each frame takes its pacing from the debugger's frame-rate wait
    // switch, so the wait is switched off there.
    g_DebuggerLink.frameRateWait = false;
    return game.State() == RUNNER_STATE_RUN;
}

void Frames(benchmark::State& state, bool dialog)
{
    DirectXPage& page = *g_bench->page;
    Game& game = page.GetGame();
    std::recursive_mutex& lock = page.GetCriticalSection();
    if (dialog) {
        page.ShowInputDialog(u"", u"Your name, please", u"Player one", 1);
        page.ShowVirtualKeyboard(true, 0);
    }
    int64_t frame = 0;
    for (auto _ : state) {
        if (dialog) {
            // The pane comes and goes: a status event every frame.
            if (++frame % 2 == 0) page.OnInputPaneShowing(300.75f);
            else page.OnInputPaneHiding(0.0f);
        }
        std::lock_guard<std::recursive_mutex> guard(lock);
        game.Step();
        glFinish();
    }
    if (dialog) page.OnInputCancel();
}

void BM_GameFrame(benchmark::State& state) { Frames(state, false); }
void BM_GameFrameWithDialogAndPane(benchmark::State& state) { Frames(state, true); }

BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrameWithDialogAndPane)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    const int rounds = bench::TakeRounds(&argc, argv, 7);
    benchmark::Initialize(&argc, argv);
    Bench bench;
    g_bench = &bench;
    if (!SetUp(bench)) {
        std::fprintf(stderr, "shell_dialogs: the host could not start\n");
        return 1;
    }
    const std::vector<std::string> names = {"BM_GameFrame", "BM_GameFrameWithDialogAndPane"};
    const std::map<std::string, bench::RoundTimes> times = bench::RunInRounds(rounds, names);
    bench::PrintRounds(times, names);
    const double plain = bench::MedianReal(times, names[0]), plainCpu = bench::MedianCpu(times, names[0]);
    // The panel's face is read at the dialog's first drawing.
    std::printf("dialog drawn: %s\n", g_FrameOverlay.font != nullptr ? "yes" : "no");
    if (plain > 0.0 && plainCpu > 0.0)
        std::printf("frame with dialog and pane / frame alone: %.2f real, %.2f CPU\n",
                    bench::MedianReal(times, names[1]) / plain, bench::MedianCpu(times, names[1]) / plainCpu);
    benchmark::Shutdown();
    // The device and the window end with the process, as Orvane's do.
    std::fflush(nullptr);
    std::_Exit(0);
}
