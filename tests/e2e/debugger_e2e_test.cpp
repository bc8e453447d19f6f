// The debugger link end to end: Orvane plays a game made by the builder with
// "-debugport", and the project's debugger client attaches over TCP on
// 127.0.0.1, sets a breakpoint at a line of a Step event (from the game's
// ".zvdebug"), reads variables through watches, steps, resumes and lets the
// game go; the game then ends on its own.

#include <sstream>

#include "debugger_fixture.h"

namespace debugger_e2e_test {

namespace {

using namespace debugger_e2e;

// The Step event's code, line by line: the frame counter, a call of a
// script that doubles it, the end after `frames` frames.
std::vector<std::string> StepLines(int frames)
{
    return {"push.v global.frames\npush.i.e 1\nadd.i.v\npop.v.v global.frames\n", "call.i twice, 0\npopz.v\n",
            "push.v global.frames\npush.i " + std::to_string(frames) +
                "\nset.i.v ge\nbf done\ncall.i game_end, 0\npopz.v\ndone:\nexit.i\n"};
}
const char* const kStepSource = "global.frames += 1;\ntwice();\nif (global.frames >= LIMIT) game_end();\n";

struct DebuggedGame {
    std::string path;
    int stepCode = -1;
    std::vector<int32_t> lineOffsets;  // byte offset of each line of the Step code
};

// One object with a Step event and a script, one instance, room speed 60;
// the ".zvdebug" beside it gives the Step code its source and lines.
template <typename Write>
DebuggedGame WriteDebuggedGame(const fs::path& bundle, int frames, Write write, bool logCallstack = false)
{
    DebuggedGame game;
    gamedata::GameDataBuilder b;
    std::string step;
    int32_t offset = 0;
    for (const std::string& line : StepLines(frames)) {
        game.lineOffsets.push_back(offset);
        // Each line alone assembles to its own size (the last one's label
        // is its own).
        offset += 4 * static_cast<int32_t>(gamedata::Assemble(line).words.size());
        step += line;
    }
    game.stepCode = b.AddCode(gamedata::AssembleCode("step", step));
    // The script may log the call stack it is called from, once a frame.
    const std::string callstack =
        logCallstack ? "call.i debug_get_callstack, 0\ncall.i string, 1\ncall.i show_debug_message, 1\npopz.v\n" : "";
    const int twice = b.AddCode(gamedata::AssembleCode(
        "twice", callstack + "push.v global.frames\npush.i.e 2\nmul.i.v\npop.v.v global.twice\nexit.i\n"));
    b.AddScript("twice", twice);
    b.AddGlobalInit(b.AddCode(gamedata::AssembleCode(
        "init", "push.i.e 0\nconv.i.v\npop.v.v global.frames\npush.i.e 0\nconv.i.v\npop.v.v global.twice\nexit.i\n")));
    AddOneObjectRoom(b, {{3, game.stepCode}});
    game.path = write("game", b);

    std::vector<gamedata::DebugCode> debug(static_cast<size_t>(game.stepCode) + 1);
    const std::string source = kStepSource;
    size_t position = 0;
    for (size_t i = 0; i < game.lineOffsets.size(); ++i) {
        debug[static_cast<size_t>(game.stepCode)].lines.push_back({game.lineOffsets[i], static_cast<int32_t>(position)});
        position = source.find('\n', position) + 1;
    }
    debug[static_cast<size_t>(game.stepCode)].source = source;
    const std::vector<uint8_t> bytes = gamedata::BuildDebugInfo(debug);
    std::ofstream(bundle / "game.zvdebug", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return game;
}

TEST_F(Debugger, BreaksAtALineOfAStepEventWatchesStepsAndLetsTheGameGo)
{
    const DebuggedGame game = WriteDebuggedGame(root / "bundle", 30, [this](const std::string& name, const auto& b) {
        return WriteGame(name, b);
    });
    const int port = StartLinked(game.path, true);

    debugger::Client client;
    ASSERT_TRUE(Attach(client, port));
    std::vector<debugger::CodeObject> code;
    ASSERT_TRUE(client.GameStructure(&code)) << client.LastError();
    debugger::DebugInfo info;
    ASSERT_TRUE(info.LoadFile((root / "bundle" / "game.zvdebug").string()));
    const uint64_t line2 = debugger::LineAddress(code, info, "step", 2);
    ASSERT_NE(line2, 0u);
    uint64_t stepAddress = 0;
    for (const auto& c : code)
        if (c.name == "step") stepAddress = c.address;
    ASSERT_EQ(line2, stepAddress + static_cast<uint64_t>(game.lineOffsets[1]));

    // The game waits for the breakpoint list, then for the resume, before
    // its first room; the first Step event stops at line 2.
    ASSERT_TRUE(client.SetBreakpoint(line2));
    ASSERT_TRUE(client.Resume());
    ASSERT_TRUE(WaitStoppedAt(client, stepAddress, game.lineOffsets[1]))
        << last.paused << " " << last.hasFrame << " " << last.address << " " << last.offset << " (" << stepAddress
        << ")\n" << client.LastError() << "\n" << Console();
    EXPECT_EQ(Watch(client, "global.frames"), "1");
    // Stopped, the game runs no frame.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Watch(client, "global.frames"), "1");
    debugger::Status status;
    ASSERT_TRUE(client.GetStatus(7, 0, &status)) << client.LastError();
    EXPECT_EQ(status.paused, 1u);
    EXPECT_EQ(status.frameId, 7u);

    // Step over the call: the script ran, the game stands at line 3.
    ASSERT_TRUE(client.Step(debugger::kStepOver));
    ASSERT_TRUE(WaitStoppedAt(client, stepAddress, game.lineOffsets[2]))
        << last.paused << " " << last.hasFrame << " " << last.offset << "\n" << client.LastError() << "\n" << Console();
    EXPECT_EQ(Watch(client, "global.twice"), "2");

    // Let go: the breakpoint goes, the game resumes, the debugger quits.
    ASSERT_TRUE(client.SetBreakpoint(line2, false));
    ASSERT_TRUE(client.Resume());
    ASSERT_TRUE(client.Quit());
    client.Close();

    EXPECT_EQ(Finish(), 0) << Console();
    const std::string text = Console();
    EXPECT_NE(text.find("Debugger connected\n"), std::string::npos) << text;
    const size_t quit = text.find("Got Debugger quit command\n");
    const size_t gone = text.find("Debugger disconnected\n", quit);
    const size_t killed = text.find("Killing debug server\n", quit);
    ASSERT_NE(quit, std::string::npos) << text;
    ASSERT_NE(gone, std::string::npos) << text;
    ASSERT_NE(killed, std::string::npos) << text;
    EXPECT_LT(quit, gone);
    EXPECT_LT(gone, killed);
}

// A game already running is attached to, paused (its frames stand still
// between frames), resumed and let go; it ends on its own.
TEST_F(Debugger, PausesAndResumesARunningGame)
{
    // About five seconds of play: time enough to attach.
    const DebuggedGame game = WriteDebuggedGame(root / "bundle", 300, [this](const std::string& name, const auto& b) {
        return WriteGame(name, b);
    });
    const int port = StartLinked(game.path, false);
    debugger::Client client;
    ASSERT_TRUE(Attach(client, port));
    ASSERT_TRUE(client.Pause());
    debugger::GameState state;
    for (int i = 0; i < 100 && !state.paused; ++i) ASSERT_TRUE(client.GetGameState(&state));
    ASSERT_TRUE(state.paused);
    EXPECT_FALSE(state.hasFrame);
    const std::string frames = Watch(client, "global.frames");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Watch(client, "global.frames"), frames);
    ASSERT_TRUE(client.Resume());
    client.Close();
    EXPECT_EQ(Finish(), 0) << Console();
    EXPECT_NE(Console().find("Debugger disconnected\n"), std::string::npos);
}

// A paused game's surfaces and render states, a surface's pixels as the
// device drew them, and a data structure's element set by the debugger and
// then read by the game's own builtin.
TEST_F(Debugger, ReadsSurfacesAndRenderStatesAndSetsADataStructuresElement)
{
    gamedata::GameDataBuilder b;
    // An 8 x 4 surface cleared to opaque red; a list holding 0.
    const int create = b.AddCode(gamedata::AssembleCode(
        "create",
        "push.i 4\nconv.i.v\npush.i 8\nconv.i.v\ncall.i surface_create, 2\npop.v.v global.surf\n"
        "push.v global.surf\ncall.i surface_set_target, 1\npopz.v\n"
        "push.d 1.0\nconv.d.v\npush.i 255\nconv.i.v\ncall.i draw_clear_alpha, 2\npopz.v\n"
        "call.i surface_reset_target, 0\npopz.v\n"
        "call.i ds_list_create, 0\npop.v.v global.list\n"
        "push.i 0\nconv.i.v\npush.v global.list\ncall.i ds_list_add, 2\npopz.v\nexit.i\n"));
    // The game ends once the list's first element is 7 (or after 30 seconds).
    const int step = b.AddCode(gamedata::AssembleCode(
        "step", "push.v global.frames\npush.i.e 1\nadd.i.v\npop.v.v global.frames\n"
                "push.i 0\nconv.i.v\npush.v global.list\ncall.i ds_list_find_value, 2\npush.i 7\nset.i.v eq\n"
                "bf run\npush.s \"seven\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\ncall.i game_end, 0\npopz.v\nrun:\n"
                "push.v global.frames\npush.i 1800\nset.i.v ge\nbf done\ncall.i game_end, 0\npopz.v\ndone:\nexit.i\n"));
    b.AddGlobalInit(b.AddCode(gamedata::AssembleCode("init", "push.i.e 0\nconv.i.v\npop.v.v global.frames\nexit.i\n")));
    AddOneObjectRoom(b, {{0, create}, {3, step}});
    const std::string path = WriteGame("game", b);
    const int port = StartLinked(path, false);

    debugger::Client client;
    ASSERT_TRUE(Attach(client, port));
    ASSERT_TRUE(client.Pause());
    debugger::GameState state;
    for (int i = 0; i < 100 && !state.paused; ++i) ASSERT_TRUE(client.GetGameState(&state, 2 | 4));
    ASSERT_TRUE(state.paused) << Console();
    const uint32_t surface = static_cast<uint32_t>(std::stoi(Watch(client, "global.surf")));
    const int32_t list = std::stoi(Watch(client, "global.list"));

    ASSERT_EQ(state.graphicsState.size(), 38u);
    EXPECT_GT(state.textureSlots, 0);
    EXPECT_NE(std::find(state.surfaces.begin(), state.surfaces.end(), surface), state.surfaces.end());
    EXPECT_NE(std::find(state.surfaces.begin(), state.surfaces.end(), static_cast<uint32_t>(state.applicationSurface)),
              state.surfaces.end());

    std::vector<debugger::SurfacePixels> pixels;
    ASSERT_TRUE(client.GetSurfaces({{static_cast<int32_t>(surface), false}, {1000, false}}, &pixels))
        << client.LastError();
    ASSERT_EQ(pixels.size(), 2u);
    ASSERT_FALSE(pixels[0].missing);
    EXPECT_EQ(pixels[0].surface, static_cast<int32_t>(surface));
    EXPECT_EQ(pixels[0].width, 8u);
    EXPECT_EQ(pixels[0].height, 4u);
    EXPECT_EQ(pixels[0].pixels, std::vector<uint32_t>(32, 0xFF0000FFu));
    EXPECT_TRUE(pixels[1].missing);

    bool set = false;
    ASSERT_TRUE(client.SetDsElement(0, list, 0, 0, "set", &set)) << client.LastError();
    EXPECT_TRUE(set);
    ASSERT_TRUE(client.SetDsElement(0, list, 1, 0, 2.0, &set)) << client.LastError();
    EXPECT_FALSE(set);
    debugger::WatchCode find;
    std::string error;
    ASSERT_TRUE(debugger::AssembleWatch(
        "push.i 0\nconv.i.v\npush.v global.list\ncall.i ds_list_find_value, 2\nret.v\n", &find, &error))
        << error;
    debugger::Value value;
    ASSERT_TRUE(client.Watch(find, &value)) << client.LastError();
    EXPECT_EQ(value.ToString(), "set");

    // The game's own code reads what the debugger set: 7 ends it.
    ASSERT_TRUE(client.SetDsElement(0, list, 0, 0, 7.0, &set)) << client.LastError();
    EXPECT_TRUE(set);
    ASSERT_TRUE(client.Resume());
    client.Close();
    EXPECT_EQ(Finish(), 0) << Console();
    EXPECT_NE(Console().find("seven\n"), std::string::npos) << Console();
}

// "-profiledump" with a bare name profiles every frame into the save area,
// at every interval and at the run's end; an attached debugger that switches
// the profiler on gets each status's tree; the script's call stack names the
// Step event's line it was called from.
TEST_F(Debugger, ProfilesIntoTheDumpFileAndTheStatusAndNamesTheCallStack)
{
    const DebuggedGame game = WriteDebuggedGame(
        root / "bundle", 90, [this](const std::string& name, const auto& b) { return WriteGame(name, b); }, true);
    const int port = StartLinked(game.path, false, {"-profiledump", "frames.prof", "1"});
    debugger::Client client;
    ASSERT_TRUE(Attach(client, port));
    debugger::Status status;
    bool gotTree = false;
    for (int i = 0; i < 200 && !gotTree; ++i) {
        ASSERT_TRUE(client.GetStatus(static_cast<uint32_t>(i), 1, &status)) << client.LastError();
        gotTree = status.profile.frames > 0 && status.profile.nodeCount > 1;
        if (!gotTree) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(gotTree) << Console();
    const debugger::Profile& p = status.profile;
    ASSERT_EQ(p.nodes.size(), static_cast<size_t>(p.nodeCount));
    EXPECT_EQ(p.nodes[0].key, 0u);
    EXPECT_GT(p.stepMs, 0.0f);
    bool sawStep = false, sawTwice = false;
    for (const debugger::ProfileNode& node : p.nodes) {
        sawStep = sawStep || node.key == 600021u;  // [DoAStep]
        sawTwice = sawTwice || (node.key / 100000 == 1 && node.calls > 0);
        EXPECT_LT(node.firstChild, p.nodeCount);
        EXPECT_LT(node.nextSibling, p.nodeCount);
    }
    EXPECT_TRUE(sawStep);
    EXPECT_TRUE(sawTwice);
    client.Close();
    EXPECT_EQ(Finish(), 0) << Console();

    const std::string text = Console();
    EXPECT_NE(text.find("step:2"), std::string::npos) << text;
    EXPECT_NE(text.find("Dumping profile data to "), std::string::npos) << text;
    fs::path dump;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "frames.prof") dump = entry.path();
    ASSERT_FALSE(dump.empty()) << text;
    std::ifstream in(dump);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 14), " (Windows UWP)");
    EXPECT_EQ(lines[2].rfind("Frame Count:", 0), 0u);
    EXPECT_EQ(lines[7].rfind("CALL", 0), 0u);
    size_t doAStep = 0, twice = 0;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 1022u);
        doAStep += line.rfind("[DoAStep]", 0) == 0;
        twice += line.rfind("twice ", 0) == 0;
    }
    EXPECT_EQ(doAStep, 1u);
    EXPECT_EQ(twice, 1u);
}

// "-profiledump" counts a recursive script's time once: its nodes at every
// depth hold the time of the calls inside them, so the file's line for the
// script reports no more than the Step event that calls it.
TEST_F(Debugger, ARecursiveScriptReportsNoMoreThanTheEventThatCallsItInTheDumpFile)
{
    const std::string fib = "push.v -13.0\npush.i.e 2\nset.i.v lt\nbf recurse\npush.v -13.0\nret.v\nrecurse:\n"
                            "push.v -13.0\npush.i.e 1\nsub.i.v\ncall.i fib, 1\n"
                            "push.v -13.0\npush.i.e 2\nsub.i.v\ncall.i fib, 1\nadd.v.v\nret.v\n";
    const std::string description =
        "header name recursion\nobject o\nevent 3 0 step\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
        "globalinit init\nscript fib fib_code\n" +
        Code("init", "push.i.e 0\nconv.i.v\npop.v.v global.frames\n") + Code("fib_code", fib) +
        Code("step", "push.i 15\nconv.i.v\ncall.i fib, 1\npopz.v\n"
                     "push.v global.frames\npush.i.e 1\nadd.i.v\npop.v.v global.frames\n"
                     "push.v global.frames\npush.i 30\nset.i.v ge\nbf done\n" +
                         Call("game_end") + "done:\n");
    const RunResult run = Play(description, {"-profiledump", "recursion.prof", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.console;
    fs::path dump;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "recursion.prof") dump = entry.path();
    ASSERT_FALSE(dump.empty()) << run.console;
    // Each item's milliseconds a frame, by its name, from the lines after
    // the header "CALL".
    std::ifstream in(dump);
    std::map<std::string, double> perFrame;
    bool items = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        double ms = 0;
        fields >> name;
        if (items && fields >> ms) perFrame[name] = ms;
        items = items || name == "CALL";
    }
    ASSERT_EQ(perFrame.count("fib_code"), 1u) << run.console;
    ASSERT_EQ(perFrame.count("step"), 1u);
    EXPECT_GT(perFrame["fib_code"], 0.0);
    EXPECT_LE(perFrame["fib_code"], perFrame["step"]);
}

}  // namespace

} // namespace debugger_e2e_test
