// Orvane end to end: a game with the object system on (header flags 32768)
// calls the global functions and a builtin through ql, walks an object with
// for-in, parses and prints JSON and reads its arguments object; the console
// is read back. $ERROR ends the game with its text as it stands (a fatal
// report, exit code 1), a JSON.parse error ends it with its SyntaxError.

#include "e2e_support.h"

namespace script_globals_json_e2e_test {

namespace {

using namespace e2e;

std::string Str(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Num(const std::string& d) { return "push.d " + d + "\nconv.d.v\n"; }
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Global(const std::string& name) { return "push.v -11." + name + "\n"; }
std::string Prop(const std::string& object, const std::string& name)
{
    return object + "push.i.e -9\npush.v stack." + name + "\n";
}
std::string CallValue(const std::string& receiver, const std::string& function, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + receiver + function + "call.v " + std::to_string(args.size()) + "\n";
}
std::string CallGlobal(const std::string& name, const std::vector<std::string>& args)
{
    return CallValue(Global("global"), Global(name), args);
}
std::string Json(const std::string& name, const std::string& arg)
{
    return CallValue(Global("JSON"), Prop(Global("JSON"), name), {arg});
}
std::string Game(const std::string& create, const std::string& extra = "")
{
    return "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("create", create) + extra;
}

// f (a, b): prints arguments.length (preparing the game runs it once
// without arguments: then it does nothing).
constexpr const char* kScripts = R"(script f f_code
code f_code arguments 2 locals 1 flags 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.l.v local.arguments
pop.v.v global.args
push.v global.args
push.i.e -9
push.v stack.length
call.i show_debug_message, 1
popz.v
none:
exit.i
end
)";

TEST_F(Orvane, GlobalFunctionsForInJsonAndArguments)
{
    const std::string forIn = Str("{\\\"a\\\": 1, \\\"b\\\": [2]}");
    const std::string create =
        Show(CallGlobal("parseInt", {Str("  -42px")})) + Show(CallGlobal("parseFloat", {Str(" 3.5e2abc")})) +
        Show(CallValue(Global("ql"), Prop(Global("ql"), "string_upper"), {Str("ql")})) +
        // for (k in JSON.parse('{"a": 1, "b": [2]}')) print(k)
        Json("parse", forIn) + "call.i @@ForInIterator@@, 1\npop.v.v self.it\n"
        "loop:\npush.v self.it\ncall.i @@ForInIteratorGetNext@@, 1\npop.v.v self.k\n"
        "push.v self.k\ncall.i @@typeof@@, 1\n" +
        Str("undefined") + "set.v.v eq\nbt done\n" + Show("push.v self.k\n") + "b loop\ndone:\n" +
        "push.v self.it\ncall.i @@ForInIteratorDelete@@, 1\npopz.v\n" +
        Show(Json("stringify", Json("parse", forIn))) +
        CallValue("call.i @@This@@, 0\n", "push.i 100000\nconv.i.v\ncall.i @@script_ref@@, 1\n", {Num("7")}) +
        "popz.v\n" +
        Call("game_end");
    const RunResult r = Play(Game(create, kScripts));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // Named properties come in the slot map's table order, which follows the
    // names' slot numbers (every builtin name the ql object holds takes one
    // first): both keys once, for-in and the text in the same order.
    const bool ab = r.console.find("-42\n350\nQL\na\nb\n{ \"a\": 1.000000, \"b\": { } }\n1\n") != std::string::npos;
    const bool ba = r.console.find("-42\n350\nQL\nb\na\n{ \"b\": { }, \"a\": 1.000000 }\n1\n") != std::string::npos;
    EXPECT_TRUE(ab || ba) << r.console;
}

TEST_F(Orvane, ErrorHookEndsTheGameWithItsTextAsItStands)
{
    const RunResult r = Play(Game(Str("failed at 100%s") + "call.i $ERROR, 1\npopz.v\n" + Show(Str("not reached")) +
                                  Call("game_end")));
    // A fatal report of a builtin: the game ends at once, exit code 1.
    EXPECT_EQ(r.exitCode, 1) << r.console;
    EXPECT_NE(r.console.find("failed at 100%s"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("not reached"), std::string::npos) << r.console;
}

TEST_F(Orvane, AJsonSyntaxErrorEndsTheGame)
{
    const RunResult r = Play(Game(Show(Json("parse", Str("[1] x"))) + Show(Str("not reached")) + Call("game_end")));
    EXPECT_NE(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("not reached"), std::string::npos) << r.console;
}

} // namespace

} // namespace script_globals_json_e2e_test
