// The String class, regular expressions and the string pattern methods as
// games see them: games made by the game-data builder with the object system
// on, played through the loader and the run loop, calling the real methods on
// texts, String objects and RegExp objects.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/foundation/rvalue.h"
#include "runner/builtins/script/js_regexp.h"
#include "runner/builtins/script/js_string.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "tests/support/script_values_game.h"

namespace js_string_game_test {

namespace {

using namespace script_values;
using Code = std::string;

// A text literal; backslashes and quotes escaped for the assembler.
Code S(const std::string& text)
{
    // Newline, return, tab, backslash and quote become two characters each; all other bytes pass
    // through unchanged, so UTF-8 texts and control characters such as U+000B reach the assembler
    // raw.
    std::string escaped;
    for (char c : text) {
        if (c == '\n') escaped += "\\n";
        else if (c == '\r') escaped += "\\r";
        else if (c == '\t') escaped += "\\t";
        else if (c == '\\' || c == '"') escaped += std::string("\\") + c;
        else escaped += c;
    }
    // push.s pushes the constant as a plain string, and conv.s.v makes it the kind of value that
    // calls and stores take.
    return "push.s \"" + escaped + "\"\nconv.s.v\n";
}
// Reversed so that the first argument lies on top of the stack, which also makes the last argument
// the first one to be evaluated.
Code Args(const std::vector<Code>& args)
{
    Code c;
    for (auto it = args.rbegin(); it != args.rend(); ++it) c += *it;
    return c;
}
// object.name(args), the object computed once.
Code M(const Code& object, const std::string& name, const std::vector<Code>& args = {})
{
    // The copy made by dup.v is used up by the property read, and the original stays as the
    // receiver. The object's code therefore runs once, even when it makes a new String or RegExp.
    return Args(args) + object + "dup.v 0\npush.i.e -9\npush.v stack." + name + "\ncall.v " +
           std::to_string(args.size()) + "\n";
}
// The argument list has no default here, so a call without arguments must say {}, as the case for
// typeof of nothing does.
Code Builtin(const std::string& name, const std::vector<Code>& args)
{
    return Args(args) + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// new Name(args).
Code New(const std::string& name, const std::vector<Code>& args = {})
{
    // The constructor goes in front of the script's arguments, so New("RegExp") passes one
    // argument and New("RegExp", {p, f}) passes three.
    std::vector<Code> all{Global(name)};
    all.insert(all.end(), args.begin(), args.end());
    return Builtin("@@new@@", all);
}
// Flags are passed even when they are empty, as an empty text and not as undefined. Cases that
// need the flags left out, such as a copy of another RegExp, use New("RegExp", ...) directly.
Code Rx(const std::string& source, const std::string& flags = "") { return New("RegExp", {S(source), S(flags)}); }
// The object's code runs first and the read leaves one value. On a text this reads what the String
// object of that text would answer, for instance its length in code units.
Code Get(const Code& object, const std::string& name) { return object + "push.i.e -9\npush.v stack." + name + "\n"; }
// The key is below the object on the stack, so the key's code runs before the object's.
Code Index(const Code& object, const Code& key) { return key + object + "push.i.e -10\npush.v stack.elem\n"; }
// The bar makes empty pieces visible and cannot be mistaken for the commas that many split cases
// cut at. An undefined element joins as nothing, so "b||b" may hold an unmatched group in the
// middle.
Code Join(const Code& array) { return M(array, "join", {S("|")}); }
Code TypeOf(const Code& value) { return Builtin("@@typeof@@", {value}); }
Code Var(const std::string& name) { return "push.v self." + name + "\n"; }
// Leaves nothing on the stack. To store a variable and also yield it as a case's value, follow it
// with Var, as in Set("o", x) + Var("o").
Code Set(const std::string& name, const Code& value) { return value + "pop.v.v self." + name + "\n"; }

// A stored value as text: strings as they are, numbers in the shortest
// form, null and undefined by name.
std::string Shown(size_t i)
{
    // The value returned belongs to this function and is released below. Its text is copied into a
    // std::string first, so the result stays valid after the release.
    RValue value = Stored(i);
    std::string text;
    switch (RValue_Kind(&value)) {
    case VALUE_STRING: text = value.pRefString->Text(); break;
    case VALUE_REAL: {
        char digits[64];
        // Whole numbers come out bare, 2 as "2", which is what the cases compare. A fraction
        // without an exact double shows all its digits: 0.1 would read 0.10000000000000001.
        std::snprintf(digits, sizeof digits, "%.17g", value.val);
        text = digits;
        break;
    }
    case VALUE_BOOL: text = value.val != 0 ? "true" : "false"; break;
    case VALUE_NULL: text = "null"; break;
    case VALUE_UNDEFINED: text = "undefined"; break;
    // An object is shown only as being one. Cases that care about its content read a property of
    // it or join it inside the game.
    case VALUE_OBJECT: text = "<object>"; break;
    // Any other kind is named by its number, so a failed case prints something that can be looked
    // up instead of an empty text.
    default: text = "<kind " + std::to_string(RValue_Kind(&value)) + ">"; break;
    }
    // Gives back the reference Stored handed out. Every case of the switch breaks instead of
    // returning, so this line is reached for all kinds.
    RValue_Release(&value);
    return text;
}

// The code leaves one value on the stack, possibly after set-up code that leaves none. expected is
// compared with Shown's text, so true, null and undefined are written as words, and a text "1" and
// a number 1 look the same.
struct Case {
    const char* what;
    Code code;
    std::string expected;
};

// Plays every case's expression in one game (with the scripts of `scripts`)
// and compares its stored value.
void ExpectCases(const std::vector<Case>& cases, const std::string& scripts = "")
{
    std::vector<std::string> expressions;
    for (const Case& c : cases) expressions.push_back(c.code);
    FreshRunner();
    // Case i is stored in self.r<i>, where Stored(i) finds it. All the expressions run in one
    // create event and in order, so set-up placed in front of the first one holds for all that
    // follow.
    std::string create;
    for (size_t i = 0; i < expressions.size(); ++i)
        create += expressions[i] + "pop.v.v self.r" + std::to_string(i) + "\n";
    // Made before the game plays, so that its output can be attached to a failing case.
    ConsoleCapture console;
    // The scripts are appended after the create code as further parts of the game description, and
    // an empty text adds none.
    PlayDescribedGame(Game(create) + scripts);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Shown(i), cases[i].expected) << cases[i].what << "\n" << console.Text();
}

// One character of four bytes and two UTF-16 units, 0xD83D (55357) and 0xDE00 (56832). It tells
// apart positions counted in bytes, in characters and in code units.
const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600
// A half of a pair encoded by itself in three bytes, which is what charAt answers for the second
// unit of kSmile.
const std::string kLowHalf = "\xED\xB8\x80";    // the lone low surrogate U+DE00

Code FromCharCode(const std::vector<Code>& args) { return M(Global("String"), "fromCharCode", args); }

// The properties are read from the object directly and not through a script, so that flags and
// absence can be checked as well as values.
TEST(JsStringGame, StringObjectsViewTheirTextAsCodeUnits)
{
    // The first text is six bytes but five code units, as its second character takes two bytes;
    // the second is one character of two units.
    PlayValues({New("String", {S("h\xC3\xA9llo")}), New("String", {S(kSmile)})});
    // Both values are owned here and released at the end. The object pointer taken from them is
    // only borrowed and must not be used after that.
    RValue hello = Stored(0);
    RValue smile = Stored(1);
    ASSERT_EQ(RValue_Kind(&hello), VALUE_OBJECT);
    ASSERT_EQ(RValue_Kind(&smile), VALUE_OBJECT);
    // The kind was asserted just above, so reading pObj is valid; for a text the same field would
    // not hold an object.
    ZVObjectBase* object = hello.pObj;
    EXPECT_STREQ(object->m_className, "String");
    EXPECT_EQ(object->m_prototype, g_ScriptObjectRuntime.stringPrototype);
    const RValue length = Own(object, "length");
    EXPECT_EQ(length.val, 5);
    // No flags are set, so the length is neither enumerable, writable nor configurable.
    EXPECT_EQ(length.flags, 0u);
    const char* expected[] = {"h", "\xC3\xA9", "l", "l", "o"};
    for (int i = 0; i < 5; ++i) {
        const RValue unit = Own(object, std::to_string(i).c_str());
        ASSERT_EQ(RValue_Kind(&unit), VALUE_STRING) << i;
        EXPECT_STREQ(unit.pRefString->Text(), expected[i]);
        EXPECT_EQ(unit.flags, RVALUE_ATTR_ENUMERABLE) << "enumerable only";
    }
    // The units have indices 0 to 4, so 5 is the first one past the end.
    const RValue past = Own(object, "5");
    // "01" has the value 1 but is not how the number 1 is written, so it is an ordinary property
    // name that the object does not have.
    const RValue notIndex = Own(object, "01");
    EXPECT_EQ(RValue_Kind(&past), VALUE_UNSET) << "an index past the end is no property";
    EXPECT_EQ(RValue_Kind(&notIndex), VALUE_UNSET) << "not an index name";
    EXPECT_EQ(Own(smile.pObj, "length").val, 2);

    // The index names are enumerated though no slot holds them.
    std::vector<std::string> names;
    // The iterator is asked for enumerable names only. length is left out of the result because it
    // has no enumerable flag, while the five indices have it.
    CPropertyIterator it(object, RVALUE_ATTR_ENUMERABLE, false);
    RValue name = RValue_Undefined();
    while (it.Next(&name)) names.push_back(name.pRefString->Text());
    // One variable receives each name in turn, and what it holds when the loop ends is released
    // once.
    RValue_Release(&name);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2", "3", "4"}));

    // An index cannot be written.
    const RValue x = RValue_Real(1);
    // The write is refused with 0 and not with an error, and the read after it shows that the unit
    // is still the two-byte character.
    EXPECT_EQ(JS_Put(object, &x, "1", false), 0);
    EXPECT_STREQ(Own(object, "1").pRefString->Text(), "\xC3\xA9");
    RValue_Release(&hello);
    RValue_Release(&smile);
}

// Positions outside the text give 0 from charCodeAt and an empty text from charAt. A search for an
// empty text from 5 in "abc" answers 3, the length.
TEST(JsStringGame, PositionMethodsCountCodeUnits)
{
    // fromCharCode keeps 16 bits of each number: 0x10041 gives 0x41, which is A, and -1 gives
    // 0xFFFF. A zero ends the text, so 65, 0, 66 yields just "A". Two halves that make a pair are
    // joined into one four-byte character. substring swaps its bounds when the first is larger, so
    // (2, 0) reads as (0, 2).
    ExpectCases({
        {"charCodeAt 0 of U+1F600", M(S(kSmile), "charCodeAt", {Num(0)}), "55357"},
        {"charCodeAt 1 of U+1F600", M(S(kSmile), "charCodeAt", {Num(1)}), "56832"},
        {"charAt 1 of U+1F600", M(S(kSmile), "charAt", {Num(1)}), kLowHalf},
        {"charCodeAt 5", M(S("abc"), "charCodeAt", {Num(5)}), "0"},
        {"charCodeAt -1", M(S("abc"), "charCodeAt", {Num(-1)}), "0"},
        {"charAt 5", M(S("abc"), "charAt", {Num(5)}), ""},
        {"charAt on a String object", M(New("String", {S("xyz")}), "charAt", {Num(2)}), "z"},
        {"length of a text", Get(S("h\xC3\xA9llo"), "length"), "5"},
        {"keyed read of a String object", Index(New("String", {S("h\xC3\xA9llo")}), Num(1)), "\xC3\xA9"},
        {"keyed read past the end", TypeOf(Index(New("String", {S("abc")}), Num(3))), "undefined"},
        {"indexOf c from 5", M(S("abc"), "indexOf", {S("c"), Num(5)}), "-1"},
        {"indexOf empty from 5", M(S("abc"), "indexOf", {S(""), Num(5)}), "3"},
        {"indexOf b from -3", M(S("abc"), "indexOf", {S("b"), Num(-3)}), "1"},
        {"indexOf after a two-byte character", M(S("\xC3\xA9" "b"), "indexOf", {S("b")}), "1"},
        {"lastIndexOf abc", M(S("abcabc"), "lastIndexOf", {S("abc")}), "3"},
        {"lastIndexOf abc from 2", M(S("abcabc"), "lastIndexOf", {S("abc"), Num(2)}), "0"},
        {"lastIndexOf a from -1", M(S("abc"), "lastIndexOf", {S("a"), Num(-1)}), "-1"},
        {"slice -2", M(S("abc"), "slice", {Num(-2)}), "bc"},
        {"slice 2 1", M(S("abc"), "slice", {Num(2), Num(1)}), ""},
        {"slice Infinity", M(S("abc"), "slice", {Num(INFINITY)}), "abc"},
        {"slice inside a pair", M(S("a" + kSmile), "slice", {Num(0), Num(2)}), "a\xED\xA0\xBD"},
        {"substring 2 0", M(S("abc"), "substring", {Num(2), Num(0)}), "ab"},
        {"substring NaN 2", M(S("abc"), "substring", {Num(NAN), Num(2)}), "ab"},
        {"concat", M(S("ab"), "concat", {S("c"), Num(1)}), "abc1"},
        {"localeCompare a B", M(S("a"), "localeCompare", {S("B")}), "1"},
        {"localeCompare equal", M(S("a"), "localeCompare", {S("a")}), "0"},
        {"fromCharCode 65 0 66", FromCharCode({Num(65), Num(0), Num(66)}), "A"},
        {"fromCharCode 0x10041", FromCharCode({Num(0x10041)}), "A"},
        {"fromCharCode -1", FromCharCode({Num(-1)}), "\xEF\xBF\xBF"},
        {"fromCharCode a pair", FromCharCode({Num(0xD83D), Num(0xDE00)}), kSmile},
        {"String()", CallValue(Global("String"), Global("String"), {}), ""},
        {"String(1.5)", CallValue(Global("String"), Global("String"), {Num(1.5)}), "1.5"},
        {"valueOf of a String object", M(New("String", {S("v")}), "valueOf"), "v"},
        {"a String object's type", TypeOf(New("String", {S("v")})), "object"},
    });
}

// A method of String.prototype reads a text it is called on as it reads
// the String object of that text: the same answer either way, for ASCII
// texts and for texts with multi-byte characters.
TEST(JsStringGame, MethodsAnswerTheSameOnTextsAndStringObjects)
{
    // Thirty-two letters, so the last "ab" in the doubled text starts at 32 and "xyz" at 23.
    const std::string ascii = "abcdefghijklmnopqrstuvwxyzABCDEF";
    // In code units: h 0, two-byte character 1, l 2 and 3, o 4, space 5, the pair 6 and 7, space
    // 8, w 9, two-byte character 10, which makes a length of 11. The expected positions below are
    // read from this row of numbers.
    const std::string mixed = "h\xC3\xA9llo " + kSmile + " w\xC3\xA9";
    // Fractions are cut toward zero before a negative position counts from the end: slice(-1.5)
    // starts at -1 and gives "F", and an end of -0.5 is 0 and gives an empty text. search answers
    // 3 for l+ where indexOf would say 2, because pattern positions count bytes and the character
    // before it has two.
    const struct {
        const char* what;
        std::string text;
        const char* method;
        std::vector<Code> args;
        std::string expected;
    } calls[] = {
        {"charCodeAt", ascii, "charCodeAt", {Num(7)}, "104"},
        {"charCodeAt in a pair", mixed, "charCodeAt", {Num(7)}, "56832"},
        {"charAt", mixed, "charAt", {Num(1)}, "\xC3\xA9"},
        {"indexOf", ascii, "indexOf", {S("xyz")}, "23"},
        {"indexOf from", ascii, "indexOf", {S("a"), Num(1)}, "-1"},
        {"indexOf of a number", "x12", "indexOf", {Num(12)}, "1"},
        {"indexOf after a pair", mixed, "indexOf", {S("w")}, "9"},
        {"indexOf of a two-byte character", mixed, "indexOf", {S("\xC3\xA9"), Num(2)}, "10"},
        {"lastIndexOf", ascii + ascii, "lastIndexOf", {S("ab")}, "32"},
        {"lastIndexOf of a two-byte character", mixed, "lastIndexOf", {S("\xC3\xA9")}, "10"},
        {"slice", ascii, "slice", {Num(3), Num(9)}, "defghi"},
        {"slice from the end", ascii, "slice", {Num(-3)}, "DEF"},
        {"slice empty", ascii, "slice", {Num(9), Num(3)}, ""},
        {"slice of fractions", ascii, "slice", {Num(1.7), Num(3.9)}, "bc"},
        {"slice to minus a half", ascii, "slice", {Num(1.7), Num(-0.5)}, ""},
        {"slice from minus one and a half", ascii, "slice", {Num(-1.5)}, "F"},
        {"slice from NaN", "abc", "slice", {Num(NAN), Num(2)}, "ab"},
        {"slice past 2^31", "abc", "slice", {Num(1), Num(4294967297.0)}, ""},
        {"charAt of a fraction", ascii, "charAt", {Num(2.9)}, "c"},
        {"slice of multi-byte characters", mixed, "slice", {Num(1), Num(8)}, "\xC3\xA9llo " + kSmile},
        {"substring", ascii, "substring", {Num(9), Num(3)}, "defghi"},
        {"toUpperCase", ascii, "toUpperCase", {}, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF"},
        {"toLowerCase", ascii, "toLowerCase", {}, "abcdefghijklmnopqrstuvwxyzabcdef"},
        {"toUpperCase of multi-byte characters", mixed, "toUpperCase", {}, "H\xC3\x89LLO " + kSmile + " W\xC3\x89"},
        {"trim", "  a b\t", "trim", {}, "a b"},
        {"concat", "ab", "concat", {S("c")}, "abc"},
        {"localeCompare", "b", "localeCompare", {S("a")}, "1"},
        {"toString", mixed, "toString", {}, mixed},
        {"valueOf", ascii, "valueOf", {}, ascii},
        {"split", "a,b", "split", {S(",")}, "<object>"},
        {"replace", ascii, "replace", {S("c"), S("-")}, "ab-defghijklmnopqrstuvwxyzABCDEF"},
        {"search", mixed, "search", {Rx("l+")}, "3"},
    };
    std::vector<Case> cases;
    // Every call is made twice, once on the text and once on its String object, against the same
    // expected answer. A difference between the two ways shows up as one failing case of the pair.
    for (const auto& c : calls) {
        cases.push_back({c.what, M(S(c.text), c.method, c.args), c.expected});
        cases.push_back({c.what, M(New("String", {S(c.text)}), c.method, c.args), c.expected});
    }
    // The table can only say that split answered an object, so the pieces are joined and compared
    // here.
    cases.push_back({"split's pieces", Join(M(S("a,b"), "split", {S(",")})), "a|b"});
    cases.push_back({"a text's length", Get(S(mixed), "length"), "11"});
    // Compares the constructor found through a text with the one on String.prototype inside the
    // game, as a function has no text form that Shown could compare.
    cases.push_back({"a text's constructor",
                     Get(Global("String"), "prototype") + "push.i.e -9\npush.v stack.constructor\n" +
                         Get(S("a"), "constructor") + "set.v.v eq\nconv.b.v\n",
                     "true"});
    // "ab" has an index 1, which is an own property of its String object; a plain text has no
    // properties of its own to ask for.
    cases.push_back({"a method of Object.prototype sees a String object", M(S("ab"), "hasOwnProperty", {S("1")}),
                     "true"});
    // Here the text arrives as the this given to call instead of as the object before the dot, and
    // the method must read it in the same way.
    cases.push_back({"a method called through call",
                     M(Get(Get(Global("String"), "prototype"), "charAt"), "call", {S("xyz"), Num(1)}),
                     "y"});
    // Everything collected above runs in a single game, so no case may change a prototype.
    ExpectCases(cases);
}

// Scripts added to String.prototype: the this they see, a replaced
// toString, and an accessor.
constexpr const char* kThisScripts = R"(script this_kind this_kind_code
script this_value this_value_code
script shout shout_code
code this_kind_code
call.i @@This@@, 0
call.i @@typeof@@, 1
ret.v
end
code this_value_code
call.i @@This@@, 0
ret.v
end
code shout_code
push.s "zz"
conv.s.v
ret.v
end
)";

Code StringPrototype() { return Get(Global("String"), "prototype"); }
// Same order as Set, with the object above the value: the value's code runs first, and nothing is
// left on the stack. It can therefore stand in front of the expression of a case.
Code SetOn(const Code& object, const std::string& name, const Code& value)
{
    return value + object + "push.i.e -9\npop.v.v stack." + name + "\n";
}
// Finds a script as a function value under its name in the global object, so kThisScripts can be
// reordered without touching the tests.
Code Script(const std::string& name) { return "push.v global." + name + "\n"; }

// A script method called on a text sees a String object of the text as
// this, made for the call as the conversion makes it.
TEST(JsStringGame, ScriptMethodsSeeAStringObjectAsThis)
{
    // This code is put in front of the first case only. The later cases run after it in the same
    // game and find both methods on the prototype, so the first case has to stay first.
    const Code install = SetOn(StringPrototype(), "kind", Script("this_kind")) +
                         SetOn(StringPrototype(), "me", Script("this_value"));
    // this_value hands its this back, so the cases can look at the object after the call: its
    // charAt, length, index 1 and class. A bare text as this would make typeof answer "string".
    ExpectCases(
        {
            {"typeof this", install + M(S("abc"), "kind"), "object"},
            {"typeof this of a String object", M(New("String", {S("abc")}), "kind"), "object"},
            {"this is a String object", M(M(S("abc"), "me"), "charAt", {Num(2)}), "c"},
            {"its length", Get(M(S("h\xC3\xA9"), "me"), "length"), "2"},
            {"its own index", Index(M(S("h\xC3\xA9"), "me"), Num(1)), "\xC3\xA9"},
            {"its class", M(Get(Get(Global("Object"), "prototype"), "toString"), "call", {M(S("abc"), "me")}),
             "[object String]"},
        },
        kThisScripts);
}

// A script's toString on String.prototype is what the methods convert a
// text with, as they would convert the String object of the text; valueOf
// still answers the text, and a String object's own toString comes first.
TEST(JsStringGame, AReplacedToStringIsWhatTheMethodsRead)
{
    // From the first case on, each conversion of a text through toString gives "zz". That makes
    // charAt(0) "z", slice(1) "z" and toUpperCase "ZZ", whatever the text was, while valueOf still
    // gives "abc".
    const Code install = SetOn(StringPrototype(), "toString", Script("shout"));
    ExpectCases(
        {
            {"charAt", install + M(S("abc"), "charAt", {Num(0)}), "z"},
            {"toUpperCase", M(S("abc"), "toUpperCase"), "ZZ"},
            {"indexOf", M(S("abc"), "indexOf", {S("z")}), "0"},
            {"slice", M(S("abc"), "slice", {Num(1)}), "z"},
            {"split", Join(M(S("abc"), "split", {S("")})), "z|z"},
            {"of a String object", M(New("String", {S("abc")}), "slice", {Num(-1)}), "z"},
            {"toString itself", M(S("abc"), "toString"), "zz"},
            {"valueOf", M(S("abc"), "valueOf"), "abc"},
        },
        kThisScripts);
    // A second game on a fresh runner, so the replaced toString of the first one is gone. Only the
    // object o has the new method: its charAt(1) reads "zz", and the plain text beside it still
    // gives "b".
    const Code own = Set("o", New("String", {S("abc")})) + SetOn(Var("o"), "toString", Script("shout"));
    ExpectCases({{"a String object's own toString", own + M(Var("o"), "charAt", {Num(1)}), "z"},
                 {"a text keeps String.prototype's", M(S("abc"), "charAt", {Num(1)}), "b"}},
                kThisScripts);
}

// A name String.prototype holds as an accessor is read through its getter
// with the String object of the text as this.
TEST(JsStringGame, AnAccessorOnThePrototypeGetsAStringObject)
{
    // defineProperty answers the object, which is dropped so that only the value of the read
    // remains. The getter is this_kind, so the case prints the type of the this it was given.
    const Code define =
        M(Global("Object"), "defineProperty",
          {StringPrototype(), S("kind"), Builtin("@@NewObject@@", {S("get"), Script("this_kind")})}) + "popz.v\n";
    ExpectCases({{"getter's this", define + Get(S("abc"), "kind"), "object"}}, kThisScripts);
}

// Every push of a text constant, and every typeof answer, may share one
// text: a text built onto one of them in a local is a new text, and the
// constant and the answer read as before.
TEST(JsStringGame, SharedConstantsAndTypeofAnswersStayValues)
{
    // Reads the local, adds "!" and stores the result in the same local. An addition that changed
    // the text in place would also change whatever else shares it.
    const std::string appendBang = "push.l.v local.s\npush.s \"!\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n";
    // The local starts as the constant "ab" and is extended twice, for r0. The same constant is
    // then pushed again, for r1, and must still be "ab". The typeof answers follow the same plan:
    // one is extended for r2, and a second typeof, for r3, must still say "number".
    const std::string code =
        "push.s \"ab\"\nconv.s.v\npop.v.v local.s\n" + appendBang + appendBang + "push.l.v local.s\npop.v.v self.r0\n" +
        "push.s \"ab\"\nconv.s.v\npop.v.v self.r1\n" + Builtin("@@typeof@@", {Num(1)}) + "pop.v.v local.s\n" +
        appendBang + "push.l.v local.s\npop.v.v self.r2\n" + Builtin("@@typeof@@", {Num(2)}) + "pop.v.v self.r3\n";
    FreshRunner();
    // The description is written out because the create code needs a local, declared by "locals 1"
    // on its code line.
    PlayDescribedGame("header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                      "roomorder 0\ncode create locals 1\n" +
                      code + "exit.i\nend\n");
    EXPECT_EQ(Shown(0), "ab!!");
    EXPECT_EQ(Shown(1), "ab") << "the constant's text is unchanged";
    EXPECT_EQ(Shown(2), "number!");
    EXPECT_EQ(Shown(3), "number") << "the typeof answer is unchanged";
}

// typeof of each kind of value, and the relations over two texts (the same
// constant twice, equal texts in two records, empty texts), as the loop runs
// them.
TEST(JsStringGame, TypeofAnswersAndTextRelations)
{
    // The left operand is pushed first, so "lt" asks whether left is below right. conv.b.v makes
    // the bool a value that can be stored and shown as true or false.
    const auto relation = [](const Code& left, const Code& right, const std::string& op) {
        return left + right + "set.v.v " + op + "\nconv.b.v\n";
    };
    // Built while the game runs, so it has the same bytes as the constant "ab" in a record of its
    // own. Equality must then come from the content and not from both sides being the same record.
    const Code ab = S("a") + S("b") + "add.v.v\n";
    // Texts are ordered by their bytes: a two-byte character begins with 0xC3 and so comes after
    // z, which is 0x7A. A text that is the start of another, such as the empty one, comes first.
    ExpectCases({
        {"typeof a number", TypeOf(Num(1)), "number"},
        {"typeof a text", TypeOf(S("a")), "string"},
        {"typeof undefined", TypeOf(Undefined()), "undefined"},
        {"typeof an object", TypeOf(New("String", {S("a")})), "object"},
        {"typeof a function", TypeOf(Global("String")), "function"},
        {"typeof a bool", TypeOf("push.b true\nconv.b.v\n"), "boolean"},
        {"typeof of nothing", Builtin("@@typeof@@", {}), "undefined"},
        {"a < b", relation(S("a"), S("b"), "lt"), "true"},
        {"b < a", relation(S("b"), S("a"), "lt"), "false"},
        {"a == a, one constant", relation(S("a"), S("a"), "eq"), "true"},
        {"a <= a", relation(S("a"), S("a"), "le"), "true"},
        {"a != b", relation(S("a"), S("b"), "ne"), "true"},
        {"a != a", relation(S("a"), S("a"), "ne"), "false"},
        {"ab == a + b, two records", relation(S("ab"), ab, "eq"), "true"},
        {"b > ab", relation(S("b"), S("ab"), "gt"), "true"},
        {"ab >= b", relation(S("ab"), S("b"), "ge"), "false"},
        {"empty == empty", relation(S(""), S(""), "eq"), "true"},
        {"a > empty", relation(S("a"), S(""), "gt"), "true"},
        {"bytes above 0x7F order after ASCII", relation(S("\xC3\xA9"), S("z"), "gt"), "true"},
        {"typeof answer == constant", relation(TypeOf(Num(1)), S("number"), "eq"), "true"},
    });
}

TEST(JsStringGame, CaseMappingsAndTrim)
{
    // trim removes the no-break space (C2 A0) and the line separator (E2 80 A8) but keeps U+000B.
    // The literal "\x0B" "a" is split in two because a hex escape would otherwise take the a as
    // one more digit.
    ExpectCases({
        {"upper keeps sharp s", M(S("a\xC3\x9F"), "toUpperCase"), "A\xC3\x9F"},
        {"lower of dotted I", M(S("\xC4\xB0"), "toLowerCase"), "i"},
        {"lower of sigma", M(S("\xCE\xA3"), "toLowerCase"), "\xCF\x83"},
        {"upper of a four-byte character", M(S("\xF0\x90\x90\xA8"), "toUpperCase"), "\xF0\x90\x90\x80"},
        {"trim keeps U+000B", M(S("\x0B" "a\x0B"), "trim"), "\x0B" "a\x0B"},
        {"trim to empty", M(S("  \xC2\xA0 "), "trim"), ""},
        {"trim both ends", M(S("\t\xE2\x80\xA8 a b\r\n"), "trim"), "a b"},
    });
}

TEST(JsStringGame, StringErrors)
{
    // String.prototype is not itself a String object that toString accepts, so the call raises
    // instead of answering an empty text.
    ExpectError(M(Get(Global("String"), "prototype"), "toString"), "TypeError", "NoMessage");
    // Both members are numbers, so neither can be called to convert the object, and the
    // constructor has nothing left to try.
    ExpectError(New("String", {Builtin("@@NewObject@@", {S("toString"), Num(1), S("valueOf"), Num(2)})}),
                "TypeError", "Could not convert argument to a string in new String");
    // The method is present on the prototype, as the next test checks, but calling it raises this
    // error.
    ExpectError(M(S("a"), "toLocaleUpperCase"), "ReferenceError", "unimplemented function");
}

TEST(JsStringGame, PrototypeAndConstructorCarryTheirMethods)
{
    // Plays a game without expressions, which sets up the runtime objects and the globals read
    // below.
    PlayValues({});
    ZVObjectBase* prototype = g_ScriptObjectRuntime.stringPrototype;
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->m_className, "[[String]]");
    // length is the number of arguments a function declares: 2 for replace, slice, split and
    // substring, and 0 for those that take none.
    const struct {
        const char* name;
        double length;
    } methods[] = {{"toString", 0},    {"valueOf", 0},     {"charAt", 1},        {"charCodeAt", 1},
                   {"concat", 1},      {"indexOf", 1},     {"lastIndexOf", 1},   {"localeCompare", 1},
                   {"match", 1},       {"replace", 2},     {"search", 1},        {"slice", 2},
                   {"split", 2},       {"substring", 2},   {"toLowerCase", 0},   {"toLocaleLowerCase", 0},
                   {"toUpperCase", 0}, {"toLocaleUpperCase", 0}, {"trim", 0}};
    for (const auto& m : methods) {
        const RValue method = Own(prototype, m.name);
        EXPECT_EQ(method.flags, 6u) << m.name;
        EXPECT_EQ(FunctionLength(method), m.length) << m.name;
    }
    // The global's own cell is looked at, so that the flags of the global variable can be checked
    // along with the function it holds.
    const RValue* cell = g_pGlobal->FindVar("String");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->flags, 0u);
    EXPECT_EQ(FunctionLength(*cell), 1);
    EXPECT_EQ(FunctionLength(Own(cell->pObj, "fromCharCode")), 1);
    // Constructor and prototype must point at each other, and the prototype must be the one the
    // runtime gives to new String objects.
    EXPECT_EQ(Own(cell->pObj, "prototype").pObj, prototype);
    EXPECT_EQ(Own(prototype, "constructor").pObj, cell->pObj);
    ZVObjectBase* regexpPrototype = g_ScriptObjectRuntime.regexpPrototype;
    ASSERT_NE(regexpPrototype, nullptr);
    // The same checks for RegExp, whose constructor takes a pattern and flags and so has a length
    // of 2.
    EXPECT_EQ(FunctionLength(Own(regexpPrototype, "exec")), 1);
    EXPECT_EQ(FunctionLength(Own(regexpPrototype, "test")), 1);
    EXPECT_EQ(FunctionLength(Own(regexpPrototype, "toString")), 0);
    const RValue* regexp = g_pGlobal->FindVar("RegExp");
    ASSERT_NE(regexp, nullptr);
    EXPECT_EQ(FunctionLength(*regexp), 2);
    EXPECT_EQ(Own(regexp->pObj, "prototype").flags, 6u);
}

// For (a)|(b) on "b" the result is the match, an unmatched first group and the second group, three
// elements that join as "b||b". With "a" the second group is the unmatched one and reads as
// undefined.
TEST(JsStringGame, RegExpConstructionExecAndTest)
{
    // Flags are written in a fixed order, so "ig" prints as gi. The index of a match counts bytes:
    // after a two-byte character, b is found at 2, although it is the second character.
    ExpectCases({
        {"copy of /a/gi", Get(New("RegExp", {Rx("a", "gi")}), "source"), "a"},
        {"copied flags", M(New("RegExp", {Rx("a", "gi")}), "toString"), "/a/gi"},
        {"toString", M(Rx("a|b", "ig"), "toString"), "/a|b/gi"},
        {"empty pattern", Get(New("RegExp"), "source"), ""},
        {"empty pattern matches at 0", Get(M(New("RegExp"), "exec", {S("")}), "index"), "0"},
        {"groups", Join(M(Rx("(a)|(b)"), "exec", {S("b")})), "b||b"},
        {"groups length", Get(M(Rx("(a)|(b)"), "exec", {S("b")}), "length"), "3"},
        {"unmatched last group", TypeOf(Index(M(Rx("(a)|(b)"), "exec", {S("a")}), Num(2))), "undefined"},
        {"index in bytes", Get(M(Rx("b"), "exec", {S("\xC3\xA9" "b")}), "index"), "2"},
        {"input", Get(M(Rx("b"), "exec", {S("abc")}), "input"), "abc"},
        {"no match", M(Rx("x"), "exec", {S("abc")}), "null"},
        {"test", M(Rx("b"), "test", {S("abc")}), "true"},
        {"test without match", M(Rx("B"), "test", {S("abc")}), "false"},
        {"caseless", M(Rx("B", "i"), "test", {S("abc")}), "true"},
        {"multiline", M(Rx("^b", "m"), "test", {S("a\nb")}), "true"},
        {"not multiline", M(Rx("^b"), "test", {S("a\nb")}), "false"},
        {"exec on the prototype", M(Get(Global("RegExp"), "prototype"), "exec", {S("a")}), "null"},
    });
}

// In "foo" the matches lie at 1 and 2. Without the g flag each exec finds 1 and sets lastIndex to
// 2, but does not start from there. With g the second exec goes on to 2, the third finds nothing
// and answers null, and lastIndex is back at 0.
TEST(JsStringGame, LastIndexFollowsExecAndNeverTest)
{
    // These values depend on their order, because each exec changes the RegExp kept in the
    // variable. Three separate objects are used, so that the lastIndex of one part cannot affect
    // the next.
    PlayValues({
        Set("o", Rx("o")) + Var("o"),
        Get(M(Var("o"), "exec", {S("foo")}), "index"),
        Get(Var("o"), "lastIndex"),
        Get(M(Var("o"), "exec", {S("foo")}), "index"),
        Get(Var("o"), "lastIndex"),
        Set("g", Rx("o", "g")) + Var("g"),
        Get(M(Var("g"), "exec", {S("foo")}), "index"),
        Get(M(Var("g"), "exec", {S("foo")}), "index"),
        M(Var("g"), "exec", {S("foo")}),
        Get(Var("g"), "lastIndex"),
        Set("t", Rx("o", "g")) + Var("t"),
        M(Var("t"), "test", {S("foo")}),
        Get(Var("t"), "lastIndex"),
    });
    const char* expected[] = {"<object>", "1", "2", "1", "2", "<object>", "1", "2", "null", "0",
                              "<object>", "true", "0"};
    // Checked by position, since the list has no labels; the index printed on failure is the place
    // in both lists.
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(Shown(i), expected[i]) << i;
}

TEST(JsStringGame, RegExpErrors)
{
    // A repeated flag and an unknown flag are refused with the same error.
    ExpectError(Rx("a", "gg"), "SyntaxError", "malformed flags in RegExp");
    ExpectError(Rx("a", "x"), "SyntaxError", "malformed flags in RegExp");
    // Flags next to a pattern that is already a RegExp are refused, even though "i" would be valid
    // by itself.
    ExpectError(New("RegExp", {Rx("a", "g"), S("i")}), "TypeError", "flags is not undefined at RegExp construction");
    // The message is that of the pattern compiler, passed on to the script.
    ExpectError(Rx("(a"), "SyntaxError", "missing )");
}

// The groups of a separator pattern are placed between the pieces, so "a1b2c" split by (\d) gives
// a, 1, b, 2, c. Without the group the digits are dropped.
TEST(JsStringGame, Split)
{
    // An undefined separator gives the whole text as one piece, even with a limit of 0, while a
    // pattern with limit 0 gives none. An unmatched group at the end of the list adds no element,
    // so (x)?b on "ab" gives two, "a" and an empty text; an unmatched group before a matched one
    // stays as an empty place.
    ExpectCases({
        {"by comma", Join(M(S("a,b,,c"), "split", {S(",")})), "a|b||c"},
        {"limit 2", Join(M(S("a,b,,c"), "split", {S(","), Num(2)})), "a|b"},
        {"undefined separator, limit 0", Get(M(S("abc"), "split", {Undefined(), Num(0)}), "length"), "1"},
        {"no separator", Join(M(S("abc"), "split")), "abc"},
        {"empty separator", Join(M(S("abc"), "split", {S("")})), "a|b|c"},
        {"empty separator keeps characters whole", Join(M(S("\xC3\xA9" + kSmile), "split", {S("")})),
         "\xC3\xA9|" + kSmile},
        {"empty text by comma", Get(M(S(""), "split", {S(",")}), "length"), "1"},
        {"empty text by empty", Get(M(S(""), "split", {S("")}), "length"), "0"},
        {"empty text by a pattern matching empty", Get(M(S(""), "split", {Rx("x*")}), "length"), "0"},
        {"empty text by a pattern that does not", Get(M(S(""), "split", {Rx("x")}), "length"), "1"},
        {"groups between pieces", Join(M(S("a1b2c"), "split", {Rx("(\\d)")})), "a|1|b|2|c"},
        {"pattern with limit", Join(M(S("a1b2c"), "split", {Rx("\\d"), Num(2)})), "a|b"},
        {"pattern limit 0", Get(M(S("a1b2c"), "split", {Rx("\\d"), Num(0)}), "length"), "0"},
        {"trailing separator", Join(M(S("ab,"), "split", {S(",")})), "ab|"},
        {"trailing separator count", Get(M(S("ab,"), "split", {S(",")}), "length"), "2"},
        {"pattern matching empty", Join(M(S("abc"), "split", {Rx("x*")})), "a|b|c"},
        {"pattern matching empty on two-byte characters", Join(M(S("\xC3\xA9\xC3\xA9"), "split", {Rx("x*")})),
         "\xC3\xA9|\xC3\xA9"},
        {"unmatched last group", Join(M(S("ab"), "split", {Rx("(x)?b")})), "a|"},
        {"unmatched inner group", Join(M(S("ab"), "split", {Rx("(x)?(b)")})), "a||b|"},
    });
}

// Pieces of a long text (more than any first element store holds, with
// two- and four-byte characters) are ordinary texts: they join back to the
// text, carry their code-unit lengths and concatenate.
TEST(JsStringGame, SplitPiecesOfALongTextAreOrdinaryTexts)
{
    std::string big, joined;
    for (int i = 0; i < 3000; ++i) {
        // Pieces take turns in starting with a two-byte character, a four-byte one or a digit, so
        // their byte lengths and code-unit lengths differ from one to the next.
        const std::string piece = (i % 3 == 0 ? "\xC3\xA9" : i % 3 == 1 ? kSmile : "") + std::to_string(i);
        // Both texts are built in the same loop and differ only in the separator, which makes
        // joined the exact answer to expect. No separator stands before the first piece.
        big += (i > 0 ? "," : "") + piece;
        joined += (i > 0 ? "|" : "") + piece;
    }
    // This is code, so every case that uses it splits the long text again.
    const Code pieces = M(S(big), "split", {S(",")});
    // 3000 pieces have 2999 commas between them, and with the comma as a group that makes 5999
    // elements, pieces at even indices and commas at odd ones, so index 3 is a comma. Piece 1 is a
    // four-byte character and the digit 1: two units and one, a length of 3.
    ExpectCases({
        {"joined back", Join(pieces), joined},
        {"count", Get(pieces, "length"), "3000"},
        {"by a pattern with a group", Get(M(S(big), "split", {Rx("(,)")}), "length"), "5999"},
        {"group pieces between", Index(M(S(big), "split", {Rx("(,)")}), Num(3)), ","},
        {"by a pattern, limit", Join(M(S(big), "split", {Rx(","), Num(3)})), "\xC3\xA9" "0|" + kSmile + "1|2"},
        {"a piece's length in code units", Get(Index(pieces, Num(1)), "length"), "3"},
        {"a piece concatenated", M(Index(pieces, Num(2999)), "concat", {S("!")}), "2999!"},
        {"a limit past the count", Get(M(S("a,b"), "split", {S(","), Num(10)}), "length"), "2"},
    });
}

// With a text as the pattern only the first match is replaced and $1 has no meaning, so it stays
// as written. With a RegExp, $1 to $n are groups, $0 is the whole match and a group that does not
// exist gives nothing.
TEST(JsStringGame, ReplaceSearchAndMatch)
{
    // "x$&y$$" at the b of "abc" gives x, b, y and $, so "axby$c". Global a* on "aab" matches aa,
    // then the empty places before b and at the end: "--b-". A function's 1.5 is inserted as
    // "1.50". fromCharCode used as the function gets "b" first, which is no number and counts as
    // 0, so it answers an empty text.
    ExpectCases({
        {"text with patterns", M(S("abc"), "replace", {S("b"), S("x$&y$$")}), "axby$c"},
        {"lone $ at the end", M(S("abc"), "replace", {S("b"), S("x$")}), "ax$c"},
        {"text $' and $`", M(S("abc"), "replace", {S("b"), S("[$'$`]")}), "a[ca]c"},
        {"text $1 stays", M(S("abc"), "replace", {S("b"), S("$1")}), "a$1c"},
        {"function returning 1.5", M(S("x1.5y"), "replace", {S("1.5"), Get(Global("Math"), "abs")}), "x1.50y"},
        {"empty in empty", M(S(""), "replace", {S(""), S("x")}), ""},
        {"empty in abc", M(S("abc"), "replace", {S(""), S("x")}), "xabc"},
        {"not found", M(S("abc"), "replace", {S("z"), S("x")}), "abc"},
        {"only the first", M(S("aa"), "replace", {S("a"), S("b")}), "ba"},
        {"global", M(S("banana"), "replace", {Rx("a", "g"), S("x")}), "bxnxnx"},
        {"global x*", M(S("abc"), "replace", {Rx("x*", "g"), S("-")}), "-a-b-c-"},
        {"global a*", M(S("aab"), "replace", {Rx("a*", "g"), S("-")}), "--b-"},
        {"global empty look-ahead once", M(S("abc"), "replace", {Rx("(?=c)", "g"), S("-")}), "ab-c"},
        {"global empty on two-byte characters", M(S("\xC3\xA9"), "replace", {Rx("x*", "g"), S("-")}),
         "-\xC3\xA9-"},
        {"$2$1", M(S("ab"), "replace", {Rx("(a)(b)"), S("$2$1")}), "ba"},
        {"$3", M(S("ab"), "replace", {Rx("(a)(b)"), S("$3")}), ""},
        {"$0", M(S("ab"), "replace", {Rx("(a)(b)"), S("$0")}), "ab"},
        {"not global", M(S("banana"), "replace", {Rx("a"), S("x")}), "bxnana"},
        {"pattern without match", M(S("abc"), "replace", {Rx("z"), S("x")}), "abc"},
        {"function of a pattern", M(S("abc"), "replace", {Rx("(b)"), Get(Global("String"), "fromCharCode")}), "ac"},
        {"search in bytes", M(S("\xC3\xA9" "b"), "search", {Rx("b")}), "2"},
        {"search of a text", M(S("abc"), "search", {S("c")}), "2"},
        {"search without match", M(S("abc"), "search", {Rx("z")}), "-1"},
        {"match global", Join(M(S("banana"), "match", {Rx("a", "g")})), "a|a|a"},
        {"match global none", M(S("banana"), "match", {Rx("z", "g")}), "null"},
        {"match not global", Get(M(S("banana"), "match", {S("n")}), "index"), "2"},
        {"match global empty", Get(M(S("ab"), "match", {Rx("x*", "g")}), "length"), "3"},
    });
}

TEST(JsStringGame, ReplaceLimitsAndManyGroups)
{
    // A global replace changes at most 100 matches, so of the 150 letters the first 100 become b
    // and the last 50 stay.
    const std::string many(150, 'a');
    std::string forty;
    std::string expected;
    // Forty groups of one character each match forty letters, A to Z and then A to N. Each group
    // thus holds a known letter: group 40 is N, group 39 is M and group 1 is A.
    for (int i = 0; i < 40; ++i) {
        forty += "(.)";
        expected += static_cast<char>('A' + i % 26);
    }
    // Replacing one b out of 40000 with 40000 others leaves 39999 + 40000 = 79999 characters, a
    // result far longer than the input.
    std::string big(40000, 'b');
    // The pattern takes the whole text, so "$40$39$1" alone makes the result, "NMA"; $40 must be
    // read as group 40 and not as group 4 and a 0. In the split an empty piece, forty groups and
    // "!" make 42 elements, which puts group 40 at index 40.
    ExpectCases({
        {"100 matches replaced", M(S(many), "replace", {Rx("a", "g"), S("b")}),
         std::string(100, 'b') + std::string(50, 'a')},
        {"long text result", Get(M(S(big), "replace", {S("b"), S(big)}), "length"), "79999"},
        {"40 groups replaced", M(S(expected), "replace", {Rx(forty), S("$40$39$1")}),
         std::string(1, expected[39]) + expected[38] + expected[0]},
        {"40 groups split", Get(M(S(expected + "!"), "split", {Rx(forty)}), "length"), "42"},
        {"40 groups split last group", Index(M(S(expected + "!"), "split", {Rx(forty)}), Num(40)),
         std::string(1, expected[39])},
    });
}

// A search backtracks on a stack of its own: a pattern that backtracks at
// every byte matches a 4 KiB subject and a 1 MiB one; past that stack's
// size, and past the match limit, the search ends as no match with a
// console line.
TEST(JsStringGame, SearchLimitsEndAsNoMatch)
{
    FreshRunner();
    // The lines printed by the searches are counted below, so this test plays its game itself and
    // keeps the capture instead of using ExpectCases.
    ConsoleCapture console;
    // Thirty letters followed by "!" can never satisfy the $, but (a+)+ can divide them in about
    // 2^29 ways, and trying them all is what the match limit cuts short.
    const std::string subject(30, 'a');
    // The (a|b)* subjects grow from 4 KiB to 3 MiB and all end in c, so a match at 0 exists in
    // each. The -1 of the last one therefore comes from running out of stack and not from the
    // text.
    std::vector<std::string> expressions = {
        M(Rx("(a+)+$"), "test", {S(subject + "!")}),
        M(S(std::string(4096, 'a') + "c"), "search", {Rx("(a|b)*c")}),
        M(S(std::string(100000, 'a') + "c"), "search", {Rx("(a|b)*c")}),
        M(S(std::string(1 << 20, 'a') + "c"), "search", {Rx("(a|b)*c")}),
        M(S(std::string(3 << 20, 'a') + "c"), "search", {Rx("(a|b)*c")}),
    };
    std::string create;
    for (size_t i = 0; i < expressions.size(); ++i)
        create += expressions[i] + "pop.v.v self.r" + std::to_string(i) + "\n";
    PlayDescribedGame(Game(create));
    EXPECT_EQ(Shown(0), "false") << "the match limit ends the search";
    EXPECT_EQ(Shown(1), "0") << "4 KiB";
    EXPECT_EQ(Shown(2), "0") << "100,000 bytes";
    EXPECT_EQ(Shown(3), "0") << "1 MiB";
    EXPECT_EQ(Shown(4), "-1") << "3 MiB: past the search's stack";
    const std::string text = console.Text();
    size_t lines = 0;
    // Counts the lines that end in "error". Moving on by one after each find keeps the loop from
    // finding the same place again.
    for (size_t at = 0; (at = text.find("error\n", at)) != std::string::npos; ++at) ++lines;
    // One line comes from the match limit in case 0 and one from the stack in case 4; the three
    // searches that succeed must print none.
    EXPECT_EQ(lines, 2u) << text;
    EXPECT_GE(JS_RegExp_RecursionLimit(), 1000u);
}

} // namespace

} // namespace js_string_game_test
