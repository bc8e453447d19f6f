// json_encode and json_decode called by game code: nested maps and lists
// with their nesting marks, the "default" wrapping of arrays, numbers and
// plain text, null members and elements, 64-bit integers, keys that meet in
// one member name, and a map that holds itself.

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "runner/data/ds_builtins.h"
#include "runner/data/ds_compare.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/data/file_builtins.h"
#include "tests/general/general_fixture.h"
#include "tests/support/value_helpers.h"

namespace {

using namespace general;

class JsonBuiltins : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        InitFileFunctions();
        InitDSFunctions();
    }
    void TearDown() override
    {
        g_DsTables.Reset();
        GeneralBuiltinsTest::TearDown();
    }
    int32_t Decode(const std::string& arg) { return static_cast<int32_t>(EvalOne(Call("json_decode", {arg})).val); }
    static const RValue* Member(int32_t map, const char* key)
    {
        RValue k = StringValue(key);
        CDS_MapElement* e = g_DsTables.maps.Get(map)->FindElement(&k);
        RValue_Release(&k);
        return e != nullptr ? &e->m_value : nullptr;
    }
};

TEST_F(JsonBuiltins, NestedObjectsAndArraysBecomeMarkedMapsAndLists)
{
    const int32_t m = Decode(Str(R"({ "a": { "b": "c" }, "n": null, "l": [ 1, null, "x" ], "big": 3000000000 })"));
    ASSERT_NE(g_DsTables.maps.Get(m), nullptr);
    EXPECT_EQ(Member(m, "n"), nullptr) << "a null member is left out";
    const RValue* a = Member(m, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->kind & DS_MARK_MAP, 0u);
    const RValue* l = Member(m, "l");
    ASSERT_NE(l, nullptr);
    EXPECT_NE(l->kind & DS_MARK_LIST, 0u);
    CDS_List* list = g_DsTables.lists.Get(DS_MarkedIndex(l));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 3);
    EXPECT_EQ(ValueText(*list->Get(1)), "0") << "null in an array is 0";
    EXPECT_EQ(ValueText(*list->Get(2)), "x");
    EXPECT_EQ(Member(m, "big")->val, 3000000000.0) << "integers keep 64 bits";

    const std::string text = ValueText(EvalOne(Call("json_encode", {Num(m)})));
    json_object* back = json_tokener_parse(text.c_str());
    ASSERT_NE(back, nullptr) << text;
    json_object* inner = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(back, "a", &inner)) << text;
    EXPECT_STREQ(json_object_get_string(json_object_object_get(inner, "b")), "c");
    EXPECT_EQ(json_object_array_length(json_object_object_get(back, "l")), 3u);
    EXPECT_EQ(json_object_get_int64(json_object_object_get(back, "big")), 3000000000);
    json_object_put(back);
}

TEST_F(JsonBuiltins, NonObjectsAreWrappedAsDefault)
{
    const int32_t array = Decode(Str(" [ 1, 2 ] "));
    const RValue* d = Member(array, "default");
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->kind & DS_MARK_LIST, 0u);
    EXPECT_EQ(g_DsTables.lists.Get(DS_MarkedIndex(d))->Size(), 2);

    struct Case {
        std::string arg;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Num(5), "5.00"},
        {Str("plain words"), "plain words"},
        // Quotes and backslashes stay text: they neither add members nor
        // become escapes.
        {Str(R"(x", "y": "z)"), R"(x", "y": "z)"},
        {Str(R"(C:\temp)"), R"(C:\temp)"},
        {Str("{ broken"), "{ broken"},
    };
    for (const Case& c : cases) {
        const int32_t m = Decode(c.arg);
        SCOPED_TRACE(c.expected);
        ASSERT_NE(g_DsTables.maps.Get(m), nullptr);
        EXPECT_EQ(g_DsTables.maps.Get(m)->Size(), 1);
        ASSERT_NE(Member(m, "default"), nullptr);
        EXPECT_EQ(ValueText(*Member(m, "default")), c.expected);
    }
}

TEST_F(JsonBuiltins, EncodingKeysMissingMapsAndSelfReference)
{
    EXPECT_EQ(ValueText(EvalOne(Call("json_encode", {Num(-1)}))), "");
    EXPECT_EQ(ValueText(EvalOne(Call("json_encode", {Num(40)}))), "");

    const std::string body = Call("ds_map_create") + SetLocal("m") +
                             Do("ds_map_add", {Local("m"), Num(1), Str("number")}) +
                             Do("ds_map_add", {Local("m"), Str("1"), Str("text")}) +
                             Do("ds_map_add", {Local("m"), Str("i"), Int64(5000000000)}) +
                             Do("ds_map_add_map", {Local("m"), Str("self"), Local("m")}) +
                             Call("json_encode", {Local("m")});
    const std::string text = ValueText(EvalOne(body));
    json_object* back = json_tokener_parse(text.c_str());
    ASSERT_NE(back, nullptr) << text;
    EXPECT_EQ(json_object_object_length(back), 3) << text;
    const std::string one = json_object_get_string(json_object_object_get(back, "1"));
    EXPECT_TRUE(one == "number" || one == "text") << text;
    EXPECT_EQ(json_object_get_int64(json_object_object_get(back, "i")), 5000000000) << text;
    json_object* self = nullptr;
    EXPECT_TRUE(json_object_object_get_ex(back, "self", &self)) << text;
    EXPECT_EQ(self, nullptr) << "a map met again on its own path is null";
    json_object_put(back);
}

// One walk over the map in its order, whatever the keys: keys equal within
// the precision, a NaN key and numbers past the int64 range each give one
// member, and none of them hides the elements after it.
TEST_F(JsonBuiltins, EveryElementIsEncodedOnceWhateverItsKey)
{
    struct Case {
        const char* what;
        double precision;
        std::vector<double> keys;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"0.3 and 0.1 + 0.2", 1e-08, {0.3, 0.1 + 0.2}, {"0"}},
        {"1 and 2 at precision 1", 1, {1, 2}, {"1", "2"}},
        {"NaN", 1e-08, {std::nan("")}, {"0"}},
        {"past int64", 1e-08, {1e300, -1e300, 2.7}, {"9223372036854775807", "-9223372036854775808", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body = Do("ds_set_precision", {Num(c.precision)}) + Call("ds_map_create") + SetLocal("m");
        std::set<std::string> names = c.names;
        for (double key : c.keys) body += Do("ds_map_add", {Local("m"), Num(key), Str("number")});
        // Text keys all over the map's buckets, before and after the others.
        for (int i = 0; i < 20; ++i) {
            const std::string name = "t" + std::to_string(i);
            body += Do("ds_map_add", {Local("m"), Str(name), Str(name)});
            names.insert(name);
        }
        const std::string text = ValueText(EvalOne(body + Call("json_encode", {Local("m")})));
        json_object* back = json_tokener_parse(text.c_str());
        ASSERT_NE(back, nullptr) << text;
        std::set<std::string> got;
        json_object_object_foreach(back, name, member)
        {
            (void)member;
            got.insert(name);
        }
        EXPECT_EQ(got, names) << text;
        json_object_put(back);
    }
}

} // namespace
