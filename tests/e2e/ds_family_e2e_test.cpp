// Stacks, queues, priority queues and grids end to end: a game's code uses
// them through the registered builtins and the console shows what it got,
// the grid's out-of-bounds line among it.

#include <initializer_list>

#include "game_code.h"

namespace ds_family_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

// One create event runs all four structures in turn, and the label printed before each group lets
// its expectation match only that group's output.
TEST_F(Orvane, StacksQueuesPrioritiesAndGridsThroughTheGamesCode)
{
    // The fragments run in the order they are joined, so each Set must come before the Var that
    // reads its handle.
    const std::string create =
        Set("s", Fn("ds_stack_create")) +
        Do(Fn("ds_stack_push", {Var("s"), Number(5)})) +
        Say("stack") + Show(Fn("ds_stack_write", {Var("s")})) +
        Show(Fn("ds_exists", {Var("s"), Number(3)})) +
        Set("q", Fn("ds_queue_create")) +
        Do(Fn("ds_queue_enqueue", {Var("q"), Text("first"), Text("second")})) +
        Say("queue") + Show(Fn("ds_queue_dequeue", {Var("q")})) + Show(Fn("ds_queue_tail", {Var("q")})) +
        Set("p", Fn("ds_priority_create")) +
        Do(Fn("ds_priority_add", {Var("p"), Text("a"), Number(5)})) +
        Do(Fn("ds_priority_add", {Var("p"), Text("b"), Number(1)})) +
        Do(Fn("ds_priority_add", {Var("p"), Text("c"), Number(1)})) +
        Say("priority") + Show(Fn("ds_priority_delete_min", {Var("p")})) +
        Show(Fn("ds_priority_delete_min", {Var("p")})) +
        Set("g", Fn("ds_grid_create", {Number(3), Number(2)})) +
        Do(Fn("ds_grid_set_region", {Var("g"), Number(0), Number(0), Number(2), Number(1), Number(2)})) +
        Do(Fn("ds_grid_set", {Var("g"), Number(1), Number(1), Text("x")})) +
        Say("grid") + Show(Fn("ds_grid_get_sum", {Var("g"), Number(0), Number(0), Number(2), Number(0)})) +
        Show(Fn("ds_grid_get_max", {Var("g"), Number(0), Number(1), Number(2), Number(1)})) +
        Show(Fn("ds_grid_get", {Var("g"), Number(-1), Number(0)})) +
        Show(Fn("ds_grid_value_x", {Var("g"), Number(0), Number(0), Number(2), Number(1), Text("x")}));
    const RunResult r = Play(Game(create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // The 1 after the written stack is the answer of ds_exists.
    EXPECT_NE(r.console.find("stack\n6600000001000000000000000000000000001440\n1\n"), std::string::npos)
        << r.console;
    // Dequeuing takes "first" out, which leaves "second" as the tail.
    EXPECT_NE(r.console.find("queue\nfirst\nsecond\n"), std::string::npos) << r.console;
    // b and c share priority 1, below a's 5; the tie comes out in the order they were added.
    EXPECT_NE(r.console.find("priority\nb\nc\n"), std::string::npos) << r.console;
    // Row 0 holds three cells of 2, as the "x" went to row 1: 2 + 2 + 2 = 6.
    EXPECT_NE(r.console.find("grid\n6\n"), std::string::npos) << r.console;
    // Row 1 holds 2, "x", 2, which brings the warning; the maximum itself is not checked.
    EXPECT_NE(r.console.find("Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"),
              std::string::npos)
        << r.console;
    // The read at column -1 logs its line before its result, undefined, is shown, and the game
    // carries on: the last 1 is the column where "x" is found.
    EXPECT_NE(r.console.find("Grid 0, index out of bounds reading [-1,0] - size is [3,2]\nundefined\n1\n"),
              std::string::npos)
        << r.console;
}

} // namespace

} // namespace ds_family_e2e_test
