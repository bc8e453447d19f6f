// Orvane end to end: a game with the object system on (header flags 32768)
// builds object literals and an accessor pair with its support builtins,
// reads, writes and deletes properties through object values, and prints
// them; the console is read back.

#include <vector>

#include "e2e_support.h"

namespace script_objects_e2e_test {

namespace {

using namespace e2e;

std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Read(const std::string& obj, const std::string& name)
{
    return "push.v global." + obj + "\npush.i.e -9\npush.v stack." + name + "\n";
}
std::string Write(const std::string& obj, const std::string& name, const std::string& value)
{
    return value + "push.v global." + obj + "\npush.i.e -9\npop.v.v stack." + name + "\n";
}

TEST_F(Orvane, ScriptObjectsBuildReadWriteAndDeleteProperties)
{
    const std::string create =
        Text("two") + Text("b") + "push.i 1\nconv.i.v\n" + Text("a") + "call.i @@NewObject@@, 4\npop.v.v global.obj\n" +
        Write("obj", "a", "push.i 10\nconv.i.v\n") + Write("obj", "c", Text("added")) +
        Show(Read("obj", "a")) + Show(Read("obj", "b")) + Show(Read("obj", "c")) +
        "push.v global.obj\npush.i.e -9\npop.v.~ stack.c\n" + Show("") + Show(Read("obj", "c")) +
        // An accessor whose halves are builtin function values.
        "push.v global.draw_get_alpha\npush.v global.draw_set_alpha\ncall.i @@NewProperty@@, 2\n" + Text("alpha") +
        "call.i @@NewObject@@, 2\npop.v.v global.acc\n" + Write("acc", "alpha", "push.d 0.5\nconv.d.v\n") +
        Show(Read("acc", "alpha")) + Call("game_end");
    const RunResult r = Play("header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("create", create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("10\ntwo\nadded\n1\nundefined\n0.50\n"), std::string::npos) << r.console;
}

// Arrays and Object: a literal grown by a[k] writes, "length" cut and
// grown, Array.prototype's methods called as function values (push, join,
// sort, slice, indexOf), the Array constructor, and Object.keys of a
// literal (sorted); the console is read back.
TEST_F(Orvane, ArraysAndObjectThroughTheirMethods)
{
    auto global = [](const std::string& name) { return "push.v -11." + name + "\n"; };
    auto num = [](const std::string& d) { return "push.d " + d + "\nconv.d.v\n"; };
    // object.name(args), the object computed once.
    auto method = [](const std::string& object, const std::string& name, const std::vector<std::string>& args) {
        std::string code;
        for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
        return code + object + "dup.v 0\npush.i.e -9\npush.v stack." + name + "\ncall.v " +
               std::to_string(args.size()) + "\n";
    };
    auto setIndex = [](const std::string& object, const std::string& key, const std::string& value) {
        return value + key + object + "push.i.e -10\npop.v.v stack.elem\n";
    };
    const std::string a = "push.v global.a\n";
    const std::string create =
        // [2, 1, 3]: the arguments go on the stack last first.
        num("3") + num("1") + num("2") + "call.i @@NewArray@@, 3\npop.v.v global.a\n" +
        setIndex(a, num("5"), Text("five")) + Show(Read("a", "length")) +  // 6
        Show(method(a, "join", {Text("-")})) +                             // 2-1-3---five
        Write("a", "length", num("3")) + Show(method(a, "push", {num("0")})) +  // 4
        Show(method(method(a, "sort", {}), "join", {})) +                        // 0,1,2,3
        Show(method(method(a, "slice", {num("1"), num("-1")}), "join", {})) +    // 1,2
        Show(method(a, "indexOf", {num("2")})) +                                 // 2
        // Array(3) has three holes; Object.keys of { x: 1, y: 2 }.
        Show(Read("a", "length") + "pop.v.v global.n\n" +
             "push.v global.n\n" + global("Array") + global("Array") + "call.v 1\npush.i.e -9\npush.v stack.length\n") +
        // The keys come in the order of the object's slot table, which the
        // names registered before them decide: sorted, the line is stable.
        Show(method(method(method(global("Object"), "keys",
                                  {"push.i 2\nconv.i.v\n" + Text("y") + "push.i 1\nconv.i.v\n" + Text("x") +
                                   "call.i @@NewObject@@, 4\n"}),
                           "sort", {}),
                    "join", {Text("+")})) +  // x+y
        Call("game_end");
    const RunResult r = Play("header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("create", create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("6\n2-1-3---five\n4\n0,1,2,3\n1,2\n2\n4\nx+y\n"), std::string::npos) << r.console;
}

// String methods called on texts (no String object is made for them), and
// a for-in walk that tests each name's typeof against a text constant; the
// console is read back.
TEST_F(Orvane, TextMethodsAndAForInWalk)
{
    auto num = [](const std::string& d) { return "push.d " + d + "\nconv.d.v\n"; };
    auto method = [](const std::string& object, const std::string& name, const std::vector<std::string>& args) {
        std::string code;
        for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
        return code + object + "dup.v 0\npush.i.e -9\npush.v stack." + name + "\ncall.v " +
               std::to_string(args.size()) + "\n";
    };
    const std::string create =
        Show(method(Text("abcdef"), "charCodeAt", {num("1")})) +              // 98
        Show(method(Text("abcdef"), "indexOf", {Text("cd")})) +               // 2
        Show(method(Text("abcdef"), "slice", {num("1"), num("-2")})) +        // bcd
        Show(method(Text("abc"), "toUpperCase", {})) +                        // ABC
        "push.i 2\nconv.i.v\n" + Text("y") + "push.i 1\nconv.i.v\n" + Text("x") + "call.i @@NewObject@@, 4\n" +
        "call.i @@ForInIterator@@, 1\npop.v.v global.it\npush.i.e 0\nconv.i.v\npop.v.v global.n\n"
        "name:\npush.v global.it\ncall.i @@ForInIteratorGetNext@@, 1\ncall.i @@typeof@@, 1\n" +
        Text("undefined") + "set.v.v eq\nbt over\n"
        "push.v global.n\npush.i.e 1\nadd.i.v\npop.v.v global.n\nb name\n"
        "over:\npush.v global.it\ncall.i @@ForInIteratorDelete@@, 1\npopz.v\n" +
        Show("push.v global.n\n") +  // 2
        Call("game_end");
    const RunResult r = Play("header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("create", create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("98\n2\nbcd\nABC\n2\n"), std::string::npos) << r.console;
}

} // namespace

} // namespace script_objects_e2e_test
