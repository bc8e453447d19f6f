// Orvane end to end: a game with the object system on (header flags 32768)
// calls String.prototype's methods on texts and String objects, builds
// regular expressions and uses the pattern methods; the console is read back.
// A bad RegExp flag ends the game with its SyntaxError.

#include "e2e_support.h"

namespace strings_regexps_e2e_test {

namespace {

using namespace e2e;

// The text goes between the quotes unescaped, so a quote or backslash in it must already be
// escaped for the assembler.
std::string Str(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Num(const std::string& d) { return "push.d " + d + "\nconv.d.v\n"; }
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Global(const std::string& name) { return "push.v -11." + name + "\n"; }
std::string Args(const std::vector<std::string>& args)
{
    std::string code;
    // Pushed last first, so the first argument ends on top of the stack.
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code;
}
// object.name(args), the object computed once.
std::string M(const std::string& object, const std::string& name, const std::vector<std::string>& args = {})
{
    // The arguments lie deepest, then the object. Its duplicate is used up by looking the method
    // up, which leaves the object under the function for call.v to take as self. The count covers
    // the arguments alone.
    return Args(args) + object + "dup.v 0\npush.i.e -9\npush.v stack." + name + "\ncall.v " +
           std::to_string(args.size()) + "\n";
}
std::string New(const std::string& name, const std::vector<std::string>& args)
{
    // The constructor goes in as argument 0 and is counted: RegExp with a source and flags calls
    // @@new@@ with 3.
    std::vector<std::string> all{Global(name)};
    all.insert(all.end(), args.begin(), args.end());
    return Args(all) + "call.i @@new@@, " + std::to_string(all.size()) + "\n";
}
std::string Rx(const std::string& source, const std::string& flags) { return New("RegExp", {Str(source), Str(flags)}); }
std::string Game(const std::string& create)
{
    return "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("create", create);
}

TEST_F(Orvane, StringMethodsAndRegularExpressionsPrint)
{
    // A literal is split after \xA9 because the hex escape would otherwise take the b as another
    // digit. The four backslashes before d become two in the assembly text and one in the pattern.
    const std::string create =
        Show(M(Str("h\xC3\xA9llo"), "toUpperCase")) +
        Show(M(Str("\xF0\x9F\x98\x80"), "charCodeAt", {Num("1")})) +
        Show(M(New("String", {Str("abcabc")}), "lastIndexOf", {Str("abc")})) +
        Show(M(Str("  trimmed  "), "trim")) +
        Show(M(Str("banana"), "replace", {Rx("a", "g"), Str("[$&]")})) +
        Show(M(M(Str("a1b2c"), "split", {Rx("(\\\\d)", "")}), "join", {Str("+")})) +
        Show(M(Str("\xC3\xA9" "b"), "search", {Rx("b", "")})) +
        Show(M(Rx("a|b", "gi"), "toString")) +
        Show(M(M(Str("banana"), "match", {Rx("an", "g")}), "join", {Str(",")})) +
        Call("game_end");
    const RunResult r = Play(Game(create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // One search for the whole run checks order as well as values. 56832 is 0xDE00, the second
    // UTF-16 unit of the emoji; the 2 from search equals the two UTF-8 bytes before b.
    EXPECT_NE(r.console.find("H\xC3\x89LLO\n56832\n3\ntrimmed\nb[a]n[a]n[a]\na+1+b+2+c\n2\n/a|b/gi\nan,an\n"),
              std::string::npos)
        << r.console;
}

TEST_F(Orvane, AMalformedRegExpFlagEndsTheGameWithItsSyntaxError)
{
    // The g flag given twice is what makes the flags malformed.
    const RunResult r = Play(Game(Show(Rx("a", "gg")) + Show(Str("not reached")) + Call("game_end")));
    EXPECT_NE(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("SyntaxError: malformed flags in RegExp"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("not reached"), std::string::npos) << r.console;
}

} // namespace

} // namespace strings_regexps_e2e_test
