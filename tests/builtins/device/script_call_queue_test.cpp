// The script-call queue in running games: calls queued between two frames
// (as the app bar queues its clicks) run in the next frame's asynchronous
// pass, in the order they were queued, each with its one argument; entries
// that name no script are skipped; a script's error is reported with the
// script's name; and after a game change or a restart a call runs the
// running game's script, in a queue of its own.

#include <gtest/gtest.h>

#include <string>

#include "runner/builtins/device/script_call_queue.h"
#include "runner/data/ds_stack.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/run_state.h"
#include "tests/builtins/device/device_game.h"
#include "tests/builtins/general/general_fixture.h"
#include "tools/gamedata/builder.h"

namespace script_call_queue_test {

namespace {

using general::Call;
using general::Do;
using general::Str;
using machine_game::Show;

std::string Argument0() { return "push.b.v self.argument0\n"; }

// Scripts: 0 shows its name, its argument and the argument's kind; 1 does
// the same and ends the game; 2 restarts it. The object says "step" and
// "end step", between which the asynchronous pass runs.
std::string Game(const std::string& name, const std::string& create = "")
{
    const std::string show =
        Show(Str(name)) + Show(Argument0()) + Show(Call("typeof", {Argument0()}));
    return "script s_show c_show\nscript s_end c_end\nscript s_restart c_restart\n"
           "object o\nevent 0 0 create\nevent 3 0 step\nevent 3 2 end_step\n"
           "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
           "code c_show\n" + show + "exit.i\nend\n"
           "code c_end\n" + show + Do("game_end") + "exit.i\nend\n"
           "code c_restart\n" + Show(Str(name + " restarts")) + Do("game_restart") + "exit.i\nend\n"
           "code create\n" + create + "exit.i\nend\n"
           "code step\n" + Show(Str("step")) + "exit.i\nend\n"
           "code end_step\n" + Show(Str("end step")) + "exit.i\nend\n";
}

void PushText(int32_t script, const char* text)
{
    RValue value = RValue_Undefined();
    ZVCreateString(&value, text);
    ScriptCallQueue_Push(script, &value);
    RValue_Release(&value);
}

void PushNumber(int32_t script, double number)
{
    RValue value = RValue_Real(number);
    ScriptCallQueue_Push(script, &value);
}

class ScriptCalls : public DeviceGameTest {
protected:
    // Runs one tick of the state machine (one frame of a running game);
    // what the game showed in it.
    std::string Tick()
    {
        const size_t seen = console.Lines().size();
        int exitCode = 0;
        EXPECT_TRUE(Runner_StateMachine(&exitCode));
        return machine_game::WithoutStartupLines(console.Lines(), seen);
    }

    // Ticks until the console shows `text` (start-up lines included).
    void TickUntil(const std::string& text)
    {
        const size_t seen = console.Text().size();
        for (int tick = 0; tick < 100 && console.Text().find(text, seen) == std::string::npos; ++tick) Tick();
        EXPECT_NE(console.Text().find(text, seen), std::string::npos) << console.Text();
    }
};

TEST_F(ScriptCalls, CallsQueuedBetweenFramesRunInOrderInTheNextAsynchronousPass)
{
    Start(Game("A"));
    Tick();
    PushText(0, "clicked");
    PushNumber(0, 5);
    PushText(0, "");
    EXPECT_EQ(Tick(), "step\nA\nclicked\nstring\nA\n5\nnumber\nA\n\nstring\nend step\n");
    EXPECT_EQ(Tick(), "step\nend step\n") << "each call runs once";
}

// What the queue holds besides the calls: entries where a script index
// stands that are no number, or negative, are skipped one by one; a call's
// count never takes more than the queue holds; a script the game does not
// have runs nothing.
TEST_F(ScriptCalls, EntriesThatNameNoScriptAreSkipped)
{
    Start(Game("A"));
    PushNumber(99, 1);
    const int32_t queue = g_ScriptCallQueue.queue;
    ASSERT_GE(queue, 0);
    DsQueue_EnqueueMany(queue, 1, 0.0, "not a script");
    DsQueue_EnqueueMany(queue, 1, -2.0, static_cast<const char*>(nullptr));
    PushNumber(0, 7);
    // A call that counts three arguments where only one follows.
    DsQueue_EnqueueMany(queue, 3, 0.0, static_cast<const char*>(nullptr), 3.0, static_cast<const char*>(nullptr),
                        0.0, "last");
    EXPECT_EQ(Tick(), "step\nA\n7\nnumber\nA\nlast\nstring\nend step\n");
    EXPECT_EQ(DsQueue_Size(queue), 0);
    EXPECT_EQ(Reports(""), 0u) << console.Text();
}

// The interpreter reports a script's error itself and stops the game at
// once; only while errors are quiet (the debugger evaluating) does the
// error stay pending, and the queue then reports it with the script's name.
// Either way the calls after it still run.
TEST_F(ScriptCalls, AScriptsErrorIsReportedWithTheScriptsName)
{
    const std::string failing = "script s_show c_show\nscript s_fail c_fail\n"
                                "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
                                "code c_show\n" + Show(Argument0()) + "exit.i\nend\n"
                                "code c_fail\npush.g.v global.never_set\npopz.v\nexit.i\nend\n";
    Start(failing);
    PushNumber(1, 0);
    PushText(0, "after");
    QuietErrorFlag = true;
    const std::string shown = Tick();
    QuietErrorFlag = false;
    EXPECT_NE(shown.find("In script s_fail:\r\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 6), "after\n") << shown;
    ASSERT_NE(ErrorLast, nullptr);
    EXPECT_NE(std::string(ErrorLast->m_thing).find("In script s_fail:\n"), std::string::npos) << ErrorLast->m_thing;
    EXPECT_FALSE(ErrorFlag);

    // Heard: the interpreter's fatal report, which ends a game that a game
    // change started.
    GameChangedFlag = true;
    PushNumber(1, 0);
    const std::string fatal = Tick();
    GameChangedFlag = false;
    EXPECT_NE(fatal.find("FATAL ERROR"), std::string::npos) << fatal;
    EXPECT_NE(fatal.find("never_set"), std::string::npos) << fatal;
}

// The game's end frees its data structures: the next game's first queue
// takes the index the call queue had. Calls queued after the change run the
// new game's scripts, in a queue of their own.
TEST_F(ScriptCalls, AfterAGameChangeOrARestartCallsRunTheRunningGamesScripts)
{
    const std::string bundle = sandbox.Bundle();
    {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(gamedata::BuildFromDescription(
            Game("B", Call("ds_queue_create") + "pop.v.v global.own\n" + Show(Str("B starts"))), &bytes, &error))
            << error;
        StorageSandbox::Write(bundle + "/b.win", std::string(bytes.begin(), bytes.end()));
    }
    Start(Game("A"), "-exit \"" + bundle + "/b.win\"");
    PushText(0, "first");
    EXPECT_EQ(Tick(), "step\nA\nfirst\nstring\nend step\n");
    EXPECT_EQ(g_ScriptCallQueue.queue, 0);
    // Ends the game: the frame stops after the asynchronous pass, whose
    // other calls run first.
    PushText(1, "bye");
    PushText(0, "late");
    EXPECT_EQ(Tick(), "step\nA\nbye\nstring\nA\nlate\nstring\n");
    // Queued before the game ends: ends with it.
    PushText(0, "lost");
    TickUntil("B starts\n");
    EXPECT_EQ(g_ScriptCallQueue.queue, -1);
    PushNumber(0, 3);
    EXPECT_NE(g_ScriptCallQueue.queue, 0) << "the game's own queue is index 0";
    const std::string shown = Tick();
    EXPECT_NE(shown.find("step\nB\n3\nnumber\nend step\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("lost"), std::string::npos) << shown;
    EXPECT_EQ(DsQueue_Size(0), 0) << "nothing went into the game's own queue";

    PushText(2, "");
    TickUntil("B restarts\nB starts\n");
    PushText(0, "again");
    EXPECT_EQ(Tick(), "step\nB\nagain\nstring\nend step\n");
}

} // namespace

} // namespace script_call_queue_test
