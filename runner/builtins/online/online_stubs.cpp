// A host without the online services whose games must still run (the
// phone's): the online family's names on one silent stub, so that a game
// made for the services runs and hears -1 from each.

#include "runner/builtins/online/online_stubs.h"

#include <iterator>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"

namespace {

// Registers a fixed list of script function names, all bound to the same routine, so that scripts
// calling them find a function. The table is constant data; InitOnlineStubFunctions turns each
// entry into a registration row and hands the rows over in one call, after which nothing here runs
// again. Many operations appear twice, under an xboxone_ name and an xboxlive_ or uwp_ one. Twins
// need not agree: xboxone_chat_set_muted has count 1 and xboxlive_chat_set_muted has 2, so a count
// should not be copied from one prefix to the other.
struct StubName {
    // The exact name a script calls. It points at a string literal, which lives as long as the
    // program, so the pointer stays good after the temporary rows below are gone.
    const char* name;
    // Passed on unchanged to the registration. The type has to be signed because some rows, such
    // as xboxone_fire_event, carry -1; the largest count in the table is 7, for the two social
    // leaderboard names.
    int32_t argumentCount;
};

// The online family's names but the closed-by-user pair, the debug switch
// and the product details, in the family's order.
constexpr StubName kOnlineNames[] = {
    {"xboxone_get_user_count", 0},
    {"xboxone_get_user", 1},
    {"xboxone_get_activating_user", 1},
    {"xboxone_user_is_active", 1},
    {"xboxone_user_is_guest", 1},
    {"xboxone_user_is_signed_in", 1},
    {"xboxone_user_is_remote", 1},
    {"xboxone_gamedisplayname_for_user", 1},
    {"xboxone_appdisplayname_for_user", 1},
    {"xboxone_user_id_for_user", 1},
    {"xboxone_agegroup_for_user", 1},
    {"xboxone_gamerscore_for_user", 1},
    {"xboxone_reputation_for_user", 1},
    {"xboxone_user_for_pad", 1},
    {"xboxone_pad_count_for_user", 1},
    {"xboxone_pad_for_user", 2},
    {"xboxone_sponsor_for_user", 2},
    {"xboxone_show_account_picker", 2},
    {"xboxone_sprite_add_from_gamerpicture", 4},
    {"xboxone_show_profile_card_for_user", 2},
    {"xboxone_generate_player_session_id", 0},
    {"xboxone_set_savedata_user", 1},
    {"xboxone_get_savedata_user", 0},
    {"xboxone_get_file_error", 0},
    {"xboxone_was_terminated", 0},
    {"xboxone_is_suspending", 0},
    {"xboxone_is_constrained", 0},
    {"xboxone_suspend", 0},
    {"xboxone_show_help", 1},
    {"xboxone_check_privilege", 3},
    {"xboxone_fire_event", -1},
    {"xboxone_get_stats_for_user", -1},
    {"xboxone_stats_setup", 2},
    {"xboxone_stats_set_stat_real", 3},
    {"xboxone_stats_set_stat_int", 3},
    {"xboxone_stats_set_stat_string", 3},
    {"xboxone_stats_delete_stat", 2},
    {"xboxone_stats_get_stat", 2},
    {"xboxone_stats_get_stat_names", 1},
    {"xboxone_stats_add_user", 1},
    {"xboxone_stats_remove_user", 1},
    {"xboxone_stats_flush_user", 2},
    {"xboxone_stats_get_leaderboard", 6},
    {"xboxone_stats_get_social_leaderboard", 7},
    {"xboxone_achievements_set_progress", 3},
    {"xboxone_read_player_leaderboard", 4},
    {"xboxone_set_rich_presence", 3},
    {"xboxone_matchmaking_create", 4},
    {"xboxone_matchmaking_find", 3},
    {"xboxone_matchmaking_start", 1},
    {"xboxone_matchmaking_stop", 1},
    {"xboxone_matchmaking_session_get_users", 1},
    {"xboxone_matchmaking_session_leave", 1},
    {"xboxone_matchmaking_send_invites", 3},
    {"xboxone_matchmaking_set_joinable_session", 2},
    {"xboxone_matchmaking_join_invite", 4},
    {"xboxone_matchmaking_join_session", 3},
    {"xboxone_matchmaking_set_find_timeout", 1},
    {"xboxone_chat_add_user_to_channel", 2},
    {"xboxone_chat_remove_user_from_channel", 2},
    {"xboxone_chat_set_muted", 1},
    {"xboxone_set_service_configuration_id", 1},
    {"video_open", 1},
    {"video_close", 0},
    {"video_draw", 0},
    {"video_set_volume", 1},
    {"xboxlive_get_user_count", 0},
    {"xboxlive_get_user", 1},
    {"xboxlive_get_activating_user", 1},
    {"xboxlive_user_is_active", 1},
    {"xboxlive_user_is_guest", 1},
    {"xboxlive_user_is_signed_in", 1},
    {"xboxlive_user_is_signing_in", 1},
    {"xboxlive_user_is_remote", 1},
    {"xboxlive_gamedisplayname_for_user", 1},
    {"xboxlive_appdisplayname_for_user", 1},
    {"xboxlive_gamertag_for_user", -1},
    {"xboxlive_user_id_for_user", 1},
    {"xboxlive_agegroup_for_user", 1},
    {"xboxlive_gamerscore_for_user", 1},
    {"xboxlive_reputation_for_user", 1},
    {"xboxlive_user_for_pad", 1},
    {"xboxlive_pad_count_for_user", 1},
    {"xboxlive_pad_for_user", 2},
    {"xboxlive_sponsor_for_user", 2},
    {"xboxlive_show_account_picker", 2},
    {"xboxlive_sprite_add_from_gamerpicture", 4},
    {"xboxlive_show_profile_card_for_user", 2},
    {"xboxlive_generate_player_session_id", 0},
    {"xboxlive_set_savedata_user", 1},
    {"xboxlive_get_savedata_user", 0},
    {"xboxlive_get_file_error", 0},
    {"uwp_was_terminated", 0},
    {"uwp_is_suspending", 0},
    {"uwp_is_constrained", 0},
    {"uwp_suspend", 0},
    {"uwp_show_help", 1},
    {"uwp_check_privilege", 3},
    {"xboxlive_fire_event", -1},
    {"xboxlive_get_stats_for_user", -1},
    {"xboxlive_stats_setup", 2},
    {"xboxlive_stats_set_stat_real", 3},
    {"xboxlive_stats_set_stat_int", 3},
    {"xboxlive_stats_set_stat_string", 3},
    {"xboxlive_stats_delete_stat", 2},
    {"xboxlive_stats_get_stat", 2},
    {"xboxlive_stats_get_stat_names", 1},
    {"xboxlive_stats_add_user", 1},
    {"xboxlive_stats_remove_user", 1},
    {"xboxlive_stats_flush_user", 2},
    {"xboxlive_stats_get_leaderboard", 6},
    {"xboxlive_stats_get_social_leaderboard", 7},
    {"xboxlive_achievements_set_progress", 3},
    {"xboxlive_set_rich_presence", 3},
    {"xboxlive_read_player_leaderboard", 4},
    {"xboxlive_matchmaking_create", -1},
    {"xboxlive_matchmaking_find", -1},
    {"xboxlive_matchmaking_start", 1},
    {"xboxlive_matchmaking_stop", 1},
    {"xboxlive_matchmaking_session_get_users", 1},
    {"xboxlive_matchmaking_session_leave", 1},
    {"xboxlive_matchmaking_send_invites", 3},
    {"xboxlive_matchmaking_set_joinable_session", 2},
    {"xboxlive_matchmaking_join_invite", 4},
    {"xboxlive_matchmaking_join_session", 3},
    {"xboxlive_matchmaking_set_find_timeout", 1},
    {"xboxlive_chat_add_user_to_channel", 2},
    {"xboxlive_chat_remove_user_from_channel", 2},
    {"xboxlive_chat_set_muted", 2},
    {"xboxlive_set_service_configuration_id", 1},
};

} // namespace

// Needs no setup of its own and reports nothing back. It keeps no record of having run, so a
// second call would submit the same rows again.
void InitOnlineStubFunctions()
{
    // The rows are built at run time because the table stores only what differs between names; the
    // shared routine is added here. The vector ends with this function, so the row array itself
    // must not be relied on after the registration call returns.
    std::vector<BuiltinRow> rows;
    // The size comes from the table itself, so a new name needs only a new entry there, with no
    // count to update. Reserving it up front means the loop never reallocates.
    rows.reserve(std::size(kOnlineNames));
    // The routine goes between the name and the count, so the fields are not in StubName's order:
    // {"xboxone_get_user", 1} becomes {"xboxone_get_user", F_STUB_ReturnMinusOne, 1}. Table order
    // is kept.
    for (const StubName& n : kOnlineNames) rows.push_back({n.name, F_STUB_ReturnMinusOne, n.argumentCount});
    // Comes after the loop because it takes a bare pointer and a length, which must describe the
    // finished array.
    Code_Function_AddRows(rows.data(), rows.size());
}
