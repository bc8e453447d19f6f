// The device family's registration: the table's names in order with their
// counts and flags, the older names bound to the builtins they name, the
// Steam and push families beside it, and the six steps of a game start.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runner/builtins/device/service_stubs.h"
#include "runner/builtins/device/zorv_functions.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "tests/builtins/device/device_game.h"
#include "tests/support/registration_table.h"

namespace zorv_functions_test {

namespace {

// name, argument count, flag.
const char* const kZorvTable =
    "Zorv_AddVirtualKey 5 0  Zorv_DeleteVirtualKey 1 0  Zorv_ShowVirtualKey 1 0  Zorv_HideVirtualKey 1 0  "
    "virtual_key_add 5 0  virtual_key_delete 1 0  virtual_key_show 1 0  virtual_key_hide 1 0  "
    "Zorv_LoginAchievements 0 0  Zorv_LogoutAchievements 0 0  Zorv_PostAchievement 2 0  Zorv_PostScore 2 0  "
    "Zorv_AchievementsAvailable 0 0  achievement_available 0 0  achievement_post_score 2 0  "
    "achievement_post 2 0  achievement_increment 2 0  achievement_event 1 0  achievement_login 0 0  "
    "achievement_logout 0 0  achievement_reset 0 0  achievement_show_achievements 0 0  achievement_show 2 0  "
    "achievement_show_leaderboards 0 0  achievement_load_friends 0 0  achievement_load_leaderboard 4 0  "
    "achievement_get_pic 1 0  achievement_get_info 1 0  achievement_load_progress 0 0  "
    "achievement_send_challenge 5 0  achievement_get_challenges 0 0  "
    "achievement_show_challenge_notifications 3 0  "
    "cloud_file_save 2 1  cloud_string_save 2 1  cloud_synchronise 0 1  "
    "Zorv_OpenURL 1 0  Zorv_OpenURL_ext 2 0  Zorv_OpenURL_full 3 0  url_open 1 0  url_open_ext 2 0  "
    "url_open_full 3 0  url_get_domain 1 0  "
    "Zorv_EnableAds 5 0  Zorv_DisableAds 0 0  Zorv_LeaveRating 4 0  ads_enable 3 0  ads_disable 1 0  "
    "ads_event 1 0  ads_event_preload 1 0  ads_get_display_width 1 0  ads_get_display_height 1 0  "
    "ads_move 3 0  ads_interstitial_available 0 0  ads_interstitial_display 0 0  "
    "ads_engagement_available 1 0  ads_engagement_launch 1 0  ads_engagement_active 1 0  ads_setup 2 0  "
    "ads_set_reward_callback 1 0  clickable_add 6 0  clickable_add_ext 8 0  clickable_change 4 0  "
    "clickable_change_ext 5 0  clickable_delete 1 0  clickable_exists 1 0  clickable_set_style 2 0  "
    "shop_leave_rating 4 0  "
    "Zorv_GetTimer 0 0  Zorv_GetPlatform 0 0  Zorv_GetDevice 0 0  Zorv_GetCPUDetails 0 0  "
    "Zorv_GetConfig 0 0  Zorv_GetSessionKey 0 0  get_timer 0 0  os_get_config 0 0  os_get_info 0 0  "
    "os_get_language 0 0  os_get_region 0 0  os_request_permission 1 0  os_check_permission 1 0  "
    "code_is_compiled 0 0  "
    "display_get_dpi_x 0 0  display_get_dpi_y 0 0  display_set_gui_size 2 0  display_get_gui_width 0 0  "
    "display_get_gui_height 0 0  display_set_gui_maximise 2 0  display_set_gui_maximize 2 0  "
    "Zorv_OF_StartDashboard 0 0  Zorv_OF_AddAchievement 2 0  Zorv_OF_AddLeaderboard 3 0  "
    "Zorv_OF_SendChallenge 3 0  Zorv_OF_SendInvite 1 0  Zorv_OF_SendSocial 3 0  Zorv_OF_SetURL 1 0  "
    "Zorv_OF_AcceptChallenge 0 0  Zorv_OF_IsOnline 0 0  Zorv_OF_SendChallengeResult 2 0  "
    "openfeint_start 0 0  achievement_map_achievement 2 0  achievement_map_leaderboard 3 0  "
    "openfeint_send_challenge 3 0  openfeint_send_invite 1 0  openfeint_send_social 3 0  "
    "openfeint_set_url 1 0  openfeint_accept_challenge 0 0  achievement_login_status 0 0  "
    "openfeint_send_result 2 0  "
    "Zorv_MouseCheckButton 2 0  Zorv_MouseCheckButtonPressed 2 0  Zorv_MouseCheckButtonReleased 2 0  "
    "Zorv_MouseX 1 0  Zorv_MouseY 1 0  Zorv_MouseXRaw 1 0  Zorv_MouseYRaw 1 0  Zorv_GetTiltX 0 0  "
    "Zorv_GetTiltY 0 0  Zorv_GetTiltZ 0 0  Zorv_IsKeypadOpen 0 0  device_mouse_check_button 2 0  "
    "device_mouse_check_button_pressed 2 0  device_mouse_check_button_released 2 0  device_mouse_x 1 0  "
    "device_mouse_y 1 0  device_mouse_raw_x 1 0  device_mouse_raw_y 1 0  device_mouse_x_to_gui 1 0  "
    "device_mouse_y_to_gui 1 0  device_get_tilt_x 0 0  device_get_tilt_y 0 0  device_get_tilt_z 0 0  "
    "device_is_keypad_open 0 0  "
    "facebook_init 0 0  facebook_login 2 0  facebook_status 0 0  facebook_graph_request 4 0  "
    "facebook_dialog 3 0  facebook_logout 0 0  facebook_user_id 0 0  facebook_accesstoken 0 0  "
    "facebook_launch_offerwall 1 0  facebook_post_message 7 0  facebook_send_invite 5 0  "
    "facebook_check_permission 1 0  facebook_request_read_permissions 1 0  "
    "facebook_request_publish_permissions 1 0  "
    "Zorv_OSPauseEvent 0 0  os_is_paused 0 0  window_has_focus 0 0  "
    "base64_encode 1 0  base64_decode 1 0  md5_string_unicode 1 0  md5_string_utf8 1 0  md5_file 1 0  "
    "sha1_string_unicode 1 0  sha1_string_utf8 1 0  sha1_file 1 0  "
    "os_is_network_connected 0 0  os_powersave_enable 1 0  os_lock_orientation 1 0  "
    "analytics_event 1 0  analytics_event_ext -1 0  "
    "winphone_tile_title 1 0  winphone_tile_count 1 0  winphone_tile_back_title 1 0  "
    "winphone_tile_back_content 1 0  winphone_tile_back_content_wide 1 0  winphone_tile_front_image 1 0  "
    "winphone_tile_front_image_small 1 0  winphone_tile_front_image_wide 1 0  winphone_tile_back_image 1 0  "
    "winphone_tile_back_image_wide 1 0  winphone_tile_background_color 1 0  "
    "winphone_tile_background_colour 1 0  winphone_tile_icon_image 1 0  winphone_tile_small_icon_image 1 0  "
    "winphone_tile_wide_content 2 0  winphone_tile_cycle_images -1 0  "
    "winphone_tile_small_background_image 1 0  "
    "tesl_release_mode 1 1  application_surface_draw_enable 1 1  application_get_position 0 0  "
    "application_surface_enable 1 1  application_surface_is_enabled 0 1  "
    "zvk_player_run 4 0  zvk_player_restarted 0 0  zvk_player_launch_args 0 0  "
    "extension_stubfunc_real 0 0  extension_stubfunc_string 0 0  "
    "ps4_share_screenshot_enable 1 1  ps4_share_video_enable 1 1  psn_get_leaderboard_score_range 4 1  "
    "psn_default_user_name 0 1  psn_name_for_pad 1 1  psn_unlock_trophy 2 1  "
    "psn_get_trophy_unlock_state 1 1  psn_init_np_libs 3 1  psn_exit_np_libs 0 1  "
    "psn_get_leaderboard_score 2 1  psn_post_leaderboard_score 3 1  psn_post_leaderboard_score_comment 4 1  "
    "psn_check_np_availability 2 1  psn_tick_error_dialog 0 1  psn_get_friends_scores 4 1  "
    "psn_name_for_user 1 1  psn_default_user 0 1  psn_user_for_pad 1 1  matchmaking_reset_create_params 0 1  "
    "matchmaking_add_create_param 2 1  matchmaking_session_create 2 1  matchmaking_session_get_users 1 1  "
    "matchmaking_session_get_owner 1 1  matchmaking_session_set_closed 1 1  "
    "matchmaking_session_set_open 1 1  matchmaking_session_set_hidden 1 1  "
    "matchmaking_reset_find_params 0 1  matchmaking_add_find_param 3 1  matchmaking_session_find 0 1  "
    "matchmaking_session_join 1 1  matchmaking_session_leave 1 1  matchmaking_session_update 1 1  "
    "matchmaking_start 2 1  matchmaking_stop 0 1  matchmaking_session_invite_start 1 1  "
    "matchmaking_send_invites_no_ui 4 1  matchmaking_send_invites 3 1  matchmaking_tick_invites 0 1  "
    "matchmaking_join_invite 1 1  psn_np_check_plus 3 1  psn_np_commerce_dialog_open 3 1  "
    "psn_np_commerce_dialog_tick 0 1  psn_np_notify_plus_feature 3 1  psn_set_content_restriction 1 1  "
    "psn_load_modules 0 1  psn_get_avatar_url 1 1  psn_get_tus_data 2 1  psn_set_tus_data 4 1  "
    "psn_get_tus_variable 2 1  psn_set_tus_variable 3 1  psn_delete_tus_data 2 1  "
    "psn_content_restriction_add 2 1  psn_net_check 1 1  psn_setup_trophies 0 1  psn_tick 0 1  "
    "psn_init_trophy 1 1  psn_np_status 1 1  psn_show_error_dialog 1 1  psn_check_free_space 2 1  "
    "psn_get_entitlement_list 0 1  video_open 1 1  video_close 0 1  video_draw 0 1  video_set_volume 1 1  "
    "switch_get_operation_mode 0 1  switch_get_performance_mode 0 1  switch_set_performance_config 2 1  "
    "switch_get_performance_config 1 1  switch_language_get_desired_language 0 1  "
    "switch_set_local_network_mode 1 1  switch_controller_vibration_permitted 0 1  "
    "switch_controller_show_strap_guide 0 1  switch_controller_support_show 0 1  "
    "switch_controller_support_set_defaults 0 1  switch_controller_support_set_all 8 1  "
    "switch_controller_support_set_show_explain_text 1 1  "
    "switch_controller_support_set_show_identification_colors 1 1  "
    "switch_controller_support_set_show_identification_colours 1 1  "
    "switch_controller_support_set_left_justify 1 1  switch_controller_support_set_permit_joycon_dual 1 1  "
    "switch_controller_support_set_singleplayer_only 1 1  "
    "switch_controller_support_set_maintain_connections 1 1  switch_controller_support_set_player_min 1 1  "
    "switch_controller_support_set_player_max 1 1  switch_controller_support_set_explain_text 2 1  "
    "switch_controller_support_get_player_count 0 1  switch_controller_support_get_selected_id 0 1  "
    "switch_controller_joycon_set_holdtype 1 1  switch_controller_joycon_get_holdtype 0 1  "
    "switch_controller_joycon_left_connected 1 1  switch_controller_joycon_right_connected 1 1  "
    "switch_controller_set_supported_styles 1 1  switch_controller_get_supported_styles 0 1  "
    "switch_controller_vibrate_hd 6 1  switch_controller_acceleration 2 1  "
    "switch_controller_angular_velocity 2 1  switch_controller_direction 2 1  switch_controller_angle 2 1  "
    "switch_controller_set_handheld_activation_mode 1 1  switch_controller_get_handheld_activation_mode 0 1  "
    "switch_controller_is_at_rest 1 1  switch_screenshot_disable 0 1  switch_screenshot_enable 0 1  "
    "switch_screenshot_set_orientation 1 1  switch_recording_enable 0 1  switch_recording_disable 0 1  "
    "switch_save_data_mount 1 1  switch_save_data_commit 0 1  switch_save_data_unmount 0 1  "
    "switch_theme_set 1 1  switch_add_ssl_certificate 2 1  switch_accounts_get_accounts 0 1  "
    "switch_accounts_get_nickname 1 1  switch_accounts_open_user 1 1  switch_accounts_close_user 1 1  "
    "switch_accounts_login_user 1 1  switch_accounts_is_user_open 1 1  switch_accounts_select_account 3 1  "
    "switch_irsensor_set_mode 2 1  switch_irsensor_get_ambient_noise_level 1 1  "
    "switch_irsensor_common_config_set_all 5 1  switch_irsensor_common_config_set_exposure_time 2 1  "
    "switch_irsensor_common_config_set_light_target 2 1  switch_irsensor_common_config_set_gain 2 1  "
    "switch_irsensor_common_config_is_negative_image_used 2 1  "
    "switch_irsensor_cluster_config_set_defaults 1 1  "
    "switch_irsensor_cluster_config_set_window_of_interest 5 1  "
    "switch_irsensor_cluster_config_set_object_pixel_count_min 2 1  "
    "switch_irsensor_cluster_config_set_object_pixel_count_max 2 1  "
    "switch_irsensor_cluster_config_set_object_intensity_min 2 1  "
    "switch_irsensor_cluster_config_set_external_light_filtering 2 1  "
    "switch_irsensor_cluster_create_state_buffer 1 1  switch_irsensor_moment_config_set_defaults 1 1  "
    "switch_irsensor_moment_config_set_window_of_interest 5 1  "
    "switch_irsensor_moment_config_set_preprocess 2 1  "
    "switch_irsensor_moment_config_set_preprocess_intensity_threshold 2 1  "
    "switch_irsensor_moment_create_state_buffer 1 1  switch_irsensor_image_config_set_defaults 1 1  "
    "switch_irsensor_image_config_set_format 2 1  switch_irsensor_image_config_set_orig_format 2 1  "
    "switch_irsensor_image_config_set_trimming_format 2 1  "
    "switch_irsensor_image_config_set_trimming_start 3 1  "
    "switch_irsensor_image_config_set_external_light_filtering 2 1  "
    "switch_irsensor_image_create_state_buffers 1 1  switch_irsensor_hand_config_set_mode 2 1  "
    "switch_irsensor_hand_create_state_buffers 1 1  switch_bnvib_load 1 1  switch_bnvib_unload 1 1  "
    "switch_bnvib_get_value 2 1  switch_bnvib_is_looping 1 1  switch_bnvib_get_loop_end_position 1 1  "
    "switch_bnvib_get_loop_interval 1 1  switch_bnvib_get_loop_start_position 1 1  "
    "switch_bnvib_get_length 1 1  switch_bnvib_get_sampling_rate 1 1  ";

// Same layout as kZorvTable: name, argument count and flag, with two spaces between entries. The
// compiler joins the adjacent literals into one string, so the spaces that end a literal are what
// part its last flag from the next name; without them "steam_is_overlay_activated 0 0" would run
// on as "0steam_get_persona_name". There are 84 entries, all with flag 0, and that total is passed
// separately where the table is checked, so a name added here changes the number there too.
const char* const kSteamTable =
    "steam_activate_overlay 1 0  steam_is_overlay_enabled 0 0  steam_is_overlay_activated 0 0  "
    "steam_get_persona_name 0 0  steam_initialised 0 0  steam_is_cloud_enabled_for_app 0 0  "
    "steam_is_cloud_enabled_for_account 0 0  steam_file_persisted 1 0  steam_get_quota_total 0 0  "
    "steam_get_quota_free 0 0  steam_file_write 3 0  steam_file_write_file 2 0  steam_file_read 1 0  "
    "steam_file_delete 1 0  steam_file_exists 1 0  steam_file_size 1 0  steam_file_share 1 0  "
    "steam_publish_workshop_file 4 0  steam_is_screenshot_requested 0 0  steam_send_screenshot 3 0  "
    "steam_is_user_logged_on 0 0  steam_get_user_steam_id 0 0  steam_user_owns_dlc 1 0  "
    "steam_user_installed_dlc 1 0  steam_current_game_language 1 0  steam_available_languages 1 0  "
    "steam_activate_overlay_browser 1 0  steam_activate_overlay_user 2 0  steam_activate_overlay_store 1 0  "
    "steam_get_user_persona_name 1 0  steam_set_achievement 1 0  steam_get_achievement 1 0  "
    "steam_clear_achievement 1 0  steam_set_stat_int 2 0  steam_set_stat_float 2 0  "
    "steam_set_stat_avg_rate 3 0  steam_get_stat_int 1 0  steam_get_stat_float 1 0  "
    "steam_get_stat_avg_rate 1 0  steam_reset_all_stats 0 0  steam_reset_all_stats_achievements 0 0  "
    "steam_stats_ready 0 0  steam_create_leaderboard 3 0  steam_upload_score 2 0  "
    "steam_download_scores_around_user 3 0  steam_download_scores 3 0  steam_download_friends_scores 1 0  "
    "steam_upload_score_buffer 3 0  steam_upload_score_ext 3 0  steam_upload_score_buffer_ext 4 0  "
    "steam_get_app_id 0 0  steam_get_user_account_id 0 0  steam_ugc_download 2 0  steam_ugc_create_item 2 0  "
    "steam_ugc_start_item_update 2 0  steam_ugc_set_item_title 2 0  steam_ugc_set_item_description 2 0  "
    "steam_ugc_set_item_visibility 2 0  steam_ugc_set_item_tags 2 0  steam_ugc_set_item_content 2 0  "
    "steam_ugc_set_item_preview 2 0  steam_ugc_submit_item_update 2 0  "
    "steam_ugc_get_item_update_progress 1 0  steam_ugc_subscribe_item 1 0  steam_ugc_unsubscribe_item 1 0  "
    "steam_ugc_num_subscribed_items 0 0  steam_ugc_get_subscribed_items 1 0  "
    "steam_ugc_get_item_install_info 2 0  steam_ugc_get_item_update_info 2 0  "
    "steam_ugc_request_item_details 2 0  steam_ugc_create_query_user 4 0  "
    "steam_ugc_create_query_user_ex 7 0  steam_ugc_create_query_all 3 0  steam_ugc_create_query_all_ex 5 0  "
    "steam_ugc_query_set_cloud_filename_filter 2 0  steam_ugc_query_set_match_any_tag 2 0  "
    "steam_ugc_query_set_search_text 2 0  steam_ugc_query_set_ranked_by_trend_days 2 0  "
    "steam_ugc_query_add_required_tag 2 0  steam_ugc_query_add_excluded_tag 2 0  "
    "steam_ugc_query_set_return_long_description 2 0  steam_ugc_query_set_return_total_only 2 0  "
    "steam_ugc_query_set_allow_cached_response 2 0  steam_ugc_send_query 1 0  ";

// Searches the registry from the front and gives the position of the first entry with this name,
// or -1 when there is none. A second entry of the same name goes unnoticed, which is why the game
// test asks Entries as well. Positions count from the start of the whole registry, so they equal
// positions in a family's table just when that family was registered first into an empty registry.
int32_t IndexOf(const char* name)
{
    // Builtin_Count bounds the search to the entries registered so far. Making a std::string of
    // the entry's name compares the characters; two plain char pointers would compare by address.
    for (int32_t i = 0; i < Builtin_Count; ++i)
        if (std::string(Builtin_Table[i].Name()) == name) return i;
    // A valid position is 0 or more, so -1 cannot be mistaken for one. Callers that use the result
    // as an index have to rule it out first.
    return -1;
}

// Counts the entries with this name over the whole registry, without stopping at the first: 0 for
// an absent name, 1 for a name registered once, 2 for a name left over from one start and added
// again by the next.
int32_t Entries(const char* name)
{
    int32_t n = 0;
    // The comparison yields a bool, which adds 1 to the sum for a match and 0 otherwise.
    for (int32_t i = 0; i < Builtin_Count; ++i) n += std::string(Builtin_Table[i].Name()) == name;
    return n;
}

// Checks the device table alone, registered with no game running, so that positions in the
// registry are positions in kZorvTable.
TEST(DeviceFamily, TableRegistersEveryNameInOrder)
{
    // The registry is global to the test program. Entries left by an earlier test would push the
    // device names away from position 0 and spoil the counts below. The call at the end of a test
    // does not replace this one, since a failed ASSERT returns before reaching it.
    Code_Function_FreeAll();
    InitZorvTable();
    // The size stands beside the string here, again in the subtraction below, and as 343, the last
    // position minus the first, in the game test. A name added to or taken from the table has to
    // be carried into all of them.
    ExpectRegisteredInOrder(kZorvTable, 344);
    // The other platforms' names close the table, each answering -1.
    const int32_t first = IndexOf("ps4_share_screenshot_enable");
    // The last 155 names are the other platforms', so their first one sits at 344 - 155 = 189,
    // after the positions 0 to 188. This is an ASSERT because a missing name gives first = -1, and
    // the loop below would then read before the start of the table. A name added ahead of this
    // block changes the total but not the 155; one added inside the block changes both.
    ASSERT_EQ(first, 344 - 155);
    // Runs over positions 189 to 343. All the entries to the end of the registry must hold the
    // same stub, so a real builtin given to one of these names, or another family's entry behind
    // them, fails here with the name in the message.
    for (int32_t i = first; i < Builtin_Count; ++i)
        EXPECT_EQ(Builtin_Table[i].function, F_STUB_ReturnMinusOne) << Builtin_Table[i].Name();
    // Leaves the registry empty for whichever test runs next, as the tests may be run in another
    // order or one by one.
    Code_Function_FreeAll();
}

// Compares the function pointers that two names are registered with. Equal pointers mean that both
// names run the same code, which a table of names, counts and flags cannot show.
TEST(DeviceFamily, OlderNamesAndSpellingsRunTheBuiltinTheyName)
{
    Code_Function_FreeAll();
    InitZorvTable();
    // The first name of a pair is expected to have the function of the second. Pairs can chain:
    // Zorv_OF_SendSocial is openfeint_send_social, which is openfeint_send_challenge, which
    // Zorv_OF_SendChallenge names too, so four names share one function. The argument count
    // belongs to the entry and not to the function: url_open_ext is registered with 2 and
    // url_open_full with 3, yet both run the same builtin, which therefore has to cope with either
    // number.
    const std::vector<std::pair<const char*, const char*>> same = {
        {"Zorv_AddVirtualKey", "virtual_key_add"},
        {"Zorv_DeleteVirtualKey", "virtual_key_delete"},
        {"Zorv_ShowVirtualKey", "virtual_key_show"},
        {"Zorv_HideVirtualKey", "virtual_key_hide"},
        {"Zorv_PostAchievement", "achievement_post"},
        {"achievement_increment", "achievement_post"},
        {"Zorv_PostScore", "achievement_post_score"},
        {"Zorv_AchievementsAvailable", "achievement_available"},
        {"Zorv_OpenURL", "url_open"},
        {"Zorv_OpenURL_ext", "url_open_ext"},
        {"Zorv_OpenURL_full", "url_open_ext"},
        {"url_open_full", "url_open_ext"},
        {"Zorv_LeaveRating", "shop_leave_rating"},
        {"Zorv_GetTimer", "get_timer"},
        {"Zorv_GetConfig", "os_get_config"},
        {"display_set_gui_maximize", "display_set_gui_maximise"},
        {"Zorv_OF_AddAchievement", "achievement_map_achievement"},
        {"Zorv_OF_AddLeaderboard", "achievement_map_leaderboard"},
        {"Zorv_OF_SendChallenge", "openfeint_send_challenge"},
        {"Zorv_OF_SendInvite", "openfeint_send_invite"},
        {"Zorv_OF_SendSocial", "openfeint_send_social"},
        {"Zorv_OF_SetURL", "openfeint_set_url"},
        {"Zorv_OF_AcceptChallenge", "openfeint_accept_challenge"},
        {"Zorv_OF_IsOnline", "achievement_login_status"},
        {"Zorv_OF_SendChallengeResult", "openfeint_send_result"},
        {"openfeint_send_social", "openfeint_send_challenge"},
        {"openfeint_set_url", "openfeint_send_invite"},
        {"Zorv_MouseCheckButton", "device_mouse_check_button"},
        {"Zorv_MouseCheckButtonPressed", "device_mouse_check_button_pressed"},
        {"Zorv_MouseCheckButtonReleased", "device_mouse_check_button_released"},
        {"Zorv_MouseX", "device_mouse_x"},
        {"Zorv_MouseY", "device_mouse_y"},
        {"Zorv_MouseXRaw", "device_mouse_raw_x"},
        {"Zorv_MouseYRaw", "device_mouse_raw_y"},
        {"Zorv_GetTiltX", "device_get_tilt_x"},
        {"Zorv_GetTiltY", "device_get_tilt_y"},
        {"Zorv_GetTiltZ", "device_get_tilt_z"},
        {"Zorv_IsKeypadOpen", "device_is_keypad_open"},
        {"Zorv_OSPauseEvent", "os_is_paused"},
        // The phone's tile takes a count and a colour apart; the two
        // spellings of the colour are one builtin.
        {"winphone_tile_background_color", "winphone_tile_background_colour"},
    };
    for (const auto& [alias, name] : same) {
        // Two null pointers would compare equal, so the second name is first shown to have a
        // function; after that, a null for the alias can no longer pass as a match. The ASSERT
        // ends the test at the first name that fails it.
        ASSERT_NE(RegisteredFunction(name), nullptr) << name;
        // An EXPECT, so one wrong alias does not hide the ones after it; the message names the
        // pair.
        EXPECT_EQ(RegisteredFunction(alias), RegisteredFunction(name)) << alias << " = " << name;
    }
    // The two forms of each pair stay apart.
    EXPECT_NE(RegisteredFunction("url_open"), RegisteredFunction("url_open_ext"));
    // The pairs above would all hold even if the whole family were bound to a single function, so
    // some names must also differ. These two have the same count and flag in kZorvTable, 2 and 0,
    // and so cannot be told apart by those.
    EXPECT_NE(RegisteredFunction("achievement_post"), RegisteredFunction("achievement_post_score"));
    // Likewise two entries with the count 1 and the flag 0, where a line copied for the other axis
    // would still have the right count and flag.
    EXPECT_NE(RegisteredFunction("device_mouse_x"), RegisteredFunction("device_mouse_y"));
    Code_Function_FreeAll();
}

// Checks two families in one test, one after the other, each registered into an emptied registry
// so that its names start at position 0.
TEST(DeviceFamily, SteamAndPushFamilies)
{
    Code_Function_FreeAll();
    InitSteamFunctions();
    ExpectRegisteredInOrder(kSteamTable, 84);
    // Counts the Steam entries that share the plain -1 stub. Of the 84 names 66 have it and the
    // five named below have the 64-bit one, which leaves 84 - 66 - 5 = 13 with some other
    // function. Giving one of the 66 a function of its own lowers the sum to 65, and the expected
    // number has to follow.
    int32_t minusOne = 0;
    for (int32_t i = 0; i < Builtin_Count; ++i) minusOne += Builtin_Table[i].function == F_STUB_ReturnMinusOne;
    EXPECT_EQ(minusOne, 66);
    // These five are looked up by name because the count above cannot tell which entries are the
    // exceptions: a swap between one of them and a plain stub would leave it at 66.
    for (const char* name : {"steam_get_user_steam_id", "steam_ugc_create_query_user", "steam_ugc_create_query_user_ex",
                             "steam_ugc_create_query_all", "steam_ugc_create_query_all_ex"})
        EXPECT_EQ(RegisteredFunction(name), F_STUB_ReturnInt64MinusOne) << name;
    // Without this the four push names would follow the 84 Steam entries, at positions 84 to 87,
    // and would not be the registry's whole content.
    Code_Function_FreeAll();
    InitPushFunctions();
    ExpectRegisteredInOrder("push_local_notification 4 0  push_get_first_local_notification 1 0  "
                            "push_get_next_local_notification 1 0  push_cancel_local_notification 1 0",
                            4);
    Code_Function_FreeAll();
}

// Adds nothing to its base; it gives the test that runs a game a suite name of its own. GoogleTest
// does not let TEST and TEST_F share a suite name, so DeviceFamily cannot be used for it.
class DeviceFamilyGame : public DeviceGameTest {};

// Each start registers every family into an emptied registry: the Steam and
// push families before the device family, whose table follows the in-app
// purchases and precedes the script runtime's support builtins; every name
// once, at the first start and at the next.
TEST_F(DeviceFamilyGame, EachStartRegistersTheStepsInOrderOnce)
{
    // Keeps the registry's size after the first start, for comparison with the second.
    int32_t firstCount = 0;
    // A single start cannot show whether the registry is emptied before it is filled. On the
    // second pass leftovers would show as two entries for a name and as a larger total.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Unlike the tests above, this one does not call Code_Function_FreeAll: emptying the
        // registry is part of what a start must do, and a call here would hide a start that left
        // it out.
        Start(CreationGame(""));
        // Samples taken in the expected order, mostly at the edges of families: the first Steam,
        // push and device names, the last device name, and $PRINT for the script runtime's support
        // builtins. The stub name between the two device ends is the last one ahead of the other
        // platforms' block. Other entries may lie between neighbours in this list.
        const std::vector<const char*> order = {"steam_activate_overlay", "push_local_notification", "iap_activate",
                                                "Zorv_AddVirtualKey",     "extension_stubfunc_string",
                                                "switch_bnvib_get_sampling_rate", "$PRINT"};
        // Lets a first name at position 0 pass, while a missing one, whose position is also -1,
        // fails the strict comparison.
        int32_t previous = -1;
        for (const char* name : order) {
            // IndexOf stops at the first match, so a name registered twice would still look well
            // placed; the count is what reveals it.
            EXPECT_EQ(Entries(name), 1) << name;
            EXPECT_GT(IndexOf(name), previous) << name;
            // Moves on even after a failure. A missing name sets this back to -1, so the next name
            // is not blamed for it.
            previous = IndexOf(name);
        }
        // The table lies whole between the purchases and what follows it.
        EXPECT_EQ(IndexOf("switch_bnvib_get_sampling_rate") - IndexOf("Zorv_AddVirtualKey"), 343);
        // Stricter than the order check: the support builtins must follow at once, so a family
        // registered between the two fails here even though the order still holds.
        EXPECT_EQ(IndexOf("$PRINT"), IndexOf("switch_bnvib_get_sampling_rate") + 1);
        // The first pass records the size, which makes the comparison after it trivially true; it
        // does its work on the second pass. It covers the names that are not among the samples,
        // since one of them registered again would raise the total.
        if (start == 0) firstCount = Builtin_Count;
        EXPECT_EQ(Builtin_Count, firstCount);
        // Ends this game before the next pass starts another. The checks in the loop are EXPECTs,
        // which do not return on failure, so this is reached even when some of them fail.
        EndGame();
    }
}

} // namespace

} // namespace zorv_functions_test
