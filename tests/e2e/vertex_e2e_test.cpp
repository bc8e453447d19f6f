// Vertex buffers end to end: a game's code defines a vertex format, fills a
// vertex buffer, submits and freezes it and turns it into a byte buffer
// through the real builtins, on the program's own graphics start-up; a
// vertex element written twice gives the builder's fatal report.

#include "game_code.h"

namespace vertex_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

std::string Vertex(double x, double y, double colour)
{
    return Do(Fn("vertex_position", {Var("v"), Number(x), Number(y)})) +
           Do(Fn("vertex_colour", {Var("v"), Number(colour), Number(1)}));
}

const std::string kFormat = Do(Fn("vertex_format_begin")) + Do(Fn("vertex_format_add_position")) +
                            Do(Fn("vertex_format_add_colour")) + Set("f", Fn("vertex_format_end"));

TEST_F(Orvane, VertexBuffersThroughTheGamesCode)
{
    const std::string create =
        kFormat + Say("format") + Show(Var("f")) + Set("v", Fn("vertex_create_buffer")) +
        Say("size") + Show(Fn("vertex_get_buffer_size", {Var("v")})) +
        Do(Fn("vertex_begin", {Var("v"), Var("f")})) + Vertex(0, 0, 255) + Vertex(10, 0, 65280) +
        Vertex(0, 10, 16711680) + Do(Fn("vertex_end", {Var("v")})) +
        Say("count") + Show(Fn("vertex_get_number", {Var("v")})) +
        Set("b", Fn("buffer_create_from_vertex_buffer", {Var("v"), Number(0), Number(1)})) +
        Say("bytes") + Show(Fn("buffer_get_size", {Var("b")})) +
        Show(Fn("buffer_peek", {Var("b"), Number(12), Number(8)})) +
        Set("w", Fn("vertex_create_buffer_from_buffer", {Var("b"), Var("f")})) +
        Say("copy") + Show(Fn("vertex_get_number", {Var("w")})) +
        Do(Fn("vertex_submit", {Var("v"), Number(4), Number(-1)})) +
        Do(Fn("vertex_freeze", {Var("v")})) + Do(Fn("vertex_submit", {Var("v"), Number(4), Number(-1)})) +
        Say("going on") + Do(Fn("vertex_delete_buffer", {Var("v")})) +
        Do(Fn("vertex_format_delete", {Var("f")})) + Say("done");
    const RunResult r = Play(Game(create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("format\n16777216\nsize\n32768\ncount\n3\nbytes\n36\n10\ncopy\n3\n"), std::string::npos)
        << r.console;
    // The submits draw on the host's device, and the game goes on.
    EXPECT_NE(r.console.find("going on\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("done\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("FATAL"), std::string::npos) << r.console;
    // A submit the device takes reports no failure.
    EXPECT_EQ(r.console.find("Draw failed"), std::string::npos) << r.console;
}

TEST_F(Orvane, AnElementWrittenTwiceGivesTheFatalReport)
{
    const std::string create = kFormat + Set("v", Fn("vertex_create_buffer")) +
                               Do(Fn("vertex_begin", {Var("v"), Var("f")})) + Say("before") +
                               Do(Fn("vertex_position", {Var("v"), Number(1), Number(1)})) +
                               Do(Fn("vertex_position", {Var("v"), Number(1), Number(1)})) + Say("after");
    const RunResult r = Play(Game(create));
    EXPECT_NE(r.console.find("before\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("VERTEX BUILDER: element already written, must write the whole vertex first"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("FATAL ERROR"), std::string::npos) << r.console;
}

}  // namespace

} // namespace vertex_e2e_test
