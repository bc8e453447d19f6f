// The type tests and the array builtins called by game code: kinds, sizes,
// reads and writes into shared arrays, comparison, creation and copying,
// and the fatal reports of misuse.

#include <string>
#include <vector>

#include "runner/objects/object_base.h"
#include "runner/builtins/general/array_builtins.h"
#include "runner/interpreter/numeric_compare.h"
#include "tests/builtins/general/general_fixture.h"

namespace array_builtins_test {

namespace {

using namespace general;

using ArrayBuiltins = GeneralBuiltinsTest;

// An array of the given numbers, built by array_set calls, in local `name`.
std::string MakeArray(const std::string& name, const std::vector<double>& values)
{
    // Starts from an array without rows, which array_set then grows one element at a time: {10,
    // 20, 30} becomes one array_create and three array_set calls at 0, 1 and 2. The returned text
    // only leaves the array in the local; a body must go on with the expression whose value is
    // wanted.
    std::string text = Call("array_create", {Num(0)}) + SetLocal(name);
    for (size_t i = 0; i < values.size(); ++i) text += Do("array_set", {Local(name), Num(double(i)), Num(values[i])});
    return text;
}

// Ends each text with a bar, so values 0, 3 and 0 give "0|3|0|" and one comparison covers a whole
// batch in order.
std::string Texts(const std::vector<RValue>& values)
{
    std::string all;
    for (const RValue& v : values) all += ValueText(v) + "|";
    return all;
}

// Runs typeof and the eleven type tests on a value in a single Eval, with typeof at index 0 and
// test i at index i + 1. The undefined value comes from array_get on a number, which gives
// undefined instead of a report.
TEST_F(ArrayBuiltins, TypeTestsCompareTheWholeKind)
{
    // value, its typeof; each type test is 1 for its own kind only.
    const std::vector<std::pair<std::string, std::string>> values = {
        {Num(1), "number"},
        {Str("a"), "string"},
        {Call("array_create", {Num(1)}), "array"},
        {Int64(5), "int64"},
        {Bool(true), "bool"},
        {Call("array_get", {Num(5), Num(0)}), "undefined"},
        {Call("ptr", {Str("ff")}), "ptr"},
    };
    // is_matrix goes with "vec44", the name typeof has for that kind. No value above is an int32,
    // vec3, vec4 or matrix, so those four tests are only checked for answering 0 here.
    const std::vector<std::pair<std::string, std::string>> tests = {
        {"is_real", "number"},   {"is_string", "string"}, {"is_array", "array"},         {"is_ptr", "ptr"},
        {"is_int32", "int32"},   {"is_int64", "int64"},   {"is_undefined", "undefined"}, {"is_bool", "bool"},
        {"is_vec3", "vec3"},     {"is_vec4", "vec4"},     {"is_matrix", "vec44"},
    };
    for (const auto& [value, kind] : values) {
        SCOPED_TRACE(kind);
        std::vector<std::string> bodies = {Call("typeof", {value})};
        for (const auto& test : tests) bodies.push_back(Call(test.first, {value}));
        const std::vector<RValue>& results = Eval(bodies);
        EXPECT_EQ(ValueText(results[0]), kind);
        for (size_t i = 0; i < tests.size(); ++i) {
            SCOPED_TRACE(tests[i].first);
            EXPECT_EQ(results[i + 1].kind, static_cast<uint32_t>(VALUE_REAL));  // a number, not a bool
            EXPECT_EQ(results[i + 1].val, tests[i].second == kind ? 1.0 : 0.0);
        }
    }
}

// Kinds that game code cannot make here are given to the builtins directly.
TEST(TypeTests, KindsOfObjectsVectorsAndMarkedValues)
{
    // Takes the value by copy so that its address can serve as an argument list of one. The text
    // is copied out before the release, because F_typeof leaves a string in result.
    auto typeOf = [](RValue v) {
        RValue result = RValue_Real(0);
        F_typeof(result, nullptr, nullptr, 1, &v);
        std::string name = ValueText(result);
        RValue_Release(&result);
        return name;
    };
    auto test = [](void (*f)(RValue&, CInstance*, CInstance*, int, RValue*), RValue v) {
        RValue result = RValue_Real(0);
        f(result, nullptr, nullptr, 1, &v);
        return result.val;
    };
    // The value is put together by hand, kind and pointer only, and is not released as a value;
    // the object is given back by the explicit Free below. Nothing may read value.pObj after that
    // call.
    ZVObjectBase* object = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    RValue value = RValue_Undefined();
    value.kind = VALUE_OBJECT;
    value.pObj = object;
    EXPECT_EQ(typeOf(value), "object");
    // The value's kind stays VALUE_OBJECT and only the object's own m_kind changes, so typeof has
    // to look inside the object to answer "method" here.
    object->m_kind = OBJECT_KIND_SCRIPTREF;
    EXPECT_EQ(typeOf(value), "method");
    ZVObjectBase::Free(object);

    const std::pair<uint32_t, const char*> kinds[] = {{VALUE_VEC3, "vec3"},   {VALUE_VEC4, "vec4"},
                                                      {VALUE_VEC44, "vec44"}, {VALUE_ACCESSOR, "accessor"},
                                                      {VALUE_NULL, "null"},   {VALUE_ITERATOR, "iterator"},
                                                      {0x99, "unknown"}};
    for (const auto& [kind, name] : kinds) {
        RValue v = RValue_Undefined();
        // Only the kind word is replaced; the payload is still that of an undefined value. The
        // name must come from the kind alone here, and 0x99, which has no name, falls back to
        // "unknown".
        v.kind = kind;
        EXPECT_EQ(typeOf(v), name);
    }
    RValue matrix = RValue_Undefined();
    matrix.kind = VALUE_VEC44;
    EXPECT_EQ(test(F_is_matrix, matrix), 1.0);
    EXPECT_EQ(test(F_is_vec4, matrix), 0.0);
    EXPECT_EQ(test(F_is_int32, RValue_Int32(4)), 1.0);
    EXPECT_EQ(test(F_is_real, RValue_Int32(4)), 0.0);
    EXPECT_EQ(typeOf(RValue_Int32(4)), "int32");
    // A number carrying a container's mark is a number by name but not by
    // the whole kind word.
    RValue marked = RValue_Real(3);
    marked.kind |= 0x40000000u;
    EXPECT_EQ(typeOf(marked), "number");
    EXPECT_EQ(test(F_is_real, marked), 0.0);
}

TEST_F(ArrayBuiltins, Sizes)
{
    // Writing element [2,4] into an array without rows makes three rows. Row 2 grows to columns 0
    // to 4, length 5, while rows 0 and 1 exist but stay empty, which the last three bodies read
    // back as 3, 5 and 0.
    const std::string twoD = Call("array_create", {Num(0)}) + SetLocal("m") +
                             Do("array_set_2D", {Local("m"), Num(2), Num(4), Num(1)});
    const std::vector<RValue>& v = Eval({
        Call("array_length_1d", {Num(5)}),
        Call("array_length_1d", {Call("array_create", {Num(3)})}),
        Call("array_length_1d", {Call("array_create", {Num(0)})}),
        Call("array_height_2d", {Call("array_create", {Num(3)})}),
        Call("array_height_2d", {Call("array_create", {Num(0)})}),
        Call("array_height_2d", {Call("array_create", {Num(3)}), Num(0)}),  // other than 1 argument
        Call("array_height_2d", {Str("x")}),
        Call("array_length_2d", {Call("array_create", {Num(3)}), Num(0)}),
        Call("array_length_2d", {Call("array_create", {Num(3)}), Num(1)}),
        Call("array_length_2d", {Call("array_create", {Num(3)}), Num(-1)}),
        Call("array_length_2d", {Num(1), Num(0)}),
        twoD + Call("array_height_2d", {Local("m")}),
        twoD + Call("array_length_2d", {Local("m"), Num(2)}),
        twoD + Call("array_length_2d", {Local("m"), Num(1)}),
    });
    EXPECT_EQ(Texts(v), "0|3|0|1|0|0|0|3|0|0|0|3|5|0|");
}

TEST_F(ArrayBuiltins, WritersWriteIntoTheSharedArray)
{
    // Both locals hold the same array of three sevens, since loading a and storing it in b does
    // not copy the elements. A 7 read back means the write did not reach the array that was read.
    const std::string ab = Call("array_create", {Num(3), Num(7)}) + SetLocal("a") + Local("a") + SetLocal("b");
    const std::vector<RValue>& v = Eval({
        // The builtin writes into the array that b shares ...
        ab + Do("array_set", {Local("a"), Num(0), Num(5)}) + Element("b", 0),
        ab + Do("array_set_2D", {Local("a"), Num(0), Num(1), Num(6)}) + Element("b", 1),
        ab + Do("array_copy", {Local("a"), Num(2), Call("array_create", {Num(1), Num(9)}), Num(0), Num(1)}) +
            Element("b", 2),
        // ... while an indexed assignment copies the shared array first.
        ab + "push.i.e 5\nconv.i.v\npush.i.e 0\npop.v.v local.a[]\n" + Element("b", 0),
        ab + "push.i.e 5\nconv.i.v\npush.i.e 0\npop.v.v local.a[]\n" + Element("a", 0),
    });
    // The first three writes through a show up in b as 5, 6 and 9. The last two run the same
    // assignment a[0] = 5 and read both sides: b keeps 7 and a has 5.
    EXPECT_EQ(Texts(v), "5|6|9|7|5|");
}

TEST_F(ArrayBuiltins, ReadsAndWrites)
{
    // Bodies that begin with this text rebuild {10, 20, 30}, so a write in one body does not carry
    // over into the next.
    const std::string a = MakeArray("a", {10, 20, 30});
    const std::vector<RValue>& v = Eval({
        a + Call("array_get", {Local("a"), Num(1)}),
        Call("array_get", {Num(5), Num(0)}),
        a + Call("array_set", {Local("a"), Num(0), Str("s")}),  // result 0
        a + Call("array_set_pre", {Local("a"), Num(0), Str("s")}),
        a + Call("array_set_post", {Local("a"), Num(1), Str("s")}),
        a + Do("array_set_post", {Local("a"), Num(1), Str("s")}) + Element("a", 1),
        // Past the end: the old element is 0 and the row grows with zeros.
        a + Call("array_set_post", {Local("a"), Num(10), Num(1)}),
        a + Do("array_set_post", {Local("a"), Num(10), Num(1)}) + Call("array_length_1d", {Local("a")}),
        a + Do("array_set_post", {Local("a"), Num(10), Num(1)}) + Element("a", 3),
        a + Do("array_set_post", {Local("a"), Num(10), Num(1)}) + Element("a", 9),
        a + Do("array_set_post", {Local("a"), Num(10), Num(1)}) + Element("a", 10),
        // A negative index writes nothing and reports nothing; not even an
        // empty row is added.
        a + Do("array_set", {Local("a"), Num(-1), Num(1)}) + Call("array_length_1d", {Local("a")}),
        Call("array_create", {Num(0)}) + SetLocal("e") + Do("array_set", {Local("e"), Num(-1), Num(1)}) +
            Call("array_height_2d", {Local("e")}),
        // The index that stands for a whole value is no element: 0.
        a + Call("array_set_post", {Local("a"), Num(-2147483648.0), Num(1)}),
        a + Do("array_set", {Local("a"), Num(32000), Num(4)}) + Call("array_length_2d", {Local("a"), Num(1)}),
        // The two-dimensional forms: row * 32000 + column; a missing element
        // reads as 0 without a report.
        a + Call("array_get_2D", {Local("a"), Num(0), Num(2)}),
        a + Call("array_get_2D", {Local("a"), Num(5), Num(0)}),
        a + Call("array_get_2D", {Local("a"), Num(0), Num(3)}),
        a + Call("array_get_2D", {Local("a"), Num(100000), Num(0)}),
        a + Call("array_get_2D", {Local("a"), Num(0)}),  // not 3 arguments
        Call("array_get_2D", {Num(1), Num(0), Num(0)}),
        a + Call("array_set_2D_pre", {Local("a"), Num(1), Num(2), Str("p")}),
        a + Do("array_set_2D", {Local("a"), Num(1), Num(2), Str("p")}) + Element("a", 32002),
        a + Call("array_set_2D_post", {Local("a"), Num(0), Num(2), Str("p")}),
        a + Do("array_set_2D", {Local("a"), Num(100000), Num(0), Str("p")}) + Call("array_height_2d", {Local("a")}),
    });
    // array_set answers 0, the pre form the new value and the post form the old one, hence 0, s,
    // 20. Writing index 10 makes length 11 with zeros at 3 to 9. Index 32000 is [1,0], so row 1
    // gets length 1, and 32002 is [1,2]. Row 100000 writes nothing, so the height stays 1.
    EXPECT_EQ(Texts(v), "20|undefined|0|s|20|s|0|11|0|0|1|3|0|0|1|30|0|0|0|0|0|p|p|30|1|");
    EXPECT_EQ(v[1].kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    // None of the odd indices or missing elements above may report; a fatal report would also move
    // GameStateCode from -1 to -100, as the misuse test shows.
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
    EXPECT_EQ(GameStateCode, -1);
}

TEST_F(ArrayBuiltins, Equals)
{
    const std::string rows12 = Call("array_create", {Num(0)}) + SetLocal("x") +
                               Do("array_set_2D", {Local("x"), Num(0), Num(0), Num(1)}) +
                               Do("array_set_2D", {Local("x"), Num(0), Num(1), Num(2)}) +
                               Do("array_set_2D", {Local("x"), Num(1), Num(0), Num(3)});
    // Rows {1}, {2, 3} against {1, 2}, {3} above: both have two rows and the same numbers when
    // read straight through, so a comparison that ignored where the rows end would call them
    // equal.
    const std::string rows21 = Call("array_create", {Num(0)}) + SetLocal("y") +
                               Do("array_set_2D", {Local("y"), Num(0), Num(0), Num(1)}) +
                               Do("array_set_2D", {Local("y"), Num(1), Num(0), Num(2)}) +
                               Do("array_set_2D", {Local("y"), Num(1), Num(1), Num(3)});
    // Numbers are equal within a tolerance: 1 and 1 + 1e-12 match, 1 and 1.1 do not. Two
    // separately made arrays with the same strings match too, so contents count and not identity.
    const std::vector<RValue>& v = Eval({
        MakeArray("a", {1}) + MakeArray("b", {1 + 1e-12}) + Call("array_equals", {Local("a"), Local("b")}),
        MakeArray("a", {1}) + MakeArray("b", {1.1}) + Call("array_equals", {Local("a"), Local("b")}),
        MakeArray("a", {1, 2}) + MakeArray("b", {1}) + Call("array_equals", {Local("a"), Local("b")}),
        rows12 + rows21 + Call("array_equals", {Local("x"), Local("y")}),
        rows12 + Call("array_equals", {Local("x"), Local("x")}),
        Call("array_equals", {Call("array_create", {Num(2), Str("t")}), Call("array_create", {Num(2), Str("t")})}),
        Call("array_equals", {Call("array_create", {Num(0)}), Call("array_create", {Num(1)})}),
    });
    EXPECT_EQ(Texts(v), "1|0|0|0|1|1|0|");
    // The answer is a bool, unlike the type tests, whose answers are numbers; both can print as 1,
    // so the text alone would not show a change of kind.
    EXPECT_EQ(v[0].kind, static_cast<uint32_t>(VALUE_BOOL));
}

TEST_F(ArrayBuiltins, Create)
{
    // A size of 0, a negative size and a missing size give an array without rows. A row holds
    // 32000 elements, so 32001 of them fill row 0 and put one into row 1: height 2, and length 1
    // for row 1.
    const std::vector<RValue>& v = Eval({
        Call("array_create", {Num(3)}),
        Call("array_create", {Num(0)}),
        Call("array_create", {Num(-4)}),
        Call("array_create", {Num(2), Str("x")}),
        Call("array_create", {}),
        Call("array_create", {Num(32001)}) + SetLocal("a") + Call("array_height_2d", {Local("a")}),
        Call("array_create", {Num(32001)}) + SetLocal("a") + Call("array_length_2d", {Local("a"), Num(1)}),
    });
    EXPECT_EQ(Texts(v), "{ { 0,0,0 },  }|{  }|{  }|{ { x,x },  }|{  }|2|1|");
}

TEST_F(ArrayBuiltins, Copy)
{
    const std::vector<RValue>& v = Eval({
        // A missing source element leaves its destination as it was.
        MakeArray("s", {1, 2}) + MakeArray("d", {7, 8, 9}) +
            Do("array_copy", {Local("d"), Num(0), Local("s"), Num(0), Num(3)}) + Local("d"),
        MakeArray("s", {1, 2}) + MakeArray("d", {7}) +
            Do("array_copy", {Local("d"), Num(3), Local("s"), Num(0), Num(2)}) + Local("d"),
        // Negative indices: no source there, and no destination.
        MakeArray("s", {1, 2}) + MakeArray("d", {7, 8}) +
            Do("array_copy", {Local("d"), Num(-1), Local("s"), Num(0), Num(2)}) + Local("d"),
        MakeArray("s", {1, 2}) + MakeArray("d", {7, 8}) +
            Do("array_copy", {Local("d"), Num(0), Local("s"), Num(-1), Num(2)}) + Local("d"),
        MakeArray("s", {1, 2}) + MakeArray("d", {7, 8}) +
            Do("array_copy", {Local("d"), Num(0), Local("s"), Num(0), Num(-2)}) + Local("d"),
        // Within one array past the end of its row: each source element is
        // read before the row grows.
        MakeArray("a", {1, 2, 3}) + Do("array_copy", {Local("a"), Num(2), Local("a"), Num(0), Num(3)}) + Local("a"),
        // Last to first: with the destination below the source the copy reads
        // what it has already written.
        MakeArray("a", {1, 2, 3, 4}) + Do("array_copy", {Local("a"), Num(0), Local("a"), Num(1), Num(3)}) + Local("a"),
        // A huge length only visits the source's indices.
        MakeArray("s", {1, 2}) + MakeArray("d", {7}) +
            Do("array_copy", {Local("d"), Num(0), Local("s"), Num(0), Num(2147483647)}) + Local("d"),
        MakeArray("s", {1, 2}) + Call("array_copy", {Call("array_create", {Num(1)}), Num(0), Local("s"), Num(0), Num(1)}),
    });
    // Writing at 3 and 4 into {7} fills 1 and 2 with zeros. With destination -1, source element 0
    // has no place and element 1 lands at 0, giving {2, 8}. Copying {1, 2, 3} up by two, a[2] is
    // read for a[4] before it is overwritten with 1. Copying {1, 2, 3, 4} down by one, a[2] takes
    // 4 from a[3] first, then a[1] and a[0] pass that 4 on.
    EXPECT_EQ(Texts(v),
              "{ { 1,2,9 },  }|{ { 7,0,0,1,2 },  }|{ { 2,8 },  }|{ { 7,1 },  }|{ { 7,8 },  }|"
              "{ { 1,2,1,2,3 },  }|{ { 4,4,4,4 },  }|{ { 1,2 },  }|0|");
}

// Each misuse, through game code in a game started by a game change: the
// report is fatal and ends the game.
TEST_F(ArrayBuiltins, MisuseIsFatal)
{
    const std::string a = MakeArray("a", {1, 2, 3});
    struct Case {
        std::string body;
        const char* message;
    };
    // The message gives row and column, then the number of rows and the length of that row, -1
    // when the row does not exist. Index 32000 is [1,0]; -2147483648 divided by 32000 is -67108
    // with remainder -27648, cut toward zero. In array_set the array check comes before the count
    // check: a number with four arguments is reported as argument 0.
    const Case cases[] = {
        {a + Call("array_get", {Local("a"), Num(5)}), "array_get :: Index [0,5] out of range [1,3]"},
        {a + Call("array_get", {Local("a"), Num(32000)}), "array_get :: Index [1,0] out of range [1,-1]"},
        {Call("array_get", {Call("array_create", {Num(0)}), Num(0)}), "array_get :: Index [0,0] out of range [0,-1]"},
        // The index that stands for a whole value names no element either.
        {a + Call("array_get", {Local("a"), Num(-2147483648.0)}),
         "array_get :: Index [-67108,-27648] out of range [1,-1]"},
        {a + Call("array_set", {Local("a"), Num(0), Num(1), Num(2)}), "array_set :: takes 3 arguments"},
        {Call("array_set", {Num(1), Num(0), Num(1)}), "array_set :: argument 0 is not an array"},
        {Call("array_set", {Num(1), Num(0), Num(1), Num(2)}), "array_set :: argument 0 is not an array"},
        {a + Call("array_set_pre", {Local("a"), Num(0), Num(1), Num(2)}), "array_set :: takes 3 arguments"},
        {Call("array_set_post", {Num(1), Num(0), Num(1)}), "trying to index a variable which is not an array"},
        {a + Call("array_set_2D", {Local("a"), Num(0), Num(1)}), "array_set_2d :: takes 4 arguments"},
        {Call("array_set_2D", {Str("a"), Num(0), Num(1), Num(2)}), "array_set_2d :: argument 0 is not an array"},
        {a + Call("array_set_2D_post", {Local("a"), Num(0), Num(1)}), "array_set_2d :: takes 4 arguments"},
        {a + Call("array_set_2D_pre", {Num(0), Num(0), Num(1), Num(1)}), "array_set_2d :: argument 0 is not an array"},
        {a + Call("array_equals", {Local("a"), Local("a"), Local("a")}), "array_equals :: takes 2 arguments"},
        {a + Call("array_equals", {Local("a"), Num(1)}), "array_equals :: argument 1 is not an array"},
        {a + Call("array_equals", {Num(1), Local("a")}), "array_equals :: argument 0 is not an array"},
        {a + Call("array_copy", {Local("a"), Num(0), Local("a"), Num(0), Num(1), Num(1)}),
         "array_copy :: takes 5 arguments"},
        {a + Call("array_copy", {Local("a"), Num(0), Num(1), Num(0), Num(1)}), "array_copy :: argument 2 is not an array"},
        {a + Call("array_copy", {Num(1), Num(0), Local("a"), Num(0), Num(1)}), "array_copy :: argument 0 is not an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The previous case left -100 here; without putting -1 back, the check below would pass
        // even if no report ended the game.
        GameStateCode = -1;
        Error_Reset();  // each report is shown: the one before ended its game
        // The console may still hold earlier reports, and some cases share a message, such as
        // "array_set :: takes 3 arguments", so a plain search could find an old one. Counting
        // before and after shows that this case made exactly one.
        const size_t before = Occurrences(c.message);
        EvalOne(c.body);
        EXPECT_EQ(Occurrences(c.message), before + 1) << console.Text();
        EXPECT_EQ(GameStateCode, -100);
    }
}

// Suites named ...DeathTest run first, while the process is still small.
using ArrayBuiltinsDeathTest = ArrayBuiltins;

// A game that was not started by a game change ends the process.
TEST_F(ArrayBuiltinsDeathTest, FatalReportEndsTheProcess)
{
    const std::string a = MakeArray("a", {1, 2, 3});
    // The statement runs in a child process, so clearing the flag and echoing do not touch the
    // tests that follow. The echo is needed because a death test matches its pattern against the
    // child's stderr, and the brackets are escaped because that pattern is a regular expression.
    EXPECT_EXIT(
        {
            GameChangedFlag = false;
            EchoConsoleToStderr();
            EvalOne(a + Call("array_get", {Local("a"), Num(5)}));
        },
        testing::ExitedWithCode(1), "array_get :: Index \\[0,5\\] out of range \\[1,3\\]");
    // Argument 2 is not an array either; the destination is checked first, and that one report
    // already ends the process.
    EXPECT_EXIT(
        {
            GameChangedFlag = false;
            EchoConsoleToStderr();
            EvalOne(Call("array_copy", {Num(1), Num(0), Num(1), Num(0), Num(1)}));
        },
        testing::ExitedWithCode(1), "array_copy :: argument 0 is not an array");
}

} // namespace

} // namespace array_builtins_test
