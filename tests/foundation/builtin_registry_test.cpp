/*
 * Checks the table that maps builtin names to ids and functions, and the call made through such an
 * id. Code_Function_Add appends an entry whose id is its index, Code_Function_Find turns a name
 * into that id, and Builtin_Call runs the function behind it. The table, its count and its
 * capacity are globals, so the ids expected here hold only when a test starts with no entries.
 * Small builtins such as Recorder and Inspect copy what they were passed into globals, which the
 * tests read after the call.
 */
#include "runner/foundation/builtin_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"

namespace builtin_registry_test {

namespace {

// Noop and Other do nothing; two of them are needed so that an entry's function pointer can be
// told from its neighbour's.
void Noop(RValue&, CInstance*, CInstance*, int, RValue*) {}
void Other(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Each test starts with the empty registry of a fresh process.
class BuiltinRegistryTest : public ::testing::Test {};

TEST_F(BuiltinRegistryTest, EntriesAreFoundByNameAndIdInRegistrationOrder)
{
    Code_Function_Add("abs", &Noop, 1, false);
    Code_Function_Add("external_call", &Other, -1, true);
    Code_Function_Add("abs", &Other, 2, false);  // a second entry; lookups find the first

    int32_t id = 99;
    ASSERT_TRUE(Code_Function_Find("external_call", &id));
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(Builtin_Table[id].Name(), "external_call");
    EXPECT_EQ(Builtin_Table[id].function, &Other);
    EXPECT_EQ(Builtin_Table[id].argumentCount, -1);
    EXPECT_TRUE(Builtin_Table[id].flag);

    ASSERT_TRUE(Code_Function_Find("abs", &id));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(Builtin_Table[id].argumentCount, 1);

    // Wrong case, a mere prefix, an empty name and a null pointer all miss.
    for (const char* missing : {"ABS", "ab", "", static_cast<const char*>(nullptr)}) {
        // Set again before each lookup, so the -1 must come from the failed lookup itself.
        id = 99;
        EXPECT_FALSE(Code_Function_Find(missing, &id)) << (missing ? missing : "null");
        EXPECT_EQ(id, -1);
    }
}

TEST_F(BuiltinRegistryTest, The501stEntryGrowsTheTableWithoutMovingIds)
{
    // Each name is a temporary that is gone when the call returns, so the lookups further down
    // rely on the entry's own copy. The argument count repeats the index and shows later whether
    // an entry kept its contents.
    for (int i = 0; i < 500; ++i) Code_Function_Add(("f" + std::to_string(i)).c_str(), &Noop, i, false);
    EXPECT_EQ(Builtin_Capacity, 500);
    Code_Function_Add("f500", &Other, 500, true);
    EXPECT_EQ(Builtin_Capacity, 1000);
    EXPECT_EQ(Builtin_Count, 501);
    // The first and a middle entry, then the last one before the growth and the first one after
    // it.
    for (int i : {0, 250, 499, 500}) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(("f" + std::to_string(i)).c_str(), &id));
        EXPECT_EQ(id, i);
        EXPECT_EQ(Builtin_Table[id].argumentCount, i);
    }
}

TEST_F(BuiltinRegistryTest, NameOf64CharactersKeepsItsTerminatorAndIsFound)
{
    const char* longName = "switch_irsensor_moment_config_set_preprocess_intensity_threshold";
    ASSERT_EQ(strlen(longName), 64u);
    Code_Function_Add(longName, &Other, 1, false);
    Code_Function_Add("after", &Noop, 0, false);

    // The name field holds 63 characters and the terminator, so the 64th character is cut off
    // there. Name() still returns the whole name, and lookups compare against that.
    EXPECT_EQ(strlen(Builtin_Table[0].name), 63u);
    EXPECT_STREQ(Builtin_Table[0].Name(), longName);
    // Would be damaged if the long name ran on past its field.
    EXPECT_EQ(Builtin_Table[0].function, &Other);
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find(longName, &id));
    EXPECT_EQ(id, 0);
    // Only the whole name matches.
    EXPECT_FALSE(Code_Function_Find(std::string(longName, 63).c_str(), &id));
    ASSERT_TRUE(Code_Function_Find("after", &id));
    EXPECT_EQ(id, 1);
}

TEST_F(BuiltinRegistryTest, EmptiedTableIsFilledAgainWithTheSameIds)
{
    // A game change registers every family again into an emptied table.
    for (int game = 0; game < 2; ++game) {
        // In the first round there is no table yet, so this must also work with nothing to free.
        Code_Function_FreeAll();
        EXPECT_EQ(Builtin_Table, nullptr);
        EXPECT_EQ(Builtin_Capacity, 0);
        Code_Function_Add("first", &Noop, 0, false);
        Code_Function_Add("second", &Noop, 0, false);
        // The count went back to 0 with the table; otherwise the ids would go on from the earlier
        // round.
        EXPECT_EQ(Builtin_Count, 2);
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find("second", &id));
        EXPECT_EQ(id, 1);
    }
}

// The parameters of one call as the builtin received them.
struct CallSeen {
    RValue* result;
    CInstance* self;
    CInstance* other;
    int argc;
    RValue* args;
    // Has to be copied during the call, because Builtin_Running is null again once the call is
    // over.
    const BuiltinEntry* running;
};
CallSeen g_seen;

void Recorder(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    g_seen = {&result, self, other, argc, args, Builtin_Running};
    result = RValue_Real(42.0);
}

TEST_F(BuiltinRegistryTest, CallPassesResultSelfOtherAndArgumentsAndNamesTheRunningBuiltin)
{
    Code_Function_Add("noop", &Noop, 0, false);
    Code_Function_Add("recorder", &Recorder, 2, false);
    RValue result = RValue_Undefined();
    RValue args[2] = {RValue_Real(1.0), RValue_Real(2.0)};
    // Made-up addresses that are only passed on and compared, never read through.
    auto* self = reinterpret_cast<CInstance*>(0x1000);
    auto* other = reinterpret_cast<CInstance*>(0x2000);

    // The call passes as many arguments as were registered, so the builtin gets the caller's own
    // array and not a padded copy.
    Builtin_Call(1, result, self, other, 2, args);
    EXPECT_EQ(g_seen.result, &result);
    EXPECT_EQ(g_seen.self, self);
    EXPECT_EQ(g_seen.other, other);
    EXPECT_EQ(g_seen.argc, 2);
    EXPECT_EQ(g_seen.args, args);
    EXPECT_EQ(g_seen.running, &Builtin_Table[1]);
    EXPECT_EQ(Builtin_Running, nullptr);
    EXPECT_EQ(result.val, 42.0);

    // Ids that name no builtin call nothing.
    g_seen = {};
    // 2 is one past the last id, and -1 is what a failed lookup leaves in its result.
    Builtin_Call(2, result, self, other, 0, args);
    Builtin_Call(-1, result, self, other, 0, args);
    EXPECT_EQ(g_seen.result, nullptr);
}

// What a builtin registered with four arguments saw of its arguments.
struct PaddingSeen {
    int argc = -1;
    uint32_t kinds[4] = {};
    bool ownsItsSlot = false;
};
PaddingSeen g_padding;
// Holds the string that Inspect copies into its last argument slot; the test owns it and releases
// it.
RValue g_left{};

void Inspect(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_padding.argc = argc;
    // Reads four slots whatever argc says, which works because the builtin is registered with four
    // arguments.
    for (int i = 0; i < 4; ++i) g_padding.kinds[i] = RValue_Kind(&args[i]);
    // An array records the address of the value that owns it. When arguments move to a padded
    // list, that address has to move with them.
    g_padding.ownsItsSlot = RValue_Kind(&args[0]) == VALUE_ARRAY && args[0].pArray->m_owner == &args[0];
    // A builtin writes only its result; one that writes into the padding
    // anyway leaks nothing.
    RValue_Copy(&args[3], &g_left);
}

void ReadsTwentieth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Packs two findings into one number: with 20 real arguments it is 2000 plus the kind of the
    // last one.
    result = RValue_Real(argc * 100 + RValue_Kind(&args[19]));
}

TEST_F(BuiltinRegistryTest, ShortCallGetsUndefinedBehindItsArgumentsAndTheCallerKeepsThem)
{
    Code_Function_Add("inspect", &Inspect, 4, false);
    Code_Function_Add("twenty", &ReadsTwentieth, 20, false);
    g_left = RValue_Undefined();
    // Starts with one reference. Inspect's copy adds a second, which must be gone after the call.
    ZVCreateString(&g_left, "left");
    RValue args[1] = {RValue_Undefined()};
    Array_Create(&args[0]);
    RValueArray* array = args[0].pArray;
    RValue result = RValue_Real(0);

    // One argument for a builtin registered with four, so slots 1 to 3 are padding.
    ASSERT_TRUE(Builtin_Call(0, result, nullptr, nullptr, 1, args));
    EXPECT_EQ(g_padding.argc, 1) << "the count the call passed";
    EXPECT_EQ(g_padding.kinds[0], VALUE_ARRAY);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(g_padding.kinds[i], VALUE_UNDEFINED) << i;
    EXPECT_TRUE(g_padding.ownsItsSlot) << "the array's owner follows the argument";
    EXPECT_EQ(args[0].pArray, array);
    EXPECT_EQ(array->m_owner, &args[0]) << "and comes back with it";
    EXPECT_EQ(g_left.pRefString->m_refCount, 1) << "what the builtin left in the padding is released";

    // No arguments at all, and more padding than a call keeps on the stack.
    ASSERT_TRUE(Builtin_Call(1, result, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(result.val, VALUE_UNDEFINED);
    RValue twenty[20];
    for (RValue& v : twenty) v = RValue_Real(1);
    ASSERT_TRUE(Builtin_Call(1, result, nullptr, nullptr, 20, twenty));
    EXPECT_EQ(result.val, 2000 + VALUE_REAL) << "a full call is not padded";

    // The call only lent the array to the builtin, so releasing it is still up to the caller.
    RValue_Release(&args[0]);
    RValue_Release(&g_left);
}

TEST(ZVMemory, AllocReallocAndFreeGoThroughTheMemoryManager)
{
    // A request for 0 bytes gives null, so null does not always mean that memory ran out.
    EXPECT_EQ(ZVAlloc(0), nullptr);
    auto* block = static_cast<char*>(ZVAlloc(8));
    ASSERT_NE(block, nullptr);
    // Eight bytes take in the terminator, which the text comparison after the growth depends on.
    memcpy(block, "1234567", 8);
    // The block may move, so the old pointer is replaced at once.
    block = static_cast<char*>(ZVRealloc(block, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "1234567");
    EXPECT_EQ(block[63], 0) << "growth is zero-filled";
    ZVStrFree(block);
    ZVFree(nullptr);
}

} // namespace

} // namespace builtin_registry_test
