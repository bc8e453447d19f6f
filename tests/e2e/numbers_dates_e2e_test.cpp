// Orvane end to end: a game with the object system on (header flags 32768)
// formats numbers through Number.prototype's methods, calls Math, and makes
// and prints dates; the console is read back. A radix out of range ends the
// game with its RangeError.

#include "e2e_support.h"

namespace numbers_dates_e2e_test {

namespace {

using namespace e2e;

std::string Str(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Num(const std::string& d) { return "push.d " + d + "\nconv.d.v\n"; }
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
// The standard objects are names of the global object, found through the
// scope chain.
std::string Global(const std::string& name) { return "push.v -11." + name + "\n"; }
std::string Prop(const std::string& object, const std::string& name)
{
    return object + "push.i.e -9\npush.v stack." + name + "\n";
}
// function.call(receiver, args...) as compiled code calls a function value.
std::string CallValue(const std::string& receiver, const std::string& function, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + receiver + function + "call.v " + std::to_string(args.size()) + "\n";
}
std::string NumberMethod(const std::string& name) { return Prop(Prop(Global("Number"), "prototype"), name); }
// An object holding a number as its own "[[PrimitiveValue]]".
std::string Holder(const std::string& value)
{
    return value + Str("[[PrimitiveValue]]") + "call.i @@NewObject@@, 2\n";
}
std::string Game(const std::string& create)
{
    return "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("create", create);
}

TEST_F(Orvane, NumbersMathAndDatesFormatAndPrint)
{
    const std::string date = Global("Date");
    const std::string create =
        Show(CallValue(Prop(Global("Number"), "prototype"), NumberMethod("toString"), {Num("2")})) +
        Show(CallValue(Holder(Num("1.005")), NumberMethod("toFixed"), {Num("2")})) +
        Show(CallValue(Holder(Num("123.456")), NumberMethod("toExponential"), {})) +
        Show(CallValue(Holder(Num("10")), NumberMethod("toPrecision"), {Num("4")})) +
        // Math.max(1, Math.pow(-2, 3), 2.5) with Math.round of it: 2.
        Show(CallValue(Holder(CallValue(Global("Math"), Prop(Global("Math"), "round"),
                                        {CallValue(Global("Math"), Prop(Global("Math"), "max"),
                                                   {Num("1"),
                                                    CallValue(Global("Math"), Prop(Global("Math"), "pow"),
                                                              {Num("-2"), Num("3")}),
                                                    Num("2.5")})})),
                         NumberMethod("toFixed"), {Num("1")})) +
        // Date.UTC(2000, 1, 29) and Date.parse of a text, as ISO texts.
        Show(CallValue(Holder(CallValue(date, Prop(date, "UTC"), {Num("2000"), Num("1"), Num("29")})),
                       Prop(Prop(date, "prototype"), "toISOString"), {})) +
        Show(CallValue(Holder(CallValue(date, Prop(date, "parse"), {Str("2012-03-04T05:06:07:089+01:30")})),
                       Prop(Prop(date, "prototype"), "toISOString"), {})) +
        Call("game_end");
    const RunResult r = Play(Game(create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("0\n1.00\n1.23456e+02\n10.00\n2.0\n2000-02-29T00:00:00.000Z\n"
                             "2012-03-04T06:36:07.089Z\n"),
              std::string::npos)
        << r.console;
}

// Numbers read their methods on the Number objects the Number class makes;
// new Number(5) converts through its valueOf; a Date in a text converts
// through Date.prototype's toString, which raises the ReferenceError that
// ends the game.
TEST_F(Orvane, NumberObjectsFormatAndADateInATextEndsTheGame)
{
    auto method = [](const std::string& value, const std::string& name, const std::vector<std::string>& args) {
        return CallValue(value, Prop(value, name), args);
    };
    const std::string newNumber = Num("5") + Global("Number") + "call.i @@new@@, 2\n";
    const std::string create = Show(method(Num("255"), "toString", {Num("16")})) +
                               Show(method(Num("3.75"), "toString", {Num("2")})) +
                               Show(newNumber + Num("1") + "add.v.v variant 1\n") +
                               Show(method(newNumber, "toFixed", {Num("2")})) +
                               Show(Str("at ") + Num("0") + Global("Date") + "call.i @@new@@, 2\nadd.v.v variant 1\n") +
                               Show(Str("not reached")) + Call("game_end");
    const RunResult r = Play(Game(create));
    EXPECT_NE(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("ff\n11.11\n6\n5.00\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("ReferenceError: unimplemented function"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("not reached"), std::string::npos) << r.console;
}

TEST_F(Orvane, ARadixOutOfRangeEndsTheGameWithItsRangeError)
{
    const RunResult r = Play(Game(Show(CallValue(Prop(Global("Number"), "prototype"), NumberMethod("toString"),
                                                 {Num("37")})) +
                                  Show(Str("not reached")) + Call("game_end")));
    EXPECT_NE(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."),
              std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("not reached"), std::string::npos) << r.console;
}

} // namespace

} // namespace numbers_dates_e2e_test
