/*
 * Keeps the application's tile and badge, the secondary tiles and the app bar in g_TileState,
 * guarded by one mutex. A tile or badge request takes the mutex, edits the state and calls
 * SaveLocked, which rewrites the whole XML file in the save area. ShellTiles_Load reads that file
 * back and replaces the tiles in memory, so it belongs before the first change. The app bar shares
 * the mutex but is not written to the file. Helpers whose names end in Locked expect the caller to
 * hold the mutex, which is not recursive, so they must not take it again.
 */
#include "runner/builtins/win8/tile_state.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "platform/shell/blocking_message.h"
#include "platform/storage/storage.h"

TileState g_TileState;

// Clears field by field because the mutex inside the state cannot be assigned. Nothing is saved
// here, so the file keeps its tiles for a later load.
void TileState::Reset()
{
    std::lock_guard<std::mutex> guard(mutex);
    appTile = {};
    appBadge = {};
    secondaryTiles.clear();
    appBar = {};
}

namespace {

// The platform keeps at most this many notifications of a queueing tile.
constexpr size_t kQueueLength = 5;

// The symbols of the app bar's buttons, in the order of the platform's
// table ("Home" twice, as that table has it: 193 distinct names).
constexpr const char* kSymbols[] = {
    "Home", "Previous", "Next", "Play", "Pause", "Edit", "Save", "Clear", "Delete", "Remove", "Add", "Cancel",
    "Accept", "More", "Redo", "Undo", "Home", "Up", "Forward", "Back", "Favorite", "Camera", "Setting", "Video",
    "Sync", "Download", "Mail", "Find", "Help", "Upload", "Emoji", "TwoPage", "LeaveChat", "MailForward", "Clock",
    "Send", "Crop", "RotateCamera", "People", "OpenPane", "ClosePane", "World", "Flag", "PreviewLink", "Globe",
    "Trim", "AttachCamera", "ZoomIn", "Bookmarks", "Document", "ProtectedDocument", "Page", "Bullets", "Comment",
    "MailFilled", "ContactInfo", "HangUp", "ViewAll", "MapPin", "Phone", "VideoChat", "Switch", "Contact", "Rename",
    "Pin", "MusicInfo", "Go", "Keyboard", "DockLeft", "DockRight", "DockBottom", "Remote", "Refresh", "Rotate",
    "Shuffle", "List", "Shop", "SelectAll", "Orientation", "Import", "ImportAll", "BrowsePhotos", "WebCam",
    "Pictures", "SaveLocal", "Caption", "Stop", "ShowResults", "Volume", "Repair", "Message", "Page2", "CalendarDay",
    "CalendarWeek", "Calendar", "Character", "MailReplyAll", "Read", "Link", "Account", "ShowBcc", "HideBcc", "Cut",
    "Attach", "Paste", "Filter", "Copy", "Emoji2", "Important", "MailReply", "SlideShow", "Sort", "Manage",
    "AllApps", "DisconnectDrive", "MapDrive", "NewWindow", "OpenWith", "ContactPresence", "Priority", "GoToToday",
    "Font", "FontColor", "Contact2", "Folder", "Audio", "Placeholder", "View", "SetLockScreen", "SetTile",
    "ClosedCaption", "StopSlideShow", "Permissions", "Highlight", "DisableUpdates", "UnFavorite", "UnPin",
    "OpenLocal", "Mute", "Italic", "Underline", "Bold", "MoveToFolder", "LikeDislike", "Dislike", "Like",
    "AlignRight", "AlignCenter", "AlignLeft", "Zoom", "ZoomOut", "OpenFile", "OtherUser", "Admin", "Street", "Map",
    "ClearSelection", "FontDecrease", "FontIncrease", "FontSize", "CellPhone", "ReShare", "Tag", "RepeatOne",
    "RepeatAll", "OutlineStar", "SolidStar", "Calculator", "Directions", "Target", "Library", "PhoneBook", "Memo",
    "Microphone", "PostUpdate", "BackToWindow", "FullScreen", "NewFolder", "CalendarReply", "UnSyncFolder",
    "ReportHacked", "SyncFolder", "BlockContact", "SwitchApps", "AddFriend", "TouchPointer", "GoToStart", "ZeroBars",
    "OneBar", "TwoBars", "ThreeBars", "FourBars", "Scan", "Preview",
};

std::string Lower(std::string text)
{
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The result points into the vector. It is good only while the mutex is held and until a tile is
// added or erased.
ShellSecondaryTile* FindLocked(const std::string& tileId)
{
    for (ShellSecondaryTile& tile : g_TileState.secondaryTiles)
        if (tile.id == tileId) return &tile;
    return nullptr;
}

// Adds a notification to a tile under the queue's rules; the newest is at the back of the list.
// The caller holds the mutex and saves afterwards.
void Apply(ShellTileUpdater& updater, const ShellTileNotification& notification)
{
    std::vector<ShellTileNotification>& list = updater.notifications;
    // Without a queue the new notification replaces whatever was there, including several left
    // from when the queue was enabled.
    if (!updater.queueEnabled) {
        list.assign(1, notification);
        return;
    }
    // A notification with the same tag is removed and the new one goes to the back, so it counts
    // as the newest. Empty tags do not match each other, so untagged notifications pile up until
    // the length limit.
    if (!notification.tag.empty()) {
        const auto same = std::find_if(list.begin(), list.end(),
                                       [&](const ShellTileNotification& n) { return n.tag == notification.tag; });
        if (same != list.end()) list.erase(same);
    }
    list.push_back(notification);
    // Drops from the front, the oldest first: with six entries, end minus five is the second one,
    // so just the first is erased.
    if (list.size() > kQueueLength) list.erase(list.begin(), list.end() - kQueueLength);
}

const char* BadgeKindName(ShellBadge::Kind kind)
{
    return kind == ShellBadge::Kind::Glyph ? "glyph" : kind == ShellBadge::Kind::Number ? "number" : "none";
}

void WriteBadge(tinyxml2::XMLElement* parent, const ShellBadge& badge)
{
    // No element is written for an absent badge, and ReadBadge accepts the gap. Writing "none"
    // would make it reject the file.
    if (badge.kind == ShellBadge::Kind::None) return;
    tinyxml2::XMLElement* e = parent->InsertNewChildElement("badge");
    e->SetAttribute("kind", BadgeKindName(badge.kind));
    e->SetAttribute("value", badge.value.c_str());
}

void WriteUpdater(tinyxml2::XMLElement* e, const ShellTileUpdater& updater)
{
    // ReadUpdater refuses a tile without this attribute or a notification without "expires", so
    // both are written even at their default values.
    e->SetAttribute("queue", updater.queueEnabled);
    for (const ShellTileNotification& n : updater.notifications) {
        tinyxml2::XMLElement* child = e->InsertNewChildElement("notification");
        child->SetAttribute("tag", n.tag.c_str());
        child->SetAttribute("expires", n.expiresAt);
        // The notification's own XML is stored as escaped text and not as child elements, so
        // GetText gives it back as one string.
        child->SetText(n.xml.c_str());
    }
}

std::string SerializeLocked()
{
    tinyxml2::XMLDocument xml;
    tinyxml2::XMLElement* root = xml.NewElement("tiles");
    xml.InsertEndChild(root);
    tinyxml2::XMLElement* app = root->InsertNewChildElement("application");
    WriteUpdater(app, g_TileState.appTile);
    WriteBadge(app, g_TileState.appBadge);
    // Tiles are written in list order, and Parse appends them in the same order.
    for (const ShellSecondaryTile& tile : g_TileState.secondaryTiles) {
        tinyxml2::XMLElement* e = root->InsertNewChildElement("secondary");
        e->SetAttribute("id", tile.id.c_str());
        e->SetAttribute("shortName", tile.shortName.c_str());
        e->SetAttribute("displayName", tile.displayName.c_str());
        e->SetAttribute("arguments", tile.arguments.c_str());
        e->SetAttribute("options", tile.options);
        e->SetAttribute("logo", tile.logo.c_str());
        e->SetAttribute("wideLogo", tile.wideLogo.c_str());
        e->SetAttribute("foreground", tile.foreground == ShellTileForeground::Light ? "light" : "dark");
        WriteUpdater(e, tile.updater);
        WriteBadge(e, tile.badge);
    }
    tinyxml2::XMLPrinter printer;
    xml.Print(&printer);
    // CStrSize counts the terminating zero, which must not end up in the file. The test for 0
    // keeps the subtraction from going negative and turning into a huge size.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

// Writes the tiles to the save area's file (under the mutex, so that two
// changes never write out of order).
void SaveLocked()
{
    const std::string text = SerializeLocked();
    // The file is replaced only if the area could be created. A failure is just logged: the change
    // stays in memory, and the next successful save writes it along with everything else.
    if (!Storage_CreateArea(StorageArea::Save) ||
        !Storage_ReplaceFile(Storage_AreaPath(StorageArea::Save) + "/" + kShellTilesFile, text.data(), text.size()))
        Shell_Log("Tile state could not be saved\n");
}

// A missing attribute reads as an empty string, so callers that need to tell the two apart use the
// Query functions instead.
const char* Attribute(const tinyxml2::XMLElement* e, const char* name)
{
    const char* value = e->Attribute(name);
    return value != nullptr ? value : "";
}

// A missing badge is a valid state and leaves *badge as it was. An unknown kind returns false,
// which makes Parse refuse the whole file.
bool ReadBadge(const tinyxml2::XMLElement* parent, ShellBadge* badge)
{
    const tinyxml2::XMLElement* e = parent->FirstChildElement("badge");
    if (e == nullptr) return true;
    const std::string kind = Attribute(e, "kind");
    if (kind == "glyph") badge->kind = ShellBadge::Kind::Glyph;
    else if (kind == "number") badge->kind = ShellBadge::Kind::Number;
    else return false;
    badge->value = Attribute(e, "value");
    return true;
}

bool ReadUpdater(const tinyxml2::XMLElement* e, ShellTileUpdater* updater)
{
    if (e->QueryBoolAttribute("queue", &updater->queueEnabled) != tinyxml2::XML_SUCCESS) return false;
    for (const tinyxml2::XMLElement* n = e->FirstChildElement("notification"); n != nullptr;
         n = n->NextSiblingElement("notification")) {
        ShellTileNotification notification;
        notification.tag = Attribute(n, "tag");
        if (n->QueryInt64Attribute("expires", &notification.expiresAt) != tinyxml2::XML_SUCCESS) return false;
        // GetText returns null for an element without text, which is how an empty notification
        // reads back.
        notification.xml = n->GetText() != nullptr ? n->GetText() : "";
        updater->notifications.push_back(std::move(notification));
    }
    // Apply never leaves more than this in a list, so a longer one marks the file as damaged.
    return updater->notifications.size() <= kQueueLength;
}

// The tiles of a file's text; false (with *why) for a text that is not a
// tiles file.
bool Parse(const std::string& text, TileState* into, std::string* why)
{
    // Fills *into as it goes, so after a false return it may hold some of the tiles.
    // ShellTiles_Load clears them in that case.
    tinyxml2::XMLDocument xml;
    if (xml.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        *why = xml.ErrorStr() != nullptr ? xml.ErrorStr() : "not XML";
        return false;
    }
    const tinyxml2::XMLElement* root = xml.RootElement();
    const tinyxml2::XMLElement* app = root != nullptr && std::string(root->Name()) == "tiles"
                                          ? root->FirstChildElement("application")
                                          : nullptr;
    // The application element is required even when it has no notifications; SerializeLocked
    // writes it unconditionally.
    if (app == nullptr || !ReadUpdater(app, &into->appTile) || !ReadBadge(app, &into->appBadge)) {
        *why = "not a tiles file";
        return false;
    }
    for (const tinyxml2::XMLElement* e = root->FirstChildElement("secondary"); e != nullptr;
         e = e->NextSiblingElement("secondary")) {
        ShellSecondaryTile tile;
        tile.id = Attribute(e, "id");
        tile.shortName = Attribute(e, "shortName");
        tile.displayName = Attribute(e, "displayName");
        tile.arguments = Attribute(e, "arguments");
        tile.logo = Attribute(e, "logo");
        tile.wideLogo = Attribute(e, "wideLogo");
        // Compared exactly, as the writer uses lower case. Any other value, or none, means dark.
        tile.foreground =
            std::string(Attribute(e, "foreground")) == "light" ? ShellTileForeground::Light : ShellTileForeground::Dark;
        // One bad secondary tile fails the whole file. An empty id is refused because elsewhere it
        // selects the application's tile.
        if (e->QueryIntAttribute("options", &tile.options) != tinyxml2::XML_SUCCESS || tile.id.empty() ||
            !ReadUpdater(e, &tile.updater) || !ReadBadge(e, &tile.badge)) {
            *why = "a secondary tile is damaged";
            return false;
        }
        into->secondaryTiles.push_back(std::move(tile));
    }
    return true;
}

// An empty tileId sets the application's badge, any other id that of a pinned tile.
void SetBadge(ShellBadge::Kind kind, const std::string& value, const std::string& tileId)
{
    // A unique_lock and not a lock_guard, because the failure path has to release the mutex early.
    std::unique_lock<std::mutex> guard(g_TileState.mutex);
    ShellBadge* badge = &g_TileState.appBadge;
    if (!tileId.empty()) {
        ShellSecondaryTile* tile = FindLocked(tileId);
        if (tile == nullptr) {
            // Released before the message, which blocks; otherwise other threads would wait on the
            // mutex until it is dismissed.
            guard.unlock();
            const std::string message = "BadgeNotification error: no secondary tile \"" + tileId + "\" is pinned";
            UWP_ShowBlockingMessage(message.substr(0, 256).c_str());
            return;
        }
        badge = &tile->badge;
    }
    badge->kind = kind;
    badge->value = value;
    SaveLocked();
}

} // namespace

// Posts a notification to the application's tile (empty id) or to a pinned one. An unknown id
// changes nothing and is reported through *error, so the caller can show a message after the mutex
// has been released.
bool ShellTiles_Update(const std::string& tileId, const ShellTileNotification& notification, std::string* error)
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    ShellTileUpdater* updater = &g_TileState.appTile;
    if (!tileId.empty()) {
        ShellSecondaryTile* tile = FindLocked(tileId);
        if (tile == nullptr) {
            *error = "no secondary tile \"" + tileId + "\" is pinned";
            return false;
        }
        updater = &tile->updater;
    }
    Apply(*updater, notification);
    SaveLocked();
    return true;
}

void Tile_ClearApplication()
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    // Only the notifications go; the queue setting and the badge stay.
    g_TileState.appTile.notifications.clear();
    SaveLocked();
}

void Tile_EnableNotificationQueue(bool enable)
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    // Switching the queue off does not shorten the list. The next notification does that when
    // Apply replaces it.
    g_TileState.appTile.queueEnabled = enable;
    SaveLocked();
}

void Badge_ClearApplication()
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    g_TileState.appBadge = {};
    SaveLocked();
}

void Tile_SetBadgeGlyph(const std::string& glyph, const std::string& tileId)
{
    SetBadge(ShellBadge::Kind::Glyph, glyph, tileId);
}

void Tile_SetBadgeNumber(int32_t value, const std::string& tileId)
{
    // The longest value, -2147483648, takes 11 characters and the terminating zero, so 16 bytes
    // are enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetBadge(ShellBadge::Kind::Number, text, tileId);
}

void Tile_PinSecondary(const std::vector<std::string>& texts, const std::vector<std::string>& options)
{
    ShellSecondaryTile tile;
    // Texts past the end of a short vector read as empty instead of out of bounds.
    auto text = [&](size_t i) { return i < texts.size() ? texts[i] : std::string(); };
    tile.id = text(0);
    tile.shortName = text(1);
    tile.displayName = text(2);
    tile.arguments = text(3);
    tile.logo = text(4);
    tile.wideLogo = text(5);
    // Any letter case of "light" is accepted; everything else, including an empty text, gives
    // dark.
    tile.foreground = Lower(text(6)) == "light" ? ShellTileForeground::Light : ShellTileForeground::Dark;
    // The last recognised option decides; options are not combined.
    for (const std::string& option : options) {
        // For the options "ShowNameOnLogo" and "CopyOnDeployment" the second assignment overwrites
        // the first, and only kTileOptionCopyOnDeployment is kept. Unknown names change nothing.
        const std::string lower = Lower(option);
        if (lower == "shownameonlogo") tile.options = kTileOptionShowNameOnLogo;
        else if (lower == "shownameonwidelogo") tile.options = kTileOptionShowNameOnWideLogo;
        else if (lower == "copyondeployment") tile.options = kTileOptionCopyOnDeployment;
    }
    {
        std::lock_guard<std::mutex> guard(g_TileState.mutex);
        // Pinning an id again replaces the tile in its old position. The new tile starts with a
        // fresh updater and badge, so its earlier notifications are gone.
        if (ShellSecondaryTile* old = FindLocked(tile.id)) *old = std::move(tile);
        else g_TileState.secondaryTiles.push_back(std::move(tile));
        SaveLocked();
    }
    Shell_Log("Secondary tile was successfully pinned\n");
}

void Tile_DeleteSecondary(const std::string& tileId)
{
    {
        std::lock_guard<std::mutex> guard(g_TileState.mutex);
        std::vector<ShellSecondaryTile>& tiles = g_TileState.secondaryTiles;
        const auto it = std::find_if(tiles.begin(), tiles.end(),
                                     [&](const ShellSecondaryTile& t) { return t.id == tileId; });
        // An unknown id is ignored: nothing is saved and no success is logged.
        if (it == tiles.end()) return;
        tiles.erase(it);
        SaveLocked();
    }
    Shell_Log("Secondary tile was successfully deleted\n");
}

// Hands out a copy, so the caller needs no lock and keeps no pointer into the shared list. *tile
// is left alone when the id is not found.
bool ShellTiles_FindSecondary(const std::string& tileId, ShellSecondaryTile* tile)
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    const ShellSecondaryTile* found = FindLocked(tileId);
    if (found != nullptr) *tile = *found;
    return found != nullptr;
}

void ShellTiles_Load()
{
    const std::string path = Storage_AreaPath(StorageArea::Save) + "/" + kShellTilesFile;
    // The file is read and parsed into a local state without the shared mutex, which is then held
    // only for the swap.
    TileState loaded;
    std::string why;
    bool damaged = false;
    // A link in the file's place is not followed (the tiles then start
    // empty, and the next save replaces the link); nor is anything read
    // that is not a file.
    std::string text;
    // The three listed errors mean there is no usable file, and the tiles start empty without a
    // complaint. Any other error counts as damage and is logged.
    switch (Storage_ReadFile(path, &text)) {
    case 0: damaged = !Parse(text, &loaded, &why); break;
    case ENOENT:
    case ELOOP:
    case EINVAL: break;
    default:
        damaged = true;
        why = "it cannot be read";
        break;
    }
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    // Parse may have stored some tiles before it failed; a damaged file must give an empty state,
    // not half of one.
    if (damaged) {
        loaded.appTile = {};
        loaded.appBadge = {};
        loaded.secondaryTiles.clear();
    }
    // Moved one field at a time, which leaves the app bar as it is. The file is not touched here,
    // so a damaged one stays until the next save.
    g_TileState.appTile = std::move(loaded.appTile);
    g_TileState.appBadge = std::move(loaded.appBadge);
    g_TileState.secondaryTiles = std::move(loaded.secondaryTiles);
    if (damaged) Shell_Log(("Tile state file \"" + path + "\" is damaged: " + why + "\n").c_str());
}

std::string ShellTiles_Serialize()
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    // The same text that SaveLocked writes to the file.
    return SerializeLocked();
}

void AppBar_Enable(bool enable)
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    // Ignored while no bar is present, so a bar created later does not inherit the setting.
    if (g_TileState.appBar.present) g_TileState.appBar.visible = enable;
}

// Returns the new element's id, -1 when there is no bar, -3 for a location that names neither
// side, or 0 for an unknown symbol. The failures leave the bar unchanged.
int32_t AppBar_AddElement(const std::string& kind, const std::string& symbol, const std::string& label,
                          const std::string& location, const std::string& tooltip, int32_t script)
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    ShellAppBar& bar = g_TileState.appBar;
    if (!bar.present) return -1;
    ShellAppBarElement element;
    std::vector<int32_t>* panel;
    // The location is searched as a case-sensitive substring, and "selection" is tried first:
    // "global selection" goes to the left panel.
    if (location.find("selection") != std::string::npos) {
        element.panel = "LeftPanel";
        panel = &bar.leftPanel;
    } else if (location.find("global") != std::string::npos) {
        element.panel = "RightPanel";
        panel = &bar.rightPanel;
    } else {
        return -3;
    }
    // A separator ignores the symbol, label, tooltip and script arguments, so a bad symbol name
    // does not fail it.
    if (Lower(kind) == "separator") {
        element.separator = true;
        element.label = "|";
    } else {
        if (!AppBar_LookupSymbol(symbol, &element.symbol)) return 0;
        element.label = label;
        element.tooltip = tooltip;
        element.script = script;
    }
    // Taken only after every check has passed, so a failed call uses up no id.
    const int32_t id = bar.nextId++;
    bar.elements[id] = std::move(element);
    panel->push_back(id);
    return id;
}

void AppBar_RemoveElement(int32_t elementId)
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    ShellAppBar& bar = g_TileState.appBar;
    const auto it = bar.elements.find(elementId);
    if (it == bar.elements.end()) return;
    std::vector<int32_t>& panel = it->second.panel == "LeftPanel" ? bar.leftPanel : bar.rightPanel;
    // Only the panel loses the id; the entry in elements remains. Being listed in a panel is
    // therefore what makes an element live, and AppBar_ClickableScript checks for it.
    panel.erase(std::remove(panel.begin(), panel.end(), elementId), panel.end());
}

// Matches without regard to case and returns the table's own spelling, so "home" gives "Home".
// *symbol is not written when nothing matches.
bool AppBar_LookupSymbol(const std::string& name, std::string* symbol)
{
    const std::string lower = Lower(name);
    for (const char* s : kSymbols)
        if (Lower(s) == lower) {
            *symbol = s;
            return true;
        }
    return false;
}

// The caller can walk the copy without holding the mutex while the runner goes on changing the
// bar.
ShellAppBar AppBar_Copy()
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    return g_TileState.appBar;
}

bool AppBar_ClickableScript(int32_t elementId, int32_t* script)
{
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    const ShellAppBar& bar = g_TileState.appBar;
    const auto it = bar.elements.find(elementId);
    // A click can arrive after the bar has changed, so the element is looked up afresh: a hidden
    // bar, an unknown id or a separator has no script to run.
    if (!bar.visible || it == bar.elements.end() || it->second.separator) return false;
    const std::vector<int32_t>& panel = it->second.panel == "LeftPanel" ? bar.leftPanel : bar.rightPanel;
    // Catches an element that has been removed, since its entry still exists in the map.
    if (std::find(panel.begin(), panel.end(), elementId) == panel.end()) return false;
    *script = it->second.script;
    return true;
}
