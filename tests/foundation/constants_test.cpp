// The constant table: built-in constants, declared names, asset names.

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/shell/blocking_message.h"
#include "runner/builtins/device/zorv_functions.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/rvalue.h"
#include "tests/support/game_file.h"

namespace constants_test {

namespace {

class Constants : public testing::Test {
protected:
    // A missing name fails the expectation but does not stop the test. The value is read before it
    // is released.
    static double Find(const char* name)
    {
        RValue v = RValue_Unset();
        EXPECT_TRUE(Code_Constant_Find(name, &v)) << name;
        const double d = v.val;
        RValue_Release(&v);
        return d;
    }
    // The value is released whether or not the name was found, so this suits names that are
    // expected to be absent.
    static bool Has(const char* name)
    {
        RValue v = RValue_Unset();
        const bool found = Code_Constant_Find(name, &v);
        RValue_Release(&v);
        return found;
    }
};

TEST_F(Constants, BuiltinCountsDependOnTheSwitches)
{
    struct Case {
        bool newer, external;
        int32_t builtins;
    };
    // The platform's own constants follow the built-in ones; count them on
    // their own.
    for (Case c : {Case{true, true, 514}, Case{true, false, 512}, Case{false, true, 480}, Case{false, false, 478}}) {
        // Both switches are set before the table is filled, because the filling reads them. Their
        // effects are independent: the newer data file adds 34 entries net (514 - 480 and 512 -
        // 478) and external functions add 2 (514 - 512).
        Constants_NewerDataFile = c.newer;
        Constants_ExternalFunctionsAllowed = c.external;
        Code_Constant_InitBuiltins();
        const int32_t all = ConstantTable.count;
        // The table is emptied between the two counts. Otherwise the platform's constants would be
        // counted on top of the full table and the difference would be wrong.
        Code_Constant_FreeAll();
        InitZorvConstants();
        const int32_t platform = ConstantTable.count;
        Code_Constant_FreeAll();
        EXPECT_EQ(all - platform, c.builtins) << c.newer << c.external;
    }
}

TEST_F(Constants, ValuesOfTheTable)
{
    Code_Constant_InitBuiltins();
    // This is pi rounded to single precision and then widened, so a double-precision pi would not
    // compare equal.
    EXPECT_EQ(Find("pi"), 3.1415927410125732);
    // Colours keep red in the lowest byte: 4235519 is 0x40A0FF, which is red 255, green 160, blue
    // 64.
    EXPECT_EQ(Find("c_orange"), 4235519);
    EXPECT_EQ(Find("vk_f12"), 123);
    EXPECT_EQ(Find("vk_numpad9"), 105);
    EXPECT_EQ(Find("gp_axisrv"), 32788);
    EXPECT_EQ(Find("ev_joystick2_button8"), 43);
    EXPECT_EQ(Find("ev_global_gesture_rotate_end"), 76);
    EXPECT_EQ(Find("ev_user15"), 25);
    EXPECT_EQ(Find("buffer_text"), 13);
    EXPECT_EQ(Find("os_amazon"), 19);
    EXPECT_EQ(Find("kbv_autocapitalize_characters"), 3);
    EXPECT_EQ(Find("kbv_type_url"), 2);
    EXPECT_EQ(Find("os_win32"), 0);
    EXPECT_EQ(Find("os_windows"), 0);
    EXPECT_EQ(Find("device_tablet"), 2);
    EXPECT_EQ(Find("device_ios_ipad"), 2);
    EXPECT_EQ(Find("achievement_stat_event"), 1015);
    EXPECT_EQ(Find("os_uwp"), 18);
    EXPECT_FALSE(Has("os_psp"));
    EXPECT_FALSE(Has("cr_size_none"));
}

TEST_F(Constants, OlderDataFilesLackTheNewerNames)
{
    Constants_NewerDataFile = false;
    Code_Constant_InitBuiltins();
    EXPECT_FALSE(Has("ev_gesture"));
    EXPECT_FALSE(Has("tf_linear"));
    EXPECT_FALSE(Has("kbv_type_url"));
    // The older set is not just a smaller one: this name exists only there.
    EXPECT_EQ(Find("os_psp"), 2);
}

// Switches learnt after the table was filled add or remove the entries that
// depend on them; entries defined after the built-in ones stay, in order.
TEST_F(Constants, LaterSwitchesChangeOnlyTheBuiltinEntries)
{
    Code_Constant_InitBuiltins();
    const int32_t newerCount = ConstantTable.count;
    EXPECT_TRUE(Code_Constant_Define("level_count"));
    // This name is also a built-in one of the newer set, so the switch below must remove one entry
    // and keep the other.
    EXPECT_TRUE(Code_Constant_Define("tf_linear"));
    Code_Constant_SetSwitches(false, false);
    EXPECT_FALSE(Has("ev_gesture"));
    EXPECT_FALSE(Has("dll_cdecl"));
    EXPECT_EQ(Find("os_psp"), 2);
    EXPECT_EQ(Find("tf_linear"), 0) << "the game's own entry of that name stays";
    // The next lines index backwards from the end, which needs at least two entries.
    ASSERT_GE(ConstantTable.count, 2);
    EXPECT_STREQ(ConstantTable.names[ConstantTable.count - 2], "level_count");
    EXPECT_STREQ(ConstantTable.names[ConstantTable.count - 1], "tf_linear");
    Code_Constant_SetSwitches(true, true);
    // Switching back restores the whole built-in part while the two defined entries are neither
    // lost nor doubled.
    EXPECT_EQ(ConstantTable.count, newerCount + 2);
    EXPECT_EQ(Find("ev_gesture"), 13);
    EXPECT_EQ(Find("dll_stdcall"), 1);
    // An empty table has no built-in part to change.
    Code_Constant_FreeAll();
    Code_Constant_SetSwitches(false, true);
    EXPECT_EQ(ConstantTable.count, 0);
}

TEST_F(Constants, DefineTrimsAndChecksTheName)
{
    EXPECT_TRUE(Code_Constant_Define("  level_count\t"));
    EXPECT_EQ(Find("level_count"), 0);
    // The four names fail for a leading digit, a hyphen, emptiness and letters outside ASCII. Each
    // rejection gives one message and leaves the table alone, hence four messages and a count of
    // 1.
    for (const char* bad : {"3d_mode", "max-speed", "", "caf\xC3\xA9s"}) {
        EXPECT_FALSE(Code_Constant_Define(bad)) << bad;
    }
    const auto messages = Shell_BlockingMessages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Constant name 3d_mode  is not valid.");
    EXPECT_EQ(ConstantTable.count, 1);
}

TEST_F(Constants, NewestDefinitionWinsAndAssetNamesWinOverConstants)
{
    const RValue one = RValue_Real(1), two = RValue_Real(2);
    Code_Constant_Add("speed", &one);
    Code_Constant_Add("speed", &two);
    EXPECT_EQ(Find("speed"), 2);

    gamedata::GameDataBuilder b;
    b.AddRoom("rm_intro");
    b.AddRoom("speed");
    ASSERT_TRUE(LoadGame(b));
    // Rooms are numbered from 0 in the order added, so the lookup now gives 1 where it gave the
    // constant's 2 before.
    EXPECT_EQ(Find("speed"), 1);  // room index 1

    RValue v = RValue_Unset();
    EXPECT_FALSE(Code_Constant_Find("nothing_here", &v));
    // A failed lookup leaves -1 in the value, which is also what Find returns for an unknown name.
    EXPECT_EQ(v.val, -1);
}

} // namespace

} // namespace constants_test
