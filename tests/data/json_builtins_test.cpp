// json_encode and json_decode called by game code: nested maps and lists
// with their nesting marks, the "default" wrapping of arrays, numbers and
// plain text, null members and elements, 64-bit integers, keys that meet in
// one member name, and a map that holds itself. The text is written
// straight from the containers; random nests of every kind of key and value
// must give the text json-c's writer gives for the tree of the same values.

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runner/builtins/data/ds_builtins.h"
#include "runner/data/ds_compare.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/builtins/data/file_builtins.h"
#include "runner/data/json_builtins.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue_array.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/value_helpers.h"

namespace json_builtins_test {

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
    // The argument is a piece of game source as Str or Num builds it, not bare JSON text; the
    // returned number is the index of the new map.
    int32_t Decode(const std::string& arg) { return static_cast<int32_t>(EvalOne(Call("json_decode", {arg})).val); }
    // Finds a member by a temporary text key and returns a pointer into the map's own element, or
    // nullptr when the key is absent. The pointer holds only while the map keeps that element, and
    // the index must name a live map because the result of Get is used unchecked.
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
    // A nested container is a number holding its table index, with mark bits added to kind; hence
    // the test with & and not an equality.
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

    // The text is parsed again and compared member by member, so the test does not depend on the
    // order in which the map is walked.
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
    // The third argument, pasted unescaped between the quotes of {"default": "..."}, would read as
    // two members, default with x and y with z; the size check below rules that out.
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
    // Four elements give three members, because the number 1 and the text 1 share one name; the
    // other two are i and self. The next check accepts either value for the shared name.
    EXPECT_EQ(json_object_object_length(back), 3) << text;
    const std::string one = json_object_get_string(json_object_object_get(back, "1"));
    EXPECT_TRUE(one == "number" || one == "text") << text;
    EXPECT_EQ(json_object_get_int64(json_object_object_get(back, "i")), 5000000000) << text;
    // json_object_object_get returns a null pointer both for a null member and for a missing one.
    // With get_ex the result proves that self exists, and the pointer that it is null.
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
    // 0.1 + 0.2 is 0.30000000000000004, which equals 0.3 within 1e-08, and both are cut to the
    // name 0. At precision 1 the keys 1 and 2 lie exactly 1 apart yet keep two names. NaN becomes
    // 0, 1e300 and -1e300 stop at the ends of the int64 range, and 2.7 is cut to 2.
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

// Random nests through the writer and through json-c's tree and writer.
class JsonWriter {
public:
    // One generator feeds every choice, so a seed from a failure's trace replays the same nest,
    // and adding or moving a Pick call changes what is drawn after it.
    explicit JsonWriter(uint32_t seed) : m_random(seed) {}

    // A new map of random entries in a table slot; its index.
    int32_t Map(int depth)
    {
        auto* map = new CDS_Map(Pick(0, 1) == 0 ? 256 : 4);
        // The map gets its slot before it is filled, since entries drawn below may refer to its
        // index. It is not deleted here; the test calls DS_FreeAll after each seed.
        const int32_t index = g_DsTables.maps.AllocIndex();
        g_DsTables.maps.Place(index, map);
        m_maps.push_back(index);  // from here on it may be nested in itself
        if (Pick(0, 5) == 0) map->ReadFromString(LegacyTexts().c_str());  // keeps repeated keys
        const int n = Pick(0, depth == 0 ? 30 : 6);
        for (int i = 0; i < n; ++i) {
            RValue key = Key();
            RValue value = Value(depth);
            map->Add(&key, &value);
            RValue_Release(&key);
            RValue_Release(&value);
        }
        return index;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    // About a quarter of the bytes come from the whole range 1 to 255, so quotes, backslashes,
    // control characters and broken UTF-8 can reach both writers. Zero is left out because
    // TextValue passes a C string, which would end there.
    std::string Bytes()
    {
        std::string text(static_cast<size_t>(Pick(0, 6)), 'a');
        for (char& c : text) c = static_cast<char>(Pick(0, 3) == 0 ? Pick(1, 255) : Pick('0', '9'));
        return text;
    }
    RValue TextValue(const std::string& text)
    {
        RValue v = RValue_Undefined();
        ZVCreateString(&v, text.c_str());
        return v;
    }
    // Cases 5 to 7 fall to the default, so three keys in eight are text, and a third of those are
    // the digits 0 to 3, which meet the names of the numeric keys.
    RValue Key()
    {
        switch (Pick(0, 7)) {
        case 0: return RValue_Real(Pick(0, 3) * 0.5);  // 0.5 and 1.5 share names with 0 and 1
        case 1: return RValue_Int32(Pick(0, 3));
        case 2: return RValue_Int64(Pick(0, 3));
        case 3: return RValue_Bool(Pick(0, 1) == 1);
        case 4: return RValue_Undefined();  // no name: left out
        default: return TextValue(Pick(0, 2) == 0 ? std::to_string(Pick(0, 3)) : Bytes());
        }
    }
    // Half the draws take a listed edge value, such as a signed zero, the smallest subnormal, NaN
    // or an infinity. The others spread over a million either way, half of them scaled down to
    // 0.001 at most.
    RValue Number()
    {
        static const double kSpecial[] = {0.0, -0.0, 1.0, -7.0, 0.1, 1.0 / 3, 1e15, -1e15 + 1, 123456789012345678.0,
                                          1e300, 5e-324, 2.5e-5, std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity()};
        if (Pick(0, 1) == 0) return RValue_Real(kSpecial[Pick(0, static_cast<int>(std::size(kSpecial)) - 1)]);
        return RValue_Real(std::uniform_real_distribution<double>(-1e6, 1e6)(m_random) * (Pick(0, 1) == 0 ? 1 : 1e-9));
    }
    // Kinds 9 to 11 are a map, a list and an array; from depth 3 on Pick stops at 8, which leaves
    // plain values and ends the recursion. The caller releases the returned value.
    RValue Value(int depth)
    {
        const int kind = Pick(0, depth < 3 ? 11 : 8);
        switch (kind) {
        case 0:
        case 1: return Number();
        case 2: return RValue_Real(Pick(-1000, 1000));
        case 3: return TextValue(Bytes());
        case 4: return RValue_Int32(Pick(-5, 5));
        case 5: return RValue_Int64(int64_t{Pick(-5, 5)} * 3000000000);
        case 6: return RValue_Bool(Pick(0, 1) == 1);
        case 7: return RValue_Undefined();
        case 8: {
            // The pointer is a made-up number up to 1048576, so the writers may use its value but
            // must not follow it.
            RValue v = RValue_Undefined();
            v.kind = VALUE_PTR;
            v.ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(Pick(0, 1 << 20)));
            return v;
        }
        case 9: {
            // A nested map, a map already made (perhaps one on the path) or
            // an index that names none.
            RValue v = RValue_Real(Pick(0, 3) == 0 && !m_maps.empty() ? m_maps[static_cast<size_t>(Pick(0, static_cast<int>(m_maps.size()) - 1))]
                                   : Pick(0, 5) == 0 ? 9999 : Map(depth + 1));
            // Only maps are remembered for reuse, in m_maps, so a cycle has to run through a map,
            // even when lists or arrays lie between.
            v.kind |= DS_MARK_MAP;
            return v;
        }
        case 10: {
            auto* list = new CDS_List();
            const int n = Pick(0, 5);
            for (int i = 0; i < n; ++i) {
                RValue e = Value(depth + 1);
                list->Add(&e);
                RValue_Release(&e);
            }
            const int32_t index = g_DsTables.lists.AllocIndex();
            g_DsTables.lists.Place(index, list);
            RValue v = RValue_Real(index);
            v.kind |= DS_MARK_LIST;
            return v;
        }
        default: {
            // With n at 0 nothing is stored, so the value stays undefined and does not become an
            // empty array.
            RValue array = RValue_Undefined();
            const int n = Pick(0, 4);
            for (int i = 0; i < n; ++i) {
                RValue e = Value(depth + 1);
                RValue_Assign(ARRAY_LVAL_RValue(&array, i), &e);
                RValue_Release(&e);
            }
            return array;
        }
        }
    }
    // Legacy text entries of text keys that repeat, with number values.
    std::string LegacyTexts()
    {
        // The key "2" has the byte 32 in hex and gives the entry 1:32:3FF0000000000000. Keys come
        // from 0 to 2, so four or more entries are certain to repeat one, and Key can later draw
        // the same names.
        std::string text;
        for (int i = 0, n = Pick(1, 6); i < n; ++i) {
            const std::string key = std::to_string(Pick(0, 2));
            text += i == 0 ? "1:" : ",1:";
            for (unsigned char c : key) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", c);
                text += hex;
            }
            text += ":3FF0000000000000";
        }
        return text;
    }

    std::mt19937 m_random;
    std::vector<int32_t> m_maps;
};

TEST_F(JsonBuiltins, TheWrittenTextIsJsonCsTextOfTheSameTree)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        // A fresh writer per seed starts with an empty m_maps; indexes kept from the seed before
        // would refer to maps given up by DS_FreeAll.
        JsonWriter writer(seed);
        const int32_t m = writer.Map(0);
        char* written = JSON_EncodeDsMap(m);
        ASSERT_NE(written, nullptr);
        // JSON_FromRValue takes a value, not an index, so the number has to carry the map mark to
        // be read as a container.
        RValue marked = RValue_Real(m);
        marked.kind |= DS_MARK_MAP;
        json_object* tree = JSON_FromRValue(&marked);
        // json-c's text belongs to tree, so it is compared before the put; written is a separate
        // block and goes back through MemoryManager.
        EXPECT_STREQ(written, json_object_to_json_string(tree));
        json_object_put(tree);
        MemoryManager::Free(written);
        DS_FreeAll();
    }
}

} // namespace

} // namespace json_builtins_test
