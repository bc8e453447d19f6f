#pragma once
// The builtins of services this platform does not offer: achievement and
// leaderboard extras, cloud saving, advertising and rating, the old social
// networks, phone live tiles, and the push and Steam families. Each reads
// its arguments with the typed getters (a wrong kind is reported as for any
// builtin) and answers a fixed result or logs that the service is missing.
// Names whose whole behaviour is a shared body are bound to the bodies of
// runner/foundation/builtin_stubs.h in the family's table.

struct RValue;
class CInstance;

#define SERVICE_STUB(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Achievements and leaderboards.
SERVICE_STUB(F_Achievement_Show);
SERVICE_STUB(F_Achievement_LoadLeaderboard);
SERVICE_STUB(F_Achievement_SendChallenge);
SERVICE_STUB(F_Achievement_ShowChallengeNotifications);
// Reads argument 0 as text; result 0 (achievement_get_pic, achievement_get_info,
// ads_event, ads_event_preload, ads_setup, openfeint_send_invite,
// openfeint_set_url).
SERVICE_STUB(F_STUB_ReadText);

// Cloud saving: nothing is sent and no event follows; the result is the id
// the next asynchronous request will get.
SERVICE_STUB(F_Cloud_FileSave);
SERVICE_STUB(F_Cloud_StringSave);
SERVICE_STUB(F_Cloud_Synchronise);

// Advertising and rating. A slot above 4 (taken as unsigned) is reported as
// "Illegal advertising slot number".
SERVICE_STUB(F_Ads_Enable);
// ads_disable, ads_get_display_width, ads_get_display_height: the slot check.
SERVICE_STUB(F_Ads_Slot);
SERVICE_STUB(F_Ads_Move);
SERVICE_STUB(F_Shop_LeaveRating);

// The old social network's names.
SERVICE_STUB(F_OF_MapAchievement);
SERVICE_STUB(F_OF_MapLeaderboard);
// openfeint_send_challenge and openfeint_send_social.
SERVICE_STUB(F_OF_SendChallenge);
SERVICE_STUB(F_OF_SendResult);

// Facebook.
SERVICE_STUB(F_FB_GraphRequest);
SERVICE_STUB(F_FB_Dialog);
SERVICE_STUB(F_FB_PostMessage);
SERVICE_STUB(F_FB_SendInvite);

// Phone live tiles: with the right arguments "Windows Phone functionality
// not supported on this platform\n" is logged, else the builtin's
// incorrect-arguments line.
SERVICE_STUB(F_Tile_Title);
SERVICE_STUB(F_Tile_BackTitle);
SERVICE_STUB(F_Tile_BackContent);
SERVICE_STUB(F_Tile_BackContentWide);
SERVICE_STUB(F_Tile_FrontImage);
SERVICE_STUB(F_Tile_FrontImageSmall);
SERVICE_STUB(F_Tile_FrontImageWide);
SERVICE_STUB(F_Tile_BackImage);
SERVICE_STUB(F_Tile_BackImageWide);
SERVICE_STUB(F_Tile_IconImage);
SERVICE_STUB(F_Tile_SmallIconImage);
SERVICE_STUB(F_Tile_SmallBackgroundImage);
// winphone_tile_count, both background colour spellings and
// winphone_tile_wide_content: the not-supported line, no argument read.
SERVICE_STUB(F_Tile_NotSupported);
SERVICE_STUB(F_Tile_CycleImages);

// Zorv_GetDevice: the device kind the app shell reports (-1, unknown, on the
// desktop; the phone host's answer behind it).
SERVICE_STUB(F_OS_GetDevice);
// os_powersave_enable: reads its argument as a boolean and does nothing else.
SERVICE_STUB(F_OS_PowersaveEnable);

#undef SERVICE_STUB

// The Steam family: 84 names, all answering as a platform without Steam.
void InitSteamFunctions();
// The push family: 4 names; local notifications log that they are missing.
void InitPushFunctions();
