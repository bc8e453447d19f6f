/*
 * Supplies the bodies of the `win8_*` builtins that need little work of their own and picks which
 * set of bodies the scripts get. Registration asks the tiles service once whether the host has a
 * desktop shell and adds one of two tables that hold the same names. The app bar and touch-screen
 * bodies convert their arguments and hand the request to the tiles service, while most of the
 * sharing and settings bodies convert their arguments and discard them. Many bodies set the result
 * to 0 before they read an argument, so a call that stops early still returns a number.
 */
#include "runner/builtins/win8/win8_family.h"

#include <cstdio>
#include <string>

#include "platform/shell/shell_services.h"
#include "platform/shell/tiles_service.h"
#include "runner/builtins/win8/tile_state.h"
#include "platform/store/store_service.h"
#include "runner/builtins/win8/live_tiles.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_tables.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/platform_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/world/instance_commands.h"

namespace {

constexpr const char* kWrongCount = "Wrong number of arguments to function or script.";

// A text handed to the platform and dropped: what the builtins that have
// no effect here do with their texts.
void DropAsPlatformString(const char* text)
{
    PlatformString s = UTF8_ToPlatformString(text);
    // The conversion gives this function a string of its own, and nothing else holds it, so it has
    // to be released here.
    PlatformString_Release(&s);
}

// The builtins without an effect: each text argument becomes a platform
// string and is dropped, the others are read as numbers, so that a wrong
// kind is reported as for any builtin.
void ReadArguments(int argc, RValue* args)
{
    // Runs from the last argument to the first: with four arguments the order is 3, 2, 1, 0. When
    // two arguments are of the wrong kind, the later one is therefore met first. Turning the loop
    // round would change which one is reported first.
    for (int i = argc - 1; i >= 0; --i) {
        if (RValue_Kind(&args[i]) == VALUE_STRING) DropAsPlatformString(Arg_GetString(args, i));
        else Arg_GetReal(args, i);
    }
}

// Reports a wrong count itself, so a caller only has to skip its work on false. Callers set their
// result before asking, which is why a refused call still returns 0.
bool CountIs(int argc, int count)
{
    if (argc == count) return true;
    Error_Report(kWrongCount, false);
    return false;
}

// Shared by several names with different argument counts, so it relies on argc alone and must not
// index a fixed argument.
void F_Win8_NoEffect(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    ReadArguments(argc, args);
}

// No effect and no result: the call's preset 0 stays.
void F_Win8_NoEffectNoResult(RValue&, CInstance*, CInstance*, int argc, RValue* args) { ReadArguments(argc, args); }

// Checks the count before reading: with three arguments the call reports the count, converts
// nothing and returns 0.
void F_Win8_ShareImage(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (CountIs(argc, 4)) ReadArguments(argc, args);
}

// The second argument may be a number or a text, and its kind decides which getter reads it, so
// neither kind is reported as wrong. The second is read before the first, the same last-to-first
// order as in ReadArguments.
void F_Win8_SettingsCharmAddEntry(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (Arg_IsNumber(&args[1])) Arg_GetInt32(args, 1);
    else DropAsPlatformString(Arg_GetString(args, 1));
    DropAsPlatformString(Arg_GetString(args, 0));
}

void F_Win8_SettingsCharmAddHtmlEntry(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (CountIs(argc, 3)) ReadArguments(argc, args);
}

// The phone has none of the family: every name logs so.
void F_Win8_NotSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, 0);
    DebugConsole->Output("Windows8 functionality not supported\n");
}

// The bodies that index args directly depend on the count in their row: F_Win8_AppBar_AddElement
// reads args 0 to 5 and its row says 6. Change a row's count and its body together.
constexpr BuiltinRow kDesktopRows[] = {
    {"win8_livetile_tile_notification", F_Win8_LiveTile_TileNotification, 4, false},
    {"win8_livetile_tile_clear", F_Win8_LiveTile_TileClear, 0, false},
    {"win8_livetile_badge_notification", F_Win8_LiveTile_BadgeNotification, 1, false},
    {"win8_livetile_badge_clear", F_Win8_LiveTile_BadgeClear, 0, false},
    {"win8_livetile_queue_enable", F_Win8_LiveTile_QueueEnable, 1, false},
    {"win8_appbar_enable", F_Win8_AppBar_Enable, 1, false},
    {"win8_appbar_add_element", F_Win8_AppBar_AddElement, 6, false},
    {"win8_appbar_remove_element", F_Win8_AppBar_RemoveElement, 1, false},
    {"win8_share_screenshot", F_Win8_ShareScreenshot, 3, false},
    {"win8_share_image", F_Win8_ShareImage, 4, false},
    {"win8_share_file", F_Win8_NoEffect, 4, false},
    {"win8_share_url", F_Win8_NoEffect, 4, false},
    {"win8_share_text", F_Win8_NoEffect, 4, false},
    {"win8_settingscharm_add_entry", F_Win8_SettingsCharmAddEntry, 2, false},
    {"win8_settingscharm_add_html_entry", F_Win8_SettingsCharmAddHtmlEntry, 3, false},
    {"win8_settingscharm_add_xaml_entry", F_Win8_NoEffectNoResult, 5, false},
    {"win8_settingscharm_set_xaml_property", F_Win8_NoEffect, 4, false},
    {"win8_settingscharm_get_xaml_property", F_Win8_NoEffectNoResult, 3, false},
    {"win8_settingscharm_remove_entry", F_Win8_NoEffect, 1, false},
    {"win8_device_touchscreen_available", F_Win8_DeviceTouchscreenAvailable, 0, false},
    {"win8_search_enable", Builtin_Nop, 1, false},
    {"win8_search_disable", Builtin_ReturnZero, 0, false},
    {"win8_search_add_suggestions", F_Win8_SearchAddSuggestions, 1, false},
    {"win8_secondarytile_pin", F_Win8_SecondaryTile_Pin, 8, false},
    {"win8_secondarytile_delete", F_Win8_SecondaryTile_Delete, 1, false},
    {"win8_secondarytile_badge_notification", F_Win8_SecondaryTile_BadgeNotification, 2, false},
    {"win8_livetile_notification_begin", F_Win8_LiveTile_NotificationBegin, 1, false},
    {"win8_livetile_notification_secondary_begin", F_Win8_LiveTile_NotificationSecondaryBegin, 2, false},
    {"win8_livetile_notification_expiry", F_Win8_LiveTile_NotificationExpiry, 1, false},
    {"win8_livetile_notification_tag", F_Win8_LiveTile_NotificationTag, 1, false},
    {"win8_livetile_notification_text_add", F_Win8_LiveTile_NotificationTextAdd, 1, false},
    {"win8_livetile_notification_image_add", F_Win8_LiveTile_NotificationImageAdd, 1, false},
    {"win8_livetile_notification_end", F_Win8_LiveTile_NotificationEnd, 0, false},
};

// The names match the desktop table, but some counts do not: the five sharing names and
// win8_settingscharm_add_xaml_entry each take one argument fewer here, for example 3 instead of 4
// for win8_share_url. One table with the functions swapped would therefore not do.
constexpr BuiltinRow kPhoneRows[] = {
    {"win8_livetile_tile_notification", F_Win8_NotSupported, 4, false},
    {"win8_livetile_tile_clear", F_Win8_NotSupported, 0, false},
    {"win8_livetile_badge_notification", F_Win8_NotSupported, 1, false},
    {"win8_livetile_badge_clear", F_Win8_NotSupported, 0, false},
    {"win8_livetile_queue_enable", F_Win8_NotSupported, 1, false},
    {"win8_appbar_enable", F_Win8_NotSupported, 1, false},
    {"win8_appbar_add_element", F_Win8_NotSupported, 6, false},
    {"win8_appbar_remove_element", F_Win8_NotSupported, 1, false},
    {"win8_share_image", F_Win8_NotSupported, 3, false},
    {"win8_share_screenshot", F_Win8_NotSupported, 2, false},
    {"win8_share_file", F_Win8_NotSupported, 3, false},
    {"win8_share_url", F_Win8_NotSupported, 3, false},
    {"win8_share_text", F_Win8_NotSupported, 3, false},
    {"win8_settingscharm_add_entry", F_Win8_NotSupported, 2, false},
    {"win8_settingscharm_add_html_entry", F_Win8_NotSupported, 3, false},
    {"win8_settingscharm_add_xaml_entry", F_Win8_NotSupported, 4, false},
    {"win8_settingscharm_set_xaml_property", F_Win8_NotSupported, 4, false},
    {"win8_settingscharm_get_xaml_property", F_Win8_NotSupported, 3, false},
    {"win8_settingscharm_remove_entry", F_Win8_NotSupported, 1, false},
    {"win8_device_touchscreen_available", F_Win8_NotSupported, 0, false},
    {"win8_search_enable", F_Win8_NotSupported, 1, false},
    {"win8_search_disable", F_Win8_NotSupported, 0, false},
    {"win8_search_add_suggestions", F_Win8_NotSupported, 1, false},
    {"win8_secondarytile_pin", F_Win8_NotSupported, 8, false},
    {"win8_secondarytile_delete", F_Win8_NotSupported, 1, false},
    {"win8_secondarytile_badge_notification", F_Win8_NotSupported, 2, false},
    {"win8_livetile_notification_begin", F_Win8_NotSupported, 1, false},
    {"win8_livetile_notification_secondary_begin", F_Win8_NotSupported, 2, false},
    {"win8_livetile_notification_expiry", F_Win8_NotSupported, 1, false},
    {"win8_livetile_notification_tag", F_Win8_NotSupported, 1, false},
    {"win8_livetile_notification_text_add", F_Win8_NotSupported, 1, false},
    {"win8_livetile_notification_image_add", F_Win8_NotSupported, 1, false},
    {"win8_livetile_notification_end", F_Win8_NotSupported, 0, false},
};

} // namespace

void F_Win8_AppBar_Enable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    Tiles_Service().AppBarEnable(Arg_GetBool(args, 0));
}

// The script gets 0 whatever becomes of the element, since nothing the service answers is passed
// back.
void F_Win8_AppBar_AddElement(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    // Each text is copied before the next argument is read, and a null text becomes an empty one,
    // so the service receives five valid strings. They end with this call, so a service that
    // applies the request later needs copies of its own.
    std::string texts[5];
    for (int i = 0; i < 5; ++i) {
        const char* text = Arg_GetString(args, i);
        texts[i] = text != nullptr ? text : "";
    }
    Tiles_Service().AppBarAddElement(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
                                      texts[4].c_str(), Arg_GetInt32(args, 5));
}

void F_Win8_AppBar_RemoveElement(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    Tiles_Service().AppBarRemoveElement(Arg_GetInt32(args, 0));
}

void F_Win8_ShareScreenshot(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    // The two texts and the flag are read only for their conversion; none of them affects the file
    // name or the picture.
    DropAsPlatformString(Arg_GetString(args, 0));
    DropAsPlatformString(Arg_GetString(args, 1));
    Arg_GetBool(args, 2);
    // The first name that does not open for reading. A name the save area
    // refuses cannot occur: the names are the runner's own.
    for (int32_t n = 0;; ++n) {
        // The longest name has 19 letters, 10 digits and ".png", which with the end mark makes 34
        // characters, so 48 leave room.
        char name[48];
        std::snprintf(name, sizeof name, "tempShareScreenShot%d.png", n);
        const std::string path = LoadSave_SavePath(name);
        if (path.empty()) return;
        // Opening for reading tests for the file without creating it. With 0 and 1 present the
        // picture goes to number 2; with only 0 and 2 present it fills the gap at 1.
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            // The command takes the bare name, not the save area path built for the test.
            Command_SaveScreen(name);
            return;
        }
        // Closed before the next number is tried, so the search holds one file open at a time
        // however many there are.
        std::fclose(file);
    }
}

void F_Win8_SearchAddSuggestions(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The list is looked up before the result is touched, so an unknown index reports the error
    // and leaves the call's preset result.
    CDS_List* list = g_DsTables.lists.Get(Arg_GetInt32(args, 0));
    if (list == nullptr) {
        Error_Report("Data structure with index does not exist.", false);
        return;
    }
    builtin::SetReal(&result, list->Size());
    for (int32_t i = 0; i < list->Size(); ++i) {
        // The result doubles as the working value and is passed to Arg_GetString as an argument
        // array of one. A list of "a" and 5 converts "a", skips the 5 and returns 5; an empty list
        // never enters the loop and returns its size, 0. Entries that are not texts are passed
        // over without a report.
        RValue_Assign(&result, list->Get(i));
        if (RValue_Kind(&result) == VALUE_STRING) DropAsPlatformString(Arg_GetString(&result, 0));
    }
}

void F_Win8_DeviceTouchscreenAvailable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, Tiles_Service().TouchScreenPresent() ? 1 : 0);
}

void InitWin8Functions()
{
    // Leaves before the tile file is read, so on such a host the saved tiles stay as they are on
    // disk.
    if (!Tiles_Service().HasDesktopShell()) {
        Code_Function_AddRows(kPhoneRows);
        return;
    }
    // The tiles this game's earlier runs left.
    ShellTiles_Load();
    // The rows come after the load because each tile change rewrites the whole file from memory. A
    // builtin that changed a tile before the load would save a file without the tiles of earlier
    // runs.
    Code_Function_AddRows(kDesktopRows);
    Store_Service().SetUpStore();
}
