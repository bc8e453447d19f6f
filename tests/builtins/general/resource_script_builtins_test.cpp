// The script, timeline and object builtins through game code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/foundation/error.h"
#include "runner/world/timelines.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "tests/builtins/general/resource_fixture.h"

namespace resource_script_builtins_test {

namespace {

using namespace general;

// A script that runs itself again through the builtin named, without end.
std::string EndlessScript(const std::string& builtin, int argc)
{
    // The last value pushed becomes the first argument, which names the script to run. Since every
    // push is 0 and "endless" is script 0, the script calls itself whatever the argument count is.
    // With argc 6 the loop writes five pushes and the line below adds the sixth.
    std::string args;
    for (int i = 1; i < argc; ++i) args += Int32(0);
    return "script endless body\ncode body\n" + args + Int32(0) + "call.i " + builtin + ", " + std::to_string(argc) +
           "\nret.v\nend\n";
}

using ScriptExecuteNesting = ResourceBuiltinsTest;

// Both builtins run the script through Script_Perform, one level of native
// stack per call: an endless self-call ends with the interpreter's nesting
// error, and every level is given back.
TEST_F(ScriptExecuteNesting, EndlessSelfCallsEndWithAnError)
{
    const char* message = "VM::Execute :: stack overflow in body";
    // The second number is how many arguments the builtin is called with: the script alone for
    // script_execute, the script and five more for action_execute_script.
    for (auto [builtin, argc] : {std::pair{"script_execute", 1}, std::pair{"action_execute_script", 6}}) {
        SCOPED_TRACE(builtin);
        // The loop runs twice on one console, so the second pass compares with the count the first
        // pass left behind.
        const size_t before = Occurrences(message);
        std::vector<std::string> args(static_cast<size_t>(argc), Int32(0));
        Eval(EndlessScript(builtin, argc), {Call(builtin, args)});
        // Only the start of the console text is printed on failure, because a deep nesting can
        // report a great deal.
        EXPECT_GT(Occurrences(message), before) << console.Text().substr(0, 2000);
        // Both counters are global. A level not given back on the error path would shrink the
        // depth left to later scripts, and it would show here as a value above 0.
        EXPECT_EQ(g_ScriptPerform.depth, 0);
        EXPECT_EQ(g_VMRunState.nesting, 0);
        // Clears the error state so that the second builtin starts from the same state as the
        // first.
        Error_Reset();
    }
}

// Script code that nests without the interpreter (compiled code) meets the
// bound of the script runs themselves.
TEST_F(ScriptExecuteNesting, ScriptRunsDeeperThanTheBoundAreRefused)
{
    // Setting the counter to the bound makes the very first script run one too many, so the
    // refusal is reached without building up the native stack.
    g_ScriptPerform.depth = kScriptPerformMaxDepth;
    Eval(EndlessScript("script_execute", 1), {Call("script_execute", {Int32(0)})});
    // Put back by hand because the counter was raised by the test and not by a script run. Left at
    // the bound, it would make every later script run in this process be refused.
    g_ScriptPerform.depth = 0;
    // The error is fatal: the calling code stops there.
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
    // Shows that the refusal came from the script runs' own bound and not from the interpreter's
    // nesting check.
    EXPECT_FALSE(Reported("VM::Execute :: stack overflow"));
    // The bound is spelled out as 256 here, while the test sets the counter through the constant,
    // so the two have to agree. The message names the script that was refused.
    EXPECT_TRUE(Reported("Script_Perform :: scripts nested more than 256 deep in endless")) << console.Text();
}

// Scripts: 0 "count" gives its argument count; 1 "outer" runs "count" with
// one argument and then gives its own count; 2 "second" gives argument 1.
constexpr const char* kScripts = R"(script count c_count
script outer c_outer
script second c_second
code c_count
push.b.v self.argument_count
ret.v
end
code c_outer
push.i 7
conv.i.v
push.i 0
conv.i.v
call.i script_execute, 2
popz.v
push.b.v self.argument_count
ret.v
end
code c_second
push.b.v self.argument1
ret.v
end
)";

using ScriptBuiltins = ResourceBuiltinsTest;

// The argument count seen by the script is the measure here, since script "count" returns nothing
// else. The script index itself does not count as an argument.
TEST_F(ScriptBuiltins, ExecutePassesAtMostFifteenArguments)
{
    // Twenty values are the script index and 19 arguments. 15 of them reach the script and the
    // last four are dropped.
    std::vector<std::string> twenty = {Int32(0)};
    for (int i = 1; i < 20; ++i) twenty.push_back(Int32(i * 10));
    // Script 1 runs "count" with one argument before it reads its own count. The expected 3 shows
    // that the nested run's count of 1 does not remain in the caller.
    std::vector<std::string> three = {Int32(1), Int32(5), Int32(6), Int32(7)};
    const auto v = Texts(kScripts, {
                                       Call("script_execute", twenty),
                                       Call("script_execute", {Int32(0)}),
                                       Call("script_execute", three),
                                       Call("script_execute", {Int32(2), Str("a"), Str("b")}),
                                   });
    // The last value also shows that script arguments are numbered from 0: argument1 of "a", "b"
    // is "b".
    EXPECT_EQ(v, (std::vector<std::string>{"15", "0", "3", "b"}));
    // Dropping the surplus arguments is silent; game code gets no error for it.
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

// Three scripts are loaded, so 3 is the first index past the end.
TEST_F(ScriptBuiltins, MissingScriptsAndNames)
{
    const auto v = Texts(kScripts, {
                                       Call("script_execute", {Int32(3)}),
                                       Call("script_execute"),
                                       Call("script_exists", {Int32(3)}),
                                       Call("script_exists", {Int32(1)}),
                                       Call("script_get_name", {Int32(-1)}),
                                       Call("script_get_name", {Int32(1)}),
                                       Call("script_get_text", {Int32(9)}),
                                   });
    // A missing script answers 0, which "count" would also return when run without arguments, so
    // the console message is what proves the failure. A call with no argument at all is treated
    // the same way. A missing name reads "<undefined>", but a missing text is the empty string.
    EXPECT_EQ(v, (std::vector<std::string>{"0", "0", "0", "1", "<undefined>", "outer", ""}));
    EXPECT_EQ(Occurrences("Trying to execute non-existing script."), 2u) << console.Text();
}

using TimelineBuiltins = ResourceBuiltinsTest;

TEST_F(TimelineBuiltins, NewMomentsAndDeletedTimelines)
{
    // The scripts are included because the moments below refer to scripts 0 and 2. The loaded
    // timeline takes index 0, so timeline_add gives 1.
    const std::string game = std::string(kScripts) + "timeline loaded\n";
    // Moments are added at steps 5, 5 and 2. The size of 2 shows that the repeated step shares a
    // moment, and the maximum of 5 shows that the highest step counts and not the one added last.
    // The queries are then repeated after the delete.
    const auto v = Sequence(game, {
                                   Call("timeline_add"),
                                   Call("timeline_max_moment", {Int32(1)}) ,
                                   Call("timeline_size", {Int32(1)}),
                                   Call("timeline_get_name", {Int32(1)}),
                                   Do("timeline_moment_add_script", {Int32(1), Int32(5), Int32(0)}) +
                                       Do("timeline_moment_add_script", {Int32(1), Int32(5), Int32(2)}) +
                                       Do("timeline_moment_add_script", {Int32(1), Int32(2), Int32(0)}) +
                                       Call("timeline_size", {Int32(1)}),
                                   Call("timeline_max_moment", {Int32(1)}),
                                   Call("timeline_moment_add", {Int32(1), Int32(9), Str("x")}),
                                   Call("timeline_delete", {Int32(1)}),
                                   Call("timeline_size", {Int32(1)}),
                                   Call("timeline_max_moment", {Int32(1)}),
                                   Call("timeline_exists", {Int32(1)}),
                                   Call("timeline_delete", {Int32(1)}),
                                   Call("timeline_name", {Int32(0)}),
                               });
    // An empty timeline gives 0 for size and maximum, a deleted one gives -1 for both, so game
    // code can tell them apart. The first delete answers 1 and the second 0 with a report, and the
    // loaded timeline keeps its name throughout.
    EXPECT_EQ(v, (std::vector<std::string>{"1", "0", "0", "__newtimeline1", "2", "5", "0", "1", "-1", "-1", "0", "0",
                                           "loaded"}));
    EXPECT_EQ(Occurrences("timeline_moment_add :: deprecated function\n"), 1u);
    EXPECT_EQ(Occurrences("Trying to delete non-existing timeline."), 1u) << console.Text();
}

// The second moment call at step 5 leaves one moment whose action is the
// second script.
TEST_F(TimelineBuiltins, MomentAddedTwiceKeepsTheSecondScript)
{
    // No timeline is loaded here, so the added one has index 0. The popz drops the index that
    // timeline_add leaves on the stack, and the final 0 gives the snippet a value to end with.
    Eval(kScripts, {Call("timeline_add") + "popz.v\n" +
                    Do("timeline_moment_add_script", {Int32(0), Int32(5), Int32(0)}) +
                    Do("timeline_moment_add_script", {Int32(0), Int32(5), Int32(2)}) + Int32(0)});
    const CTimeLine* timeline = TimeLine_Data(0);
    ASSERT_NE(timeline, nullptr);
    ASSERT_EQ(timeline->Count(), 1);
    EXPECT_EQ(timeline->Step(0), 5);
    // The entry holds twice the script index plus one: script 2 gives 5, and script 0 would have
    // given 1. That it equals the step number 5 is a coincidence of the chosen values.
    EXPECT_EQ(timeline->Entry(0), static_cast<uintptr_t>(2 * 2 + 1));
}

// Indices follow the order of the lines: a is 0, b is 1 and c is 2. Parent 1 makes b the parent of
// c, while a and b start without one.
constexpr const char* kObjects = R"(header major 1
object a
object b solid
object c parent 1 depth 7
)";

using ObjectBuiltins = ResourceBuiltinsTest;

// Each set is followed by a read of the parent, because a refused change shows only in the old
// value staying in place.
TEST_F(ObjectBuiltins, ParentsStayFreeOfCycles)
{
    const auto v = Sequence(kObjects, {
                                       Do("object_set_parent", {Int32(0), Int32(1)}) +
                                           Call("object_get_parent", {Int32(0)}),
                                       Do("object_set_parent", {Int32(1), Int32(0)}) +
                                           Call("object_get_parent", {Int32(1)}),
                                       Call("object_is_ancestor", {Int32(0), Int32(1)}),
                                       Call("object_is_ancestor", {Int32(2), Int32(1)}),
                                       Do("object_set_parent", {Int32(0), Int32(0)}) +
                                           Call("object_get_parent", {Int32(0)}),
                                       Do("object_set_parent", {Int32(0), Int32(9)}) +
                                           Call("object_get_parent", {Int32(0)}),
                                       Do("object_set_parent", {Int32(0), Int32(-1)}) +
                                           Call("object_get_parent", {Int32(0)}),
                                       Call("object_is_ancestor", {Int32(0), Int32(1)}),
                                   });
    // With b as the parent of a, making a the parent of b would close a loop, so b keeps -1.
    // Object a then keeps parent 1 through the attempts with itself and with missing object 9.
    // Setting -1 is allowed and removes the parent, after which b is no longer an ancestor of a.
    EXPECT_EQ(v, (std::vector<std::string>{"1", "-1", "1", "1", "1", "1", "-1", "0"}));
    // One report, although two calls would make a loop: naming an object as its own parent is
    // refused without this message.
    EXPECT_EQ(Occurrences("Creating a cycle in the parent relation."), 1u) << console.Text();
    EXPECT_EQ(Occurrences("Setting a non-existing parent."), 1u) << console.Text();
}

TEST_F(ObjectBuiltins, FieldsAndMissingObjects)
{
    // Order matters from object_add onwards. The new object takes index 3, and b is deleted only
    // after its fields have been read. The later entries then look at c, whose parent was b.
    const auto v = Sequence(kObjects, {
                                       Call("object_get_solid", {Int32(1)}),
                                       Call("object_get_solid", {Int32(9)}),
                                       Call("object_get_depth", {Int32(2)}),
                                       Call("object_get_depth", {Int32(9)}),
                                       Call("object_get_name", {Int32(2)}),
                                       Call("object_name", {Int32(9)}),
                                       Do("object_set_visible", {Int32(0), Bool(false)}) +
                                           Call("object_get_visible", {Int32(0)}),
                                       Do("object_set_sprite", {Int32(0), Int32(4)}) +
                                           Call("object_get_sprite", {Int32(0)}),
                                       Do("object_set_mask", {Int32(9), Int32(4)}) + Call("object_get_mask", {Int32(9)}),
                                       Call("object_add"),
                                       Call("object_get_name", {Int32(3)}),
                                       Call("object_delete", {Int32(1)}),
                                       Call("object_exists", {Int32(1)}),
                                       Call("object_get_parent", {Int32(2)}),
                                       Call("object_is_ancestor", {Int32(2), Int32(1)}),
                                       Call("object_delete", {Int32(1)}),
                                       Call("object_event_add", {Int32(0), Int32(0), Int32(0), Str("x")}),
                                       // The cycle test walks from c, whose parent was deleted.
                                       Do("object_set_parent", {Int32(0), Int32(2)}) +
                                           Call("object_get_parent", {Int32(0)}),
                                   });
    // Missing objects answer 0 for solid but -1 for depth and mask. Sprite 4 reads back although
    // the game text has no sprites, so the index is stored unchecked. After b is deleted, c still
    // gives 1 as its parent and b still counts as its ancestor: a delete does not touch the
    // children.
    EXPECT_EQ(v, (std::vector<std::string>{"1", "0", "7", "-1", "c", "<undefined>", "0", "4", "-1", "3",
                                           "__newobject3", "1", "0", "1", "1", "0", "0", "2"}));
    EXPECT_EQ(Occurrences("Trying to delete non-existing object."), 1u) << console.Text();
    EXPECT_EQ(Occurrences("object_event_add :: deprecated function\n"), 1u);
}

} // namespace

} // namespace resource_script_builtins_test
