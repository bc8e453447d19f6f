/*
 * Script builtins for services such as achievements, cloud saves, ads, social networks, live
 * tiles, push and Steam. Many only pass their arguments through the typed getters, so that a wrong
 * kind is still reported, drop the values and write a fixed number to the result. The tile, ad and
 * device builtins check their arguments where needed and hand them to the shell services, which
 * hold the state; none is kept here. The cloud saves answer with the next asynchronous request id
 * without starting a request. The two Init functions at the end add the push and Steam names to
 * the builtin registry, mostly bound to shared stub bodies.
 */
#include "runner/builtins/device/service_stubs.h"

#include <cstdint>
#include <string>

#include "platform/shell/shell_services.h"
#include "platform/shell/tiles_service.h"
#include "platform/shell/device_info_service.h"
#include "platform/shell/ads_service.h"
#include "runner/data/async_requests.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"

namespace {

// Carries its own line end, as the incorrect-arguments lines do, because it is printed through a
// bare "%s".
constexpr const char* kTilesMissing = "Windows Phone functionality not supported on this platform\n";

// Passes the arguments from index `from` down to `to`, both included, through the text getter and
// drops the values; the getter's report on a wrong kind is what the call is for. `from` is the
// higher index: ReadTexts(args, 3, 0) reads 3, 2, 1, 0, while swapped bounds would read nothing.
void ReadTexts(RValue* args, int from, int to)
{
    // Last argument first, the order the builtins below also keep when they mix kinds. It decides
    // which report comes first when several arguments are wrong.
    for (int i = from; i >= to; --i) Arg_GetString(args, i);
}

// The whole-number twin of ReadTexts, with the same downward order and inclusive bounds:
// ReadInts(args, 3, 1) reads 3, 2, 1.
void ReadInts(RValue* args, int from, int to)
{
    for (int i = from; i >= to; --i) Arg_GetInt32(args, i);
}

// The slot check of the advertising builtins; false after the report.
bool AdSlotValid(RValue* args, int i)
{
    // The unsigned cast lets one comparison refuse both ends: slots 0 to 4 pass, 5 fails, and -1
    // becomes 4294967295 and fails too.
    if (static_cast<uint32_t>(Arg_GetInt32(args, i)) <= 4) return true;
    Error_Report("Illegal advertising slot number", false);
    return false;
}

// The count and type checks of the two cloud saves; false after the report.
bool CloudArgumentsValid(int argc, RValue* args)
{
    // The count comes first because the next check looks at args[0] and args[1], which are both
    // there only when two arguments were given.
    if (argc != 2) {
        Error_Report("Illegal argument count", false);
        return false;
    }
    if (RValue_Kind(&args[0]) != VALUE_STRING && RValue_Kind(&args[1]) != VALUE_STRING) {
        Error_Report("Illegal argument type", false);
        return false;
    }
    return true;
}

// A live-tile builtin of one text argument: with exactly one string the
// tile's value (the not-supported line without a tile), else its own
// incorrect-arguments line.
void TileText(int argc, RValue* args, ShellTileText field, const char* incorrect)
{
    // The count is tested before the kind, so args[0] is not touched when the call came without
    // arguments.
    if (argc != 1 || RValue_Kind(&args[0]) != VALUE_STRING) {
        // Printed through "%s" so that the text is taken as it is and not as a format. Wrong
        // arguments are only logged here; no error is raised.
        DebugConsole->Output("%s", incorrect);
        return;
    }
    TilesService& tiles = Tiles_Service();
    // The argument is fetched only when there is a tile to take it.
    if (tiles.HasLiveTile())
        tiles.SetTileText(field, Arg_GetString(args, 0));
    else
        DebugConsole->Output("%s", kTilesMissing);
}

// Without a live tile: the not-supported line; false.
bool HasLiveTile()
{
    // The line is logged here so that callers can simply return. They set their result to 0
    // beforehand, which is then the answer without a tile.
    if (Tiles_Service().HasLiveTile()) return true;
    DebugConsole->Output("%s", kTilesMissing);
    return false;
}

// Reads its one argument for the kind check alone and answers -1, as most of the Steam rows do
// through their shared stub.
void F_STEAM_ActivateOverlay(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetInt32(args, 0);
    builtin::SetReal(&result, -1);
}

// Looks at none of its arguments: the call logs one line and answers 0, whatever it was given.
void F_Push_LocalNotification(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    DebugConsole->Output("Push notification functionality not supported on this platform\n");
    builtin::SetReal(&result, 0);
}

} // namespace

// The text at 1 is read before the number at 0, keeping the last-to-first order across the two
// kinds.
void F_Achievement_Show(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetString(args, 1);
    Arg_GetInt32(args, 0);
    builtin::SetReal(&result, 0);
}

// Reads numbers at 3, 2 and 1, then the text at 0. The result is set first, so it holds 0 whatever
// the getters report.
void F_Achievement_LoadLeaderboard(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    ReadInts(args, 3, 1);
    Arg_GetString(args, 0);
}

// Five arguments in falling order: text at 4, numbers at 3 and 2, texts at 1 and 0. The split into
// three reads follows the kinds, so a changed signature means changing these bounds as well.
void F_Achievement_SendChallenge(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    Arg_GetString(args, 4);
    ReadInts(args, 3, 2);
    ReadTexts(args, 1, 0);
}

void F_Achievement_ShowChallengeNotifications(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetInt32(args, 2);
    Arg_GetInt32(args, 0);
    builtin::SetReal(&result, 0);
}

void F_STUB_ReadText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetString(args, 0);
    builtin::SetReal(&result, 0);
}

// Finds and reads the named file as a real save would, so a missing or unreadable file answers 0
// and logs a line, while a readable one answers a request id. The file's bytes are dropped again
// before returning.
void F_Cloud_FileSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stands as the answer for each early return below; only a file that was really read replaces
    // it.
    builtin::SetReal(&result, 0);
    if (!CloudArgumentsValid(argc, args)) return;
    const char* name = Arg_GetString(args, 0);
    // The lookups and the "%s" in the log line below need a real string, so a null name becomes an
    // empty one.
    if (name == nullptr) name = "";
    std::string path;
    // The save area is asked before the bundle, so a file the game has written hides a bundled one
    // of the same name.
    if (LoadSave_SaveFileExists(name)) {
        path = LoadSave_SavePath(name);
    } else if (LoadSave_BundleFileExists(name)) {
        path = LoadSave_BundlePath(name);
    } else {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    int size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    // The file was found but could not be read. The log shows the resolved path here, not the name
    // the game gave, which tells the two failures apart.
    if (bytes == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // The file is read as a save would send it; nothing is sent.
    builtin::SetReal(&result, g_AsyncRequests.nextId);
    // Read for its kind check only; the text is not used.
    Arg_GetString(args, 1);
    // The buffer belongs to this function once the read succeeds, and it goes back through the
    // memory manager. A new return added between the read and this line would have to free it too.
    MemoryManager::Free(bytes);
}

// Needs no file, so the id is the answer as soon as the argument checks pass. Both texts are read
// afterwards for their kind reports and then dropped.
void F_Cloud_StringSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (!CloudArgumentsValid(argc, args)) return;
    // The id is looked at but not advanced. With nextId at 7 the result is 7, and a second call
    // before any real request starts answers 7 again.
    builtin::SetReal(&result, g_AsyncRequests.nextId);
    ReadTexts(args, 1, 0);
}

// Takes no arguments and cannot fail: it answers the coming request id, again without using it up.
void F_Cloud_Synchronise(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, g_AsyncRequests.nextId);
}

void F_Ads_Enable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Arguments 2 and 1 are read into locals first because C++ leaves the order of evaluation
    // within a call open; written inline, the reads could happen in any order.
    const int32_t type = Arg_GetInt32(args, 2);
    const int32_t y = Arg_GetInt32(args, 1);
    Ads_Service().EnableAd(Arg_GetInt32(args, 0), y, type);
    builtin::SetReal(&result, 0);
}

// The slot only decides whether the call is made; DisableAds itself is given none.
void F_Ads_Disable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (AdSlotValid(args, 0)) Ads_Service().DisableAds();
}

void F_Ads_DisplayWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The answer for a refused slot; a valid one overwrites it with the width the ads service
    // gives.
    builtin::SetReal(&result, 0);
    if (AdSlotValid(args, 0)) builtin::SetReal(&result, Ads_Service().AdDisplayWidth(Arg_GetInt32(args, 0)));
}

// Works as the width builtin does: 0 after a refused slot, otherwise the service's height for that
// slot.
void F_Ads_DisplayHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (AdSlotValid(args, 0)) builtin::SetReal(&result, Ads_Service().AdDisplayHeight(Arg_GetInt32(args, 0)));
}

void F_Ads_Move(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    // The slot is the third argument here, not the first as in the other checked ad builtins. It
    // is tested before the position is read, so a bad slot gives its report and moves nothing.
    if (!AdSlotValid(args, 2)) return;
    const int32_t y = Arg_GetInt32(args, 1);
    Ads_Service().MoveAd(Arg_GetInt32(args, 0), y, Arg_GetInt32(args, 2));
}

// Four texts, read from 3 down to 0 for their kinds only; the answer is 0.
void F_Shop_LeaveRating(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReadTexts(args, 3, 0);
    builtin::SetReal(&result, 0);
}

void F_OF_MapAchievement(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReadTexts(args, 1, 0);
    builtin::SetReal(&result, 0);
}

void F_OF_MapLeaderboard(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The third argument is optional, so it is read only when exactly three were given; with two,
    // index 2 would lie past the arguments.
    if (argc == 3) Arg_GetInt32(args, 2);
    ReadTexts(args, 1, 0);
    builtin::SetReal(&result, 0);
}

void F_OF_SendChallenge(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReadTexts(args, 2, 0);
    builtin::SetReal(&result, 0);
}

// Mixes the kinds as F_Achievement_Show does: the text at 1 first, then the number at 0.
void F_OF_SendResult(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetString(args, 1);
    Arg_GetInt32(args, 0);
    builtin::SetReal(&result, 0);
}

// The four Facebook builtins answer 1 where the other argument-reading stubs answer 0 or -1,
// although nothing is sent from here either. A script that tests the result therefore sees a
// different value from this family.
void F_FB_GraphRequest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReadInts(args, 3, 2);
    ReadTexts(args, 1, 0);
    builtin::SetReal(&result, 1);
}

void F_FB_Dialog(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReadInts(args, 2, 1);
    Arg_GetString(args, 0);
    builtin::SetReal(&result, 1);
}

// Seven texts, read from 6 down to 0.
void F_FB_PostMessage(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReadTexts(args, 6, 0);
    builtin::SetReal(&result, 1);
}

void F_FB_SendInvite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetInt32(args, 4);
    ReadTexts(args, 3, 0);
    builtin::SetReal(&result, 1);
}

// Makes one builtin per tile text. `field` is pasted behind ShellTileText:: and must name one of
// its values; `line` must be a string literal, since it is joined to the texts around it at
// compile time. The result is 0 on every path, so a script cannot tell from it whether the tile
// was changed.
#define TILE_TEXT(function, field, line)                                              \
    void function(RValue& result, CInstance*, CInstance*, int argc, RValue* args)     \
    {                                                                                 \
        TileText(argc, args, ShellTileText::field, "incorrect arguments to " line "\n"); \
        builtin::SetReal(&result, 0);                                                 \
    }
TILE_TEXT(F_Tile_Title, Title, "winphone_tile_title( title )")
TILE_TEXT(F_Tile_BackTitle, BackTitle, "winphone_tile_back_title( title )")
TILE_TEXT(F_Tile_BackContent, BackContent, "winphone_tile_back_content( content )")
TILE_TEXT(F_Tile_BackContentWide, BackContentWide, "winphone_tile_back_content_wide( content )")
TILE_TEXT(F_Tile_FrontImage, FrontImage, "winphone_tile_front_image( filename )")
TILE_TEXT(F_Tile_FrontImageSmall, FrontImageSmall, "winphone_tile_front_image_small( filename )")
TILE_TEXT(F_Tile_FrontImageWide, FrontImageWide, "winphone_tile_front_image_wide( filename )")
TILE_TEXT(F_Tile_BackImage, BackImage, "winphone_tile_back_image( filename )")
TILE_TEXT(F_Tile_BackImageWide, BackImageWide, "winphone_tile_back_image_wide( filename )")
TILE_TEXT(F_Tile_IconImage, IconImage, "winphone_tile_icon_image( filename )")
TILE_TEXT(F_Tile_SmallIconImage, SmallIconImage, "winphone_tile_small_icon_image( filename )")
TILE_TEXT(F_Tile_SmallBackgroundImage, SmallBackgroundImage, "winphone_tile_small_background_image( filename )")
#undef TILE_TEXT

void F_Tile_Count(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    // The argument is read only when a tile exists, so without one a wrong kind goes unreported.
    if (HasLiveTile()) Tiles_Service().SetTileCount(Arg_GetInt32(args, 0));
}

void F_Tile_BackgroundColour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (!HasLiveTile()) return;
    // The game's colour value holds red in its low byte, blue in its high.
    const auto colour = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    // Each part is shifted down and masked to 0..255. For 0xFF8020 that gives red 0x20 = 32, green
    // 0x80 = 128 and blue 0xFF = 255; bits above the low 24 are dropped. The value was made
    // unsigned first so that a negative number shifts in zeros.
    Tiles_Service().SetTileBackgroundColour(static_cast<int32_t>(colour & 0xFF), static_cast<int32_t>(colour >> 8 & 0xFF),
                                             static_cast<int32_t>(colour >> 16 & 0xFF));
}

void F_Tile_WideContent(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (!HasLiveTile()) return;
    // Fetched in its own statement so that the text is read before the number; inside the call the
    // order would be open.
    const char* text = Arg_GetString(args, 0);
    Tiles_Service().SetTileWideContent(text, Arg_GetInt32(args, 1));
}

void F_Tile_CycleImages(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    // The upper bound matches the size of `images`, so the two must change together. The lower
    // bound also guards args[0]. Only the first argument's kind is tested here; the others are
    // left to the text getter in the loop.
    if (argc >= 1 && argc <= 9 && RValue_Kind(&args[0]) == VALUE_STRING) {
        // Returns from inside the branch: correct arguments without a tile log just the
        // not-supported line and do not fall through to the incorrect-arguments report.
        if (!HasLiveTile()) return;
        // Starts as nulls, so entries from argc on stay null. The array lives only for this call,
        // and the service must not hold on to its address.
        const char* images[9] = {};
        for (int i = 0; i < argc; ++i) images[i] = Arg_GetString(args, i);
        Tiles_Service().SetTileCycleImages(images, argc);
        return;
    }
    // Reached by a wrong count and by a first argument that is no string. Unlike the single-text
    // tile builtins, this one raises an error report as well as logging its usage line.
    DebugConsole->Output(
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    Error_Report("Illegal argument count", false);
}

void F_OS_GetDevice(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, DeviceInfo_Service().DeviceType());
}

// Writes nothing to the result, so the caller's value stays as it was handed in.
void F_OS_PowersaveEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DeviceInfo_Service().SetPowerSave(Arg_GetBool(args, 0));
}

void F_OS_IsNetworkConnected(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The boolean becomes a plain 1 or 0, since results here are numbers.
    builtin::SetReal(&result, DeviceInfo_Service().IsNetworkConnected() ? 1 : 0);
}

void InitPushFunctions()
{
    LoadLogConsole->Output("InitPushFunctions...");
    // Static, so the table outlives this call and stays valid for the whole run. Only the first
    // row has a body of its own in this group; the others answer -1 through a shared stub.
    static const BuiltinRow kRows[] = {
        {"push_local_notification", F_Push_LocalNotification, 4, false},
        {"push_get_first_local_notification", F_STUB_ReturnMinusOne, 1, false},
        {"push_get_next_local_notification", F_STUB_ReturnMinusOne, 1, false},
        {"push_cancel_local_notification", F_STUB_ReturnMinusOne, 1, false},
    };
    Code_Function_AddRows(kRows);
}

// Registers the Steam names so that scripts using them still find a function to call. Apart from
// steam_activate_overlay, the rows are bound to shared stubs.
void InitSteamFunctions()
{
    // The stub chosen in a row is that name's whole behaviour, and names that look alike can
    // differ: steam_get_persona_name gives an empty string but steam_get_user_persona_name gives
    // 0, and the query-creating names give -1 as a 64-bit integer. Check the row itself before
    // grouping or reusing entries.
    static const BuiltinRow kRows[] = {
        {"steam_activate_overlay", F_STEAM_ActivateOverlay, 1, false},
        {"steam_is_overlay_enabled", F_STUB_ReturnMinusOne, 0, false},
        {"steam_is_overlay_activated", F_STUB_ReturnMinusOne, 0, false},
        {"steam_get_persona_name", F_STUB_ReturnEmptyString, 0, false},
        {"steam_initialised", Builtin_ReturnZero, 0, false},
        {"steam_is_cloud_enabled_for_app", F_STUB_ReturnMinusOne, 0, false},
        {"steam_is_cloud_enabled_for_account", F_STUB_ReturnMinusOne, 0, false},
        {"steam_file_persisted", F_STUB_ReturnMinusOne, 1, false},
        {"steam_get_quota_total", F_STUB_ReturnMinusOne, 0, false},
        {"steam_get_quota_free", F_STUB_ReturnMinusOne, 0, false},
        {"steam_file_write", F_STUB_ReturnMinusOne, 3, false},
        {"steam_file_write_file", F_STUB_ReturnMinusOne, 2, false},
        {"steam_file_read", F_STUB_ReturnEmptyString, 1, false},
        {"steam_file_delete", F_STUB_ReturnMinusOne, 1, false},
        {"steam_file_exists", F_STUB_ReturnMinusOne, 1, false},
        {"steam_file_size", F_STUB_ReturnMinusOne, 1, false},
        {"steam_file_share", F_STUB_ReturnMinusOne, 1, false},
        {"steam_publish_workshop_file", F_STUB_ReturnMinusOne, 4, false},
        {"steam_is_screenshot_requested", F_STUB_ReturnMinusOne, 0, false},
        {"steam_send_screenshot", F_STUB_ReturnMinusOne, 3, false},
        {"steam_is_user_logged_on", F_STUB_ReturnMinusOne, 0, false},
        {"steam_get_user_steam_id", F_STUB_ReturnInt64MinusOne, 0, false},
        {"steam_user_owns_dlc", F_STUB_ReturnMinusOne, 1, false},
        {"steam_user_installed_dlc", F_STUB_ReturnMinusOne, 1, false},
        {"steam_current_game_language", F_STUB_ReturnEmptyString, 1, false},
        {"steam_available_languages", F_STUB_ReturnEmptyString, 1, false},
        {"steam_activate_overlay_browser", Builtin_ReturnZero, 1, false},
        {"steam_activate_overlay_user", Builtin_ReturnZero, 2, false},
        {"steam_activate_overlay_store", Builtin_ReturnZero, 1, false},
        {"steam_get_user_persona_name", Builtin_ReturnZero, 1, false},
        {"steam_set_achievement", F_STUB_ReturnMinusOne, 1, false},
        {"steam_get_achievement", F_STUB_ReturnMinusOne, 1, false},
        {"steam_clear_achievement", F_STUB_ReturnMinusOne, 1, false},
        {"steam_set_stat_int", F_STUB_ReturnMinusOne, 2, false},
        {"steam_set_stat_float", F_STUB_ReturnMinusOne, 2, false},
        {"steam_set_stat_avg_rate", F_STUB_ReturnMinusOne, 3, false},
        {"steam_get_stat_int", F_STUB_ReturnMinusOne, 1, false},
        {"steam_get_stat_float", F_STUB_ReturnMinusOne, 1, false},
        {"steam_get_stat_avg_rate", F_STUB_ReturnMinusOne, 1, false},
        {"steam_reset_all_stats", Builtin_Nop, 0, false},
        {"steam_reset_all_stats_achievements", Builtin_Nop, 0, false},
        {"steam_stats_ready", F_STUB_ReturnMinusOne, 0, false},
        {"steam_create_leaderboard", F_STUB_ReturnMinusOne, 3, false},
        {"steam_upload_score", F_STUB_ReturnMinusOne, 2, false},
        {"steam_download_scores_around_user", F_STUB_ReturnMinusOne, 3, false},
        {"steam_download_scores", F_STUB_ReturnMinusOne, 3, false},
        {"steam_download_friends_scores", F_STUB_ReturnMinusOne, 1, false},
        {"steam_upload_score_buffer", F_STUB_ReturnMinusOne, 3, false},
        {"steam_upload_score_ext", F_STUB_ReturnMinusOne, 3, false},
        {"steam_upload_score_buffer_ext", F_STUB_ReturnMinusOne, 4, false},
        {"steam_get_app_id", F_STUB_ReturnMinusOne, 0, false},
        {"steam_get_user_account_id", F_STUB_ReturnMinusOne, 0, false},
        {"steam_ugc_download", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_create_item", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_start_item_update", Builtin_Nop, 2, false},
        {"steam_ugc_set_item_title", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_set_item_description", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_set_item_visibility", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_set_item_tags", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_set_item_content", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_set_item_preview", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_submit_item_update", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_get_item_update_progress", F_STUB_ReturnMinusOne, 1, false},
        {"steam_ugc_subscribe_item", F_STUB_ReturnMinusOne, 1, false},
        {"steam_ugc_unsubscribe_item", F_STUB_ReturnMinusOne, 1, false},
        {"steam_ugc_num_subscribed_items", F_STUB_ReturnMinusOne, 0, false},
        {"steam_ugc_get_subscribed_items", F_STUB_ReturnMinusOne, 1, false},
        {"steam_ugc_get_item_install_info", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_get_item_update_info", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_request_item_details", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_create_query_user", F_STUB_ReturnInt64MinusOne, 4, false},
        {"steam_ugc_create_query_user_ex", F_STUB_ReturnInt64MinusOne, 7, false},
        {"steam_ugc_create_query_all", F_STUB_ReturnInt64MinusOne, 3, false},
        {"steam_ugc_create_query_all_ex", F_STUB_ReturnInt64MinusOne, 5, false},
        {"steam_ugc_query_set_cloud_filename_filter", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_query_set_match_any_tag", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_query_set_search_text", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_query_set_ranked_by_trend_days", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_query_add_required_tag", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_query_add_excluded_tag", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_query_set_return_long_description", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_query_set_return_total_only", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_query_set_allow_cached_response", F_STUB_ReturnMinusOne, 2, false},
        {"steam_ugc_send_query", F_STUB_ReturnMinusOne, 1, false},
    };
    Code_Function_AddRows(kRows);
}
