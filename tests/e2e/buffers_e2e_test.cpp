// Buffers end to end: a game's code writes, reads, saves and loads a buffer
// through the real builtins; reading outside it ends the process with exit
// code 1 and the message on the console.

#include "e2e_support.h"

namespace {

using namespace e2e;

std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Number(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
std::string Fn(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Do(const std::string& value) { return value + "popz.v\n"; }
std::string Set(const std::string& name, const std::string& value) { return value + "pop.v.v self." + name + "\n"; }

std::string Game(const std::string& create)
{
    return "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("create", create + Call("game_end"));
}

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
