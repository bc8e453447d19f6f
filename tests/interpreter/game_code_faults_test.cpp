// Game code through the real loader and the real builtins: the arguments of
// scripts run by the "Execute Script" action and by script calls, and a fatal
// interpreter error in a game started by a game change, which stops the
// running code at once in every frame (script levels and frames nested by
// builtins alike) and ends the game with state -100.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/builtins/game/action_builtins.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/builtin_variables.h"
#include "runner/builtins/general/misc_builtins.h"
#include "runner/interpreter/scripts.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"

namespace game_code_faults_test {

namespace {

std::string Say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}

// action_execute_script(0, 0, 0, 0, 0, 0): runs script 0 on a nested frame.
std::string ExecuteScriptZero()
{
    std::string text;
    for (int i = 0; i < 6; ++i) text += "push.i.e 0\nconv.i.v\n";
    return text + "call.i action_execute_script, 6\npopz.v\n";
}

// The builder names only instance, global and local variables; a built-in
// variable is reached by its id, as the loader would resolve it.
std::string Builtin(const char* name)
{
    return std::to_string(Variable_BuiltinFind(name));
}

const std::string kShow = "call.i show_debug_message, 1\npopz.v\n";

class LoadedGameCode : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        // Reports are logged, not shown.
        Variable_InitBuiltIns();
        Function_Misc_Init();
        InitActionFunctions();
    }

    // Loads the game of the description and binds its scripts; the code
    // entries are numbered in the order the description gives them.
    void Load(const std::string& description)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        ASSERT_TRUE(LoadGameBytes(bytes));
        Script_Prepare();
    }
    // Runs code entry n as event code does.
    void RunEntry(int32_t n)
    {
        const int32_t slot = Code_AddCode(n);
        RValue result = RValue_Unset();
        Code_Execute(nullptr, nullptr, g_ppCodeTable[slot], &result);
        RValue_Release(&result);
    }
    size_t Count(const std::string& what) const
    {
        const std::string text = console.Text();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

class FatalStop : public LoadedGameCode {};
class ScriptArguments : public LoadedGameCode {};

TEST_F(ScriptArguments, ExecuteScriptActionsScriptAssignsATextArgument)
{
    // The script replaces the text it was given: the caller's value, the
    // action's copy and the frame's own each hold a reference, released once.
    const std::string argument0 = "self." + Builtin("argument0");
    std::string run;
    for (int i = 0; i < 4; ++i) run += "push.i.e 0\nconv.i.v\n";
    run += "push.s \"given\"\nconv.s.v\npush.i.e 0\nconv.i.v\ncall.i action_execute_script, 6\npopz.v\n";
    Load("script s s_code\ncode s_code\npush.s \"replaced\"\nconv.s.v\npop.v.v " + argument0 + "\npush.v " +
         argument0 + "\n" + kShow + "exit.i\nend\ncode c\n" + run + run + Say("done") + "exit.i\nend\n");
    RunEntry(1);
    EXPECT_TRUE(Reported("replaced\nreplaced\ndone\n")) << console.Text();
    EXPECT_FALSE(ErrorFlag);
}

TEST_F(ScriptArguments, EveryArgumentPassedCanBeReadByIndex)
{
    // Eighteen arguments 100 ... 117; argument[16] and argument[17] are
    // read, argument[18] was not passed.
    const std::string argument = "self." + Builtin("argument") + "[]";
    std::string call;
    for (int i = 17; i >= 0; --i) call += "push.i " + std::to_string(100 + i) + "\nconv.i.v\n";
    call += "call.i s, 18\npopz.v\n";
    std::string read;
    for (int i : {0, 15, 16, 17}) read += "push.i.e " + std::to_string(i) + "\npush.v " + argument + "\n" + kShow;
    Load("script s s_code\ncode s_code\n" + read + "exit.i\nend\ncode c\n" + call + "exit.i\nend\n" +
         "script m m_code\ncode m_code\npush.i.e 18\npush.v " + argument + "\n" + kShow + "exit.i\nend\n" +
         "code c18\n" + call.substr(0, call.size() - std::string("call.i s, 18\npopz.v\n").size()) +
         "call.i m, 18\npopz.v\nexit.i\nend\n");
    RunEntry(1);
    EXPECT_TRUE(Reported("100\n115\n116\n117\n")) << console.Text();
    EXPECT_FALSE(Reported("illegal access of argument")) << console.Text();
    RunEntry(3);
    EXPECT_TRUE(Reported("illegal access of argument, argument is not provided to script")) << console.Text();
}

TEST_F(FatalStop, RecursionThroughANestingBuiltinStopsAtTheBound)
{
    // Script 0 says "level", runs itself through the action, then says "back".
    Load("script r r_code\ncode r_code\n" + Say("level") + ExecuteScriptZero() + Say("back") + "exit.i\nend\n" +
         "code c\n" + ExecuteScriptZero() + Say("after") + "exit.i\nend\n");
    RunEntry(1);
    EXPECT_TRUE(Reported("VM::Execute :: stack overflow in r_code")) << console.Text();
    // The outer code's frame and one frame per level, up to the bound.
    EXPECT_EQ(Count("level\n"), static_cast<size_t>(kVMMaxNesting - 1));
    EXPECT_EQ(Count("back"), 0u);
    EXPECT_EQ(Count("after"), 0u);
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
    EXPECT_EQ(g_VMRunState.nesting, 0);
    EXPECT_FALSE(g_VMRunState.stopping);
    EXPECT_EQ(VM_CurrentFrame, nullptr);
}

TEST_F(FatalStop, ErrorStopsScriptLevelsAndOuterFramesThenCodeRunsAgain)
{
    // c calls script t (a level of c's frame), t runs script u on a nested
    // frame, and u reads a global that was never set.
    Load("script u u_code\nscript t t_code\n"
         "code u_code\n" + Say("u") + "push.g.v global.never\npopz.v\n" + Say("u after") + "exit.i\nend\n" +
         "code t_code\n" + Say("t") + ExecuteScriptZero() + Say("t after") + "exit.i\nend\n" +
         "code c\npush.s \"kept\"\nconv.s.v\ncall.i t, 1\npopz.v\n" + Say("c after") + "exit.i\nend\n" +
         "code fresh\n" + Say("fresh") + "exit.i\nend\n");
    RunEntry(2);
    EXPECT_TRUE(Reported("not set before reading it.")) << console.Text();
    EXPECT_TRUE(Reported("t\nu\n")) << console.Text();
    EXPECT_EQ(Count("after"), 0u) << console.Text();
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
    EXPECT_FALSE(g_VMRunState.stopping);
    RunEntry(3);
    EXPECT_TRUE(Reported("fresh\n")) << console.Text();
}

}  // namespace

} // namespace game_code_faults_test
