// The online family's registration: every name once, in order, with its
// count and flag, in both states of the services; what stands behind the
// names when they are off; the configuration id; the constants; the
// phone's stubs; and what each kind of host has the runner register.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/online/online_host.h"
#include "runner/builtins/online/xbox_live.h"
#include "runner/builtins/online/xbox_live_family.h"
#include "runner/builtins/online/online_stubs.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/rvalue.h"
#include "runner/run/runner_reset.h"
#include "tests/support/registration_table.h"

namespace xbox_live_family_test {

namespace {

// The family in both states of the services, one row a name: name, argument
// count with the services on, argument count with them off ("-": not
// registered then; the nine names that need the services), flag.
constexpr const char* kTable = R"(
xboxone_get_user_count 0 0 1
xboxone_get_user 1 1 1
xboxone_get_activating_user 1 1 1
xboxone_user_is_active 1 1 1
xboxone_user_is_guest 1 1 1
xboxone_user_is_signed_in 1 1 1
xboxone_user_is_remote 1 1 1
xboxone_gamedisplayname_for_user 1 1 1
xboxone_appdisplayname_for_user 1 1 1
xboxone_user_id_for_user 1 1 1
xboxone_agegroup_for_user 1 1 1
xboxone_gamerscore_for_user 1 1 1
xboxone_reputation_for_user 1 1 1
xboxone_user_for_pad 1 1 1
xboxone_pad_count_for_user 1 1 1
xboxone_pad_for_user 2 2 1
xboxone_sponsor_for_user 2 2 1
xboxone_show_account_picker 2 2 1
xboxone_sprite_add_from_gamerpicture 4 4 1
xboxone_show_profile_card_for_user 2 2 1
xboxone_generate_player_session_id 0 0 1
xboxone_set_savedata_user 1 1 1
xboxone_get_savedata_user 0 0 1
xboxone_get_file_error 0 0 1
xboxone_was_terminated 0 0 1
xboxone_was_closed_by_user 0 0 1
xboxone_is_suspending 0 0 1
xboxone_is_constrained 0 0 1
xboxone_suspend 0 0 1
xboxone_show_help 1 1 1
xboxone_check_privilege 3 3 1
xboxone_fire_event -1 -1 1
xboxone_get_stats_for_user -1 -1 1
xboxone_stats_setup 2 2 1
xboxone_stats_set_stat_real 3 3 1
xboxone_stats_set_stat_int 3 3 1
xboxone_stats_set_stat_string 3 3 1
xboxone_stats_delete_stat 2 2 1
xboxone_stats_get_stat 2 2 1
xboxone_stats_get_stat_names 1 1 1
xboxone_stats_add_user 1 1 1
xboxone_stats_remove_user 1 1 1
xboxone_stats_flush_user 2 2 1
xboxone_stats_get_leaderboard 6 6 1
xboxone_stats_get_social_leaderboard 7 7 1
xboxone_achievements_set_progress 3 3 1
xboxone_read_player_leaderboard 4 - 1
xboxone_set_rich_presence -1 3 1
xboxone_matchmaking_create -1 4 1
xboxone_matchmaking_find -1 3 1
xboxone_matchmaking_start 1 1 1
xboxone_matchmaking_stop 1 1 1
xboxone_matchmaking_session_get_users 1 1 1
xboxone_matchmaking_session_leave 1 1 1
xboxone_matchmaking_send_invites 3 3 1
xboxone_matchmaking_set_joinable_session 2 2 1
xboxone_matchmaking_join_invite 4 4 1
xboxone_matchmaking_join_session 3 - 1
xboxone_matchmaking_set_find_timeout 1 1 1
xboxone_debug 2 - 1
xboxone_chat_add_user_to_channel 2 2 1
xboxone_chat_remove_user_from_channel 2 2 1
xboxone_chat_set_muted 2 2 1
xboxone_product_show_details 2 - 1
xboxone_set_service_configuration_id 1 1 1
video_open 1 - 1
video_close 0 - 1
video_draw 0 - 1
video_set_volume 1 - 1
xboxlive_get_user_count 0 0 1
xboxlive_get_user 1 1 1
xboxlive_get_activating_user 1 1 1
xboxlive_user_is_active 1 1 1
xboxlive_user_is_guest 1 1 1
xboxlive_user_is_signed_in -1 1 1
xboxlive_user_is_signing_in -1 -1 1
xboxlive_user_is_remote 1 1 1
xboxlive_gamedisplayname_for_user -1 1 1
xboxlive_appdisplayname_for_user -1 1 1
xboxlive_gamertag_for_user -1 -1 1
xboxlive_user_id_for_user 1 1 1
xboxlive_agegroup_for_user 1 1 1
xboxlive_gamerscore_for_user 1 1 1
xboxlive_reputation_for_user 1 1 1
xboxlive_user_for_pad 1 1 1
xboxlive_pad_count_for_user 1 1 1
xboxlive_pad_for_user 2 2 1
xboxlive_sponsor_for_user 2 2 1
xboxlive_show_account_picker 2 2 1
xboxlive_sprite_add_from_gamerpicture 4 4 1
xboxlive_show_profile_card_for_user 2 2 1
xboxlive_generate_player_session_id 0 0 1
xboxlive_set_savedata_user 1 1 1
xboxlive_get_savedata_user 0 0 1
xboxlive_get_file_error 0 0 1
uwp_was_terminated 0 0 1
uwp_was_closed_by_user 0 0 1
uwp_is_suspending 0 0 1
uwp_is_constrained 0 0 1
uwp_suspend 0 0 1
uwp_show_help 1 1 1
uwp_check_privilege 3 3 1
xboxlive_fire_event -1 -1 1
xboxlive_get_stats_for_user -1 -1 1
xboxlive_stats_setup 2 2 1
xboxlive_stats_set_stat_real 3 3 1
xboxlive_stats_set_stat_int 3 3 1
xboxlive_stats_set_stat_string 3 3 1
xboxlive_stats_delete_stat 2 2 1
xboxlive_stats_get_stat 2 2 1
xboxlive_stats_get_stat_names 1 1 1
xboxlive_stats_add_user 1 1 1
xboxlive_stats_remove_user 1 1 1
xboxlive_stats_flush_user 2 2 1
xboxlive_stats_get_leaderboard 6 6 1
xboxlive_stats_get_social_leaderboard 7 7 1
xboxlive_achievements_set_progress 3 3 1
xboxlive_set_rich_presence -1 3 1
xboxlive_read_player_leaderboard 4 4 1
xboxlive_matchmaking_create -1 -1 1
xboxlive_matchmaking_find -1 -1 1
xboxlive_matchmaking_start 1 1 1
xboxlive_matchmaking_stop 1 1 1
xboxlive_matchmaking_session_get_users 1 1 1
xboxlive_matchmaking_session_leave 1 1 1
xboxlive_matchmaking_send_invites 3 3 1
xboxlive_matchmaking_set_joinable_session 2 2 1
xboxlive_matchmaking_join_invite 4 4 1
xboxlive_matchmaking_join_session 3 - 1
xboxlive_matchmaking_set_find_timeout 1 1 1
xboxlive_chat_add_user_to_channel 2 2 1
xboxlive_chat_remove_user_from_channel 2 2 1
xboxlive_chat_set_muted 2 2 1
xboxlive_set_service_configuration_id 1 1 1
)";

// The rows "name argument-count flag" that one state registers, in order.
std::string TableFor(bool on)
{
    // Extraction skips line breaks as well as spaces, so a row is known only by its four fields,
    // and a missing field would shift all that follow. The row "xboxone_matchmaking_create -1 4 1"
    // yields "xboxone_matchmaking_create -1 1" with the services on and
    // "xboxone_matchmaking_create 4 1" with them off.
    std::istringstream in(kTable);
    std::ostringstream rows;
    std::string name, countOn, countOff, flag;
    while (in >> name >> countOn >> countOff >> flag) {
        const std::string& count = on ? countOn : countOff;
        // The whole word is compared, so a count of -1 stays and only a lone dash drops the row.
        // Nine rows have the dash, which is the difference between the 134 names of one state and
        // the 125 of the other.
        if (count != "-") rows << name << ' ' << count << ' ' << flag << '\n';
    }
    return rows.str();
}

// The services and the configuration are globals shared by all tests in the process. They are
// reset before a test, so that it does not depend on what ran earlier, and again after it, so that
// nothing it set reaches the next one.
class XboxLiveFamily : public ::testing::Test {
protected:
    void SetUp() override
    {
        Runner_ResetAll();
        g_XboxLiveServices.Reset();
        g_XboxLiveConfig.Reset();
    }
    void TearDown() override
    {
        g_XboxLiveServices.Reset();
        g_XboxLiveConfig.Reset();
    }
    // Counts how many registered names lead to one function, by comparing pointers over the first
    // Builtin_Count entries of the table. Many names may share a function, so this tells how much
    // of a family sits on one stub; an empty registry gives 0.
    static int32_t Bound(TRoutine function)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < Builtin_Count; ++i) n += Builtin_Table[i].function == function ? 1 : 0;
        return n;
    }
};

TEST_F(XboxLiveFamily, EachStateRegistersItsNamesInOrderAndResetsTheConfigurationId)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        // The registry has to be emptied in each pass, because the counts checked below are
        // totals: names left from the first pass would be added to those of the second.
        Code_Function_FreeAll();
        // The switch must be set before the registration call, which chooses the names, the counts
        // and the functions by it. Changing it afterwards would not alter entries already in the
        // table.
        XboxLiveEnabled = on;
        // A marker that registration has to overwrite. It is written again in each pass, since
        // otherwise the second pass would find the first one's "hello" and prove nothing.
        XboxLive_ServiceConfigurationId = "set by the game";
        InitXboxLiveFunctions();
        ExpectRegisteredInOrder(TableFor(on).c_str(), on ? 134 : 125);
        // With the services off, 113 of the 125 names lead to the function for missing services,
        // and the other 12 keep one of their own. With them on, no name may lead there.
        EXPECT_EQ(Bound(F_XBOXLIVE_NotAvailable), on ? 0 : 113);
        EXPECT_EQ(XboxLive_ServiceConfigurationId, "hello");
    }
}

TEST_F(XboxLiveFamily, ConstantsInTheirOrder)
{
    Code_Constant_FreeAll();
    InitXboxLiveConstants();
    // A sample of values from both prefixes and from the two names without one. It checks lookup
    // by name; the positions are checked separately below.
    const struct {
        const char* name;
        double value;
    } samples[] = {
        {"xboxone_fileerror_noerror", 0},          {"xboxlive_fileerror_usercanceled", 15},
        {"xboxone_gamerpic_large", 3},             {"xboxlive_agegroup_adult", 3},
        {"xboxone_match_visibility_private", 2},   {"network_type_xboxone_connection_established", 32},
        {"network_type_xboxlive_connection_established", 32}, {"MATCHMAKING_SESSION", 3002},
        {"MATCHMAKING_INVITE", 4001},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        // A fresh value for each name, so that a result of the previous lookup cannot pass for
        // this one. The assertion on the lookup ends the test before an unfilled value is
        // compared.
        RValue v = RValue_Undefined();
        ASSERT_TRUE(Code_Constant_Find(s.name, &v));
        EXPECT_EQ(v.val, s.value);
    }
    // Each prefix's set in the table's order, its network type after the
    // visibility pair; the two without prefix last.
    ASSERT_EQ(ConstantTable.count, 60);
    // The second prefix repeats the first one's layout 29 places later: its network type is at 25
    // + 29 = 54. The indices chosen are the ends of the sets and the places around the network
    // type, where a constant added or moved would show first.
    const struct {
        int32_t index;
        const char* name;
    } order[] = {{0, "xboxone_fileerror_noerror"},
                 {24, "xboxone_visibility_private"},
                 {25, "network_type_xboxone_connection_established"},
                 {28, "xboxone_match_visibility_private"},
                 {29, "xboxlive_fileerror_noerror"},
                 {54, "network_type_xboxlive_connection_established"},
                 {58, "MATCHMAKING_SESSION"},
                 {59, "MATCHMAKING_INVITE"}};
    for (const auto& o : order) EXPECT_STREQ(ConstantTable.names[o.index], o.name);
}

// The phone registers the family's names but four on one silent stub, with
// the counts of the services off, except two registered with 1 and the
// names missing when off, which take their counts when on.
TEST_F(XboxLiveFamily, ThePhoneRegistersItsNamesOnOneStub)
{
    // The registry is emptied so that the total below counts the phone's names alone.
    Code_Function_FreeAll();
    InitOnlineStubFunctions();
    // The family has 134 names with the services on, and the phone leaves out four, which makes
    // 130. The same number bound to the stub shows that no name of the phone has a function of its
    // own.
    ASSERT_EQ(Builtin_Count, 130);
    EXPECT_EQ(Bound(F_STUB_ReturnMinusOne), 130);
    // The rows cover each kind of count: the one used with the services off (4 for
    // xboxone_matchmaking_create), the two special ones (xboxone_chat_set_muted and
    // xboxlive_user_is_signing_in), those of names missing when off (3 for
    // xboxone_matchmaking_join_session), and the four names left out. Absence is marked with -2
    // because -1 is a real count here.
    const struct {
        const char* name;
        int32_t count;  // -2: not registered
    } samples[] = {
        {"xboxone_get_user_count", 0},          {"xboxone_matchmaking_create", 4},
        {"xboxlive_matchmaking_create", -1},    {"xboxone_chat_set_muted", 1},
        {"xboxlive_chat_set_muted", 2},         {"xboxlive_user_is_signing_in", 1},
        {"xboxone_read_player_leaderboard", 4}, {"xboxone_matchmaking_join_session", 3},
        {"video_set_volume", 1},                {"xboxone_set_rich_presence", 3},
        {"xboxone_was_closed_by_user", -2},     {"uwp_was_closed_by_user", -2},
        {"xboxone_debug", -2},                  {"xboxone_product_show_details", -2},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        int32_t id = -1;
        const bool found = Code_Function_Find(s.name, &id);
        EXPECT_EQ(found, s.count != -2);
        // The index is valid only after a successful lookup. Without this condition a missing name
        // would read the table at -1.
        if (found) {
            EXPECT_EQ(Builtin_Table[id].argumentCount, s.count);
            EXPECT_TRUE(Builtin_Table[id].flag);
        }
    }
}

// The runner registers what the host in force gives: the whole family and
// its constants, the names on the silent stub without constants, or
// nothing; a host's start without a backend leaves the services off.
TEST_F(XboxLiveFamily, EachHostGetsItsNamesAndConstants)
{
    // The smallest host that can be installed: it answers which names it wants, and everything
    // else comes from the base class.
    struct Host final : OnlineHost {
        OnlineNames names;
        explicit Host(OnlineNames n) : names(n) {}
        OnlineNames Names() override { return names; }
    };
    // The stubs give more names than the family with its services off. Of the nine names missing
    // when off, the phone has seven, and of the 125 others it lacks the two that end in
    // closed_by_user: 125 + 7 - 2 = 130.
    const struct {
        OnlineNames names;
        int32_t functions;
        int32_t constants;
    } cases[] = {{OnlineNames::Family, 125, 60}, {OnlineNames::Stubs, 130, 0}, {OnlineNames::None, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.names));
        Host host(c.names);
        OnlineHost_InstallService(&host);
        // The start comes before the registration because the family's names depend on whether the
        // services are on. As they stay off here, the first case expects 125 names and not 134.
        XboxLive_Start();
        EXPECT_FALSE(XboxLiveEnabled);
        Code_Function_FreeAll();
        InitOnlineFunctions();
        EXPECT_EQ(Builtin_Count, c.functions);
        Code_Constant_FreeAll();
        InitOnlineConstants();
        EXPECT_EQ(ConstantTable.count, c.constants);
        // The installed pointer refers to a local of this loop pass, so it must be taken back
        // before the pass ends and the host is destroyed. The services are then reset, so that the
        // next host starts from the same state.
        OnlineHost_InstallService(nullptr);
        g_XboxLiveServices.Reset();
    }
}

} // namespace

} // namespace xbox_live_family_test
