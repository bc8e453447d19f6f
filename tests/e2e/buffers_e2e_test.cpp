// Buffers end to end: a game's code writes, reads, saves and loads a buffer
// through the real builtins; reading outside it ends the process with exit
// code 1 and the message on the console.

#include "game_code.h"

namespace buffers_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

TEST_F(Orvane, BuffersThroughTheGamesCode)
{
    const std::string create =
        Set("b", Fn("buffer_create", {Number(16), Number(1), Number(1)})) +
        Do(Fn("buffer_write", {Var("b"), Number(11), Text("hello")})) +
        Do(Fn("buffer_write", {Var("b"), Number(3), Number(513)})) +
        Say("tell") + Show(Fn("buffer_tell", {Var("b")})) +
        Do(Fn("buffer_seek", {Var("b"), Number(0), Number(0)})) +
        Show(Fn("buffer_read", {Var("b"), Number(11)})) +
        Show(Fn("buffer_read", {Var("b"), Number(3)})) +
        Do(Fn("buffer_save", {Var("b"), Text("out.bin")})) +
        Set("c", Fn("buffer_load", {Text("out.bin")})) +
        Say("loaded") + Show(Var("c")) + Show(Fn("buffer_get_size", {Var("c")})) +
        Show(Fn("buffer_peek", {Var("c"), Number(6), Number(3)})) +
        Do(Fn("buffer_delete", {Var("b")})) +
        Say("exists") + Show(Fn("buffer_exists", {Var("b")})) +
        Do(Fn("buffer_seek", {Var("c"), Number(2), Number(0)})) +
        Say("before") + Do(Fn("buffer_read", {Var("c"), Number(6)})) + Say("after");
    const RunResult r = Play(Game(create));
    EXPECT_EQ(r.exitCode, 1) << r.console;
    EXPECT_NE(r.console.find("tell\n8\nhello\n513\nloaded\n1\n16\n513\nexists\n0\nbefore\n"), std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("Attempting to read from outside the buffer, returning 0"), std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
}

}  // namespace

} // namespace buffers_e2e_test
