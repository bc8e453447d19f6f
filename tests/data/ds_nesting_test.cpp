// Containers nested 100,000 deep by game code: destroying the outermost,
// the end of the game and json_encode all end, and json_encode writes null
// below its depth bound; a JSON text nested that deep decodes without
// following it. Also the slot a new container takes: always the lowest empty
// one, however the slots were emptied.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/builtins/data/ds_builtins.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/builtins/data/file_builtins.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace ds_nesting_test {

namespace {

using namespace general;

constexpr int kDepth = 100000;

// Assembly that builds a chain of `depth` maps below a new map in local
// "top" (local "m" ends at the innermost map): each map holds the next under
// "k", directly or, with `throughLists`, through a list that holds it as its
// one marked value. `label` names the loop.
std::string Chain(bool throughLists, int depth = kDepth, const std::string& label = "chain")
{
    // One bucket each keeps 100,000 maps small.
    std::string link = Call("ds_map_create", {Num(1)}) + SetLocal("n");
    if (throughLists) {
        link += Call("ds_list_create") + SetLocal("l") + Do("ds_list_add", {Local("l"), Local("n")}) +
                Do("ds_list_mark_as_map", {Local("l"), Num(0)}) +
                Do("ds_map_add_list", {Local("m"), Str("k"), Local("l")});
    } else {
        link += Do("ds_map_add_map", {Local("m"), Str("k"), Local("n")});
    }
    return Call("ds_map_create", {Num(1)}) + SetLocal("top") + Local("top") + SetLocal("m") + "push.i.e 0\npop.v.i local.i\n" +
           label + ":\n" + link + Local("n") + SetLocal("m") +
           "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\n"
           "push.l.v local.i\npush.i " +
           std::to_string(depth) + "\nset.i.v lt\nbt " + label + "\n";
}

class DeepNesting : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        InitFileFunctions();
        InitDSFunctions();
    }
};

TEST_F(DeepNesting, DestroyingTheOutermostDestroysTheWholeChain)
{
    for (bool throughLists : {false, true}) {
        SCOPED_TRACE(throughLists ? "maps through lists" : "maps in maps");
        const std::vector<RValue>& v = Eval({Chain(throughLists) + Do("ds_map_destroy", {Local("top")}) + Local("m"),
                                             Call("ds_exists", {Num(kDepth), Num(1)}),
                                             Call("ds_exists", {Num(kDepth - 1), Num(2)}),
                                             // every slot is empty again
                                             Call("ds_map_create"), Call("ds_list_create")});
        EXPECT_EQ(ValueText(v[0]), std::to_string(kDepth)) << "the innermost map";
        EXPECT_EQ(ValueText(v[1]), "0");
        EXPECT_EQ(ValueText(v[2]), "0");
        EXPECT_EQ(ValueText(v[3]), "0");
        EXPECT_EQ(ValueText(v[4]), "0");
        g_DsTables.Reset();
    }
}

TEST_F(DeepNesting, JsonEncodeWritesNullBelowItsDepthBound)
{
    const std::string text = ValueText(EvalOne(Chain(false) + Call("json_encode", {Local("top")})));
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 1000) << "the outermost map and 999 below it";
    EXPECT_NE(text.find("\"k\": null"), std::string::npos);
    EXPECT_EQ(text.find("\"k\": { }"), std::string::npos) << "the innermost maps are not reached";

    // Exactly 1000 levels are written whole.
    const std::string shallow = Chain(false, 999) + Call("json_encode", {Local("top")});
    const std::string whole = ValueText(EvalOne(shallow));
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '{'), 1000);
    EXPECT_EQ(whole.find("null"), std::string::npos) << "nothing is cut at 1000 levels";
}

TEST_F(DeepNesting, JsonDecodeOfADeepTextKeepsItAsText)
{
    const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
    const int32_t map = static_cast<int32_t>(EvalOne(Call("json_decode", {Str(deep)})).val);
    ASSERT_NE(g_DsTables.maps.Get(map), nullptr);
    EXPECT_EQ(g_DsTables.maps.Get(map)->Size(), 1);
    EXPECT_EQ(g_DsTables.lists.count, 0) << "no list was made for a text nested past the parser's bound";
}

TEST_F(DeepNesting, ANewContainerTakesTheLowestEmptySlot)
{
    // Six lists and six maps; 3, then 1, then 4 destroyed; four more made.
    for (const char* kind : {"list", "map"}) {
        SCOPED_TRACE(kind);
        const std::string create = std::string("ds_") + kind + "_create";
        const std::string destroy = std::string("ds_") + kind + "_destroy";
        std::string body;
        for (int i = 0; i < 6; ++i) body += Do(create);
        for (int i : {3, 1, 4}) body += Do(destroy, {Num(i)});
        std::vector<std::string> bodies;
        for (int i = 0; i < 4; ++i) bodies.push_back(i == 0 ? body + Call(create) : Call(create));
        const std::vector<RValue>& v = Eval(bodies);
        EXPECT_EQ(ValueText(v[0]), "1");
        EXPECT_EQ(ValueText(v[1]), "3");
        EXPECT_EQ(ValueText(v[2]), "4");
        EXPECT_EQ(ValueText(v[3]), "6");
        g_DsTables.Reset();
    }
}

// The end of a game started through the state machine frees chains of any
// depth.
class DeepNestingGame : public ::testing::Test {
protected:
    void TearDown() override
    {
        machine_game::EndGame();
    }
    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(DeepNestingGame, TheEndOfTheGameFreesDeepChains)
{
    const std::string game = "object o\nroom r0 speed 1000\ninstance 0 0 0 code body\nroomorder 0\ncode body\n" +
                             Chain(false) + Chain(true, kDepth, "chain2") + machine_game::Show(Str("built")) + "exit.i\nend\n";
    machine_game::StartGame(sandbox, game);
    int exitCode = 0;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Runner_StateMachine(&exitCode));
    ASSERT_NE(console.Text().find("built\n"), std::string::npos) << console.Text();
    EXPECT_GE(g_DsTables.maps.count, 2 * kDepth + 2);
    machine_game::EndGame();
    for (int32_t i = 0; i < g_DsTables.maps.count; ++i) ASSERT_EQ(g_DsTables.maps.Get(i), nullptr) << i;
    for (int32_t i = 0; i < g_DsTables.lists.count; ++i) ASSERT_EQ(g_DsTables.lists.Get(i), nullptr) << i;
}

} // namespace

} // namespace ds_nesting_test
