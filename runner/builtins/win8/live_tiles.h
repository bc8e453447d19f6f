#pragma once
// Live tiles, badges and secondary tiles. A notification is built step by
// step on the runner thread (begin with a template, texts and images in
// call order, an expiry and a tag, end) and handed to the tile's updater at
// its end; badges and secondary tiles are requests to the page through the
// shell's services, carried out on the UI thread.

#include <cstdint>
#include <memory>
#include <string>

class TileXml;
struct RValue;
class CInstance;

// The notification under construction.
struct TileNotificationData {
    TileNotificationData();
    ~TileNotificationData();
    std::unique_ptr<TileXml> document;
    // Seconds from the end until the notification expires; -1 or less none.
    int32_t expiry = -1;
    int32_t imageIndex = 0;
    int32_t textIndex = 0;
    std::string tag;
    // Empty for the application's own tile.
    std::string secondaryTileId;
};

// At most one notification is under construction, and none outlives its
// game.
struct LiveTileBuilder {
    std::unique_ptr<TileNotificationData> current;
    void Reset();
};
extern LiveTileBuilder g_LiveTileBuilder;

// The builder's operations: 0 on success; -1 a notification is under
// construction already, -2 none is, -3 the end failed (its message shown),
// -4 the template has no further element of that kind.
int32_t TileNotification_Begin(const char* templateName);
int32_t TileNotification_BeginSecondary(const char* templateName, const char* tileId);
int32_t TileNotification_AddText(const char* text);
int32_t TileNotification_AddImage(const char* path);
int32_t TileNotification_End();

// A path inside the installed folder (the bundle) made relative to it: the
// folder's first occurrence and one separator after it taken out; other
// paths as they are.
std::string Tile_PackageRelativePath(const std::string& path);

// The builtins.
void F_Win8_LiveTile_TileNotification(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_LiveTile_TileClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_LiveTile_BadgeNotification(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_LiveTile_BadgeClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_LiveTile_QueueEnable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_SecondaryTile_Pin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_SecondaryTile_Delete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_SecondaryTile_BadgeNotification(RValue& result, CInstance* self, CInstance* other, int argc,
                                            RValue* args);
void F_Win8_LiveTile_NotificationBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_LiveTile_NotificationSecondaryBegin(RValue& result, CInstance* self, CInstance* other, int argc,
                                                RValue* args);
void F_Win8_LiveTile_NotificationExpiry(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_LiveTile_NotificationTag(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_LiveTile_NotificationTextAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_LiveTile_NotificationImageAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_LiveTile_NotificationEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
