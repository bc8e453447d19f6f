// Maps and lists end to end: a game's code creates, fills, iterates, sorts,
// nests, writes and reads them through the real builtins, and the console
// shows what it got.

#include <initializer_list>

#include "game_code.h"

namespace ds_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

TEST_F(Orvane, MapsAndListsThroughTheGamesCode)
{
    const std::string create =
        Set("m", Fn("ds_map_create")) +
        Show(Fn("ds_map_add", {Var("m"), Text("a"), Number(1)})) +
        Show(Fn("ds_map_add", {Var("m"), Text("a"), Number(5)})) +
        Do(Fn("ds_map_add", {Var("m"), Text("b"), Text("two")})) +
        Say("first") + Show(Fn("ds_map_find_first", {Var("m")})) +
        Show(Fn("ds_map_find_next", {Var("m"), Text("b")})) +
        Show(Fn("ds_map_find_value", {Var("m"), Text("a")})) +
        Set("l", Fn("ds_list_create")) +
        Do(Fn("ds_list_add", {Var("l"), Number(2), Text("y"), Number(1), Text("x")})) +
        Do(Fn("ds_list_sort", {Var("l"), Number(1)})) +
        Say("sorted") + Show(Fn("ds_list_write", {Var("l")})) +
        Show(Fn("ds_map_add_list", {Var("m"), Text("list"), Var("l")})) +
        Set("copy", Fn("ds_map_create")) +
        Do(Fn("ds_map_copy", {Var("copy"), Var("m")})) +
        Set("text", Fn("ds_map_write", {Var("m")})) +
        Do(Fn("ds_map_destroy", {Var("m")})) +
        // The copy does not own the list: destroying it leaves the list made
        // after the source took its own away.
        Set("l2", Fn("ds_list_create")) +
        Do(Fn("ds_list_add", {Var("l2"), Text("kept")})) +
        Do(Fn("ds_map_destroy", {Var("copy")})) +
        Say("after") + Show(Fn("ds_list_find_value", {Var("l2"), Number(0)})) +
        Set("back", Fn("ds_map_create")) +
        Do(Fn("ds_map_read", {Var("back"), Var("text")})) +
        Say("read") + Show(Fn("ds_map_size", {Var("back")})) +
        Show(Fn("ds_map_find_value", {Var("back"), Text("b")})) +
        Show(Fn("ds_map_find_value", {Var("back"), Text("list")})) +
        Do(Fn("ds_set_precision", {Number(-0.5)})) +
        Show(Fn("ds_map_exists", {Var("back"), Number(1.25)}));
    const RunResult r = Play(Game(create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("1\n0\nfirst\nb\na\n1\n"), std::string::npos) << r.console;
    // [1, 2, "x", "y"] as text: version 302, count 4, the four records.
    EXPECT_NE(r.console.find("sorted\n2E01000004000000"
                             "00000000000000000000F03F"
                             "000000000000000000000040"
                             "010000000100000078"
                             "010000000100000079\n1\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("after\nkept\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("read\n3\ntwo\nundefined\n0\n"), std::string::npos) << r.console;
}

} // namespace

} // namespace ds_e2e_test
