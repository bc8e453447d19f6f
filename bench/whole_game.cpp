// A whole game as a player runs it: 1,000 instances moving in circles, each
// Step event about 35 words with three builtin calls (lengthdir_x,
// lengthdir_y, point_direction), drawn as 1,000 sprites; a particle system
// keeping about 200 particles alive; and, in the "busy" form, a tilemap
// layer covering the 640 x 480 room and 20 lines of text drawn each frame.
// The game is written by the game-data builder.
//
// The timed runs play it in Orvane, a child process each, on the host
// Orvane chooses (the headless host's off-screen device on Mesa's software
// rasteriser where there is no display): each form with the rasteriser's
// threads as the runner sets them (the CPUs the process may use) beside a
// run that sets LP_NUM_THREADS itself to the count Mesa takes on a machine
// where it sees 32 processors (--threads=N changes it). Each run plays
// 60 or 360 frames and ends by game_end: the frame time is the difference of
// the two lengths' wall times over 300 frames, the peak memory the longer
// run's largest resident set (its rusage). Rounds run every case in turn,
// so that whatever else slows the machine falls on each alike; main prints
// each case's medians with their spread (fastest and slowest).
//   bench_whole_game [--rounds=N] [--threads=N] [--against=PATH]
// "--against=PATH" adds the runs of another build of Orvane (its threads as
// it sets them), for a comparison of two builds in the same rounds.
// "--write=FOLDER" only writes the games the runs play (plain_60.win,
// plain_360.win, busy_60.win, busy_360.win) into FOLDER.
// "--profile=FORM:FRAMES" (FORM plain, busy, or asks: the plain game whose
// code names a builtin that may ask the collision index) instead loads the game in
// this process, without a device, runs two frames and then FRAMES frames in
// ProfiledFrames, for an instruction counter; callgrind's toggle on
// Run_StepPass counts the Step pass alone.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/rounds.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "runner/world/room.h"
#include "tools/gamedata/builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int kMovers = 1000;
constexpr int kShortRun = 60, kLongRun = 360;

std::string PushInt(int v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }

// The ball: one 16 x 16 sprite frame on a page of its own. Its sprite index.
int AddBallSprite(gamedata::GameDataBuilder& b)
{
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 0x40;
        pixels[i + 1] = 0xC0;
        pixels[i + 2] = 0xFF;
        pixels[i + 3] = (i / 4) % 16 < 2 ? 0x80 : 0xFF;
    }
    b.AddTexture(gamedata::GameDataBuilder::RawImage(16, 16, pixels));
    gamedata::TexturePageEntryInfo frame;
    frame.width = frame.height = frame.cropWidth = frame.cropHeight = frame.fullWidth = frame.fullHeight = 16;
    gamedata::SpriteInfo ball;
    ball.name = "ball";
    ball.width = ball.height = 16;
    ball.xOrigin = ball.yOrigin = 8;
    ball.bboxRight = ball.bboxBottom = 15;
    ball.frames.push_back(b.AddTexturePageEntry(frame));
    return b.AddSprite(ball);
}

// The mover: it starts in a direction of its position and circles, turning
// its image the way it goes.
void AddMover(gamedata::GameDataBuilder& b, int sprite)
{
    const std::initializer_list<const char*> builtins = {"x", "y", "xprevious", "yprevious", "image_angle"};
    const int create = b.AddCode(gamedata::AssembleCode("mover_create", R"(
    push.v self.x
    push.v self.y
    add.v.v
    pop.v.v self.dir
    exit.i
)",
                                                        builtins));
    // x += lengthdir_x(2, dir); y += lengthdir_y(2, dir);
    // image_angle = point_direction(xprevious, yprevious, x, y); dir += 1
    const int step = b.AddCode(gamedata::AssembleCode("mover_step", R"(
    push.v self.dir
    push.i 2
    conv.i.v
    call.i lengthdir_x, 2
    push.v self.x
    add.v.v
    pop.v.v self.x
    push.v self.dir
    push.i 2
    conv.i.v
    call.i lengthdir_y, 2
    push.v self.y
    add.v.v
    pop.v.v self.y
    push.v self.y
    push.v self.x
    push.v self.yprevious
    push.v self.xprevious
    call.i point_direction, 4
    pop.v.v self.image_angle
    push.v self.dir
    push.i.e 1
    add.i.v
    pop.v.v self.dir
    exit.i
)",
                                                      builtins));
    gamedata::ObjectInfo mover;
    mover.name = "mover";
    mover.sprite = sprite;
    mover.events = {{0, 0, create}, {3, 0, step}};
    b.AddObject(mover);
}

// The director: the particle system, the frame count (the game ends after
// `frames`, 0: never) and, when busy, the text; with `asks`, a user event
// that names place_meeting.
void AddDirector(gamedata::GameDataBuilder& b, bool busy, int frames, bool asks)
{
    std::string directorCreate = R"(
    call.i part_system_create, 0
    pop.v.v self.ps
    call.i part_type_create, 0
    pop.v.v self.pt
)";
    auto typeCall = [&](const char* name, std::vector<int> args) {
        std::string text;
        for (auto it = args.rbegin(); it != args.rend(); ++it) text += PushInt(*it);
        directorCreate += text + "push.v self.pt\ncall.i " + name + ", " + std::to_string(args.size() + 1) + "\npopz.v\n";
    };
    typeCall("part_type_shape", {1});
    typeCall("part_type_life", {50, 50});
    typeCall("part_type_speed", {1, 3, 0, 0});
    typeCall("part_type_direction", {0, 360, 0, 0});
    directorCreate += "push.i 0\npop.v.i self.frames\nexit.i\n";
    const int directorCreateCode = b.AddCode(gamedata::AssembleCode("director_create", directorCreate));
    // Four particles a frame, each living 50 frames.
    std::string directorStep = PushInt(4) + "push.v self.pt\n" + PushInt(kHeight / 2) + PushInt(kWidth / 2) +
                               "push.v self.ps\ncall.i part_particles_create, 5\npopz.v\n"
                               "push.v self.frames\npush.i.e 1\nadd.i.v\npop.v.v self.frames\n";
    if (frames > 0)
        directorStep += "push.v self.frames\npush.i " + std::to_string(frames) +
                        "\nset.i.v eq\nbf out\ncall.i game_end, 0\npopz.v\nout:\n";
    const int directorStepCode = b.AddCode(gamedata::AssembleCode("director_step", directorStep + "exit.i\n"));
    gamedata::ObjectInfo director;
    director.name = "director";
    director.events = {{0, 0, directorCreateCode}, {3, 0, directorStepCode}};
    if (asks)
        director.events.push_back(
            {7, 10, b.AddCode(gamedata::AssembleCode("director_asks", PushInt(0) + PushInt(0) + PushInt(0) +
                                                                          "call.i place_meeting, 3\npopz.v\nexit.i\n"))});
    if (busy) {
        std::string draw;
        for (int line = 0; line < 20; ++line)
            draw += "push.s \"Line " + std::to_string(line + 1) +
                    ": the quick brown fox jumps over the lazy dog\"\nconv.s.v\n" + PushInt(8 + 22 * line) +
                    PushInt(8) + "call.i draw_text, 3\npopz.v\n";
        director.events.push_back({8, 0, b.AddCode(gamedata::AssembleCode("director_draw", draw + "exit.i\n"))});
    }
    b.AddObject(director);
}

// A tile set of 16-pixel tiles on a 256 x 256 page, and a layer of 40 x 30
// of them behind the instances.
gamedata::RoomLayerInfo AddTileLayer(gamedata::GameDataBuilder& b)
{
    constexpr int32_t kTile = 16, kSide = 256, kColumns = kSide / kTile, kTiles = kColumns * kColumns;
    std::vector<uint8_t> set(size_t(kSide) * kSide * 4);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const uint32_t tile = uint32_t((y / kTile) * kColumns + x / kTile);
            const uint32_t px = 0xFF000000u | (tile * 0x9E3779u & 0xFFFFFFu);
            std::memcpy(&set[(size_t(y) * kSide + size_t(x)) * 4], &px, 4);
        }
    b.AddTexture(gamedata::GameDataBuilder::RawImage(kSide, kSide, set));
    gamedata::TexturePageEntryInfo page;
    page.width = page.height = page.cropWidth = page.cropHeight = page.fullWidth = page.fullHeight = kSide;
    gamedata::BackgroundInfo tiles;
    tiles.name = "tiles";
    tiles.pageEntry = b.AddTexturePageEntry(page);
    tiles.tileSetFormat = 2;
    tiles.tileWidth = tiles.tileHeight = kTile;
    tiles.columns = kColumns;
    tiles.framesPerTile = 1;
    tiles.tileCount = kTiles;
    for (int32_t t = 0; t < kTiles; ++t) tiles.tileIds.push_back(uint32_t(t));
    b.AddBackground(tiles);
    gamedata::RoomLayerInfo map;
    map.name = "Tiles";
    map.id = 1;
    map.type = 4;
    map.depth = 100;
    map.tileSet = 0;
    map.width = kWidth / kTile;
    map.height = kHeight / kTile;
    std::mt19937 random(7);
    for (int32_t c = 0; c < map.width * map.height; ++c) map.cells.push_back(1 + random() % (kTiles - 1));
    return map;
}

// The room: the movers in rows and the director, with the tiles behind them
// when busy.
void AddRoom(gamedata::GameDataBuilder& b, bool busy)
{
    gamedata::RoomInfo room;
    room.name = "game";
    room.width = kWidth;
    room.height = kHeight;
    room.speed = 1000000;
    room.colour = 0x302010;
    room.layerLevel = 2;
    gamedata::RoomLayerInfo instances;
    instances.name = "Instances";
    instances.id = 2;
    instances.type = 2;
    int32_t id = 100000;
    for (int i = 0; i < kMovers; ++i) {
        room.instances.push_back({(i % 40) * 16 + 8, (i / 40) * 19 + 8, 0, ++id});
        instances.instances.push_back(id);
    }
    room.instances.push_back({0, 0, 1, ++id});
    instances.instances.push_back(id);
    b.Header().lastInstanceId = id;
    if (busy) room.layers.push_back(AddTileLayer(b));
    room.layers.push_back(instances);
    b.AddRoom(std::move(room));
    b.Header().roomOrder = {0};
}

// The game; it ends itself after `frames` frames (0: never). With `asks`,
// the director has a user event, never performed, that calls place_meeting:
// the game's code then names a builtin that may ask the collision index.
std::vector<uint8_t> BuildGame(bool busy, int frames, bool asks = false)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    b.Header().gameSpeed = 1000000.0f;
    b.Header().width = kWidth;
    b.Header().height = kHeight;
    AddMover(b, AddBallSprite(b));
    AddDirector(b, busy, frames, asks);
    AddRoom(b, busy);
    return b.Build();
}

// ---------------------------------------------------------------------------
// Runs in Orvane

struct RunFigures {
    double seconds = 0.0;
    long peakKiB = 0;
    bool ok = false;
    int status = 0;  // as wait4 gave it
};

RunFigures PlayInOrvane(const std::string& orvane, const fs::path& game, const fs::path& scratch, int threads)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LP_NUM_THREADS=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
            entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("SDL_AUDIODRIVER=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + (scratch / "data").string());
    env.push_back("TMPDIR=" + (scratch / "tmp").string());
    env.push_back("SDL_AUDIODRIVER=dummy");
    if (threads > 0) env.push_back("LP_NUM_THREADS=" + std::to_string(threads));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = orvane, flag = "-game", path = game.string();
    char* argv[] = {program.data(), flag.data(), path.data(), nullptr};

    RunFigures figures;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return figures;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.peakKiB = usage.ru_maxrss;
    figures.status = status;
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return figures;
}

// Writes the games Timed plays into the folder: plain_N.win and busy_N.win
// for each run length N.
void WriteGames(const fs::path& folder)
{
    fs::create_directories(folder);
    for (bool busy : {false, true})
        for (int frames : {kShortRun, kLongRun}) {
            const std::vector<uint8_t> bytes = BuildGame(busy, frames);
            std::ofstream(folder / ((busy ? "busy_" : "plain_") + std::to_string(frames) + ".win"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
}

int Timed(int rounds, int mesaThreads, const std::string& against)
{
    const fs::path scratch = fs::temp_directory_path() / ("bench_whole_game_" + std::to_string(getpid()));
    fs::create_directories(scratch / "data");
    fs::create_directories(scratch / "tmp");
    struct Case {
        std::string name;
        std::string orvane;
        bool busy;
        int threads;  // 0: as the runner sets them
        std::vector<double> frameMs, peakMiB;
    };
    std::vector<Case> cases;
    for (bool busy : {false, true}) {
        const std::string form = busy ? "busy, " : "plain, ";
        cases.push_back({form + "runner's threads", ORVANE_PATH, busy, 0, {}, {}});
        cases.push_back({form + std::to_string(mesaThreads) + " threads", ORVANE_PATH, busy, mesaThreads, {}, {}});
        if (!against.empty()) cases.push_back({form + "against", against, busy, 0, {}, {}});
    }
    WriteGames(scratch);
    for (int round = 0; round < rounds; ++round) {
        for (Case& c : cases) {
            const std::string form = c.busy ? "busy_" : "plain_";
            const RunFigures shortRun =
                PlayInOrvane(c.orvane, scratch / (form + std::to_string(kShortRun) + ".win"), scratch, c.threads);
            const RunFigures longRun =
                PlayInOrvane(c.orvane, scratch / (form + std::to_string(kLongRun) + ".win"), scratch, c.threads);
            if (!shortRun.ok || !longRun.ok) {
                const int status = shortRun.ok ? longRun.status : shortRun.status;
                std::fprintf(stderr, "%s: Orvane did not play the game to its end (%s %d)\n", c.name.c_str(),
                             WIFSIGNALED(status) ? "signal" : "exit code",
                             WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
                fs::remove_all(scratch);
                return 1;
            }
            c.frameMs.push_back((longRun.seconds - shortRun.seconds) / (kLongRun - kShortRun) * 1e3);
            c.peakMiB.push_back(static_cast<double>(longRun.peakKiB) / 1024.0);
        }
    }
    fs::remove_all(scratch);
    std::printf("case                      frame ms (fastest-slowest)    peak MiB (fastest-slowest)   rounds\n");
    for (size_t i = 0; i < cases.size(); ++i) {
        const bench::Spread f = bench::SpreadOf(cases[i].frameMs), m = bench::SpreadOf(cases[i].peakMiB);
        std::printf("%-24s  %7.3f (%6.3f-%6.3f)        %6.1f (%6.1f-%6.1f)        %d\n", cases[i].name.c_str(), f.median,
                    f.fastest, f.slowest, m.median, m.fastest, m.slowest, rounds);
    }
    return 0;
}

} // namespace

// The frames an instruction counter counts (a tool's toggle names this
// function).
[[gnu::noinline]] void ProfiledFrames(int frames)
{
    for (int i = 0; i < frames; ++i) Run_Frame();
}

namespace {

int Profile(const char* spec)
{
    char form[16] = {};
    int frames = 0;
    if (std::sscanf(spec, "%15[a-z]:%d", form, &frames) != 2 || frames <= 0) return 1;
    const bool busy = std::strcmp(form, "busy") == 0, asks = std::strcmp(form, "asks") == 0;
    if (!busy && !asks && std::strcmp(form, "plain") != 0) return 1;
    const std::vector<uint8_t> bytes = BuildGame(busy, 0, asks);
    Runner_ResetAll();
    Variable_InitBuiltIns();
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!LoadGameData()) {
        std::fprintf(stderr, "the game did not load\n");
        return 1;
    }
    Run_Start();
    for (int i = 0; i < 2; ++i) Run_Frame();
    ProfiledFrames(frames);
    std::printf("%s: %d frames\n", form, frames);
    Run_StopGame();
    Runner_UnloadGame();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5, threads = 32;
    std::string against;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--profile=", 10) == 0) return Profile(argv[i] + 10);
        if (std::strncmp(argv[i], "--write=", 8) == 0) {
            WriteGames(argv[i] + 8);
            return 0;
        }
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--threads=", 10) == 0) threads = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--against=", 10) == 0) against = argv[i] + 10;
        else {
            std::fprintf(stderr, "usage: bench_whole_game [--rounds=N] [--threads=N] [--against=PATH] | --profile=FORM:FRAMES | --write=FOLDER\n");
            return 2;
        }
    }
    return Timed(rounds, threads, against);
}
