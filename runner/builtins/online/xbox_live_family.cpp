// The online services' builtin family: its names under xboxone_ and their
// xboxlive_ twins, the uwp_ application-state aliases, the video_ names and
// the family's constants. Whether the services are on decides, once a
// process, what stands behind each name: the live builtin, a shared stub,
// or the "not available" stub.

#include "runner/builtins/online/xbox_live_family.h"

#include <vector>

#include "runner/builtins/online/app_state_builtins.h"
#include "platform/online/online_host.h"
#include "runner/builtins/online/matchmaking_builtins.h"
#include "runner/builtins/online/online_stubs.h"
#include "runner/builtins/online/statistics_builtins.h"
#include "runner/builtins/online/user_builtins.h"
#include "runner/builtins/online/xbox_live.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/console.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"

XboxLiveConfigState g_XboxLiveConfig;

void XboxLiveConfigState::Reset() { *this = XboxLiveConfigState{}; }

// The text the service configuration id holds from InitXboxLiveFunctions on, until a game sets its
// own.
std::string XboxLive_DefaultServiceConfigurationId() { return "hello"; }

// Stands in for a live builtin while the services are off. It reads none of its arguments, so one
// routine can serve names with different counts.
void F_XBOXLIVE_NotAvailable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(-1.0);
    DebugConsole->Output("Function not available without Xbox Live\n");
}

namespace {

// Reads its four arguments and requests nothing.
void F_XBOXLIVE_ReadPlayerLeaderboard(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetString(args, 0);
    Arg_GetString(args, 1);
    Arg_GetInt32(args, 2);
    Arg_GetInt32(args, 3);
    result = RValue_Real(0.0);
}

// The multiplayer service configuration id: exactly one text replaces it.
void F_XBOXLIVE_SetServiceConfigurationId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first and left alone on both paths, so the game sees -1 whether the text was accepted or
    // refused; the difference shows in the error message and in the stored id.
    result = RValue_Real(-1.0);
    // The count is tested first, so args[0] is not touched when there are no arguments. A number
    // is refused, not turned into text: a call with 5 ends here, and the stored id stays as it
    // was.
    if (argc != 1 || RValue_Kind(&args[0]) != VALUE_STRING) {
        Error_Show("xboxone_set_service_configuration_id() - argument should be service_configuration_id", false);
        return;
    }
    const char* text = Arg_GetString(args, 0);
    // A std::string must not be assigned a null pointer, so a null text is stored as an empty id.
    XboxLive_ServiceConfigurationId = text != nullptr ? text : "";
}

// One row of the family: a name with its count and binding when the
// services are on and when they are off (null: not registered then).
struct FamilyRow {
    const char* name;
    // The two counts are separate because a name can be registered differently in each state:
    // xboxone_matchmaking_find has -1 with the services on and 3 with them off. Either is passed
    // to the registry as written, -1 included.
    int32_t onCount;
    // Not tested for null by AddRows, unlike the off binding, so a row has to name a routine here.
    TRoutine on;
    int32_t offCount;
    // With null here the offCount beside it is never read; such rows carry 0.
    TRoutine off;
};

// Turns family rows into registry rows for the state given and hands them over in one call, in
// their written order. With enabled false, the xboxone_get_user row becomes the unavailable stub
// with count 1, while the video_open row adds nothing.
void AddRows(const std::vector<FamilyRow>& rows, bool enabled)
{
    std::vector<BuiltinRow> table;
    for (const FamilyRow& row : rows) {
        if (enabled) table.push_back({row.name, row.on, row.onCount});
        else if (row.off != nullptr) table.push_back({row.name, row.off, row.offCount});
    }
    Code_Function_AddRows(table.data(), table.size());
}

} // namespace

// The host picks which set of names exists. Family gives the full tables below, Stubs hands over
// to a separate set, and None registers nothing from here. A new OnlineNames value needs its own
// case, as there is no default branch.
void InitOnlineFunctions()
{
    switch (OnlineHost_Service().Names()) {
    case OnlineNames::Family: InitXboxLiveFunctions(); break;
    case OnlineNames::Stubs: InitOnlineStubFunctions(); break;
    case OnlineNames::None: break;
    }
}

// A host that answers Stubs or None gets no constants from here.
void InitOnlineConstants()
{
    if (OnlineHost_Service().Names() == OnlineNames::Family) InitXboxLiveConstants();
}

// Builds both tables and registers them for the state the services are in now. The flag is read
// during this call and the bindings are not revisited, so XboxLive_Start has to run first; started
// later, the services would be on while the names still led to the off bindings.
void InitXboxLiveFunctions()
{
    const XboxLiveUserFunctions& u = kXboxLiveUserFunctions;
    const XboxLiveAppStateFunctions& a = kXboxLiveAppStateFunctions;
    const TRoutine na = F_XBOXLIVE_NotAvailable;
    const XboxLiveStatisticFunctions& st = kXboxLiveStatisticFunctions;
    const XboxLiveLeaderboardFunctions& lb = kXboxLiveLeaderboardFunctions;
    const XboxLiveMatchmakingFunctions& m = kXboxLiveMatchmakingFunctions;
    // This and the next two stand behind names that none of the function tables supplies, even
    // with the services on. For example, xboxone_fire_event and the chat names are bound to
    // minusOne, and xboxone_check_privilege to zero.
    const TRoutine minusOne = F_STUB_ReturnMinusOne;
    const TRoutine zero = Builtin_ReturnZero;
    const TRoutine nop = Builtin_Nop;
    const TRoutine setScid = F_XBOXLIVE_SetServiceConfigurationId;
    // A row reads: name, count and binding with the services on, count and binding with them off.
    // The application-state rows from was_terminated to suspend have the same routine on both
    // sides and so keep it without the services, as does get_file_error. Rows ending in nullptr,
    // such as xboxone_debug and the video_ names, exist only while the services are on.
    const std::vector<FamilyRow> primary = {
        {"xboxone_get_user_count", 0, u.getUserCount, 0, na},
        {"xboxone_get_user", 1, u.getUser, 1, na},
        {"xboxone_get_activating_user", 1, u.getActivatingUser, 1, na},
        {"xboxone_user_is_active", 1, u.userIsActive, 1, na},
        {"xboxone_user_is_guest", 1, u.userIsGuest, 1, na},
        {"xboxone_user_is_signed_in", 1, u.userIsSignedIn, 1, na},
        {"xboxone_user_is_remote", 1, u.userIsRemote, 1, na},
        {"xboxone_gamedisplayname_for_user", 1, u.gameDisplayName, 1, na},
        {"xboxone_appdisplayname_for_user", 1, u.appDisplayName, 1, na},
        {"xboxone_user_id_for_user", 1, u.userIdForUser, 1, na},
        {"xboxone_agegroup_for_user", 1, u.ageGroupForUser, 1, na},
        {"xboxone_gamerscore_for_user", 1, u.gamerscoreForUser, 1, na},
        {"xboxone_reputation_for_user", 1, u.reputationForUser, 1, na},
        {"xboxone_user_for_pad", 1, u.userForPad, 1, na},
        {"xboxone_pad_count_for_user", 1, u.padCountForUser, 1, na},
        {"xboxone_pad_for_user", 2, u.padForUser, 2, na},
        {"xboxone_sponsor_for_user", 2, u.sponsorForUser, 2, na},
        {"xboxone_show_account_picker", 2, u.showAccountPicker, 2, na},
        {"xboxone_sprite_add_from_gamerpicture", 4, minusOne, 4, na},
        {"xboxone_show_profile_card_for_user", 2, u.showProfileCardForUser, 2, na},
        {"xboxone_generate_player_session_id", 0, u.generatePlayerSessionId, 0, na},
        {"xboxone_set_savedata_user", 1, a.setSaveDataUser, 1, na},
        {"xboxone_get_savedata_user", 0, a.getSaveDataUser, 0, na},
        {"xboxone_get_file_error", 0, zero, 0, zero},
        {"xboxone_was_terminated", 0, a.wasTerminated, 0, a.wasTerminated},
        {"xboxone_was_closed_by_user", 0, a.wasClosedByUser, 0, a.wasClosedByUser},
        {"xboxone_is_suspending", 0, a.isSuspending, 0, a.isSuspending},
        {"xboxone_is_constrained", 0, a.isConstrained, 0, a.isConstrained},
        {"xboxone_suspend", 0, a.suspend, 0, a.suspend},
        {"xboxone_show_help", 1, a.showHelp, 1, na},
        {"xboxone_check_privilege", 3, zero, 3, na},
        {"xboxone_fire_event", -1, minusOne, -1, na},
        {"xboxone_get_stats_for_user", -1, st.getStatsForUser, -1, na},
        {"xboxone_stats_setup", 2, st.statsSetup, 2, na},
        {"xboxone_stats_set_stat_real", 3, st.setStatReal, 3, na},
        {"xboxone_stats_set_stat_int", 3, st.setStatInt, 3, na},
        {"xboxone_stats_set_stat_string", 3, st.setStatString, 3, na},
        {"xboxone_stats_delete_stat", 2, st.deleteStat, 2, na},
        {"xboxone_stats_get_stat", 2, st.getStat, 2, na},
        {"xboxone_stats_get_stat_names", 1, st.getStatNames, 1, na},
        {"xboxone_stats_add_user", 1, st.addUser, 1, na},
        {"xboxone_stats_remove_user", 1, st.removeUser, 1, na},
        {"xboxone_stats_flush_user", 2, st.flushUser, 2, na},
        {"xboxone_stats_get_leaderboard", 6, lb.getLeaderboard, 6, na},
        {"xboxone_stats_get_social_leaderboard", 7, lb.getSocialLeaderboard, 7, na},
        {"xboxone_achievements_set_progress", 3, lb.setAchievementProgress, 3, na},
        {"xboxone_read_player_leaderboard", 4, F_XBOXLIVE_ReadPlayerLeaderboard, 0, nullptr},
        {"xboxone_set_rich_presence", -1, zero, 3, na},
        {"xboxone_matchmaking_create", -1, m.create, 4, na},
        {"xboxone_matchmaking_find", -1, m.find, 3, na},
        {"xboxone_matchmaking_start", 1, m.start, 1, na},
        {"xboxone_matchmaking_stop", 1, m.stop, 1, na},
        {"xboxone_matchmaking_session_get_users", 1, m.sessionGetUsers, 1, na},
        {"xboxone_matchmaking_session_leave", 1, m.sessionLeave, 1, na},
        {"xboxone_matchmaking_send_invites", 3, minusOne, 3, na},
        {"xboxone_matchmaking_set_joinable_session", 2, m.setJoinableSession, 2, na},
        {"xboxone_matchmaking_join_invite", 4, m.joinInvite, 4, na},
        {"xboxone_matchmaking_join_session", 3, m.joinSession, 0, nullptr},
        {"xboxone_matchmaking_set_find_timeout", 1, m.setFindTimeout, 1, na},
        {"xboxone_debug", 2, a.debug, 0, nullptr},
        {"xboxone_chat_add_user_to_channel", 2, minusOne, 2, na},
        {"xboxone_chat_remove_user_from_channel", 2, minusOne, 2, na},
        {"xboxone_chat_set_muted", 2, minusOne, 2, na},
        {"xboxone_product_show_details", 2, nop, 0, nullptr},
        {"xboxone_set_service_configuration_id", 1, setScid, 1, na},
        {"video_open", 1, a.videoOpen, 0, nullptr},
        {"video_close", 0, a.videoClose, 0, nullptr},
        {"video_draw", 0, a.videoDraw, 0, nullptr},
        {"video_set_volume", 1, nop, 0, nullptr},
    };
    // Not a plain renaming of the table above, so a change there has to be compared with its row
    // here. The signing_in and gamertag names exist only here, the application-state names move to
    // uwp_, and the debug, product and video names have no twin. Counts can differ too:
    // user_is_signed_in has 1 above but -1 here with the services on, and read_player_leaderboard
    // keeps a binding here when they are off.
    const std::vector<FamilyRow> twins = {
        {"xboxlive_get_user_count", 0, u.getUserCount, 0, na},
        {"xboxlive_get_user", 1, u.getUser, 1, na},
        {"xboxlive_get_activating_user", 1, u.getActivatingUser, 1, na},
        {"xboxlive_user_is_active", 1, u.userIsActive, 1, na},
        {"xboxlive_user_is_guest", 1, u.userIsGuest, 1, na},
        {"xboxlive_user_is_signed_in", -1, u.userIsSignedIn, 1, na},
        {"xboxlive_user_is_signing_in", -1, u.userIsSigningIn, -1, na},
        {"xboxlive_user_is_remote", 1, u.userIsRemote, 1, na},
        {"xboxlive_gamedisplayname_for_user", -1, u.gameDisplayName, 1, na},
        {"xboxlive_appdisplayname_for_user", -1, u.appDisplayName, 1, na},
        {"xboxlive_gamertag_for_user", -1, u.gamertagForUser, -1, na},
        {"xboxlive_user_id_for_user", 1, u.userIdForUser, 1, na},
        {"xboxlive_agegroup_for_user", 1, u.ageGroupForUser, 1, na},
        {"xboxlive_gamerscore_for_user", 1, u.gamerscoreForUser, 1, na},
        {"xboxlive_reputation_for_user", 1, u.reputationForUser, 1, na},
        {"xboxlive_user_for_pad", 1, u.userForPad, 1, na},
        {"xboxlive_pad_count_for_user", 1, u.padCountForUser, 1, na},
        {"xboxlive_pad_for_user", 2, u.padForUser, 2, na},
        {"xboxlive_sponsor_for_user", 2, u.sponsorForUser, 2, na},
        {"xboxlive_show_account_picker", 2, u.showAccountPicker, 2, na},
        {"xboxlive_sprite_add_from_gamerpicture", 4, minusOne, 4, na},
        {"xboxlive_show_profile_card_for_user", 2, u.showProfileCardForUser, 2, na},
        {"xboxlive_generate_player_session_id", 0, u.generatePlayerSessionId, 0, na},
        {"xboxlive_set_savedata_user", 1, a.setSaveDataUser, 1, na},
        {"xboxlive_get_savedata_user", 0, a.getSaveDataUser, 0, na},
        {"xboxlive_get_file_error", 0, zero, 0, zero},
        {"uwp_was_terminated", 0, a.wasTerminated, 0, a.wasTerminated},
        {"uwp_was_closed_by_user", 0, a.wasClosedByUser, 0, a.wasClosedByUser},
        {"uwp_is_suspending", 0, a.isSuspending, 0, a.isSuspending},
        {"uwp_is_constrained", 0, a.isConstrained, 0, a.isConstrained},
        {"uwp_suspend", 0, a.suspend, 0, a.suspend},
        {"uwp_show_help", 1, a.showHelp, 1, na},
        {"uwp_check_privilege", 3, zero, 3, na},
        {"xboxlive_fire_event", -1, minusOne, -1, na},
        {"xboxlive_get_stats_for_user", -1, st.getStatsForUser, -1, na},
        {"xboxlive_stats_setup", 2, st.statsSetup, 2, na},
        {"xboxlive_stats_set_stat_real", 3, st.setStatReal, 3, na},
        {"xboxlive_stats_set_stat_int", 3, st.setStatInt, 3, na},
        {"xboxlive_stats_set_stat_string", 3, st.setStatString, 3, na},
        {"xboxlive_stats_delete_stat", 2, st.deleteStat, 2, na},
        {"xboxlive_stats_get_stat", 2, st.getStat, 2, na},
        {"xboxlive_stats_get_stat_names", 1, st.getStatNames, 1, na},
        {"xboxlive_stats_add_user", 1, st.addUser, 1, na},
        {"xboxlive_stats_remove_user", 1, st.removeUser, 1, na},
        {"xboxlive_stats_flush_user", 2, st.flushUser, 2, na},
        {"xboxlive_stats_get_leaderboard", 6, lb.getLeaderboard, 6, na},
        {"xboxlive_stats_get_social_leaderboard", 7, lb.getSocialLeaderboard, 7, na},
        {"xboxlive_achievements_set_progress", 3, lb.setAchievementProgress, 3, na},
        {"xboxlive_set_rich_presence", -1, zero, 3, na},
        {"xboxlive_read_player_leaderboard", 4, F_XBOXLIVE_ReadPlayerLeaderboard, 4, na},
        {"xboxlive_matchmaking_create", -1, m.create, -1, na},
        {"xboxlive_matchmaking_find", -1, m.find, -1, na},
        {"xboxlive_matchmaking_start", 1, m.start, 1, na},
        {"xboxlive_matchmaking_stop", 1, m.stop, 1, na},
        {"xboxlive_matchmaking_session_get_users", 1, m.sessionGetUsers, 1, na},
        {"xboxlive_matchmaking_session_leave", 1, m.sessionLeave, 1, na},
        {"xboxlive_matchmaking_send_invites", 3, minusOne, 3, na},
        {"xboxlive_matchmaking_set_joinable_session", 2, m.setJoinableSession, 2, na},
        {"xboxlive_matchmaking_join_invite", 4, m.joinInvite, 4, na},
        {"xboxlive_matchmaking_join_session", 3, m.joinSession, 0, nullptr},
        {"xboxlive_matchmaking_set_find_timeout", 1, m.setFindTimeout, 1, na},
        {"xboxlive_chat_add_user_to_channel", 2, minusOne, 2, na},
        {"xboxlive_chat_remove_user_from_channel", 2, minusOne, 2, na},
        {"xboxlive_chat_set_muted", 2, minusOne, 2, na},
        {"xboxlive_set_service_configuration_id", 1, setScid, 1, na},
    };
    // Read once for both tables, so that a name and its twin are registered for the same state.
    const bool enabled = XboxLiveEnabled;
    AddRows(primary, enabled);
    // Runs with the services on or off, and again on each call of this function, so an id the game
    // set before is replaced by the default. AddRows does not read the id, so its place between
    // the two tables has no effect on them.
    XboxLive_ServiceConfigurationId = XboxLive_DefaultServiceConfigurationId();
    AddRows(twins, enabled);
}

// Registers 60 constants: 28 entries plus one network type for each of two prefixes make 58, and
// two unprefixed names follow.
void InitXboxLiveConstants()
{
    struct Entry {
        const char* name;
        double value;
    };
    // The names lack the prefix and underscore that the loop puts in front. The entry
    // visibility_private is also what the loop looks for to add the network type, so renaming or
    // removing it would lose that constant for both prefixes.
    static const Entry kPrefixed[] = {
        {"fileerror_noerror", 0},
        {"fileerror_outofmemory", 1},
        {"fileerror_usernotfound", 2},
        {"fileerror_unknownerror", 3},
        {"fileerror_cantopenfile", 4},
        {"fileerror_blobnotfound", 5},
        {"fileerror_containernotinsync", 6},
        {"fileerror_containersyncfailed", 7},
        {"fileerror_invalidcontainername", 8},
        {"fileerror_noaccess", 9},
        {"fileerror_noxboxliveinfo", 10},
        {"fileerror_outoflocalstorage", 11},
        {"fileerror_providedbuffertoosmall", 12},
        {"fileerror_quotaexceeded", 13},
        {"fileerror_updatetoobig", 14},
        {"fileerror_usercanceled", 15},
        {"gamerpic_small", 1},
        {"gamerpic_medium", 2},
        {"gamerpic_large", 3},
        {"agegroup_unknown", 0},
        {"agegroup_child", 1},
        {"agegroup_teen", 2},
        {"agegroup_adult", 3},
        {"visibility_open", 1},
        {"visibility_private", 2},
        {"match_visibility_usetemplate", 0},
        {"match_visibility_open", 1},
        {"match_visibility_private", 2},
    };
    auto add = [](const std::string& name, double value) {
        const RValue v = RValue_Real(value);
        Code_Constant_Add(name.c_str(), &v);
    };
    // The whole list is registered for xboxone and then again for xboxlive, with equal values. The
    // entry fileerror_noaccess gives xboxone_fileerror_noaccess and xboxlive_fileerror_noaccess,
    // both 9.
    for (const char* prefix : {"xboxone", "xboxlive"}) {
        // The test inside compares whole names, so match_visibility_private does not set it off
        // and each prefix gets its network type once: network_type_xboxone_connection_established,
        // then the xboxlive one, both 32.
        for (const Entry& e : kPrefixed) {
            add(std::string(prefix) + "_" + e.name, e.value);
            // The network type sits after the visibility pair, its prefix in
            // the middle of its name.
            if (std::string(e.name) == "visibility_private")
                add(std::string("network_type_") + prefix + "_connection_established", 32);
        }
    }
    // These two carry no prefix, so they are added once, outside the loop; inside it they would be
    // registered twice.
    add("MATCHMAKING_SESSION", 3002);
    add("MATCHMAKING_INVITE", 4001);
}
