// The debugger as a developer meets it, end to end: Orvane plays games made
// by the builder with "-debugport" on a port the system handed out, and a
// second process talks to it: the project's client library, a packet client
// of the test's own (DebugPeer) and the program orvane-debugger. A game held
// by "-debugwait" starts on a resume; a room switch is tagged; stepping
// ends where its kind says from either of the interpreter's loops; a
// resume lets the game run on; the program lists its commands, reads the
// builder's debug information and a stopped game's data; a peer that does
// not read its replies, and watch code that never ends, leave the game
// running.

#include <sys/wait.h>

#include <algorithm>
#include <set>

#include "debugger_fixture.h"
#include "tools/gamedata/side_files.h"

namespace debugger_session_e2e_test {

namespace {

using namespace debugger_e2e;

// Two rooms: the Step event counts the frames in global.frames, sends the
// game to r1 at the third and ends it at the frame `limit`.
std::string RoomsGame(int limit)
{
    return "header name rooms\n"
           "object o\nevent 3 0 step\n"
           "room r0 speed 60\ninstance 0 0 0\nroom r1 speed 60\ninstance 0 0 0\nroomorder 0 1\n"
           "globalinit init\n" +
           Code("init", "push.i.e 0\nconv.i.v\npop.v.v global.frames\n") +
           Code("step", "push.v global.frames\npush.i.e 1\nadd.i.v\npop.v.v global.frames\n"
                        "push.v global.frames\npush.i 3\nset.i.v eq\nbf later\n" +
                            Call("room_goto", {1}) +
                            "later:\npush.v global.frames\npush.i " + std::to_string(limit) +
                            "\nset.i.v ge\nbf done\n" + Call("game_end") + "done:\n");
}

// A game of the script object system whose Step event calls, a line each,
// a script, a function value, an event of its own (event_user) and a
// builtin; it ends once its list's first element is 7. Each code's text
// starts on the line of its opening brace.
const char kStepsGame[] = R"(header name steps
header flags 32768
object o
event 0 0 create
event 3 0 step
event 7 10 user0
room r0 speed 60
instance 0 0 0
roomorder 0
script helper helper
code create js {global.frames = 0;
global.trace = 0;
global.list = ds_list_create();
ds_list_add(global.list, 0);
}
code helper js {global.trace = global.trace + 1;
global.trace = global.trace + 10;
}
code user0 js {global.trace = global.trace + 100;
global.trace = global.trace + 1000;
}
code step js {global.frames = global.frames + 1;
var f = function () {
  global.trace = global.trace + 5;
  global.trace = global.trace + 50;
};
helper();
f();
event_user(0);
abs(-1);
if (ds_list_find_value(global.list, 0) == 7) game_end();
}
)";
// The Step event's code index (create, helper, user0, step, in the order
// described) and its lines.
constexpr uint32_t kStepCodeIndex = 3;
constexpr int kLineFunction = 2;
constexpr int kLineFunctionBody = 3;
constexpr int kLineScript = 6;
constexpr int kLineValue = 7;
constexpr int kLineEvent = 8;
constexpr int kLineBuiltin = 9;
constexpr int kLineEnd = 10;

// A game of the script object system with a Step and an Alarm event: the
// Step event counts the frames, sets its alarm for the next frame once its
// list's first element is 1 (and puts the element back to 0), and ends the
// game once it is 7; the alarm counts its runs in global.alarms.
const char kAlarmGame[] = R"(header name alarm
header flags 32768
object o
event 0 0 create
event 2 0 alarm0
event 3 0 step
room r0 speed 60
instance 0 0 0
roomorder 0
code create js {global.frames = 0;
global.alarms = 0;
global.list = ds_list_create();
ds_list_add(global.list, 0);
}
code alarm0 js {global.alarms = global.alarms + 1;
}
code step js {global.frames = global.frames + 1;
if (ds_list_find_value(global.list, 0) == 1) { ds_list_replace(global.list, 0, 0); action_set_alarm(1, 0); }
if (ds_list_find_value(global.list, 0) == 7) game_end();
}
)";

// A place in the code: its code object's name and line.
struct Place {
    std::string code;
    int line = -1;
    bool operator==(const Place&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Place& p) { return out << p.code << " line " << p.line; }

class Session : public Debugger {
protected:
    // Writes the described game and, beside it, the debug information the
    // builder makes for it; the game's path.
    std::string WriteDescribed(const std::string& description)
    {
        std::vector<uint8_t> bytes, debugInfo;
        std::string error;
        EXPECT_TRUE(gamedata::BuildFromDescription(description, &bytes, nullptr, &debugInfo, &error)) << error;
        std::ofstream(root / "bundle" / "game.zvdebug", std::ios::binary)
            .write(reinterpret_cast<const char*>(debugInfo.data()), static_cast<std::streamsize>(debugInfo.size()));
        return WriteGame("game", bytes);
    }

    // Attaches the library's client and reads the game's code and lines.
    bool AttachClient(int port)
    {
        // A loaded machine may take seconds to answer (the same wait as the
        // handshake's).
        client.SetTimeout(20000);
        if (!Attach(client, port)) return false;
        EXPECT_TRUE(client.GameStructure(&code)) << client.LastError();
        EXPECT_TRUE(lines.LoadFile((root / "bundle" / "game.zvdebug").string()));
        return true;
    }
    uint64_t LineAddress(const std::string& name, int line)
    {
        const uint64_t address = debugger::LineAddress(code, lines, name, line);
        EXPECT_NE(address, 0u) << name << " line " << line;
        return address;
    }
    // Where code at the address and offset stands.
    Place PlaceOf(uint64_t address, uint32_t offset)
    {
        const debugger::CodeObject* found = nullptr;
        for (const auto& c : code)
            if (c.address == address && (found == nullptr || !c.bytecode.empty())) found = &c;
        if (found == nullptr) return {};
        Place p{found->name, -1};
        if (found->index < lines.lines.size())
            for (const auto& [at, position] : lines.lines[found->index])
                if (at <= static_cast<int32_t>(offset)) p.line = lines.LineOf(found->index, position);
        return p;
    }
    // Waits until the game stands stopped at the place.
    ::testing::AssertionResult StoppedAt(const Place& expected)
    {
        Place seen;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            debugger::GameState state;
            if (!client.GetGameState(&state)) return ::testing::AssertionFailure() << client.LastError();
            if (state.paused && state.hasFrame) {
                seen = PlaceOf(state.address, state.offset);
                if (seen == expected) return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(25ms);
        }
        return ::testing::AssertionFailure() << "stopped at " << seen << ", not " << expected << "\n" << Console();
    }
    // The game runs (not stopped, frames going on) for a while.
    ::testing::AssertionResult RunsOn()
    {
        const std::string before = Watch(client, "global.frames");
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(30ms);
            debugger::GameState state;
            if (!client.GetGameState(&state)) return ::testing::AssertionFailure() << client.LastError();
            if (state.paused) return ::testing::AssertionFailure() << "the game stopped again";
        }
        const std::string after = Watch(client, "global.frames");
        if (std::atof(after.c_str()) <= std::atof(before.c_str()))
            return ::testing::AssertionFailure() << "no frame ran: " << before << " then " << after;
        return ::testing::AssertionSuccess();
    }
    // Starts the game (the steps game unless another is given) held by
    // -debugwait, attaches the client and stops the game at a breakpoint on
    // the line of its Step event.
    void StartStoppedAt(int line, uint64_t* breakpoint, const char* description = kStepsGame)
    {
        const int port = StartLinked(WriteDescribed(description), true);
        ASSERT_TRUE(AttachClient(port));
        *breakpoint = LineAddress("step", line);
        ASSERT_TRUE(client.SetBreakpoint(*breakpoint));
        ASSERT_TRUE(client.Resume());
        ASSERT_TRUE(StoppedAt({"step", line}));
    }
    // Sets the list element that ends the steps game (or the alarm game),
    // lets it go and waits for its end.
    void EndStepsGame()
    {
        const int32_t list = std::atoi(Watch(client, "global.list").c_str());
        bool set = false;
        EXPECT_TRUE(client.SetDsElement(0, list, 0, 0, 7.0, &set)) << client.LastError();
        EXPECT_TRUE(set);
        EXPECT_TRUE(client.Resume());
        client.Close();
        EXPECT_EQ(Finish(), 0) << Console();
    }

    // Ends a game that a list's first element 7 ends (the game's only
    // list) from the program, which quits, and waits for both to end.
    void EndFromProgram(DebuggerProgram& program)
    {
        program.Command("clear all");
        EXPECT_EQ(program.Command("set 0 0 0 0 7"), "set\n");
        program.Command("resume");
        program.Command("quit");
        EXPECT_EQ(program.Finish(), 0) << program.Everything();
        EXPECT_EQ(Finish(), 0) << Console();
    }

    // The steps game's frame count once it has passed `after` (the last one
    // read when it does not within the wait), read by a packet client.
    static int FramesPast(DebugPeer& debugger, int after)
    {
        int frames = after;
        for (int i = 0; i < 200 && frames <= after; ++i) {
            frames = std::atoi(debugger.Watch("push.v global.frames\nret.v\n").c_str());
            std::this_thread::sleep_for(10ms);
        }
        return frames;
    }
    // Ends the steps game from a packet client (its list's first element
    // becomes 7), which then leaves, and waits for the game's end.
    void EndStepsGame(DebugPeer& debugger)
    {
        EXPECT_TRUE(debugger.SetListElement(
            static_cast<uint32_t>(std::atoi(debugger.Watch("push.v global.list\nret.v\n").c_str())), 0, 7));
        debugger.Close();
        EXPECT_EQ(Finish(), 0) << Console();
    }

    debugger::Client client;
    std::vector<debugger::CodeObject> code;
    debugger::DebugInfo lines;
};

// --- a held game, its room switch -------------------------------------------------

enum class Side { Packets, Program };
std::string SideName(const ::testing::TestParamInfo<Side>& info)
{
    return info.param == Side::Packets ? "packets" : "program";
}

class EitherClient : public Session, public ::testing::WithParamInterface<Side> {};

// A game held by -debugwait starts as soon as the debugger resumes it,
// whether or not a breakpoint list came first; its switch to the second
// room reaches the debugger as a tag of kind 2.
TEST_P(EitherClient, AHeldGameStartsOnAResumeAndTagsItsRoomSwitch)
{
    const std::string path = WriteDescription("game", RoomsGame(90));
    const int port = StartLinked(path, true);
    const std::string tag = "Room switch from r0 to r1";
    if (GetParam() == Side::Packets) {
        DebugPeer debugger;
        ASSERT_TRUE(debugger.Connect(port)) << Console();
        // The resume alone, no breakpoint list.
        ASSERT_TRUE(debugger.Send(4));
        bool tagged = false;
        for (int i = 0; i < 400 && !tagged; ++i) {
            for (const auto& [kind, text] : debugger.Tags()) tagged = tagged || (kind == 2 && text == tag);
            if (!tagged) std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(tagged) << Console();
    } else {
        DebuggerProgram program;
        program.Attach(port);
        program.Command("resume");
        EXPECT_NE(program.CommandUntil("status", "tag 2 " + tag).find("tag 2 " + tag), std::string::npos)
            << program.Everything() << Console();
        program.Command("quit");
        EXPECT_EQ(program.Finish(), 0) << program.Everything();
    }
    EXPECT_EQ(Finish(), 0) << Console();
    EXPECT_NE(Console().find("SwitchRoom to r1\n"), std::string::npos) << Console();
}

// A breakpoint stops the game at its line; a watch reads a global; a step
// into, out and over end where they should; clearing the breakpoint and
// resuming lets the game go.
TEST_P(EitherClient, BreakpointsWatchesAndSteps)
{
    const std::string path = WriteDescribed(kStepsGame);
    const int port = StartLinked(path, true);
    if (GetParam() == Side::Packets) {
        DebugPeer debugger;
        ASSERT_TRUE(debugger.Connect(port)) << Console();
        const std::map<std::string, uint64_t> events = debugger.EventCodeAddresses();
        ASSERT_EQ(events.count("step"), 1u);
        ASSERT_TRUE(lines.LoadFile((root / "bundle" / "game.zvdebug").string()));
        const uint64_t step = events.at("step");
        const auto offsetOf = [&](int line) { return static_cast<uint32_t>(lines.OffsetOfLine(kStepCodeIndex, line)); };
        ASSERT_TRUE(debugger.SetBreakpoint(step + offsetOf(kLineScript)));
        ASSERT_TRUE(debugger.Send(4));
        ASSERT_TRUE(debugger.WaitStoppedAt(step, offsetOf(kLineScript))) << Console();
        EXPECT_EQ(debugger.Watch("push.v global.frames\nret.v\n"), "1");
        // Over the script's call: the script ran (global.trace), the game
        // stands at the next line.
        ASSERT_TRUE(debugger.Send(6, peer::Words({1})));
        ASSERT_TRUE(debugger.WaitStoppedAt(step, offsetOf(kLineValue))) << Console();
        EXPECT_EQ(debugger.Watch("push.v global.trace\nret.v\n"), "11");
        // Into the function value's call: its body's first line.
        ASSERT_TRUE(debugger.Send(6, peer::Words({0})));
        ASSERT_TRUE(debugger.WaitStoppedAt(step, offsetOf(kLineFunctionBody))) << Console();
        // Out of it: back on the line that called it, past the call.
        ASSERT_TRUE(debugger.Send(6, peer::Words({2})));
        ASSERT_TRUE(debugger.WaitStoppedIn(step, offsetOf(kLineValue) + 1, offsetOf(kLineEvent))) << Console();
        EXPECT_EQ(debugger.Watch("push.v global.trace\nret.v\n"), "66");
        ASSERT_TRUE(debugger.SetBreakpoint(step + offsetOf(kLineScript), false));
        // The list's first element becomes 7: the game ends.
        EXPECT_TRUE(debugger.SetListElement(
            static_cast<uint32_t>(std::atoi(debugger.Watch("push.v global.list\nret.v\n").c_str())), 0, 7));
        ASSERT_TRUE(debugger.Send(4));
    } else {
        DebuggerProgram program;
        program.Attach(port);
        EXPECT_NE(program.Command("break step 6").find("breakpoint at 0x"), std::string::npos) << program.Everything();
        program.Command("resume");
        EXPECT_NE(program.CommandUntil("where", "step offset").find("line 6"), std::string::npos) << program.Everything();
        EXPECT_EQ(program.Command("watch global.frames"), "global.frames = 1\n");
        program.Command("step into");
        EXPECT_NE(program.CommandUntil("where", "helper offset").find("helper offset 0 line 1"), std::string::npos)
            << program.Everything();
        program.Command("step out");
        EXPECT_NE(program.CommandUntil("where", "step offset").find("line 6"), std::string::npos) << program.Everything();
        EXPECT_EQ(program.Command("watch global.trace"), "global.trace = 11\n");
        program.Command("step over");
        EXPECT_NE(program.CommandUntil("where", "line 7").find("step offset"), std::string::npos) << program.Everything();
        program.Command("clear step 6");
        // The game's only list: its first element becomes 7 and the game ends.
        EXPECT_EQ(program.Command("set 0 0 0 0 7"), "set\n");
        program.Command("resume");
        program.Command("quit");
        EXPECT_EQ(program.Finish(), 0) << program.Everything();
    }
    EXPECT_EQ(Finish(), 0) << Console();
}

INSTANTIATE_TEST_SUITE_P(Clients, EitherClient, ::testing::Values(Side::Packets, Side::Program), SideName);

// --- stepping over, into and out of every kind of call, in both loops ------------

struct StepCase {
    const char* name;
    int line;         // the line of the call
    int before;       // the statement line before it
    Place into;       // where a step into it ends
    bool steppedOut;  // a step out of the callee ends back at the call's line
    int over;         // where a step over it ends
};

// Both loops: the breakpoint stands on the call (the normal loop meets it),
// or on the line before and a step over reaches the call (the debugging
// loop runs the frame already).
struct StepTableParam {
    StepCase c;
    bool fromDebugLoop;
};

std::string StepName(const ::testing::TestParamInfo<StepTableParam>& info)
{
    return std::string(info.param.c.name) + (info.param.fromDebugLoop ? "_from_a_step" : "_from_a_breakpoint");
}

class StepTable : public Session, public ::testing::WithParamInterface<StepTableParam> {
protected:
    // Stops at the call's line: at a breakpoint there, or at one on the line
    // before and then a step over.
    void StopAtTheCall(const StepTableParam& p, uint64_t* breakpoint)
    {
        const int first = p.fromDebugLoop ? p.c.before : p.c.line;
        *breakpoint = LineAddress("step", first);
        ASSERT_TRUE(client.SetBreakpoint(*breakpoint));
        ASSERT_TRUE(client.Resume());
        ASSERT_TRUE(StoppedAt({"step", first}));
        ASSERT_TRUE(client.SetBreakpoint(*breakpoint, false));
        if (p.fromDebugLoop) {
            ASSERT_TRUE(client.Step(debugger::kStepOver));
            ASSERT_TRUE(StoppedAt({"step", p.c.line}));
        }
    }
};

TEST_P(StepTable, EachStepEndsWhereItsKindSays)
{
    const StepTableParam& p = GetParam();
    const int port = StartLinked(WriteDescribed(kStepsGame), true);
    ASSERT_TRUE(AttachClient(port));
    uint64_t breakpoint = 0;

    // Into the call, then out of it.
    ASSERT_NO_FATAL_FAILURE(StopAtTheCall(p, &breakpoint));
    ASSERT_TRUE(client.Step(debugger::kStepInto));
    ASSERT_TRUE(StoppedAt(p.c.into));
    if (p.c.steppedOut) {
        ASSERT_TRUE(client.Step(debugger::kStepOut));
        ASSERT_TRUE(StoppedAt({"step", p.c.line}));
    }
    // The next frame: over the call.
    ASSERT_TRUE(client.Resume());
    ASSERT_NO_FATAL_FAILURE(StopAtTheCall(p, &breakpoint));
    const std::string traceBefore = Watch(client, "global.trace");
    ASSERT_TRUE(client.Step(debugger::kStepOver));
    ASSERT_TRUE(StoppedAt({"step", p.c.over}));
    // The call ran whole (for the calls that add to the trace).
    if (p.c.steppedOut) {
        EXPECT_NE(Watch(client, "global.trace"), traceBefore);
    }
    EndStepsGame();
}

const StepCase kStepCases[] = {
    {"script", kLineScript, kLineFunction, {"helper", 1}, true, kLineValue},
    {"function_value", kLineValue, kLineScript, {"step", kLineFunctionBody}, true, kLineEvent},
    {"event", kLineEvent, kLineValue, {"user0", 1}, true, kLineBuiltin},
    {"builtin", kLineBuiltin, kLineEvent, {"step", kLineEnd}, false, kLineEnd},
};

std::vector<StepTableParam> StepParams()
{
    std::vector<StepTableParam> all;
    for (const StepCase& c : kStepCases)
        for (bool fromDebugLoop : {false, true}) all.push_back({c, fromDebugLoop});
    return all;
}
INSTANTIATE_TEST_SUITE_P(Calls, StepTable, ::testing::ValuesIn(StepParams()), StepName);

// --- the game after a step out -----------------------------------------------------

// A step out of the Step event with its breakpoint still set stops at that
// breakpoint in the next frame, waits there, and a resume runs the game on
// (it used to stand "paused between frames" and advance a frame a command).
TEST_F(Session, AStepOutWithItsBreakpointStillSetStopsThereAgainAndResumes)
{
    uint64_t breakpoint = 0;
    ASSERT_NO_FATAL_FAILURE(StartStoppedAt(kLineScript, &breakpoint));
    const std::string frame = Watch(client, "global.frames");
    ASSERT_TRUE(client.Step(debugger::kStepOut));
    ASSERT_TRUE(StoppedAt({"step", kLineScript}));
    EXPECT_EQ(std::atoi(Watch(client, "global.frames").c_str()), std::atoi(frame.c_str()) + 1);
    // It stays there until resumed.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(StoppedAt({"step", kLineScript}));
    ASSERT_TRUE(client.SetBreakpoint(breakpoint, false));
    ASSERT_TRUE(client.Resume());
    EXPECT_TRUE(RunsOn());
    EndStepsGame();
}

// A step out of the outermost code ends only at the first line of other
// code; the resume that follows drops it, so the game runs on instead of
// stopping at the first line of the next code it runs (here its alarm,
// which fires only after the resume).
TEST_F(Session, AResumeAfterAStepOutThatNeverEndedRunsTheGameOn)
{
    uint64_t breakpoint = 0;
    ASSERT_NO_FATAL_FAILURE(StartStoppedAt(1, &breakpoint, kAlarmGame));
    ASSERT_TRUE(client.SetBreakpoint(breakpoint, false));
    ASSERT_TRUE(client.Step(debugger::kStepOut));
    // The Step event's code is all the game runs until its alarm is set:
    // the step has not ended.
    EXPECT_TRUE(RunsOn());
    ASSERT_TRUE(client.Resume());
    // The alarm's code runs in the next frame and the game goes on.
    const int32_t list = std::atoi(Watch(client, "global.list").c_str());
    bool set = false;
    ASSERT_TRUE(client.SetDsElement(0, list, 0, 0, 1.0, &set)) << client.LastError();
    ASSERT_TRUE(set);
    std::string alarms;
    for (int i = 0; i < 200 && std::atoi(alarms.c_str()) < 1; ++i) {
        debugger::GameState state;
        ASSERT_TRUE(client.GetGameState(&state)) << client.LastError();
        ASSERT_FALSE(state.paused) << "the game stopped at " << PlaceOf(state.address, state.offset);
        alarms = Watch(client, "global.alarms");
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(alarms, "1");
    EXPECT_TRUE(RunsOn());
    EndStepsGame();
}

// --- the program --------------------------------------------------------------------

// "--help" answers without a connection; "help" in a session lists every
// command.
TEST_F(Session, TheProgramListsItsCommands)
{
    DebuggerProgram help;
    const std::string text = help.Start({"--help"});
    EXPECT_EQ(help.Finish(), 0);
    const char* const commands[] = {"help", "code", "break CODE LINE [if COND]", "clear CODE LINE", "clear all",
                                    "breaks", "pause", "resume", "step into|over|out", "where", "stack", "locals",
                                    "watch VARIABLE", "instance ID", "ds KIND INDEX [START]", "buffer INDEX [KILOBYTE]",
                                    "array VARIABLE [ROW]", "profile on|off", "status", "surfaces", "set KIND",
                                    "restart", "quit"};
    for (const char* command : commands) EXPECT_NE(text.find("  " + std::string(command)), std::string::npos) << command;
    EXPECT_EQ(text.rfind("Usage: orvane-debugger PORT [DEBUGINFO]\n", 0), 0u) << text;

    DebuggerProgram wrong;
    EXPECT_NE(wrong.Start({"port"}).find("not a port number: port"), std::string::npos);
    EXPECT_EQ(wrong.Finish(), 1);

    const int port = StartLinked(WriteDescription("game", RoomsGame(30)), true);
    DebuggerProgram program;
    EXPECT_NE(program.Attach(port).find("attached: "), std::string::npos) << program.Everything();
    const std::string listed = program.Command("help");
    for (const char* command : commands) EXPECT_NE(listed.find("  " + std::string(command)), std::string::npos) << command;
    EXPECT_NE(program.Command("frobnicate").find("unknown command frobnicate (help lists them)"), std::string::npos);
    program.Command("resume");
    program.Command("quit");
    EXPECT_EQ(program.Finish(), 0);
    EXPECT_EQ(Finish(), 0) << Console();
}

// A game of the script object system, paused between frames: "where" says
// so, a step into stops at the first line of the next code, where the
// stopped code's self and other come as values; a global the game's code
// made is read by a watch.
TEST_F(Session, PauseWhereStepIntoAndGlobalsOfAScriptObjectGame)
{
    const int port = StartLinked(WriteDescribed(kStepsGame), false);
    DebuggerProgram program;
    program.Attach(port);
    program.Command("pause");
    EXPECT_EQ(program.CommandUntil("where", "paused between frames"), "paused between frames\n") << program.Everything();
    EXPECT_EQ(program.Command("watch global.trace").rfind("global.trace = ", 0), 0u) << program.Everything();
    EXPECT_EQ(program.Command("watch global.trace").find("Unable to evaluate"), std::string::npos);
    program.Command("step into");
    EXPECT_EQ(program.CommandUntil("where", "step offset"), "step offset 0 line 1\n") << program.Everything();
    const std::string frames = program.Command("watch global.frames");
    EXPECT_EQ(frames.rfind("global.frames = ", 0), 0u) << frames;
    EXPECT_EQ(frames.find("Unable"), std::string::npos) << frames;
    program.Command("resume");
    // The program leaves without "quit", which would end the link; the
    // library then reads the same state whole.
    EXPECT_EQ(program.Finish(), 0) << program.Everything();
    ASSERT_TRUE(AttachClient(port));
    ASSERT_TRUE(client.Pause());
    debugger::GameState state;
    for (int i = 0; i < 100 && !state.paused; ++i) ASSERT_TRUE(client.GetGameState(&state)) << client.LastError();
    ASSERT_TRUE(client.Step(debugger::kStepInto));
    for (int i = 0; i < 200 && !state.hasFrame; ++i) {
        ASSERT_TRUE(client.GetGameState(&state, 0x7F)) << client.LastError();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(state.hasFrame);
    EXPECT_TRUE(state.selfAsValues);
    EXPECT_EQ(state.selfValue.kind & 0xFFFFFFu, 6u);
    EXPECT_TRUE(state.hasCallStack);
    EndStepsGame();
}

// The builder tool writes the ".zvdebug" beside the game it builds: a line
// breakpoint in code written as instructions ("break create 3") stops
// there, its locals have their names, and the runner's own copy of the
// file serves a debugger that has none.
TEST_F(Session, TheBuilderToolWritesTheDebugInformationLineBreakpointsRead)
{
    const std::string description =
        "object o\nevent 0 0 create\nroom r0 speed 60\ninstance 0 0 0\nroomorder 0\n"
        "code create locals 1\n"
        "        push.i.e 5\n"           // 1
        "        conv.i.v\n"             // 2
        "        pop.v.v local.count\n"  // 3
        "        push.l.v local.count\n" // 4
        "        pop.v.v global.made\n"  // 5
        + Say("made") + Call("game_end") + "        exit.i\nend\n";
    std::ofstream(root / "game.txt") << description;
    const std::string path = (root / "bundle" / "game.win").string();
    const std::string command = std::string(GAMEDATA_TOOL_PATH) + " " + (root / "game.txt").string() + " " + path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(fs::exists(root / "bundle" / "game.zvdebug"));
    std::ofstream(root / "bundle" / "options.ini") << options;

    const int port = StartLinked(path, true);
    DebuggerProgram program;
    program.Attach(port);
    EXPECT_NE(program.Command("break create 3").find("breakpoint at 0x"), std::string::npos) << program.Everything();
    program.Command("resume");
    EXPECT_EQ(program.CommandUntil("where", "create offset"), "create offset 8 line 3\n") << program.Everything();
    program.Command("step over");
    EXPECT_EQ(program.CommandUntil("where", "line 4"), "create offset 16 line 4\n") << program.Everything();
    EXPECT_EQ(program.Command("locals"), "count = 5\n");
    EXPECT_EQ(program.Command("watch local.count"), "local.count = 5\n");
    program.Command("clear create 3");
    program.Command("resume");
    program.Command("quit");
    EXPECT_EQ(program.Finish(), 0) << program.Everything();
    EXPECT_EQ(Finish(), 0) << Console();
    EXPECT_NE(Console().find("made\n"), std::string::npos);
}

// What a stopped game holds, through the program: an instance's variables,
// a list, a map, a grid, a buffer's bytes, an array's rows, the call stack
// with its locals; breakpoints listed, a condition, clearing; the profiler
// switched on, read and off.
TEST_F(Session, TheProgramReadsAStoppedGamesData)
{
    const std::string description =
        "object o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 60\ninstance 0 5 6\nroomorder 0\n"
        "script twice twice_code\n"
        "code twice_code locals 1\n"
        "        push.v self.count\n"      // 1
        "        pop.v.v local.doubled\n"  // 2
        "        push.l.v local.doubled\n" // 3
        "        push.i.e 2\n"             // 4
        "        mul.i.v\n"                // 5
        "        ret.v\n"                  // 6
        "end\n"
        "code create\n"
        "        push.i.e 0\nconv.i.v\npop.v.v self.count\n"
        "        call.i ds_list_create, 0\npop.v.v global.list\n" +
        Call("ds_list_add", {0, 7}) +
        "        call.i ds_map_create, 0\npop.v.v global.map\n"
        "        push.i 42\nconv.i.v\npush.s \"answer\"\nconv.s.v\npush.v global.map\ncall.i ds_map_add, 3\npopz.v\n"
        "        push.i 3\nconv.i.v\npush.i 2\nconv.i.v\ncall.i ds_grid_create, 2\npop.v.v global.grid\n"
        "        push.i 1\nconv.i.v\npush.i 1\nconv.i.v\npush.i 16\nconv.i.v\ncall.i buffer_create, 3\n"
        "        pop.v.v global.buf\n"
        "        push.i 171\nconv.i.v\npush.i 1\nconv.i.v\npush.v global.buf\ncall.i buffer_write, 3\npopz.v\n"
        "        push.i 8\nconv.i.v\npush.i.e 1\npop.v.v self.rows[]\n"
        "        push.i 9\nconv.i.v\npush.i.e 2\npop.v.v self.rows[]\n"
        "        exit.i\nend\n"
        "code step\n"
        "        push.v self.count\npush.i.e 1\nadd.i.v\npop.v.v self.count\n"  // 1-4
        "        call.i twice, 0\n"                                               // 5
        "        pop.v.v self.result\n"                                           // 6
        "        push.i.e 0\n"                                                    // 7
        "        conv.i.v\npush.v global.list\ncall.i ds_list_find_value, 2\npush.i 99\nset.i.v eq\nbf done\n" +
        Call("game_end") + "done:\n        exit.i\nend\n";
    const int port = StartLinked(WriteDescribed(description), true);
    DebuggerProgram program;
    program.Attach(port);
    EXPECT_EQ(program.Command("breaks"), "no breakpoints\n");
    EXPECT_NE(program.Command("break twice_code 4 if self.count >= 3").find(" if self.count >= 3"), std::string::npos)
        << program.Everything();
    program.Command("break step 7");
    const std::string listed = program.Command("breaks");
    EXPECT_NE(listed.find("1 twice_code line 4 0x"), std::string::npos) << listed;
    EXPECT_NE(listed.find(" if self.count >= 3\n2 step line 7 0x"), std::string::npos) << listed;
    EXPECT_NE(program.Command("clear step 7").find("cleared 0x"), std::string::npos);
    program.Command("resume");
    // The condition holds first on the third frame.
    EXPECT_EQ(program.CommandUntil("where", "twice_code"), "twice_code offset 24 line 4\n") << program.Everything();
    EXPECT_EQ(program.Command("watch self.count"), "self.count = 3\n");
    EXPECT_EQ(program.Command("locals"), "doubled = 3\n");
    const std::string stack = program.Command("stack");
    EXPECT_EQ(stack.rfind("0 twice_code offset 24 line 4\n    doubled = 3\n1 step offset ", 0), 0u) << stack;
    EXPECT_NE(stack.find(" line 5 (self 100001)\n"), std::string::npos) << stack;

    const std::string instance = program.Command("instance 100001");
    EXPECT_NE(instance.find("instance 100001 of o at 5, 6"), std::string::npos) << instance;
    EXPECT_NE(instance.find("  count = 3\n"), std::string::npos) << instance;
    EXPECT_NE(instance.find("  rows = array #"), std::string::npos) << instance;
    EXPECT_EQ(program.Command("ds list 0"), "list 0: 1 elements, 1 from 0\n  [0] 7\n");
    EXPECT_EQ(program.Command("ds map 0"), "map 0: 1 elements, 1 from 0\n  answer = 42\n");
    EXPECT_EQ(program.Command("ds grid 0").rfind("grid 0: 2 x 3, ", 0), 0u);
    EXPECT_EQ(program.Command("ds queue 4"), "no queue 4\n");
    EXPECT_EQ(program.Command("buffer 0"),
              "buffer 0: 16 bytes, type 1, alignment 1, position 1; bytes from 0\n"
              "  00000000  ab 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n");
    EXPECT_EQ(program.Command("array self.rows"), "self.rows: 1 rows\n  [0] 0 8 9\n");
    EXPECT_EQ(program.Command("array self.count"), "self.count = 3 (no array)\n");

    program.Command("clear all");
    EXPECT_EQ(program.Command("breaks"), "no breakpoints\n");
    EXPECT_EQ(program.Command("profile"), "the profiler is off (profile on)\n");
    EXPECT_EQ(program.Command("profile on"), "profiler on\n");
    program.Command("resume");
    const std::string profile = program.CommandUntil("profile", "[DoAStep]");
    EXPECT_NE(profile.find(" frames, "), std::string::npos) << profile;
    EXPECT_NE(profile.find("    step "), std::string::npos) << profile;
    EXPECT_NE(profile.find("      twice_code "), std::string::npos) << profile;
    EXPECT_EQ(program.Command("profile off"), "profiler off\n");
    // The list's first element 99 ends the game.
    EXPECT_EQ(program.Command("set 0 0 0 0 99"), "set\n");
    program.Command("quit");
    EXPECT_EQ(program.Finish(), 0) << program.Everything();
    EXPECT_EQ(Finish(), 0) << Console();
}

// --- functions that scripts declare, globals of built-ins' names --------------------

// A game of the script object system whose script "weapons" declares a
// function "fire" with three parameters and two variables; the Step event
// calls it with the frame's number, and a function value that reads its
// arguments object. Line 1 of "weapons" is its brace's.
const char kWeaponsGame[] = R"(header name weapons
header flags 32768
object o
event 0 0 create
event 3 0 step
room r0 speed 60
instance 0 0 0
roomorder 0
script weapons weapons
code create js {global.frames = 0;
global.list = ds_list_create();
ds_list_add(global.list, 0);
}
code weapons js {
function fire(a, b, c) {
  var b2 = a + b;
  var px = b2 * c;
  return px;
}
}
code step js {global.frames = global.frames + 1;
fire(global.frames, 2, 3);
var count = function (x) {
  var n = arguments.length;
  return n;
};
count(1, 2);
if (ds_list_find_value(global.list, 0) == 7) game_end();
}
)";

// Whether the text holds the line whole.
bool HasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The program's "where" until the game stands stopped at the line of the
// code the program names so.
::testing::AssertionResult ProgramStoppedAt(DebuggerProgram& program, const Place& place)
{
    const std::string line = " line " + std::to_string(place.line) + "\n";
    const std::string where = program.CommandUntil("where", line);
    if (where.rfind(place.code + " offset ", 0) == 0 && where.find(line) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not at " << place << "\n" << program.Everything();
}

// A function that a script declares is named as the game calls it: a
// breakpoint "fire 4" stops in it (its condition reading a parameter), the
// stopped place and the call stack say "fire", its parameters and variables
// are listed and watched by their names; the code's own name ("weapons.fire")
// still sets the same breakpoint, and a line outside the function's code is
// none of it.
TEST_F(Session, AFunctionAScriptDeclaresIsNamedAsTheGameCallsItWithItsParametersAndVariables)
{
    const int port = StartLinked(WriteDescribed(kWeaponsGame), true);
    DebuggerProgram program;
    program.Attach(port);
    const std::string qualified = program.Command("break weapons.fire 4");
    EXPECT_EQ(qualified.rfind("breakpoint at 0x", 0), 0u) << program.Everything();
    program.Command("clear all");
    EXPECT_EQ(program.Command("break fire 8"), "no code at fire line 8\n");
    // The third frame calls fire(3, 2, 3).
    const std::string set = program.Command("break fire 4 if a >= 3");
    EXPECT_EQ(set, qualified.substr(0, qualified.size() - 1) + " if a >= 3\n") << program.Everything();
    program.Command("resume");
    ASSERT_TRUE(ProgramStoppedAt(program, {"fire", 4}));

    // The arguments first, by position, then the variables.
    const std::string locals = program.Command("locals");
    EXPECT_EQ(locals.rfind("a = 3\nb = 2\nc = 3\n", 0), 0u) << locals;
    EXPECT_TRUE(HasLine(locals, "b2 = 5")) << locals;
    EXPECT_TRUE(HasLine(locals, "px = undefined")) << locals;
    EXPECT_EQ(locals.find("argument0"), std::string::npos) << locals;
    EXPECT_EQ(locals.find("local "), std::string::npos) << locals;
    EXPECT_EQ(program.Command("watch b2"), "b2 = 5\n");
    EXPECT_EQ(program.Command("watch local.b2"), "local.b2 = 5\n");
    EXPECT_EQ(program.Command("watch a"), "a = 3\n");
    EXPECT_EQ(program.Command("watch local.c"), "local.c = 3\n");

    const std::string stack = program.Command("stack");
    EXPECT_EQ(stack.rfind("0 fire offset ", 0), 0u) << stack;
    EXPECT_TRUE(HasLine(stack, "    a = 3")) << stack;
    EXPECT_TRUE(HasLine(stack, "    b2 = 5")) << stack;
    EXPECT_NE(stack.find("\n1 step offset "), std::string::npos) << stack;
    EXPECT_NE(stack.find(" line 2 (self 100001)\n"), std::string::npos) << stack;

    program.Command("step over");
    ASSERT_TRUE(ProgramStoppedAt(program, {"fire", 5}));
    EXPECT_EQ(program.Command("watch local.px"), "local.px = 15\n");
    EXPECT_EQ(program.Command("watch px"), "px = 15\n");
    EndFromProgram(program);
}

// Watch code runs on the stopped code's locals, whose slot 0 holds that
// code's arguments object: after a watch the code reads it as before (the
// watch's own entry used to leave a null object there). A function of
// event code goes by its code's name, its parameter by its own.
TEST_F(Session, AWatchLeavesTheStoppedCodesArgumentsObjectAsItWas)
{
    const int port = StartLinked(WriteDescribed(kWeaponsGame), true);
    DebuggerProgram program;
    program.Attach(port);
    EXPECT_EQ(program.Command("break step.anonymous 4").rfind("breakpoint at 0x", 0), 0u) << program.Everything();
    program.Command("resume");
    ASSERT_TRUE(ProgramStoppedAt(program, {"step.anonymous", 4}));
    EXPECT_EQ(program.Command("watch x"), "x = 1\n");
    program.Command("step over");
    ASSERT_TRUE(ProgramStoppedAt(program, {"step.anonymous", 5}));
    EXPECT_EQ(program.Command("watch n"), "n = 2\n");
    EndFromProgram(program);
}

// A watch of global.NAME reads what the game's global.NAME reads: the
// game's global, also where a built-in variable has the name (score), in a
// game of the script object system and in one of instructions; in the
// latter a name the game has no global of is the built-in's (room_speed).
struct GlobalsGame {
    const char* name;
    std::string description;
    const char* roomSpeed;  // what global.room_speed reads; null: not asked
};
std::string GlobalsGameName(const ::testing::TestParamInfo<GlobalsGame>& info) { return info.param.name; }

class GlobalOfABuiltInsName : public Session, public ::testing::WithParamInterface<GlobalsGame> {};

TEST_P(GlobalOfABuiltInsName, AWatchReadsTheGamesGlobal)
{
    const int port = StartLinked(WriteDescription("game", GetParam().description), false);
    client.SetTimeout(20000);
    ASSERT_TRUE(Attach(client, port));
    // The list is made after the score: the create event has run.
    std::string list;
    for (int i = 0; i < 400 && list != "0"; ++i) {
        list = Watch(client, "global.list");
        if (list != "0") std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(list, "0") << Console();
    EXPECT_EQ(Watch(client, "global.score"), "56");
    if (GetParam().roomSpeed != nullptr) {
        EXPECT_EQ(Watch(client, "global.room_speed"), GetParam().roomSpeed);
    }
    EndStepsGame();
}

// Each game sets global.score to 56 and makes the list whose first element
// 7 ends it.
const std::string kGlobalsRoom =
    "object o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 60\ninstance 0 0 0\nroomorder 0\n";
INSTANTIATE_TEST_SUITE_P(
    Games, GlobalOfABuiltInsName,
    ::testing::Values(
        GlobalsGame{"script_objects", "header flags 32768\n" + kGlobalsRoom +
                                          "code create js {global.score = 56;\nglobal.list = ds_list_create();\n"
                                          "ds_list_add(global.list, 0);\n}\n"
                                          "code step js {if (ds_list_find_value(global.list, 0) == 7) game_end();\n}\n",
                    nullptr},
        GlobalsGame{"instructions",
                    kGlobalsRoom +
                        Code("create", "push.i 56\nconv.i.v\npop.v.v global.score\ncall.i ds_list_create, 0\n"
                                       "pop.v.v global.list\n" +
                                           Call("ds_list_add", {0, 0})) +
                        Code("step", "push.i.e 0\nconv.i.v\npush.v global.list\ncall.i ds_list_find_value, 2\n"
                                     "push.i 7\nset.i.v eq\nbf done\n" +
                                         Call("game_end") + "done:\n"),
                    "60"}),
    GlobalsGameName);

// --- a peer that does not read, watch code that never ends ----------------------------

// A debugger that sends request after request and never reads the replies
// loses its link once its replies have waited a second, and the game goes
// on to its own end.
TEST_F(Session, APeerThatNeverReadsItsRepliesIsDroppedAndTheGameGoesOn)
{
    const int port = StartLinked(WriteDescription("game", RoomsGame(120)), false);
    DebugPeer debugger;
    ASSERT_TRUE(debugger.Connect(port)) << Console();
    // The game structure's answer is tens of kilobytes: a few hundred fill
    // every buffer between the two.
    int sent = 0;
    const auto started = std::chrono::steady_clock::now();
    while (sent < 2000 && std::chrono::steady_clock::now() - started < 20s) {
        pollfd p{debugger.fd(), POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (!debugger.Send(2)) break;
        ++sent;
    }
    EXPECT_TRUE(ConsoleShows("Debugger dropped: it does not read the replies\n")) << Console();
    EXPECT_EQ(Finish(30s), 0) << Console();
    EXPECT_NE(Console().find("Debugger disconnected\n"), std::string::npos);
}

// A peer that sends its requests and closes at once: the first failed
// send drops it.
TEST_F(Session, APeerThatClosesAfterItsRequestsIsDroppedAndTheGameGoesOn)
{
    const int port = StartLinked(WriteDescription("game", RoomsGame(60)), false);
    {
        DebugPeer debugger;
        ASSERT_TRUE(debugger.Connect(port)) << Console();
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(debugger.Send(2));
        // Linger 0: the connection is reset, not shut down in order.
        const linger reset{1, 0};
        setsockopt(debugger.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    EXPECT_EQ(Finish(30s), 0) << Console();
    EXPECT_NE(Console().find("Debugger disconnected\n"), std::string::npos) << Console();
}

// Watch code that branches to itself for ever, and a breakpoint condition
// that does: the watch answers "Unable to evaluate", the condition stops the
// game as a failed condition does, and the game goes on once resumed.
TEST_F(Session, CodeThatNeverEndsInAWatchOrAConditionIsCutShort)
{
    const std::string path = WriteDescribed(kStepsGame);
    const int port = StartLinked(path, true);
    DebugPeer debugger;
    ASSERT_TRUE(debugger.Connect(port)) << Console();
    const std::map<std::string, uint64_t> events = debugger.EventCodeAddresses();
    ASSERT_EQ(events.count("step"), 1u) << Console();
    ASSERT_TRUE(lines.LoadFile((root / "bundle" / "game.zvdebug").string()));
    const uint64_t step = events.at("step");
    const uint32_t line = static_cast<uint32_t>(lines.OffsetOfLine(kStepCodeIndex, kLineScript));
    // The condition: a branch to itself, then a return of the value.
    const peer::Bytes forever = peer::Concat({DebugPeer::CountedString("forever"), peer::Words({8, 0xB6000000u, 0x9D020000u}),
                                              peer::Words({0, 0, 0, 0})});
    ASSERT_TRUE(debugger.Send(9, peer::Concat({peer::Words({1, static_cast<uint32_t>(step + line),
                                                            static_cast<uint32_t>((step + line) >> 32), 1,
                                                            static_cast<uint32_t>(forever.size())}),
                                               forever})));
    ASSERT_TRUE(debugger.Send(4));
    ASSERT_TRUE(debugger.WaitStoppedAt(step, line)) << Console();
    // The watch of the same code.
    const peer::Bytes reply = debugger.Request(10, peer::Concat({peer::Words({1, 3}), forever}));
    Fields answer(reply, 12);
    EXPECT_EQ(answer.U32(), 1u);
    EXPECT_EQ(answer.U32(), 3u);
    EXPECT_EQ(answer.U32(), 1u);
    EXPECT_EQ(answer.String(), "Unable to evaluate");
    // The game is still served: a plain watch answers.
    EXPECT_EQ(debugger.Watch("push.v global.frames\nret.v\n"), "1");
    // A watch cut short with a string, an array and a global's value on its
    // stack: what it built is given back (the sanitizer's leak check at the
    // runner's exit holds this).
    EXPECT_EQ(debugger.Watch("push.i 123\nconv.i.v\ncall.i string, 1\npush.i 4\nconv.i.v\ncall.i array_create, 1\n"
                             "push.v global.frames\nloop:\nb loop\n"),
              "Unable to evaluate");
    ASSERT_TRUE(debugger.SetBreakpoint(step + line, false));
    ASSERT_TRUE(debugger.Send(4));
    // Still running: frames go on.
    EXPECT_GT(FramesPast(debugger, 1), 1);
    EndStepsGame(debugger);
}

// Watch code that branches to itself for ever, a thousand watches of it in
// one request, and a batch of twenty such requests: the watches of one
// request share one budget, so each request is answered at once (it used to
// hold the game some fifty seconds, without a frame), every watch "Unable to
// evaluate", and the game's frames go on.
TEST_F(Session, AThousandWatchesThatNeverEndShareOneBudgetAndTheGameGoesOn)
{
    const int port = StartLinked(WriteDescribed(kStepsGame), false);
    DebugPeer debugger;
    ASSERT_TRUE(debugger.Connect(port)) << Console();
    constexpr uint32_t kWatches = 1000;
    constexpr uint32_t kRequests = 20;
    const peer::Bytes forever = peer::Concat({DebugPeer::CountedString("forever"), peer::Words({8, 0xB6000000u, 0x9D020000u}),
                                              peer::Words({0, 0, 0, 0})});
    peer::Bytes watches = peer::Words({kWatches});
    for (uint32_t id = 0; id < kWatches; ++id) {
        const peer::Bytes one = peer::Concat({peer::Words({id}), forever});
        watches.insert(watches.end(), one.begin(), one.end());
    }
    // Each watch's answer: its id, then the text.
    const auto unableToEvaluate = [](Fields& f) {
        const uint32_t count = f.U32();
        uint32_t unable = 0;
        for (uint32_t id = 0; id < count && f.ok(); ++id) {
            const bool same = f.U32() == id && f.U32() == 1u;
            unable += same && f.String() == "Unable to evaluate";
        }
        return f.ok() && count == kWatches && unable == kWatches;
    };
    const int before = std::atoi(debugger.Watch("push.v global.frames\nret.v\n").c_str());

    // One request; the reply comes within the peer's wait (five seconds).
    const peer::Bytes reply = debugger.Request(10, watches);
    Fields answer(reply, 12);
    EXPECT_TRUE(unableToEvaluate(answer)) << reply.size() << " bytes\n" << Console();

    // A batch of twenty such requests in one packet.
    peer::Bytes batch = peer::Words({kRequests});
    for (uint32_t i = 0; i < kRequests; ++i) {
        batch.insert(batch.end(), {10, 0, 0, 0});
        batch.insert(batch.end(), watches.begin(), watches.end());
    }
    const peer::Bytes batchReply = debugger.Request(19, batch);
    Fields batchAnswer(batchReply, 12);
    ASSERT_EQ(batchAnswer.U32(), kRequests) << Console();
    for (uint32_t i = 0; i < kRequests; ++i) {
        EXPECT_EQ(batchAnswer.U32(), 10u);
        EXPECT_TRUE(unableToEvaluate(batchAnswer)) << "request " << i;
    }

    // The next request has its budget again, and the frames went on.
    EXPECT_GT(FramesPast(debugger, before), before) << Console();
    EndStepsGame(debugger);
}

// A watch that never ends, then a watch of 7, sent together in one write or
// in two writes without waiting for the first answer, to a running game and
// to a game stopped at a breakpoint: the first is cut short, the second
// answers its own value whatever the first took (they used to share one
// budget when the link read both in one service).
TEST_F(Session, ARequestAfterOneThatNeverEndsAnswersItsOwnValue)
{
    const int port = StartLinked(WriteDescribed(kStepsGame), false);
    DebugPeer debugger;
    ASSERT_TRUE(debugger.Connect(port)) << Console();
    const peer::Bytes forever = DebugPeer::WatchRequest("loop:\nb loop\n");
    const peer::Bytes seven = DebugPeer::WatchRequest("push.i 7\nconv.i.v\nret.v\n");
    const auto bothAnswer = [&](const char* state) {
        for (const bool oneWrite : {true, false}) {
            SCOPED_TRACE(std::string(state) + (oneWrite ? ", one write" : ", two writes"));
            if (oneWrite) {
                ASSERT_TRUE(debugger.SendBytes(peer::Concat({forever, seven})));
            } else {
                ASSERT_TRUE(debugger.SendBytes(forever));
                ASSERT_TRUE(debugger.SendBytes(seven));
            }
            EXPECT_EQ(DebugPeer::WatchAnswer(debugger.Reply()), "Unable to evaluate") << Console();
            EXPECT_EQ(DebugPeer::WatchAnswer(debugger.Reply()), "7") << Console();
        }
    };
    bothAnswer("running");

    const std::map<std::string, uint64_t> events = debugger.EventCodeAddresses();
    ASSERT_EQ(events.count("step"), 1u) << Console();
    ASSERT_TRUE(lines.LoadFile((root / "bundle" / "game.zvdebug").string()));
    const uint64_t breakpoint = events.at("step") + lines.OffsetOfLine(kStepCodeIndex, kLineScript);
    ASSERT_TRUE(debugger.SetBreakpoint(breakpoint));
    ASSERT_TRUE(debugger.WaitStoppedAt(events.at("step"), static_cast<uint32_t>(breakpoint - events.at("step"))))
        << Console();
    bothAnswer("stopped");

    ASSERT_TRUE(debugger.SetBreakpoint(breakpoint, false));
    ASSERT_TRUE(debugger.Send(4));
    EndStepsGame(debugger);
}

// Watch code that makes memory over and over (a text that grows by a
// kilobyte a turn, an array of a million elements a turn), and code that
// calls a builtin that runs long over and over (a search through ten
// megabytes): each is cut short long before its instructions are spent
// ("Unable to evaluate"; they used to hold the game for minutes, making
// memory by the gigabyte), and the game's frames go on. Code cut right after
// one call made too much, before the word that takes its text, gives the
// text back (the sanitizer's leak check at the runner's exit holds this).
TEST_F(Session, WatchCodeThatMakesMemoryOrRunsLongIsCutShortAndTheGameGoesOn)
{
    const int port = StartLinked(WriteDescribed(kStepsGame), false);
    DebugPeer debugger;
    ASSERT_TRUE(debugger.Connect(port)) << Console();
    // string_repeat(chr(code), count), left on the stack.
    const auto repeated = [](int code, int count) {
        return "push.i " + std::to_string(count) + "\nconv.i.v\npush.i " + std::to_string(code) +
               "\nconv.i.v\ncall.i chr, 1\ncall.i string_repeat, 2\n";
    };
    const std::pair<const char*, std::string> cases[] = {
        {"a kilobyte appended a turn", repeated(65, 1) + "loop:\n" + repeated(66, 1024) + "add.v.v\nb loop\n"},
        {"array_create(1000000) a turn", "loop:\npush.i 1000000\nconv.i.v\ncall.i array_create, 1\npopz.v\nb loop\n"},
        {"a search through ten megabytes a turn",
         repeated(65, 10000000) +
             "loop:\ndup.v 0\npush.i 66\nconv.i.v\ncall.i chr, 1\ncall.i string_pos, 2\npopz.v\nb loop\n"},
        {"forty megabytes in one call, then its copy", repeated(65, 40000000) + "dup.v 0\npopz.v\nret.v\n"},
    };
    for (const auto& [what, code] : cases) {
        SCOPED_TRACE(what);
        const int before = std::atoi(debugger.Watch("push.v global.frames\nret.v\n").c_str());
        // A game held by the watch answers nothing more: the test ends.
        ASSERT_EQ(debugger.Watch(code), "Unable to evaluate") << Console();
        EXPECT_GT(FramesPast(debugger, before), before) << Console();
    }
    EndStepsGame(debugger);
}

// --- a debugger after another -----------------------------------------------------

// A global's name is sent once to a debugger; one that connects after the
// first has gone is sent every name again. In a game of the script object
// system the game structure names none of its globals: the game state is
// the only place their names come from.
TEST_F(Session, ADebuggerThatConnectsAfterAnotherIsSentTheGlobalsNamesAgain)
{
    const int port = StartLinked(WriteDescribed(kStepsGame), false);
    std::map<int32_t, std::string> named;
    // Every one of the game's globals has been named.
    const auto allNamed = [&named] {
        std::set<std::string> all;
        for (const auto& [index, name] : named) all.insert(name);
        const std::set<std::string> expected = {"frames", "list", "trace"};
        return std::includes(all.begin(), all.end(), expected.begin(), expected.end());
    };
    {
        DebugPeer first;
        ASSERT_TRUE(first.Connect(port)) << Console();
        // The create event makes them; each name comes with the first
        // answer that holds its global, and the answers after it send 0.
        for (int i = 0; i < 400 && !allNamed(); ++i) {
            for (const auto& [index, name] : first.GlobalNames())
                if (!name.empty()) named[index] = name;
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(allNamed()) << Console();
        const std::map<int32_t, std::string> again = first.GlobalNames();
        for (const auto& [index, name] : named) {
            ASSERT_EQ(again.count(index), 1u) << name;
            EXPECT_EQ(again.at(index), "") << name;
        }
    }
    // The runner refuses a second client until it has seen the first go.
    DebugPeer second;
    bool connected = false;
    for (int i = 0; i < 100 && !(connected = second.Connect(port)); ++i) {
        second.Close();
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(connected) << Console();
    const std::map<int32_t, std::string> seen = second.GlobalNames();
    for (const auto& [index, name] : named) {
        ASSERT_EQ(seen.count(index), 1u) << name;
        EXPECT_EQ(seen.at(index), name);
    }
    EndStepsGame(second);
}

// Code that runs for long is still served: the link's timer asks for its
// service at the loop's backward branches, and a status request is
// answered while the loop goes on.
TEST_F(Session, ALinkIsServedWhileCodeRunsForLong)
{
    const std::string description =
        "object o\nevent 0 0 create\nroom r0 speed 60\ninstance 0 0 0\nroomorder 0\n"
        "code create\n" +
        Say("looping") +
        "        call.i get_timer, 0\npop.v.v self.start\n"
        "loop:\n"
        "        call.i get_timer, 0\npush.v self.start\nsub.v.v\npush.i 5000000\nset.i.v lt\nbt loop\n" +
        Say("looped") + Call("game_end") + "        exit.i\nend\n";
    const int port = StartLinked(WriteDescription("game", description), false);
    debugger::Client library;
    ASSERT_TRUE(Attach(library, port));
    ASSERT_TRUE(ConsoleShows("looping\n")) << Console();
    debugger::Status status;
    ASSERT_TRUE(library.GetStatus(5, 0, &status)) << library.LastError();
    EXPECT_EQ(status.frameId, 5u);
    EXPECT_EQ(Console().find("looped\n"), std::string::npos) << "the answer came only after the loop";
    library.Close();
    EXPECT_EQ(Finish(), 0) << Console();
}

} // namespace

} // namespace debugger_session_e2e_test
