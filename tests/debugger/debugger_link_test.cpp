// The debugger link in process: games made by the builder, played by the
// loader and the run loop, a link listening on 127.0.0.1 at a port the
// system hands out, and the project's debugger client on a thread of its
// own while the test's thread runs the game's frames (or only the link's
// service). Packets the client never sends (damaged ones) go to the link's
// packet entry directly, with the reply read from its buffer.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "platform/sockets/posix/posix_sockets.h"
#include "platform/threads/performance_clock.h"
#include "runner/data/buffer.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/run_state.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/textures.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/interpreter/preparation_hooks.h"
#include "runner/debugger/debugger_commands.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/net/socket_slots.h"
#include "runner/probes/debugger_link.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"
#include "runner/preparation/prepare.h"
#include "runner/run/startup.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/net/net_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/game_protocol_peer.h"
#include "tests/support/storage_sandbox.h"
#include "tools/debugger/debugger_client.h"
#include "tools/gamedata/assembler.h"
#include "tools/gamedata/builder.h"

namespace debugger_link_test {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBreakWord = 0xFFFF0000u;

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}
uint32_t WordAt(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// A code entry made of lines of assembly, with the byte offset of each.
struct Lines {
    std::string text;
    std::vector<int32_t> offsets;
    std::string source;
    std::vector<std::pair<int32_t, int32_t>> table;  // line table (offset, source position)
};
Lines MakeLines(const std::vector<std::string>& lines)
{
    Lines l;
    int32_t offset = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        l.offsets.push_back(offset);
        l.table.push_back({offset, static_cast<int32_t>(l.source.size())});
        l.source += "line " + std::to_string(i + 1) + ";\n";
        offset += 4 * static_cast<int32_t>(gamedata::Assemble(lines[i]).words.size());
        l.text += lines[i];
    }
    return l;
}

class DebuggerLinkTest : public ::testing::Test {
protected:
    void SetUp() override { Sockets_InstallService(&Sockets_PosixService()); }
    void TearDown() override
    {
        client.Close();
        g_DebugLink.Reset();
    }

    // Loads the game (its debug information first, as start-up reads it)
    // and starts play in its first room.
    void Play(const gamedata::GameDataBuilder& b, const std::vector<gamedata::DebugCode>& debug = {})
    {
        Runner_InitGlobals();
        Code_Function_FreeAll();
        if (!debug.empty()) {
            const std::vector<uint8_t> bytes = gamedata::BuildDebugInfo(debug);
            auto image = std::make_unique<uint8_t[]>(bytes.size());
            std::memcpy(image.get(), bytes.data(), bytes.size());
            ASSERT_TRUE(DebugInfo_Load(std::move(image), bytes.size()));
        }
        ASSERT_TRUE(LoadGame(b));
        Variable_InitGlobalDeclared();
        ASSERT_TRUE(PrepareGame());
        Run_Start();
    }
    // One object whose Step event runs `step`, one instance, a room of
    // speed 1000; scripts by name and code; the globals named start at 0
    // (the game's global initialisation).
    void PlayStepGame(const std::string& step, const std::vector<std::pair<std::string, std::string>>& scripts = {},
                      std::vector<gamedata::DebugCode> debug = {}, const std::vector<std::string>& globals = {})
    {
        gamedata::GameDataBuilder b;
        stepCode = b.AddCode(gamedata::AssembleCode("step", step));
        for (const auto& [name, text] : scripts) b.AddScript(name, b.AddCode(gamedata::AssembleCode(name, text)));
        std::string init;
        for (const std::string& name : globals) init += "push.i.e 0\nconv.i.v\npop.v.v global." + name + "\n";
        b.AddGlobalInit(b.AddCode(gamedata::AssembleCode("init", init + "exit.i\n")));
        gamedata::ObjectInfo o;
        o.name = "o";
        o.events.push_back({3, 0, stepCode});
        b.AddObject(o);
        gamedata::RoomInfo room;
        room.name = "r0";
        room.speed = 1000;
        room.instances.push_back({});
        b.AddRoom(room);
        b.Header().roomOrder = {0};
        Play(b, debug);
    }
    uint8_t* CodeBytes(const char* name)
    {
        for (CCode* c = g_pFirstCode; c != nullptr; c = c->m_pNext)
            if (std::strcmp(c->i_pName, name) == 0 && c->i_pVM != nullptr) return c->i_pVM->m_pBuffer;
        return nullptr;
    }
    uint64_t Address(const char* name, int32_t offset = 0)
    {
        return reinterpret_cast<uint64_t>(CodeBytes(name)) + static_cast<uint64_t>(offset);
    }

    // Runs the client's part on a thread while this thread serves the link
    // (with `frames`, by playing frames of the game) until the part is done.
    template <typename F>
    auto Serve(F part, bool frames = false)
    {
        auto future = std::async(std::launch::async, part);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (future.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
            if (frames && g_GameRunning) Run_Frame();
            else Debug_ProcessFrame();
            std::this_thread::sleep_for(1ms);
        }
        return future.get();
    }

    // Opens the link on a free port and attaches the client.
    void Attach()
    {
        ASSERT_TRUE(Debug_OpenServer(0));
        const int port = Debug_ServerPort();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(Serve([&] { return client.Connect(port, &error); })) << error;
    }

    // A request the client sends and whose reply it takes, whole.
    std::vector<uint8_t> Ask(uint32_t command, const std::vector<uint8_t>& payload = {})
    {
        std::vector<uint8_t> reply;
        EXPECT_TRUE(Serve([&] { return client.Send(command, payload) && client.Receive(&reply); })) << client.LastError();
        return reply;
    }
    // Commands without a reply are followed by an acknowledgement request,
    // so that the link has acted on them when this returns.
    void Tell(uint32_t command, const std::vector<uint8_t>& payload = {})
    {
        uint32_t word = 0;
        EXPECT_TRUE(Serve([&] { return client.Send(command, payload) && client.Ack(&word); })) << client.LastError();
        EXPECT_EQ(word, 0xFFFFFFFFu);
    }

    debugger::WatchCode Code(const std::string& assembly)
    {
        debugger::WatchCode watch;
        EXPECT_TRUE(debugger::AssembleWatch(assembly, &watch, &error)) << error;
        return watch;
    }
    std::string Watch(const debugger::WatchCode& watch)
    {
        debugger::Value value;
        EXPECT_TRUE(Serve([&] { return client.Watch(watch, &value); })) << client.LastError();
        return value.ToString();
    }
    // The game's frame counter, read through a watch.
    int Frames() { return std::stoi(Watch(Code("push.v global.frames\nret.v\n"))); }
    int32_t UsedBreakpoints()
    {
        int32_t n = 0;
        for (const DebugBreakpoint& slot : g_DebugBreakpoints) n += slot.address != nullptr;
        return n;
    }

    debugger::Client client;
    std::string error;
    int stepCode = -1;
    ConsoleCapture console;
};

TEST_F(DebuggerLinkTest, WithoutATransportEveryEntryReturnsAtOnce)
{
    PlayStepGame("exit.i\n");
    console.Clear();
    Debug_ProcessFrame();
    EXPECT_EQ(Debug_StopAndWait(), 0);
    Debug_AppendLogText("text");
    Debug_SendUDPPing();
    Debug_StartDialogService();
    Debug_StopDialogService();
    Debug_AwaitBreakpoints();
    EXPECT_EQ(g_DebugLink.log, nullptr);
    EXPECT_EQ(g_DebugLink.dialogService, nullptr);
    EXPECT_FALSE(g_DebuggerLink.paused);
    for (int i = 0; i < 3; ++i) Run_Frame();
    EXPECT_EQ(console.GameText(), "");
}

TEST_F(DebuggerLinkTest, StopAndWaitReturnsZeroAsSoonAsAResumeClearsPaused)
{
    PlayStepGame("exit.i\n");
    Attach();
    auto resume = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        return client.Resume();
    });
    EXPECT_EQ(Debug_StopAndWait(), 0);
    EXPECT_TRUE(resume.get());
    EXPECT_FALSE(g_DebuggerLink.paused);
}

TEST_F(DebuggerLinkTest, CommandsPauseResumeRestartAcknowledgeAndReportTheUnknown)
{
    PlayStepGame("exit.i\n");
    Attach();
    Tell(3);
    EXPECT_TRUE(g_DebuggerLink.paused);
    EXPECT_TRUE(g_ProfilerSuspended);
    // Paused, the frame step does not run: the frame counter stands.
    const int32_t steps = Run_StepCounter;
    for (int i = 0; i < 3; ++i) Run_Frame();
    EXPECT_EQ(Run_StepCounter, steps);
    Tell(4);
    EXPECT_FALSE(g_DebuggerLink.paused);
    EXPECT_FALSE(g_ProfilerSuspended);

    EXPECT_EQ(Ask(15), Words({0xBE11C0DE, 16, 15, 0xFFFFFFFF}));

    console.Clear();
    g_DebugTags.Reset();
    Tell(14);
    EXPECT_EQ(GameStateCode, GAME_STATE_RESTART);
    ASSERT_EQ(g_DebugTags.tags.size(), 1u);
    EXPECT_EQ(g_DebugTags.tags[0], (std::pair<int32_t, std::string>{2, "Game restarted"}));
    GameStateCode = GAME_STATE_RUNNING;

    for (uint32_t command : {0u, 5u, 22u}) Tell(command);
    // A batch of one unknown sub-command answers it with nothing.
    EXPECT_EQ(Ask(19, Words({1, 99})), Words({0xBE11C0DE, 20, 19, 1, 99}));
    EXPECT_EQ(console.GameText(), "ProcessDebugPacket called with unknown command 0\n"
                                  "ProcessDebugPacket called with unknown command 5\n"
                                  "ProcessDebugPacket called with unknown command 22\n"
                                  "Debug_ReadCommand: unknown command 99\n");
}

// A batch answers its count and each sub-command with its answer, in
// request order, in one reply.
TEST_F(DebuggerLinkTest, ABatchOfThreeAnswersEachInOrderInOneReply)
{
    PlayStepGame("exit.i\n");
    Attach();
    const std::vector<uint8_t> reply = Ask(19, Words({3, 15, 1, 41, 0, 15}));
    ASSERT_GE(reply.size(), 32u);
    EXPECT_EQ(WordAt(reply.data() + 4), reply.size());
    EXPECT_EQ(WordAt(reply.data() + 8), 19u);
    EXPECT_EQ(WordAt(reply.data() + 12), 3u);
    EXPECT_EQ(WordAt(reply.data() + 16), 15u);
    EXPECT_EQ(WordAt(reply.data() + 20), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(reply.data() + 24), 1u);
    EXPECT_EQ(WordAt(reply.data() + 28), 0u);   // not paused
    EXPECT_EQ(WordAt(reply.data() + 32), 41u);  // the frame id echoed
    EXPECT_EQ(WordAt(reply.data() + reply.size() - 8), 15u);
    EXPECT_EQ(WordAt(reply.data() + reply.size() - 4), 0xFFFFFFFFu);
}

TEST_F(DebuggerLinkTest, QuitEndsTheTransportOnTheFirstFrameAfterTheDebuggerHasGone)
{
    PlayStepGame("exit.i\n");
    Attach();
    Tell(20);
    EXPECT_TRUE(g_DebugLink.killRequested);
    Run_Frame();
    EXPECT_NE(g_pDebugLink, nullptr);
    client.Close();
    for (int i = 0; i < 2000 && g_pDebugLink != nullptr; ++i) {
        Run_Frame();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(g_pDebugLink, nullptr);
    const std::string text = console.GameText();
    const size_t quit = text.find("Got Debugger quit command\n");
    const size_t gone = text.find("Debugger disconnected\n");
    const size_t killed = text.find("Killing debug server\n");
    ASSERT_NE(killed, std::string::npos) << text;
    EXPECT_LT(quit, gone);
    EXPECT_LT(gone, killed);
}

// Only the start of an instruction inside a code object's own bytecode takes
// a breakpoint; the table keeps what it has; the frame service puts the
// saved word back before reading packets and the break word after.
TEST_F(DebuggerLinkTest, BreakpointsTakeOnlyInstructionStartsAndKeepWhatTheyHave)
{
    // 300 one-word instructions after an instruction with an operand.
    std::string step = "push.i 7\npopz.i\n";
    for (int i = 0; i < 150; ++i) step += "push.i.e 1\npopz.i\n";
    PlayStepGame(step + "exit.i\n");
    Attach();
    uint8_t* code = CodeBytes("step");
    const uint32_t first = WordAt(code);

    const debugger::WatchCode always = Code("push.i.e 1\nconv.i.v\nret.v\n");
    const std::vector<uint8_t> condition = debugger::EncodeWatch(always);
    ASSERT_TRUE(Serve([&] { return client.SetBreakpoint(Address("step")); }));
    // The same address again, with a condition: nothing changes.
    ASSERT_TRUE(Serve([&] { return client.SetBreakpoints({{Address("step"), true}}, {condition}); }));
    // An operand word, the middle of a word, past the code, elsewhere.
    ASSERT_TRUE(Serve([&] {
        return client.SetBreakpoints({{Address("step", 4), true},
                                      {Address("step", 9), true},
                                      {Address("step", 1000 * 4), true},
                                      {reinterpret_cast<uint64_t>(&g_DebugLink), true}});
    }));
    uint32_t word = 0;
    ASSERT_TRUE(Serve([&] { return client.Ack(&word); }));
    EXPECT_EQ(UsedBreakpoints(), 1);
    const DebugBreakpoint* slot = nullptr;
    for (const DebugBreakpoint& s : g_DebugBreakpoints)
        if (s.address != nullptr) slot = &s;
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->conditionLength, 0);
    EXPECT_EQ(slot->savedWord, first);
    Debug_ProcessFrame();
    EXPECT_EQ(WordAt(code), kBreakWord);

    // Clearing an address that is not there changes nothing.
    ASSERT_TRUE(Serve([&] { return client.SetBreakpoint(Address("step", 16), false) && client.Ack(&word); }));
    EXPECT_EQ(UsedBreakpoints(), 1);

    // 256 slots: the 257th address is ignored.
    std::vector<std::pair<uint64_t, bool>> many;
    for (int i = 0; i < 257; ++i) many.push_back({Address("step", 12 + 4 * i), true});
    ASSERT_TRUE(Serve([&] { return client.SetBreakpoints(many) && client.Ack(&word); }));
    EXPECT_EQ(UsedBreakpoints(), 256);
    EXPECT_EQ(g_DebugBreakpoints[255].address, reinterpret_cast<uint32_t*>(Address("step", 12 + 4 * 254)));

    // Cleared, the word is the code's own again.
    ASSERT_TRUE(Serve([&] { return client.SetBreakpoint(Address("step"), false) && client.Ack(&word); }));
    EXPECT_EQ(WordAt(code), first);
    EXPECT_EQ(UsedBreakpoints(), 255);
}

// An idle link writes no word of code: the break words stay in from one
// frame's service to the next; a packet puts the code's own words back for
// its answer (the game structure sends the code as it is) and the service
// writes the break words again after it.
TEST_F(DebuggerLinkTest, AnIdleLinkLeavesTheBreakWordsWhereTheyStand)
{
    PlayStepGame("push.i 7\npopz.i\npush.i.e 1\npopz.i\nexit.i\n");
    Attach();
    const uint8_t* code = CodeBytes("step");
    const uint32_t own = WordAt(code + 12);
    uint32_t word = 0;
    ASSERT_TRUE(Serve([&] { return client.SetBreakpoint(Address("step", 12)) && client.Ack(&word); }));
    Debug_ProcessFrame();
    ASSERT_EQ(WordAt(code + 12), kBreakWord);

    static int writes;
    writes = 0;
    const auto written = g_PreparationHooks.writeCodeWord;
    g_PreparationHooks.writeCodeWord = [](uint32_t* at, uint32_t w) {
        ++writes;
        Preparation_WriteCodeWord(at, w);
    };
    for (int i = 0; i < 10; ++i) Debug_ProcessFrame();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(WordAt(code + 12), kBreakWord);

    std::vector<debugger::CodeObject> objects;
    ASSERT_TRUE(Serve([&] { return client.GameStructure(&objects); })) << client.LastError();
    g_PreparationHooks.writeCodeWord = written;
    const auto step = std::find_if(objects.begin(), objects.end(), [](const auto& c) { return c.name == "step"; });
    ASSERT_NE(step, objects.end());
    ASSERT_GE(step->bytecode.size(), 16u);
    EXPECT_EQ(WordAt(step->bytecode.data() + 12), own);
    // Out for the packet, in again after it.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(WordAt(code + 12), kBreakWord);
}

// A runner slower than the client's wait answers after it: the late reply
// is passed over by the next request, which takes its own (the late one was
// taken for the next request's, which failed as "a reply to another
// command", and so did every request after it).
TEST_F(DebuggerLinkTest, AReplyThatComesAfterItsWaitIsPassedOverByTheNextRequests)
{
    PlayStepGame("push.i 7\npopz.i\nexit.i\n");
    Attach();
    // Nobody serves the link while the client waits.
    client.SetTimeout(100);
    std::vector<debugger::CodeObject> objects;
    EXPECT_FALSE(client.GameStructure(&objects));
    EXPECT_EQ(client.LastError(), "timed out waiting for the runner");
    debugger::GameState state;
    EXPECT_FALSE(client.GetGameState(&state));
    client.SetTimeout(20000);
    uint32_t word = 0;
    ASSERT_TRUE(Serve([&] { return client.Ack(&word); })) << client.LastError();
    EXPECT_EQ(word, 0xFFFFFFFFu);
    ASSERT_TRUE(Serve([&] { return client.GetGameState(&state); })) << client.LastError();
    ASSERT_TRUE(Serve([&] { return client.GameStructure(&objects); })) << client.LastError();
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [](const auto& c) { return c.name == "step"; }));
}

// Code that runs for long still answers its debugger: the link's timer asks
// for the service, the loop's backward branch takes it, and a watch is
// answered while the loop runs (the global it sets after the loop is not set
// yet). The loop runs the normal loop all the while.
TEST_F(DebuggerLinkTest, TheLinksTimerServesALongLoop)
{
    PlayStepGame("push.i.e 0\nconv.i.v\npop.v.v global.done\ncall.i get_timer, 0\npop.v.v self.start\nloop:\n"
                 "call.i get_timer, 0\npush.v self.start\nsub.v.v\npush.i 1500000\nset.i.v lt\nbt loop\n"
                 "push.i.e 1\nconv.i.v\npop.v.v global.done\nexit.i\n",
                 {}, {}, {"done"});
    Attach();
    std::string during;
    ASSERT_TRUE(Serve(
        [&] {
            debugger::Value value;
            const bool ok = client.Watch(Code("push.v global.done\nret.v\n"), &value);
            during = value.ToString();
            return ok;
        },
        true));
    EXPECT_EQ(during, "0");
    EXPECT_FALSE(Debug_Stepping());
}

// A breakpoint with a condition stops the game when the condition is above
// 0.5 or raises an error, and not when it is 0; the code the breakpoint
// stood on runs either way.
TEST_F(DebuggerLinkTest, ConditionsDecideWhetherTheGameStops)
{
    PlayStepGame("push.v global.frames\npush.i.e 1\nadd.i.v\npop.v.v global.frames\nexit.i\n", {}, {}, {"frames"});
    Attach();
    struct Case {
        const char* what;
        const char* condition;
        bool stops;
    } const cases[] = {
        {"one", "push.d 1.0\nconv.d.v\nret.v\n", true},
        {"a half", "push.d 0.5\nconv.d.v\nret.v\n", false},
        {"zero", "push.i.e 0\nconv.i.v\nret.v\n", false},
        {"an error", "push.i.e 0\npush.i.e 0\nmod.i.i\nconv.i.v\nret.v\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> condition = debugger::EncodeWatch(Code(c.condition));
        ASSERT_TRUE(Serve([&] {
            uint32_t word;
            return client.SetBreakpoints({{Address("step"), true}}, {condition}) && client.Ack(&word);
        }));
        const int before = Frames();
        const bool stopped = Serve(
            [&] {
                for (int i = 0; i < 40; ++i) {
                    debugger::GameState state;
                    if (!client.GetGameState(&state)) return false;
                    if (state.paused && state.hasFrame) {
                        uint32_t word;
                        return client.SetBreakpoint(Address("step"), false) && client.Resume() && client.Ack(&word);
                    }
                    std::this_thread::sleep_for(5ms);
                }
                uint32_t word;
                return !(client.SetBreakpoint(Address("step"), false) && client.Ack(&word));
            },
            true);
        EXPECT_EQ(stopped, c.stops);
        EXPECT_GT(Frames(), before);
        EXPECT_FALSE(ErrorOccurred);
    }
}

TEST_F(DebuggerLinkTest, WatchesReadValuesAndFailQuietly)
{
    PlayStepGame("push.i 41\nconv.i.v\npop.v.v global.answer\nexit.i\n");
    Attach();
    Serve([] { return true; }, true);
    Run_Frame();
    console.Clear();
    EXPECT_EQ(Watch(Code("push.v global.answer\nret.v\n")), "41");
    EXPECT_EQ(Watch(Code("push.s \"own\"\nconv.s.v\npush.s \" text\"\nconv.s.v\nadd.v.v\nret.v\n")), "own text");
    EXPECT_EQ(Watch(Code("push.v global.answer\ncall.i string, 1\nret.v\n")), "41");
    EXPECT_EQ(Watch(Code("push.i.e 0\npush.i.e 0\nmod.i.i\nconv.i.v\nret.v\n")), "Unable to evaluate");
    // Fix-ups and exit marks outside the code, code the stack check refuses.
    debugger::WatchCode outside = Code("push.v global.answer\nret.v\n");
    outside.variables[0].references[0].second = 4000;
    EXPECT_EQ(Watch(outside), "Unable to evaluate");
    debugger::WatchCode exitOutside = Code("push.v global.answer\nret.v\n");
    exitOutside.exits.push_back(0);
    EXPECT_EQ(Watch(exitOutside), "Unable to evaluate");
    EXPECT_EQ(Watch(Code("popz.v\nret.v\n")), "Unable to evaluate");
    // Nothing reaches the game.
    EXPECT_FALSE(ErrorOccurred);
    EXPECT_EQ(console.GameText().find("ERROR"), std::string::npos) << console.GameText();
}

// Step kinds from a breakpoint on a line that calls a script: 0 stops at
// the script's first line, 1 at the next line of the same code, 2 (from
// inside the script) back in the caller; the real instruction runs after
// each break.
TEST_F(DebuggerLinkTest, StepsEndWhereTheirKindSays)
{
    const Lines step = MakeLines({"call.i inner, 0\npopz.v\n",
                                  "push.v global.after\npush.i.e 1\nadd.i.v\npop.v.v global.after\n", "exit.i\n"});
    const Lines inner = MakeLines({"push.v global.inside\npush.i.e 1\nadd.i.v\npop.v.v global.inside\n",
                                   "push.i.e 0\nconv.i.v\nret.v\n"});
    std::vector<gamedata::DebugCode> debug(2);
    debug[0].source = step.source;
    debug[0].lines = step.table;
    debug[1].source = inner.source;
    debug[1].lines = inner.table;
    PlayStepGame(step.text, {{"inner", inner.text}}, debug, {"inside", "after"});
    Attach();

    struct Stop {
        uint64_t address;
        uint32_t offset;
    };
    // Breaks at the call, steps as asked, and tells where each step ended.
    auto stepsFrom = [&](std::vector<debugger::StepKind> kinds) {
        std::vector<Stop> stops;
        auto waitStop = [&](const Stop& not_this) -> bool {
            for (int i = 0; i < 400; ++i) {
                debugger::GameState state;
                if (!client.GetGameState(&state)) return false;
                if (state.paused && state.hasFrame && (state.address != not_this.address || state.offset != not_this.offset)) {
                    stops.push_back({state.address, state.offset});
                    return true;
                }
                std::this_thread::sleep_for(2ms);
            }
            return false;
        };
        uint32_t word;
        if (!client.SetBreakpoint(Address("step")) || !client.Ack(&word)) return stops;
        if (!waitStop({0, 0})) return stops;
        if (!client.SetBreakpoint(Address("step"), false)) return stops;
        for (debugger::StepKind kind : kinds)
            if (!client.Step(kind) || !waitStop(stops.back())) return stops;
        client.Resume();
        client.Ack(&word);
        return stops;
    };
    const uint64_t stepAt = Address("step"), innerAt = Address("inner");
    const auto into = Serve([&] { return stepsFrom({debugger::kStepInto}); }, true);
    ASSERT_EQ(into.size(), 2u);
    EXPECT_EQ(into[1].address, innerAt);
    EXPECT_EQ(into[1].offset, 0u);

    const auto over = Serve([&] { return stepsFrom({debugger::kStepOver}); }, true);
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(over[1].address, stepAt);
    EXPECT_EQ(over[1].offset, static_cast<uint32_t>(step.offsets[1]));

    const auto out = Serve([&] { return stepsFrom({debugger::kStepInto, debugger::kStepOut}); }, true);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].address, stepAt);
    // Back in the caller, after the call: the rest of its line.
    EXPECT_GT(out[2].offset, 0u);
    EXPECT_LT(out[2].offset, static_cast<uint32_t>(step.offsets[1]));

    // Every stop let the real instructions run.
    EXPECT_GE(std::stoi(Watch(Code("push.v global.inside\nret.v\n"))), 3);
    EXPECT_GE(std::stoi(Watch(Code("push.v global.after\nret.v\n"))), 3);
}

// The link's upkeep on an installed clock: log text dropped whole, the tag
// limit, the discovery ping at most twice a second, the handshake that ends
// the ping and the disconnect that ends what the debugger set.
TEST_F(DebuggerLinkTest, UpkeepLogTagsPingConnectAndDisconnect)
{
    PlayStepGame("exit.i\n");
    TestClock::Get().step = 0;
    PerformanceClock_InstallService(&TestClock::Get());
    ASSERT_TRUE(Debug_OpenServer(0));

    // Log text that would pass 32766 bytes is dropped whole.
    g_DebugLink.log.reset();
    const std::string big(32760, 'x');
    Debug_AppendLogText(big.c_str());
    Debug_AppendLogText("1234567");
    Debug_AppendLogText("123456");
    EXPECT_EQ(g_DebugLink.logLength, 32766);
    EXPECT_EQ(std::string(g_DebugLink.log.get() + 32760), "123456");

    // The 4097th tag of a frame warns once and is dropped.
    g_DebugTags.Reset();
    console.Clear();
    for (int i = 0; i < 4098; ++i) Debug_AddEventTag(1, "tag");
    EXPECT_EQ(g_DebugTags.tags.size(), 4096u);
    EXPECT_EQ(console.GameText(), "Tag name array exceeds max length of 4096 per frame (reduce calls to debug_event)\n");

    // The ping: at most every 500,000 microseconds.
    int pingPort = 0;
    peer::Fd listener(::socket(AF_INET6, SOCK_DGRAM, 0));
    {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &n);
        pingPort = ntohs(a.sin6_port);
    }
    Debug_StartPing(pingPort);
    console.Clear();
    for (int i = 0; i < 5; ++i) Debug_ProcessFrame();
    TestClock::Get().Jump(499999);
    Debug_ProcessFrame();
    TestClock::Get().Jump(1);
    Debug_ProcessFrame();
    const std::string ping = "PingIP 127.0.0.1 Port:" + std::to_string(pingPort) + "\n---sent= 20\n";
    EXPECT_EQ(console.GameText(), ping + ping);
    uint8_t datagram[64];
    const ssize_t got = ::recv(listener.get(), datagram, sizeof datagram, 0);
    ASSERT_EQ(got, 20);
    EXPECT_EQ(std::vector<uint8_t>(datagram, datagram + 12), Words({0xDEADC0DE, 12, 8}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(datagram + 12), 8), "QLX:Ping");
    const int32_t pingSlot = g_DebugLink.pingSlot;
    ASSERT_GE(pingSlot, 0);

    // The client's handshake ends the ping.
    PerformanceClock_InstallService(nullptr);
    console.Clear();
    ASSERT_TRUE(Serve([&] { return client.Connect(Debug_ServerPort(), &error); })) << error;
    EXPECT_NE(console.GameText().find("DebuggerDestroyIPSocket " + std::to_string(pingSlot) + "\nDebugger connected\n"),
              std::string::npos)
        << console.GameText();
    EXPECT_FALSE(g_NetworkSlots.slots[pingSlot].used);
    EXPECT_FALSE(g_DebugLink.searching);

    // What the debugger set ends with it.
    ASSERT_TRUE(Serve([&] {
        uint32_t word;
        return client.SetBreakpoint(Address("step")) && client.Ack(&word);
    }));
    Tell(3);
    ASSERT_TRUE(Serve([&] {
        debugger::Status status;
        return client.GetStatus(1, 2, &status);
    }));
    EXPECT_FALSE(g_DebuggerLink.frameRateWait);
    EXPECT_EQ(UsedBreakpoints(), 1);
    EXPECT_TRUE(g_DebuggerLink.paused);
    console.Clear();
    client.Close();
    for (int i = 0; i < 2000 && DebuggerConnected; ++i) {
        Debug_ProcessFrame();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(DebuggerConnected);
    EXPECT_EQ(UsedBreakpoints(), 0);
    EXPECT_FALSE(g_DebuggerLink.paused);
    EXPECT_EQ(g_DebugStep.mode, -1);
    EXPECT_TRUE(g_DebuggerLink.frameRateWait);
    EXPECT_NE(console.GameText().find("Debugger disconnected\n"), std::string::npos);
    EXPECT_NE(WordAt(CodeBytes("step")), kBreakWord);
}

// Packets whose total-length word the bytes do not hold are refused before
// anything else is read, and a batch's entries end with its packet.
TEST_F(DebuggerLinkTest, DamagedPacketsAreRefusedOrReadOnlyAsFarAsTheyGo)
{
    PlayStepGame("exit.i\n");
    ASSERT_TRUE(Debug_OpenServer(0));
    Buffer_Standard reply(1024, eBuffer_Grow, 1);
    const DebugReplyContext nowhere;
    console.Clear();
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        bool pauses;
    } const cases[] = {
        {"whole", Words({0xBE11C0DE, 44, 16, 3}), true},
        {"longer than the bytes", Words({0xBE11C0DE, 44, 64, 3}), false},
        {"shorter than its header", Words({0xBE11C0DE, 44, 8, 3}), false},
        {"no header", Words({0xBE11C0DE, 44, 16}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_DebuggerLink.paused = false;
        Debug_ProcessPacket(nowhere, &reply, c.packet.data(), static_cast<int32_t>(c.packet.size()));
        EXPECT_EQ(g_DebuggerLink.paused, c.pauses);
    }
    EXPECT_EQ(console.GameText(), "Debugger packet length 64 does not match the 16 bytes read\n"
                                  "Debugger packet length 8 does not match the 16 bytes read\n"
                                  "Debugger packet of 12 bytes is shorter than its header\n");

    // A batch claiming 1000 entries holding two answers two; a watch list
    // claiming more than it holds answers what it holds.
    const std::vector<uint8_t> batch = Words({0xBE11C0DE, 44, 28, 19, 1000, 15, 15});
    Debug_ProcessPacket(nowhere, &reply, batch.data(), static_cast<int32_t>(batch.size()));
    EXPECT_EQ(std::vector<uint8_t>(reply.GetData(), reply.GetData() + reply.m_Position),
              Words({0xBE11C0DE, 32, 19, 2, 15, 0xFFFFFFFF, 15, 0xFFFFFFFF}));
    const std::vector<uint8_t> watches = Words({0xBE11C0DE, 44, 28, 10, 5, 1, 100});
    Debug_ProcessPacket(nowhere, &reply, watches.data(), static_cast<int32_t>(watches.size()));
    EXPECT_EQ(std::vector<uint8_t>(reply.GetData(), reply.GetData() + reply.m_Position),
              Words({0xBE11C0DE, 16, 10, 0}));
}

// The file pair in the save area: a packet read from the in-file (which
// goes), its reply written as the out-file; a reply made while the
// debugger has not taken the last one waits, and no new in-file is read.
TEST_F(DebuggerLinkTest, TheFileTransportAnswersThroughTheSaveArea)
{
    StorageSandbox sandbox;
    PlayStepGame("exit.i\n");
    Debug_OpenFiles("dbg_in", "dbg_out");
    const std::string in = sandbox.Save() + "/dbg_in", out = sandbox.Save() + "/dbg_out";
    auto put = [&](std::vector<uint8_t> packet) {
        StorageSandbox::Write(in, std::string(packet.begin(), packet.end()));
    };
    const std::string ack = [] {
        const std::vector<uint8_t> w = Words({0xBE11C0DE, 16, 15, 0xFFFFFFFF});
        return std::string(w.begin(), w.end());
    }();
    console.Clear();
    put(Words({0xBE11C0DE, 44, 16, 15}));
    Debug_ProcessFrame();
    EXPECT_EQ(StorageSandbox::Read(out), ack);
    EXPECT_FALSE(std::filesystem::exists(in));
    EXPECT_TRUE(DebuggerConnected);
    EXPECT_EQ(console.GameText(), "Debugger connected\n");

    put(Words({0xBE11C0DE, 44, 16, 15}));
    Debug_ProcessFrame();  // answered, but the last reply is still there
    put(Words({0xBE11C0DE, 44, 16, 3}));
    console.Clear();
    Debug_ProcessFrame();
    EXPECT_EQ(console.GameText(), "...debugger not ready...\n");
    EXPECT_TRUE(std::filesystem::exists(in));
    EXPECT_FALSE(g_DebuggerLink.paused);
    // Taken: the waiting reply goes out first, the in-file on the next poll.
    std::filesystem::remove(out);
    Debug_ProcessFrame();
    EXPECT_EQ(StorageSandbox::Read(out), ack);
    EXPECT_TRUE(std::filesystem::exists(in));
    Debug_ProcessFrame();
    EXPECT_FALSE(std::filesystem::exists(in));
    EXPECT_TRUE(g_DebuggerLink.paused);
}

}  // namespace

// --- the game data in the answers ----------------------------------------------------

namespace {

// Calls a builtin by name, as a game's code does.
RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    RValue result = RValue_Real(0.0);
    Builtin_Table[id].function(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    for (RValue& a : args) RValue_Release(&a);
    return result;
}

} // namespace

TEST_F(DebuggerLinkTest, DataStructureAnswersBoundTheirElementsByTheRequestAndTheStructure)
{
    PlayStepGame("exit.i\n");
    Attach();
    const RValue list = CallBuiltin("ds_list_create", {});
    for (int i = 0; i < 60; ++i) {
        RValue added = CallBuiltin("ds_list_add", {list, RValue_Real(i)});
        RValue_Release(&added);
    }
    const RValue grid = CallBuiltin("ds_grid_create", {RValue_Real(20), RValue_Real(20)});
    const RValue bigGrid = CallBuiltin("ds_grid_create", {RValue_Real(21), RValue_Real(20)});
    const int32_t l = static_cast<int32_t>(list.val);

    struct Case {
        uint32_t kind;
        int32_t index, start;
        bool missing;
        uint32_t size, n;
        double first;
    };
    const Case cases[] = {
        {0, l, -1, false, 60, 0, 0},  {0, l, 20, false, 60, 40, 20}, {0, l, 5, false, 60, 50, 5},
        {0, l, 60, false, 60, 0, 0},  {0, l, 99, false, 60, 0, 0},   {0, 77, 0, true, 0, 0, 0},
        {0, -3, 0, true, 0, 0, 0},    {3, 0, 0, true, 0, 0, 0},      {9, 0, 0, true, 0, 0, 0},
        {5, static_cast<int32_t>(grid.val), -1, false, 20, 20, 0},
        {5, static_cast<int32_t>(bigGrid.val), -1, false, 21, 0, 0},
        {5, static_cast<int32_t>(grid.val), 3, false, 20, 1, 0},
        {5, static_cast<int32_t>(grid.val), 20, false, 20, 0, 0},
    };
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> entries;
    for (const Case& c : cases) entries.push_back({c.kind, c.index, c.start});
    std::vector<debugger::DsContents> answers;
    ASSERT_TRUE(Serve([&] { return client.GetDsContents(entries, &answers); })) << client.LastError();
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const debugger::DsContents& a = answers[i];
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.start, c.start < 0 ? 0u : static_cast<uint32_t>(c.start));
        EXPECT_EQ(a.missing, c.missing);
        if (c.missing) continue;
        EXPECT_EQ(a.size, c.size);
        EXPECT_EQ(a.n, c.n);
        if (c.kind == 0 && c.n > 0) {
            ASSERT_EQ(a.values.size(), c.n);
            EXPECT_EQ(a.values.front().number, c.first);
            EXPECT_EQ(a.values.back().number, c.first + c.n - 1);
        }
        if (c.kind == 5) {
            EXPECT_EQ(a.values.size(), static_cast<size_t>(c.n) * 20);
        }
    }
}

TEST_F(DebuggerLinkTest, BufferAnswersSendAKilobyteAndTheLastPartialOneBeyondTheEnd)
{
    PlayStepGame("exit.i\n");
    Attach();
    const RValue buffer = CallBuiltin("buffer_create", {RValue_Real(2500), RValue_Real(0), RValue_Real(1)});
    const int32_t index = static_cast<int32_t>(buffer.val);
    IBuffer* b = Buffer_Get(index);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 2500; ++i) b->GetData()[i] = static_cast<uint8_t>(i * 7);

    std::vector<debugger::BufferContents> answers;
    ASSERT_TRUE(Serve([&] { return client.GetBuffers({{index, 0}, {index, 1}, {index, 9}, {index + 40, 0}, {-1, 0}}, &answers); }))
        << client.LastError();
    ASSERT_EQ(answers.size(), 5u);
    const uint32_t offsets[] = {0, 1024, 2048};
    const size_t lengths[] = {1024, 1024, 452};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(answers[i].missing);
        EXPECT_EQ(answers[i].size, 2500u);
        EXPECT_EQ(answers[i].offset, offsets[i]);
        ASSERT_EQ(answers[i].bytes.size(), lengths[i]);
        EXPECT_EQ(answers[i].bytes[1], static_cast<uint8_t>((offsets[i] + 1) * 7));
    }
    EXPECT_TRUE(answers[3].missing);
    EXPECT_TRUE(answers[4].missing);
}

TEST_F(DebuggerLinkTest, GlobalsTravelWithTheirNameOnceAndArraysAndObjectsByNumbersTheRunnerLooksUp)
{
    PlayStepGame("exit.i\n", {}, {}, {"score", "items"});
    Attach();
    // global.items holds an array of three.
    const int32_t slot = Variable_FindGlobalSlot("items");
    ASSERT_GE(slot, 0);
    RValue items = CallBuiltin("array_create", {RValue_Real(3), RValue_Real(9)});
    RValue* cell = g_pGlobal->GetVarRef(slot);
    RValue_Release(cell);
    *cell = items;

    debugger::GameState first, second;
    ASSERT_TRUE(Serve([&] { return client.GetGameState(&first, 8 | 1); })) << client.LastError();
    ASSERT_TRUE(Serve([&] { return client.GetGameState(&second, 8 | 1); })) << client.LastError();
    EXPECT_FALSE(first.paused);
    ASSERT_EQ(first.globals.size(), second.globals.size());
    uint64_t arrayNumber = 0;
    bool sawScore = false;
    for (size_t i = 0; i < first.globals.size(); ++i) {
        EXPECT_TRUE(first.globals[i].first.named);
        EXPECT_FALSE(second.globals[i].first.named);  // its name was sent before
        if (first.globals[i].first.name == "score") sawScore = true;
        if (first.globals[i].first.name == "items") {
            EXPECT_EQ(first.globals[i].second.kind & 0xFFFFFF, 2u);
            arrayNumber = first.globals[i].second.raw;
            EXPECT_EQ(second.globals[i].second.raw, arrayNumber);  // the same number each time
        }
    }
    EXPECT_TRUE(sawScore);
    ASSERT_NE(arrayNumber, 0u);
    // The number is no address of the runner's memory.
    EXPECT_NE(arrayNumber, reinterpret_cast<uint64_t>(items.pArray));
    ASSERT_EQ(first.instances.size(), 1u);

    std::vector<debugger::ArrayRows> arrays;
    ASSERT_TRUE(Serve([&] {
        return client.GetArrays({{arrayNumber, -1}, {reinterpret_cast<uint64_t>(items.pArray), -1}, {arrayNumber, 4}}, &arrays);
    })) << client.LastError();
    ASSERT_EQ(arrays.size(), 3u);
    EXPECT_EQ(arrays[0].rowCount, 1u);
    ASSERT_EQ(arrays[0].rows.size(), 1u);
    ASSERT_EQ(arrays[0].rows[0].size(), 3u);
    EXPECT_EQ(arrays[0].rows[0][2].number, 9.0);
    // A raw address answers as an unknown array; a start past the rows sends none.
    EXPECT_EQ(arrays[1].rowCount, 0u);
    EXPECT_TRUE(arrays[1].rows.empty());
    EXPECT_EQ(arrays[2].rows.size(), 0u);

    // The array outlives the game's own reference while the table names it.
    RValue_Release(cell);
    *cell = RValue_Real(0);
    ASSERT_TRUE(Serve([&] { return client.GetArrays({{arrayNumber, -1}}, &arrays); }));
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0].rows.size(), 1u);

    std::vector<debugger::ObjectVariables> objects;
    ASSERT_TRUE(Serve([&] {
        return client.GetObjectVariables({0, 12345, reinterpret_cast<uint64_t>(g_pGlobal)}, &objects);
    })) << client.LastError();
    ASSERT_EQ(objects.size(), 3u);
    for (const auto& o : objects) EXPECT_FALSE(o.found);
}

TEST_F(DebuggerLinkTest, DebugGetCallstackNamesTheLevelsAfterTheRunningOneAndEndsWithZero)
{
    // step calls outer, outer calls inner, inner keeps the call stack.
    const Lines outer = MakeLines({"push.i.e 1\nconv.i.v\npop.v.v global.unused\n", "call.i inner, 0\npopz.v\n", "exit.i\n"});
    const Lines step = MakeLines({"call.i outer, 0\npopz.v\n", "exit.i\n"});
    std::vector<gamedata::DebugCode> debug(4);
    debug[0] = {step.source, step.table};
    debug[1] = {outer.source, outer.table};
    PlayStepGame(step.text,
                 {{"outer", outer.text}, {"inner", "call.i debug_get_callstack, 0\npop.v.v global.stack\nexit.i\n"}},
                 debug, {"stack", "unused"});
    Run_Frame();
    const int32_t slot = Variable_FindGlobalSlot("stack");
    ASSERT_GE(slot, 0);
    RValue* stack = g_pGlobal->GetVarRef(slot);
    ASSERT_EQ(RValue_Kind(stack), VALUE_ARRAY);
    const RValueArray* array = stack->pArray;
    ASSERT_EQ(array->m_rowCount, 1);
    ASSERT_EQ(array->m_rows[0].m_length, 3);
    const RValue* e = array->m_rows[0].m_values;
    ASSERT_EQ(RValue_Kind(&e[0]), VALUE_STRING);
    ASSERT_EQ(RValue_Kind(&e[1]), VALUE_STRING);
    EXPECT_STREQ(e[0].pRefString->m_thing, "outer:2");
    EXPECT_STREQ(e[1].pRefString->m_thing, "step:1");
    EXPECT_EQ(RValue_Kind(&e[2]), VALUE_REAL);
    EXPECT_EQ(e[2].val, 0.0);
}

TEST_F(DebuggerLinkTest, TheGameStructureSendsItsSectionsInOrderWithEachCodeObjectsAddress)
{
    gamedata::GameDataBuilder b;
    const int step = b.AddCode(gamedata::AssembleCode("step", "exit.i\n"));
    const int script = b.AddCode(gamedata::AssembleCode("helper", "exit.i\n"));
    b.AddScript("helper", script);
    const int roomCode = b.AddCode(gamedata::AssembleCode("room_start", "exit.i\n"));
    const int instanceCode = b.AddCode(gamedata::AssembleCode("instance_start", "exit.i\n"));
    const int moment = b.AddCode(gamedata::AssembleCode("moment", "exit.i\n"));
    gamedata::TimelineInfo timeline;
    timeline.name = "tl";
    timeline.moments.push_back({7, moment});
    b.AddTimeline(timeline);
    b.AddTimeline({});  // an empty slot
    gamedata::ObjectInfo o;
    o.name = "o";
    o.events.push_back({3, 0, step});
    b.AddObject(o);
    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 1000;
    room.creationCode = roomCode;
    gamedata::RoomInstanceInfo placed;
    placed.creationCode = instanceCode;
    room.instances.push_back(placed);
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    Play(b);
    Attach();
    console.Clear();

    std::vector<debugger::CodeObject> code;
    debugger::GameStructureInfo info;
    ASSERT_TRUE(Serve([&] { return client.GameStructure(&code, &info); })) << client.LastError();
    EXPECT_EQ(info.versionTag, 0x5645525Fu);
    EXPECT_EQ(info.version[0], 9u);
    EXPECT_EQ(info.version[1], 18u);
    EXPECT_EQ(info.tags, (std::vector<uint32_t>{0x434F4445, 0x4F424A5F, 0x53435254, 0x46554E43, 0x43434F44, 0x544D4C4E}));
    EXPECT_EQ(info.trailing, 0u);
    // Each code object's address comes from the section that names it.
    for (const char* name : {"step", "helper", "room_start", "instance_start", "moment"}) {
        SCOPED_TRACE(name);
        bool found = false;
        for (const auto& c : code) {
            if (c.name != name) continue;
            found = true;
            EXPECT_EQ(c.address, Address(name));
            EXPECT_EQ(c.bytecode.size() % 4, 0u);
            EXPECT_FALSE(c.bytecode.empty());
        }
        EXPECT_TRUE(found);
    }
    ASSERT_EQ(info.objects.size(), 1u);
    EXPECT_EQ(info.objects[0].name, "o");
    ASSERT_EQ(info.objects[0].handlers.size(), 1u);
    EXPECT_EQ(info.objects[0].handlers[0].type, 3u);
    EXPECT_EQ(info.objects[0].handlers[0].codeName, "step");
    ASSERT_EQ(info.scripts.size(), 1u);
    EXPECT_EQ(info.scripts[0].name, "helper");
    EXPECT_EQ(info.scripts[0].entry, info.scripts[0].address);
    ASSERT_EQ(info.rooms.size(), 1u);
    EXPECT_EQ(info.rooms[0].name, "r0");
    EXPECT_EQ(info.rooms[0].creationAddress, Address("room_start"));
    ASSERT_EQ(info.rooms[0].instances.size(), 1u);
    EXPECT_EQ(info.rooms[0].instances[0].codeName, "instance_start");
    ASSERT_EQ(info.timelines.size(), 2u);
    EXPECT_EQ(info.timelines[0].name, "tl");
    ASSERT_EQ(info.timelines[0].moments.size(), 1u);
    EXPECT_EQ(info.timelines[0].moments[0].step, 7u);
    EXPECT_EQ(info.timelines[1].name, "<undefined>");
    EXPECT_TRUE(info.timelines[1].moments.empty());
    EXPECT_EQ(info.builtins.size(), static_cast<size_t>(Builtin_Count));
    EXPECT_NE(console.Text().find("code buffers added"), std::string::npos);
    EXPECT_NE(console.Text().find("Debug_SendGameStructure: packet size "), std::string::npos);
}

TEST_F(DebuggerLinkTest, InstanceRecordsCarryTheFieldsAndSetVariablesOfLiveInstancesOnly)
{
    PlayStepGame("push.i.e 7\nconv.i.v\npop.v.v self.hp\nexit.i\n");
    Run_Frame();
    Attach();
    CInstance* instance = Room_FirstActive();
    ASSERT_NE(instance, nullptr);
    instance->m_X = 12.5f;
    instance->m_Alarms[3] = 9;
    const uint32_t id = static_cast<uint32_t>(instance->m_ID);
    std::vector<std::pair<uint32_t, std::optional<debugger::InstanceRecord>>> records;
    ASSERT_TRUE(Serve([&] { return client.GetInstances({id, id + 5000}, &records); })) << client.LastError();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, id);
    ASSERT_TRUE(records[0].second.has_value());
    const debugger::InstanceRecord& r = *records[0].second;
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.objectIndex, 0u);
    EXPECT_EQ(r.x, 12.5f);
    EXPECT_EQ(r.alarms[3], 9);
    EXPECT_EQ(r.imageXScale, 1.0f);
    ASSERT_EQ(r.variables.size(), 1u);
    EXPECT_GE(r.variables[0].first, 100000);
    EXPECT_EQ(r.variables[0].second.number, 7.0);
    EXPECT_EQ(records[1].first, id + 5000);
    EXPECT_FALSE(records[1].second.has_value());
}

namespace {

RValue Text(const char* text)
{
    RValue v = RValue_Unset();
    ZVCreateString(&v, text);
    return v;
}
void Call(const char* name, std::vector<RValue> args)
{
    RValue result = CallBuiltin(name, std::move(args));
    RValue_Release(&result);
}

} // namespace

TEST_F(DebuggerLinkTest, ElementSettersChangeOnlyElementsInsideTheirStructure)
{
    PlayStepGame("exit.i\n");
    Attach();
    const RValue list = CallBuiltin("ds_list_create", {});
    for (int i = 0; i < 3; ++i) Call("ds_list_add", {list, RValue_Real(i)});
    const RValue map = CallBuiltin("ds_map_create", {});
    Call("ds_map_add", {map, Text("a"), RValue_Real(1)});
    Call("ds_map_add", {map, Text("b"), RValue_Real(2)});
    const RValue stack = CallBuiltin("ds_stack_create", {});
    const RValue queue = CallBuiltin("ds_queue_create", {});
    for (int i = 1; i <= 3; ++i) {
        Call("ds_stack_push", {stack, RValue_Real(i)});
        Call("ds_queue_enqueue", {queue, RValue_Real(i)});
    }
    const RValue priority = CallBuiltin("ds_priority_create", {});
    Call("ds_priority_add", {priority, Text("p"), RValue_Real(4)});
    const RValue grid = CallBuiltin("ds_grid_create", {RValue_Real(3), RValue_Real(2)});
    const int32_t l = static_cast<int32_t>(list.val), m = static_cast<int32_t>(map.val);
    const int32_t s = static_cast<int32_t>(stack.val), q = static_cast<int32_t>(queue.val);
    const int32_t p = static_cast<int32_t>(priority.val), g = static_cast<int32_t>(grid.val);

    struct Case {
        uint32_t kind;
        int32_t index, element, y;
        const char* text;  // null: the number
        double number;
        bool set;
    };
    const Case cases[] = {
        {0, l, 1, 0, "x", 0, true},         // a string over a number
        {0, l, 1, 0, "y", 0, true},         // a string over a string (the old one released)
        {0, l, 3, 0, nullptr, 9, false},    // one past the end
        {0, l, -1, 0, nullptr, 9, false},
        {0, l + 40, 0, 0, nullptr, 9, false},
        {1, m, 0, 0, nullptr, 9, true},     // the first entry in the map's order
        {1, m, 2, 0, nullptr, 9, false},
        {2, s, 0, 0, nullptr, 7, true},     // the top
        {2, s, 3, 0, nullptr, 7, false},
        {3, q, 2, 0, "tail", 0, true},      // the third from the head
        {3, q, 3, 0, nullptr, 7, false},
        {4, p, 0, 0, nullptr, 8, true},     // the value; its priority stays
        {4, p, 1, 0, nullptr, 8, false},
        {5, g, 2, 1, nullptr, 5, true},
        {5, g, 3, 0, nullptr, 5, false},
        {5, g, 0, 2, nullptr, 5, false},
        {5, g, -1, 0, nullptr, 5, false},
        {9, 0, 0, 0, nullptr, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.element << "," << c.y);
        bool set = !c.set;
        ASSERT_TRUE(Serve([&] {
            return c.text != nullptr ? client.SetDsElement(c.kind, c.index, c.element, c.y, c.text, &set)
                                     : client.SetDsElement(c.kind, c.index, c.element, c.y, c.number, &set);
        })) << client.LastError();
        EXPECT_EQ(set, c.set);
    }
    // A request cut short sets nothing.
    const std::vector<uint8_t> reply = Ask(17, {0, 0, 0, 0, static_cast<uint8_t>(l), 0, 0, 0});
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(WordAt(reply.data() + 12), 0u);

    std::vector<debugger::DsContents> answers;
    ASSERT_TRUE(Serve([&] {
        return client.GetDsContents({{0, l, -1}, {1, m, -1}, {2, s, -1}, {3, q, -1}, {4, p, -1}, {5, g, -1}}, &answers);
    })) << client.LastError();
    ASSERT_EQ(answers.size(), 6u);
    auto texts = [](const debugger::DsContents& d) {
        std::vector<std::string> out;
        for (const debugger::Value& v : d.values) out.push_back(v.ToString());
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(answers[0]), (Texts{"0", "y", "2"}));
    ASSERT_EQ(answers[1].values.size(), 4u);
    EXPECT_EQ(answers[1].values[1].ToString(), "9");
    EXPECT_EQ(answers[1].values[3].ToString(), answers[1].values[2].ToString() == "a" ? "1" : "2");
    EXPECT_EQ(texts(answers[2]), (Texts{"7", "2", "1"}));
    EXPECT_EQ(texts(answers[3]), (Texts{"1", "2", "tail"}));
    EXPECT_EQ(texts(answers[4]), (Texts{"8", "4"}));
    // Column by column: (2, 1) is the last cell.
    EXPECT_EQ(texts(answers[5]), (Texts{"0", "0", "0", "0", "0", "5"}));
}

namespace {

// The link with a recording device under the graphics core: surfaces have
// textures whose pixels a test puts in and the device gives back.
class DebuggerGraphicsTest : public DebuggerLinkTest {
protected:
    void SetUp() override
    {
        DebuggerLinkTest::SetUp();
        UseRecordingDevice(device);
    }
    void PlayWithDevice()
    {
        PlayStepGame("exit.i\n");
        ASSERT_TRUE(Runner_InitGraphics());
        Run_Frame();
        ASSERT_TRUE(Surface_Exists(g_Surfaces.applicationSurface));
    }
    TestDevice<d3d11::RecordingDevice> device;
};

} // namespace

TEST_F(DebuggerGraphicsTest, TheGameStateCarriesTheRenderStatesAndSurfacesWhenAskedWhilePaused)
{
    PlayWithDevice();
    const RValue surface = CallBuiltin("surface_create", {RValue_Real(8), RValue_Real(4)});
    const uint32_t id = static_cast<uint32_t>(surface.val);
    Call("gpu_set_blendenable", {RValue_Bool(false)});
    Call("gpu_push_state", {});
    Attach();

    // Running, the answer holds neither block.
    debugger::GameState state;
    ASSERT_TRUE(Serve([&] { return client.GetGameState(&state, 2 | 4); })) << client.LastError();
    EXPECT_FALSE(state.paused);
    EXPECT_TRUE(state.graphicsState.empty());
    EXPECT_EQ(state.textureSlots, 0);

    Tell(3);
    ASSERT_TRUE(Serve([&] { return client.GetGameState(&state, 0); })) << client.LastError();
    ASSERT_TRUE(state.paused);
    EXPECT_TRUE(state.graphicsState.empty());
    EXPECT_EQ(state.textureSlots, 0);
    EXPECT_TRUE(state.surfaces.empty());

    ASSERT_TRUE(Serve([&] { return client.GetGameState(&state, 2 | 4); })) << client.LastError();
    ASSERT_EQ(state.graphicsState.size(), 38u);
    for (int32_t i = 0; i < kRenderStateCount; ++i) EXPECT_EQ(state.graphicsState[i], g_RenderStates.pending.words[i]) << i;
    EXPECT_EQ(state.graphicsState[12], 0u);  // blending off
    EXPECT_EQ(state.graphicsState[36], 1u);  // one state pushed
    EXPECT_EQ(state.graphicsState[37], 0u);  // not in 3D
    EXPECT_EQ(state.textureSlots, Texture_Count());
    EXPECT_EQ(state.applicationSurface, g_Surfaces.applicationSurface);
    EXPECT_EQ(state.surfaces, (std::vector<uint32_t>{static_cast<uint32_t>(g_Surfaces.applicationSurface), id}));
    // What follows the blocks is still read in step.
    EXPECT_EQ(state.error, "");
}

TEST_F(DebuggerGraphicsTest, SurfacePixelsAreTheWholeTextureAndUnknownOnesAnswerMissing)
{
    PlayWithDevice();
    const RValue surface = CallBuiltin("surface_create", {RValue_Real(4), RValue_Real(2)});
    const int32_t id = static_cast<int32_t>(surface.val);
    const int32_t texture = Surface_GetTexture(id);
    std::vector<uint32_t> pixels(8);
    for (uint32_t i = 0; i < 8; ++i) pixels[i] = 0xFF000000u | (i * 0x10101u);
    GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(pixels.data()), Texture_Get(texture), 4, 2);
    Attach();

    std::vector<debugger::SurfacePixels> answers;
    ASSERT_TRUE(Serve([&] {
        return client.GetSurfaces({{id, false}, {texture, true}, {id + 50, false}, {-7, false}, {-1, true},
                                   {Texture_Count(), true}},
                                  &answers);
    })) << client.LastError();
    ASSERT_EQ(answers.size(), 6u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(answers[i].missing);
        EXPECT_EQ(answers[i].texture, texture);
        EXPECT_EQ(answers[i].width, 4u);
        EXPECT_EQ(answers[i].height, 2u);
        EXPECT_EQ(answers[i].pixels, pixels);
    }
    EXPECT_EQ(answers[0].surface, id);
    EXPECT_EQ(answers[1].surface, -1);
    for (int i = 2; i < 6; ++i) EXPECT_TRUE(answers[i].missing) << i;
    // The answer byte for byte: the count, the texture, the surface, the
    // size, the byte count and the pixels row by row.
    std::vector<uint8_t> expected = Words({0xBE11C0DE, 16 + 20 + 32, 18, 1, static_cast<uint32_t>(texture),
                                           static_cast<uint32_t>(id), 4, 2, 32});
    const auto* raw = reinterpret_cast<const uint8_t*>(pixels.data());
    expected.insert(expected.end(), raw, raw + 32);
    EXPECT_EQ(Ask(18, Words({1, static_cast<uint32_t>(id), 0})), expected);

    // Without a ready device nothing is read; a freed surface is unknown.
    g_D3DDisplay.GR_D3D_DeviceReady = false;
    ASSERT_TRUE(Serve([&] { return client.GetSurfaces({{id, false}}, &answers); })) << client.LastError();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].missing);
    g_D3DDisplay.GR_D3D_DeviceReady = true;
    Call("surface_free", {surface});
    ASSERT_TRUE(Serve([&] { return client.GetSurfaces({{id, false}, {texture, true}}, &answers); }))
        << client.LastError();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].missing);
    EXPECT_TRUE(answers[1].missing);
}
} // namespace debugger_link_test
