// The input layer beside references in one process:
//   keyboard_check: a frame of a game (written by the game-data builder,
//                   loaded by the real loader, stepped by the real run loop)
//                   whose step calls keyboard_check 10,000 times;
//   nop:            the anchor: the same game calling a builtin bound to the
//                   shared empty body (keyboard_check_direct) as often;
//   pads:           IO_Update with four pads plugged in (SDL's virtual
//                   joysticks, through the SDL gamepad backend);
//   sdl:            the anchor: SDL's game controllers brought up to date and
//                   the same buttons and axes of the four read straight.
// main prints the ratios (goals: keyboard_check at most 1.2 times the empty
// builtin, the input step at most 1.5 times reading the pads from SDL).
// Times are processor time: the machine may be shared.

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/gamepad/gamepad.h"
#include "platform/gamepad/sdl/sdl_gamepad.h"
#include "runner/gamefile/game_data.h"
#include "runner/run/loader.h"
#include "runner/run/startup.h"
#include "runner/gamefile/run_state.h"
#include "runner/input/gamepad.h"
#include "runner/input/io_state.h"
#include "runner/objects/builtin_variables.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr int kCalls = 10000;

// Nanoseconds per iteration by case (the fastest round).
std::map<std::string, double> g_times;

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

void Record(benchmark::State& state, const std::string& name, double start)
{
    const double per = (Now() - start) / static_cast<double>(state.iterations());
    auto it = g_times.find(name);
    if (it == g_times.end() || per < it->second) g_times[name] = per;
}

// A game whose step calls the builtin kCalls times with key 39.
std::vector<uint8_t> CallingGame(const char* builtin)
{
    gamedata::GameDataBuilder b;
    b.Header().gameSpeed = 1000000.0f;
    const std::string loop = std::string(R"(
        push.i.e 0
        pop.v.i local.i
    again:
        push.i 39
        conv.i.v
        call.i )") + builtin + R"(, 1
        popz.v
        push.l.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        push.l.v local.i
        push.i )" + std::to_string(kCalls) + R"(
        set.i.v lt
        bt again
        exit.i
)";
    gamedata::ObjectInfo o;
    o.name = "caller";
    o.events = {{3, 0, b.AddCode(gamedata::AssembleCode("step", loop))}};
    b.AddObject(o);
    gamedata::RoomInfo room;
    room.name = "r";
    room.speed = 1000000;
    room.instances.push_back({});
    b.AddRoom(std::move(room));
    b.Header().roomOrder = {0};
    return b.Build();
}

// A loaded and started game; the end of play frees what start-up made.
struct Game {
    explicit Game(const std::vector<uint8_t>& bytes)
    {
        Variable_InitBuiltIns();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData()) std::fprintf(stderr, "the game did not load\n");
        Run_Start();
    }
    ~Game()
    {
        Run_StopGame();
        Runner_UnloadGame();
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
};

void BM_Calls(benchmark::State& state, const char* builtin, const char* name)
{
    Game game(CallingGame(builtin));
    Run_Frame();
    const double start = Now();
    for (auto _ : state) Run_Frame();
    Record(state, name, start);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// Four virtual pads, each with its joystick open for the reference's reads.
struct Pads {
    Pads()
    {
        const char* error = nullptr;
        if (!Gamepad_SdlStart(&error)) {
            std::fprintf(stderr, "no game controllers: %s\n", error);
            return;
        }
        for (int i = 0; i < kGamepadSlots; ++i) {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            const int device = SDL_JoystickAttachVirtualEx(&desc);
            controllers.push_back(SDL_GameControllerOpen(device));
        }
    }
    ~Pads()
    {
        for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    }
    std::vector<SDL_GameController*> controllers;
};

void BM_Pads(benchmark::State& state)
{
    Pads pads;
    Gamepad_InstallService(&Gamepad_SdlService());
    IO_Init();
    Gamepad_Init();
    // Pads not yet connected are probed once every 60 steps by slot (after
    // the first ten): step until all four are in, as in a game that runs.
    auto allIn = [] {
        for (int i = 0; i < kGamepadSlots; ++i)
            if (Gamepad_Get(i) == nullptr || !Gamepad_Get(i)->connected) return false;
        return true;
    };
    for (int i = 0; i < 120 && !allIn(); ++i) IO_Update();
    const double start = Now();
    for (auto _ : state) IO_Update();
    Record(state, "pads", start);
    if (!allIn()) state.SkipWithError("the pads were not found");
    Gamepad_Quit();
    Gamepad_InstallService(nullptr);
}

void BM_Sdl(benchmark::State& state)
{
    Pads pads;
    constexpr SDL_GameControllerButton kButtons[] = {
        SDL_CONTROLLER_BUTTON_DPAD_UP,   SDL_CONTROLLER_BUTTON_DPAD_DOWN,    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_START,       SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,  SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_A,        SDL_CONTROLLER_BUTTON_B,
        SDL_CONTROLLER_BUTTON_X,         SDL_CONTROLLER_BUTTON_Y};
    const double start = Now();
    for (auto _ : state) {
        SDL_GameControllerUpdate();
        int sum = 0;
        for (SDL_GameController* c : pads.controllers) {
            for (SDL_GameControllerButton b : kButtons) sum += SDL_GameControllerGetButton(c, b);
            for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
                sum += SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
        }
        benchmark::DoNotOptimize(sum);
    }
    Record(state, "sdl", start);
}

void PrintRatios()
{
    auto ratio = [](const char* a, const char* b) {
        const auto x = g_times.find(a), y = g_times.find(b);
        return x != g_times.end() && y != g_times.end() && y->second > 0 ? x->second / y->second : 0.0;
    };
    std::printf("\ncase             ns per iteration\n");
    for (const auto& [name, ns] : g_times) std::printf("%-16s %16.0f\n", name.c_str(), ns);
    std::printf("\nkeyboard_check / empty builtin: %.2f (goal at most 1.2)\n", ratio("keyboard_check", "nop"));
    std::printf("input step with four pads / reading them from SDL: %.2f (goal at most 1.5)\n", ratio("pads", "sdl"));
}

} // namespace

int main(int argc, char** argv)
{
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("BM_Input/keyboard_check", BM_Calls, "keyboard_check", "keyboard_check")
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Input/nop", BM_Calls, "keyboard_check_direct", "nop")
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Input/pads", BM_Pads)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark("BM_Input/sdl", BM_Sdl)->Unit(benchmark::kNanosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
