// The "Math.." family end to end: a game made by the builder cuts, changes
// and formats texts, writes into a shared array and converts values, and an
// array read out of range ends the process with its report.

#include "e2e_support.h"

namespace strings_e2e_test {

namespace {

using namespace e2e;

const std::string kRoom = "object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
const std::string kShow = "call.i show_debug_message, 1\npopz.v\n";

std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Number(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
// A call with its arguments in the call's order; the result stays.
std::string Apply(const std::string& name, const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}

TEST_F(Orvane, GameCodeWorksOnTextsArraysAndValues)
{
    const std::string a = "push.l.v local.a\n";
    const std::string code =
        Apply("string_upper", {Text("abc")}) + kShow +
        Apply("string_format", {Number(3.14159), Number(3), Number(2)}) + kShow +
        Apply("string_copy", {Text("hello"), Number(2), Number(3)}) + kShow +
        Apply("string_length", {Text("h\\xC3\\xA9llo")}) + kShow +
        Apply("string_replace_all", {Text("aaa"), Text("a"), Text("aa")}) + kShow +
        Apply("real", {Text("12.5abc")}) + kShow +
        // b shares a's array; array_set writes into it.
        Apply("array_create", {Number(3), Number(7)}) + "pop.v.v local.a\n" + a + "pop.v.v local.b\n" +
        Apply("array_set", {a, Number(0), Number(5)}) + "popz.v\n" + "push.i.e 0\npush.v local.b[]\n" + kShow;
    const RunResult r = Play(kRoom + Code("c", code + Say("done") + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("ABC\n 3.14\nell\n5\naaaaaa\n12.50\n5\ndone\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, ArrayReadOutOfRangeEndsTheProcess)
{
    const std::string code = Apply("array_create", {Number(3)}) + "pop.v.v local.a\n" + Say("before") +
                             Apply("array_get", {"push.l.v local.a\n", Number(5)}) + kShow + Say("after") +
                             Call("game_end");
    const RunResult r = Play(kRoom + Code("c", code));
    EXPECT_EQ(r.exitCode, 1) << r.console;
    EXPECT_NE(r.console.find("before\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("array_get :: Index [0,5] out of range [1,3]"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
}

}  // namespace

} // namespace strings_e2e_test
