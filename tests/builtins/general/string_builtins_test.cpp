// The string builtins called by game code: measuring, searching, cutting,
// changing, building and formatting texts, with the case mappings under the
// user's locale.

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runner/builtins/general/string_builtins.h"
#include "tests/builtins/general/general_fixture.h"

namespace string_builtins_test {

namespace {

using namespace general;

using StringBuiltins = GeneralBuiltinsTest;

// One expected result: body is the assembly of a single builtin call. isString keeps the two kinds
// apart, since the number 5 and the string "5" have the same text.
struct Case {
    std::string body;
    std::string expected;  // the text of a string, or of a number
    bool isString;
};

// Builds a case whose result must be a string; Number below does the same for a real, with its
// expected value still written as text.
Case Text(const std::string& name, const std::vector<std::string>& args, const std::string& expected)
{
    return {Call(name, args), expected, true};
}
Case Number(const std::string& name, const std::vector<std::string>& args, const std::string& expected)
{
    return {Call(name, args), expected, false};
}

// Runs the cases as one game; each result must have its kind and text.
void Check(GeneralBuiltinsTest& test, const std::vector<Case>& cases)
{
    // The bodies go to Eval together, so values[i] belongs to cases[i] and the order must not
    // change between the two loops.
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(c.body);
    const std::vector<RValue>& values = test.Eval(bodies);
    // The loop below indexes values by case number, so a short result has to stop here. A failed
    // ASSERT returns from Check alone; the calling test carries on with its next line.
    ASSERT_EQ(values.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        const RValue& v = values[i];
        // A number must come back as VALUE_REAL; a result of another numeric kind fails here even
        // when its text matches.
        EXPECT_EQ(v.kind, static_cast<uint32_t>(cases[i].isString ? VALUE_STRING : VALUE_REAL));
        // PrintToString quotes both texts and escapes control characters, so a failure shows a
        // difference such as "\r\n" against "\n" visibly.
        EXPECT_EQ(testing::PrintToString(ValueText(v)), testing::PrintToString(cases[i].expected));
    }
}

// Sets a locale variable for the test's span and puts the old value back.
class ScopedEnv {
public:
    // The name pointer is kept, not copied, so it must outlive the object; the string literals
    // passed below do. The value is copied by setenv.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        // An engaged m_old, even an empty one, means the variable existed and gets its value back;
        // otherwise it is removed, since unset and empty are different states.
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The second character takes the two bytes C3 A9, so character and byte positions differ by one
// from the third character on: the first "l" is character 3 but byte 4.
const std::string kHello = "h\xC3\xA9llo";            // 5 characters, 6 bytes
const std::string kSmiley = "\xE2\x98\xBA";          // U+263A, 3 bytes
const std::string kGrin = "\xF0\x9F\x98\x80";        // U+1F600, 4 bytes

TEST_F(StringBuiltins, MeasureAndSearch)
{
    // Positions count from 1, leaving 0 to mean not found, which is also the answer for an empty
    // search text. string_count counts overlapping matches: "aa" starts at 1, 2 and 3 in "aaaa",
    // giving 3. An empty search text counts once per character, hence 5 for kHello.
    Check(*this, {
                     Number("string_length", {Str(kHello)}, "5"),
                     Number("string_byte_length", {Str(kHello)}, "6"),
                     Number("string_length", {Num(123)}, "3"),  // a number is measured as its text
                     Number("string_length", {Str("")}, "0"),
                     Number("string_length", {Str("a" + kGrin + "b")}, "3"),
                     Number("string_pos", {Str(""), Str("abc")}, "0"),
                     Number("string_pos", {Str("a"), Str("")}, "0"),
                     Number("string_pos", {Str("b"), Str("abc")}, "2"),
                     Number("string_pos", {Str("l"), Str(kHello)}, "3"),
                     Number("string_pos", {Str("x"), Str("abc")}, "0"),
                     Number("string_count", {Str("aa"), Str("aaaa")}, "3"),
                     Number("string_count", {Str(""), Str(kHello)}, "5"),
                     Number("string_count", {Str("l"), Str(kHello)}, "2"),
                     Number("string_count", {Str("x"), Str("abc")}, "0"),
                     Number("string_count", {Str("a"), Str("")}, "0"),
                 });
}

TEST_F(StringBuiltins, CharactersAndBytesAtPositions)
{
    // Positions below 1 act as 1 in all three functions, but past the end they differ:
    // string_char_at gives "", string_ord_at gives -1, and string_byte_at falls back to the last
    // byte, so position 10 in "abc" reads "c", 99. In kHello, string_ord_at 2 decodes the whole
    // character, 233, while string_byte_at 3 reads its second byte, 0xA9 or 169.
    Check(*this, {
                     Text("string_char_at", {Str("abc"), Num(0)}, "a"),
                     Text("string_char_at", {Str("abc"), Num(4)}, ""),
                     Text("string_char_at", {Str(kHello), Num(2)}, "\xC3\xA9"),
                     Text("string_char_at", {Str("x" + kGrin + "y"), Num(2)}, kGrin),
                     Text("string_char_at", {Str("abc"), Num(2.9)}, "b"),  // positions truncate
                     Number("string_ord_at", {Str("abc"), Num(4)}, "-1"),
                     Number("string_ord_at", {Str("abc"), Num(-7)}, "97"),
                     Number("string_ord_at", {Str(kHello), Num(2)}, "233"),
                     Number("string_ord_at", {Str(""), Num(1)}, "-1"),
                     Number("string_byte_at", {Str("abc"), Num(10)}, "99"),
                     Number("string_byte_at", {Str("abc"), Num(-3)}, "97"),
                     Number("string_byte_at", {Str(kHello), Num(3)}, "169"),
                     Number("string_byte_at", {Str(""), Num(1)}, "0"),  // no byte: the terminator's 0
                     Number("ord", {Str("")}, "0"),
                     Number("ord", {Str("A")}, "65"),
                     Number("ord", {Str(kSmiley + "x")}, "9786"),
                     Number("ord", {Str(kGrin)}, "128512"),
                 });
}

TEST_F(StringBuiltins, CopyDeleteInsert)
{
    // Position 0 is treated differently by each function: string_copy starts at the first
    // character and keeps the full count ("he"), string_delete changes nothing, and string_insert
    // puts the text in front. Counts that run past the end stop there, so deleting 99 from
    // position 4 of "hello" leaves "hel". Positions count characters, so inserting at 3 in kHello
    // lands after both bytes of the second one.
    Check(*this, {
                     Text("string_copy", {Str("hello"), Num(0), Num(2)}, "he"),
                     Text("string_copy", {Str("hello"), Num(4), Num(10)}, "lo"),
                     Text("string_copy", {Str("hello"), Num(9), Num(2)}, ""),
                     Text("string_copy", {Str("hello"), Num(2), Num(-1)}, ""),
                     Text("string_copy", {Str(kHello), Num(2), Num(2)}, "\xC3\xA9l"),
                     Text("string_copy", {Str("a" + kGrin + "b"), Num(2), Num(1)}, kGrin),
                     Text("string_delete", {Str("hello"), Num(2), Num(2)}, "hlo"),
                     Text("string_delete", {Str("hello"), Num(0), Num(2)}, "hello"),
                     Text("string_delete", {Str("hello"), Num(4), Num(99)}, "hel"),
                     Text("string_delete", {Str("hello"), Num(6), Num(1)}, "hello"),
                     Text("string_delete", {Str("hello"), Num(2), Num(0)}, "hello"),
                     Text("string_delete", {Str(kHello), Num(2), Num(1)}, "hllo"),
                     Text("string_insert", {Str("X"), Str("abc"), Num(0)}, "Xabc"),
                     Text("string_insert", {Str("X"), Str("abc"), Num(99)}, "abcX"),
                     Text("string_insert", {Str("X"), Str("abc"), Num(2)}, "aXbc"),
                     Text("string_insert", {Str("X"), Str(kHello), Num(3)}, "h\xC3\xA9Xllo"),
                     Text("string_insert", {Str(""), Str("abc"), Num(2)}, "abc"),
                 });
}

TEST_F(StringBuiltins, SetByteAt)
{
    // 0x164 keeps 0x64, which is "d". Position 3, the last byte of "abc", is still in range.
    Check(*this, {
                     Text("string_set_byte_at", {Str("abc"), Num(2), Num(0)}, "a"),  // a zero byte ends the text
                     Text("string_set_byte_at", {Str("abc"), Num(2), Num(0x164)}, "adc"),  // the low 8 bits
                     Text("string_set_byte_at", {Str("abc"), Num(3), Num(65)}, "abA"),
                 });
    // This has to come before the calls below, which do write the report.
    EXPECT_FALSE(Reported("index beyond end of string"));
    // Positions outside the bytes: reported, and the text comes back as it was.
    Check(*this, {Text("string_set_byte_at", {Str("abc"), Num(4), Num(65)}, "abc"),
                  Text("string_set_byte_at", {Str("abc"), Num(0), Num(65)}, "abc"),
                  Text("string_set_byte_at", {Str(""), Num(1), Num(65)}, "")});
    // One report for each of the three calls: past the end, position 0, and position 1 of an empty
    // text.
    EXPECT_EQ(Occurrences("string_set_byte_at : index beyond end of string"), 3u) << console.Text();
    EXPECT_EQ(GameStateCode, -1);  // the report is not fatal
}

TEST_F(StringBuiltins, RepeatFilterReplace)
{
    // string_replace changes the first match; string_replace_all goes on after each match without
    // rescanning what it inserted, so "aaa" with "a" to "aa" ends at six letters instead of
    // growing forever. Its matches do not overlap: "aaaa" holds two of "aa" here, though
    // string_count finds three. The letter filters keep ASCII letters, so the accented character
    // of kHello is dropped.
    Check(*this, {
                     Text("string_repeat", {Str("ab"), Num(3)}, "ababab"),
                     Text("string_repeat", {Str("ab"), Num(0)}, ""),
                     Text("string_repeat", {Str("ab"), Num(-2)}, ""),
                     Text("string_repeat", {Str(""), Num(2000000000)}, ""),
                     // Longer than any text: the empty text, at once.
                     Text("string_repeat", {Str("ab"), Num(2000000000)}, ""),
                     Text("string_letters", {Str("a1-B2" + kHello)}, "aBhllo"),
                     Text("string_digits", {Str("a1-B2" + kHello)}, "12"),
                     Text("string_lettersdigits", {Str("a1-B2 ?")}, "a1B2"),
                     Text("string_replace", {Str("abab"), Str("b"), Str("")}, "aab"),
                     Text("string_replace", {Str("abab"), Str("ab"), Str("x")}, "xab"),
                     Text("string_replace_all", {Str("aaa"), Str("a"), Str("aa")}, "aaaaaa"),
                     Text("string_replace_all", {Str("abab"), Str("ab"), Str("")}, ""),
                     Text("string_replace_all", {Str("aaaa"), Str("aa"), Str("b")}, "bb"),
                     Text("string_replace_all", {Str(kHello + kHello), Str("\xC3\xA9"), Str("e")}, "hellohello"),
                     Text("string_replace_all", {Str("abc"), Str(""), Str("x")}, "abc"),
                     Text("string_replace_all", {Str(""), Str("a"), Str("x")}, ""),
                     Text("string_replace_all", {Str("abc"), Str("q"), Str("x")}, "abc"),
                 });
}

TEST_F(StringBuiltins, HashToNewline)
{
    // A "#" becomes CR LF unless the character just before it is a backslash, and that backslash
    // stays in the result. Backslashes are not paired off: two of them before "#" still protect
    // it, while in "\a#" the "a" stands between, so the "#" is converted.
    Check(*this, {
                     Text("string_hash_to_newline", {Str("a#b\\#c")}, "a\r\nb\\#c"),
                     Text("string_hash_to_newline", {Str("##")}, "\r\n\r\n"),
                     Text("string_hash_to_newline", {Str("\\\\#")}, "\\\\#"),
                     Text("string_hash_to_newline", {Str("\\a#")}, "\\a\r\n"),
                     Text("string_hash_to_newline", {Str(kHello + "#")}, kHello + "\r\n"),
                     // Other values are turned into text first.
                     Text("string_hash_to_newline", {Num(2.5)}, "2.50"),
                     Text("string_hash_to_newline", {Num(7)}, "7"),
                 });
}

TEST_F(StringBuiltins, Format)
{
    // The width covers the integer part and the point, with the digits added after it: width 100
    // gives 98 spaces and "1.", then 155 zeros reach the 255-byte cut. In the same way 3.14159
    // with width 3 and 2 digits makes five characters, " 3.14".
    std::string dec5000 = std::string(98, ' ') + "1.";
    dec5000 += std::string(255 - dec5000.size(), '0');
    // Negative widths and digit counts act as 0, and a string argument comes back unpadded. With
    // width 1000 the "1" sits behind 999 spaces, so the cut leaves spaces alone. In the last row
    // width plus digits exceeds a 32-bit int, and the result must be the same.
    Check(*this, {
                     Text("string_format", {Num(3.14159), Num(3), Num(2)}, " 3.14"),
                     Text("string_format", {Num(-1.5), Num(0), Num(0)}, "-2"),
                     Text("string_format", {Num(42), Num(0), Num(0)}, "42"),
                     Text("string_format", {Str("x"), Num(5), Num(5)}, "x"),
                     Text("string_format", {Num(5), Num(-3), Num(-1)}, "5"),
                     Text("string_format", {Num(1.25), Num(6), Num(3)}, "    1.250"),
                     // The text is cut at 255 bytes, whether the width or the
                     // digits make it long.
                     Text("string_format", {Num(1), Num(1000), Num(0)}, std::string(255, ' ')),
                     Text("string_format", {Num(1), Num(100), Num(5000)}, dec5000),
                     Text("string_format", {Num(1), Num(2147483647), Num(2147483647)}, std::string(255, ' ')),
                 });
    // This value has a sign and 309 digits before its point, 310 characters, so the cut falls
    // inside the integer part even with a width of 0.
    const RValue big = EvalOne(Call("string_format", {Num(-1.7e308), Num(0), Num(2)}));
    EXPECT_EQ(ValueText(big).size(), 255u);
    EXPECT_EQ(ValueText(big).find_first_not_of("-0123456789"), std::string::npos);  // cut before the point
}

TEST_F(StringBuiltins, CharactersFromCodes)
{
    // chr encodes its code as UTF-8, so 0xE9 gives two bytes, whereas ansi_char writes one raw
    // byte taken from the low 8 bits: 0x141 gives 0x41, "A", and 256 gives 0. A zero code yields
    // the empty text in both.
    Check(*this, {
                     Text("chr", {Num(0x263A)}, kSmiley),
                     Text("chr", {Num(65)}, "A"),
                     Text("chr", {Num(0)}, ""),
                     Text("chr", {Num(-1)}, "\x7F"),
                     Text("chr", {Num(0xE9)}, "\xC3\xA9"),
                     Text("chr", {Num(0x1F600)}, kGrin),
                     Text("ansi_char", {Num(0)}, ""),
                     Text("ansi_char", {Num(0x141)}, "A"),
                     Text("ansi_char", {Num(200)}, "\xC8"),
                     Text("ansi_char", {Num(256)}, ""),
                 });
}

TEST_F(StringBuiltins, CaseMappingsFollowTheUsersLocale)
{
    {
        // LC_ALL takes precedence over LC_CTYPE and LANG, so the machine's own settings cannot
        // change the result. It must be set before Check runs the mappings.
        ScopedEnv all("LC_ALL", "C.UTF-8");
        // Some literals are split because a hex escape takes in all hex digits that follow:
        // without the break, the "A" after \xBA or the "b" after \x80 would join the escape.
        Check(*this, {
                         Text("string_upper", {Str(kHello)}, "H\xC3\x89LLO"),
                         Text("string_lower", {Str("H\xC3\x89LLO")}, kHello),
                         // Mappings may change a character's byte count: the
                         // result is sized from the mapped characters.
                         Text("string_lower", {Str("\xC4\xB0")}, "i"),                  // U+0130 to i
                         Text("string_lower", {Str("\xC8\xBA" "A")}, "\xE2\xB1\xA5" "a"),  // U+023A to U+2C65
                         Text("string_upper", {Str("\xF0\x90\x90\xA8")}, "\xF0\x90\x90\x80"),  // U+10428 to U+10400
                         // Bytes outside the character model keep their bytes,
                         // and a letter inside a stray span is not mapped.
                         Text("string_upper", {Str("a\x80" "b\xF0")}, "A\x80" "b\xF0"),
                         Text("string_upper", {Num(12)}, "12"),
                     });
        // With a null locale setlocale just reports the current one: the mappings used C.UTF-8
        // while the process stayed in "C".
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    }
    {
        // ASCII letters map in any locale; the rest is the locale's.
        ScopedEnv all("LC_ALL", "C");
        Check(*this, {Text("string_upper", {Str(kHello)}, "H\xC3\xA9LLO"),
                      Text("string_lower", {Str("ABC" + kSmiley)}, "abc" + kSmiley)});
    }
    {
        // A locale that is not installed maps as "C" does.
        ScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
        Check(*this, {Text("string_upper", {Str(kHello)}, "H\xC3\xA9LLO")});
    }
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

// The mappings change no locale of the process: a host that chose its own
// keeps it, and no other thread sees the user's locale meanwhile.
TEST_F(StringBuiltins, CaseMappingsLeaveTheProcessLocaleAlone)
{
    // The premise of the test: if this locale cannot be selected, nothing below would prove
    // anything, so the test stops.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    {
        // The environment and the process now disagree about the accented letter. Had the process
        // locale been used, the bytes C3 A9 would come back as C3 89; keeping them shows that the
        // environment decides.
        ScopedEnv all("LC_ALL", "C");
        Check(*this, {Text("string_upper", {Str(kHello)}, "H\xC3\xA9LLO")});
    }
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    // Undone by hand, because the locale belongs to the whole process and the test above expects
    // "C". The checks before it do not leave this function when they fail, so this line is still
    // reached.
    std::setlocale(LC_CTYPE, "C");
}

TEST_F(StringBuiltins, ArgumentOfAKindWithoutTextIsFatal)
{
    // Game-change mode: the fatal report ends the game, not the process.
    EvalOne(Call("string_length", {Call("array_create", {Num(1)})}));
    // The nested array_create supplies an array, which has no text form, unlike the numbers that
    // other cases pass to string builtins.
    EXPECT_TRUE(Reported("string_length argument 1 incorrect type (array) expecting a String (ZVKS)"))
        << console.Text();
    // A fatal report moves the state to -100; the non-fatal one in SetByteAt leaves it at -1.
    EXPECT_EQ(GameStateCode, -100);
}

// Calls the exported C++ functions directly, without a game or interpreter, so it can pass null
// pointers, which the cases above never do.
TEST(StringExports, TypedEntries)
{
    EXPECT_EQ(ZVTESL_ord(nullptr), 0);
    EXPECT_EQ(ZVTESL_ord(""), 0);
    // The first UTF-8 character is decoded whole, not just its first byte.
    EXPECT_EQ(ZVTESL_ord("\xE2\x98\xBA"), 0x263A);
    // Positions are clamped as in the builtin: 10 reads the last byte of "abc" and -3 the first.
    EXPECT_EQ(ZVTESL_StringByteAt("abc", 10), 99.0);
    EXPECT_EQ(ZVTESL_StringByteAt("abc", -3), 97.0);
    EXPECT_EQ(ZVTESL_StringByteAt("\xC3\xA9", 2), 0xA9);
    EXPECT_EQ(ZVTESL_StringByteAt("", 1), 0.0);
    // A null text reads as an empty one, giving 0.
    EXPECT_EQ(ZVTESL_StringByteAt(nullptr, 1), 0.0);
}

} // namespace

} // namespace string_builtins_test
