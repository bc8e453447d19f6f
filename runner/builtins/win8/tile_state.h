#pragma once
// What the Windows family keeps for the game beside its window: the
// application's tile (its notifications, the queue switch, its badge), the
// secondary tiles the game pinned, and the page's bottom app bar. The tiles
// are not drawn (a game's effects are read back here, by tests, and from
// the file they are kept in); a host's window draws the app bar when the
// player opens it, reading it through the tiles' model
// (platform/shell/tiles_service.h).
//
// The tiles outlive the process: every change is written to "shell_tiles.xml"
// in the save area, replacing the old file by rename, and the file is read
// back when a game starts (ShellTiles_Load). The app bar is the page's and
// lives as long as the process.
//
// Any thread: a host applies the runner's requests (on its UI thread, or at
// once), the runner thread ends notifications; every operation takes the
// record's mutex.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/tiles_service.h"

// The state file's name in the save area.
constexpr const char* kShellTilesFile = "shell_tiles.xml";

struct ShellTileNotification {
    std::string xml;
    std::string tag;
    // Seconds since 1970 when the notification expires; 0 never.
    int64_t expiresAt = 0;
};

// A tile's updater: with the queue off the tile shows its last notification
// only; with it on, the last five, a notification replacing the one of the
// same (non-empty) tag.
struct ShellTileUpdater {
    std::vector<ShellTileNotification> notifications;
    bool queueEnabled = false;
};

struct ShellBadge {
    enum class Kind { None, Glyph, Number };
    Kind kind = Kind::None;
    std::string value;
};

// Secondary tile options and foregrounds, as the platform numbers them.
constexpr int32_t kTileOptionNone = 0;
constexpr int32_t kTileOptionShowNameOnLogo = 1;
constexpr int32_t kTileOptionShowNameOnWideLogo = 2;
constexpr int32_t kTileOptionCopyOnDeployment = 4;
enum class ShellTileForeground { Dark, Light };

struct ShellSecondaryTile {
    std::string id, shortName, displayName, arguments, logo, wideLogo;
    int32_t options = kTileOptionNone;
    ShellTileForeground foreground = ShellTileForeground::Dark;
    ShellBadge badge;
    ShellTileUpdater updater;
};

struct TileState {
    std::mutex mutex;
    ShellTileUpdater appTile;
    ShellBadge appBadge;
    std::vector<ShellSecondaryTile> secondaryTiles;
    ShellAppBar appBar;
    // No tiles, the app bar empty and shown; the file is not touched.
    void Reset();
};
extern TileState g_TileState;

// The tiles: each change is saved at once.
// Hands a notification to the application's tile (empty tileId) or to the
// secondary tile of the id; false with *error when no such tile is pinned.
bool ShellTiles_Update(const std::string& tileId, const ShellTileNotification& notification, std::string* error);
void Tile_ClearApplication();
void Tile_EnableNotificationQueue(bool enable);
void Badge_ClearApplication();
// A glyph or number badge on the application's tile (empty tileId) or on
// the secondary tile of the id; a tile that is not pinned shows
// "BadgeNotification error: %s" as a blocking message and nothing changes.
void Tile_SetBadgeGlyph(const std::string& glyph, const std::string& tileId);
void Tile_SetBadgeNumber(int32_t value, const std::string& tileId);
// texts: id, short name, display name, arguments, logo, wide logo and
// foreground text (the logos package-relative already); options: the
// option texts. Pins the tile at once (a tile of the same id is replaced)
// and logs "Secondary tile was successfully pinned\n".
void Tile_PinSecondary(const std::vector<std::string>& texts, const std::vector<std::string>& options);
// Unpins the tile and logs "Secondary tile was successfully deleted\n";
// nothing for an id that is not pinned.
void Tile_DeleteSecondary(const std::string& tileId);
// The pinned tile of the id (a copy), or false.
bool ShellTiles_FindSecondary(const std::string& tileId, ShellSecondaryTile* tile);

// The tiles of the save area's file replace those in memory; no file: no
// tiles. A damaged file leaves no tiles and logs "Tile state file
// \"%s\" is damaged: %s\n".
void ShellTiles_Load();
// The tiles as the file holds them.
std::string ShellTiles_Serialize();

// The app bar (Algorithm of its page): the visibility; an element added
// (the new id; -1 without an app bar; -3 when the location names no panel;
// 0 for an unknown symbol, which adds nothing and takes no id); an element
// taken out of its panel (an id never added: nothing).
void AppBar_Enable(bool enable);
int32_t AppBar_AddElement(const std::string& kind, const std::string& symbol, const std::string& label,
                          const std::string& location, const std::string& tooltip, int32_t script);
void AppBar_RemoveElement(int32_t elementId);
// A symbol's name in any letter case; true with the table's spelling.
bool AppBar_LookupSymbol(const std::string& name, std::string* symbol);
// The script of a button a player can click: one in its panel of a visible
// bar; false for anything else.
bool AppBar_ClickableScript(int32_t elementId, int32_t* script);
// A copy of the bar as it stands (what a window draws of it).
ShellAppBar AppBar_Copy();
