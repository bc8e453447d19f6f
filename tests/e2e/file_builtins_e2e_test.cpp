// Files end to end: a game's code writes a text file, an INI file and a JSON
// text through the real file builtins, reads them back in the same run, and
// ends with a binary file still open, whose content is then lost.

#include "e2e_support.h"

namespace file_builtins_e2e_test {

namespace {

using namespace e2e;

// The helpers build the game's code as text for a stack machine: value pieces push one value each,
// a call takes its arguments from the stack and leaves a result, and a last piece prints, drops or
// stores it. The test chains such pieces into one event, so every step runs in written order. It
// then checks the console text as one block and searches the data folder.
std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
// std::to_string writes six decimals, so 2.5 becomes "push.d 2.500000" and finer digits are lost.
std::string Number(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
// Arguments are pushed last first, leaving the first on top: {Var("f"), Text("first")} pushes
// "first", then f, then calls with count 2. Each piece must push exactly one value, or the count
// is wrong.
std::string Fn(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Do(const std::string& value) { return value + "popz.v\n"; }
std::string Set(const std::string& name, const std::string& value) { return value + "pop.v.v self." + name + "\n"; }

TEST_F(Orvane, FilesThroughTheGamesCode)
{
    const std::string create =
        Set("f", Fn("file_text_open_write", {Text("notes/a.txt")})) +
        Do(Fn("file_text_write_string", {Var("f"), Text("first")})) + Do(Fn("file_text_writeln", {Var("f")})) +
        Do(Fn("file_text_write_real", {Var("f"), Number(2.5)})) + Do(Fn("file_text_close", {Var("f")})) +
        Set("f", Fn("file_text_open_read", {Text("notes/a.txt")})) + Say("read") +
        Show(Fn("file_text_read_string", {Var("f")})) + Do(Fn("file_text_readln", {Var("f")})) +
        Show(Fn("file_text_read_real", {Var("f")})) + Do(Fn("file_text_close", {Var("f")})) +
        Do(Fn("ini_open", {Text("cfg.ini")})) + Do(Fn("ini_write_real", {Text("s"), Text("k"), Number(1.5)})) +
        Do(Fn("ini_close")) + Do(Fn("ini_open", {Text("cfg.ini")})) + Say("ini") +
        Show(Fn("ini_read_string", {Text("s"), Text("k"), Text("none")})) + Do(Fn("ini_close")) +
        Set("m", Fn("json_decode", {Text("[ 7 ]")})) + Say("json") + Show(Fn("json_encode", {Var("m")})) +
        Say("names") + Show(Fn("filename_ext", {Text("dir.v2/file")})) + Show(Fn("file_exists", {Text("notes/a.txt")})) +
        Set("b", Fn("file_bin_open", {Text("open.bin"), Number(1)})) +
        Do(Fn("file_bin_write_byte", {Var("b"), Number(65)})) + Say("end") + Call("game_end");
    const std::string game = "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("create", create);
    const RunResult r = Play(game);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // A single search string also fixes the order. The blank line after "names" is the empty
    // extension of "dir.v2/file", whose only dot is in the folder's name.
    EXPECT_NE(r.console.find("read\nfirst\n2.50\nini\n1.500000\njson\n{ \"default\": [ 7.0 ] }\nnames\n\n1\nend\n"),
              std::string::npos)
        << r.console;
    bool found = false;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        found = found || entry.path().filename() == "open.bin";
    EXPECT_FALSE(found) << "a file open at game end is not written";
}

}  // namespace

} // namespace file_builtins_e2e_test
