#pragma once
// The tiles and the app bar: the desktop's tiles, badges, secondary tiles
// and bottom app bar that the Windows family asks for, and the phone's live
// tile. An installable service; the headless host's is the default.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>


struct ShellAppBarElement {
    bool separator = false;
    // "LeftPanel" or "RightPanel".
    std::string panel;
    // A button's symbol (its name as the symbol table spells it), label and
    // tooltip; a separator's text is "|".
    std::string symbol, label, tooltip;
    // The script a click calls; -1 for a separator.
    int32_t script = -1;
};

// The page's bottom app bar: its visibility, its two panels with their
// children (element ids, in order), every element ever added by id (removed
// ones stay, out of their panel) and the next id, never reused.
struct ShellAppBar {
    bool present = true;
    bool visible = true;
    std::vector<int32_t> leftPanel, rightPanel;
    std::map<int32_t, ShellAppBarElement> elements;
    int32_t nextId = 0;
};

// The text values of the phone's live tile.
enum class ShellTileText : int32_t {
    Title,
    BackTitle,
    BackContent,
    BackContentWide,
    FrontImage,
    FrontImageSmall,
    FrontImageWide,
    BackImage,
    BackImageWide,
    IconImage,
    SmallIconImage,
    SmallBackgroundImage,
};

class TilesService {
public:
    virtual ~TilesService() = default;
    // The Windows family (`win8_*`): whether the host has the desktop's
    // tiles and app bar (a phone's registrar binds every name to a stub
    // that says it lacks them).
    virtual bool HasDesktopShell() { return true; }
    // The family's requests to the page (runner thread; each returns at
    // once): the application's tile cleared, its queue switched, its badge
    // cleared; a badge (a glyph text or a number) on the application's tile
    // (empty tile id) or a secondary tile; a secondary tile pinned (texts:
    // id, short name, display name, arguments, logo, wide logo, foreground)
    // with its option texts, or deleted; the app bar shown or hidden, an
    // element added, an element removed. Whether a touch screen is there.
    virtual void TileClear() {}
    virtual void TileQueueEnable(bool enable) { (void)enable; }
    virtual void BadgeClear() {}
    virtual void SetBadge(const char* tileId, bool isText, const char* text, int32_t value)
    {
        (void)tileId, (void)isText, (void)text, (void)value;
    }
    virtual void PinSecondaryTile(const char* const* texts, const char* const* options, int32_t optionCount)
    {
        (void)texts, (void)options, (void)optionCount;
    }
    virtual void DeleteSecondaryTile(const char* tileId) { (void)tileId; }
    virtual void AppBarEnable(bool enable) { (void)enable; }
    virtual void AppBarAddElement(const char* kind, const char* symbol, const char* label, const char* location,
                                  const char* tooltip, int32_t script)
    {
        (void)kind, (void)symbol, (void)label, (void)location, (void)tooltip, (void)script;
    }
    virtual void AppBarRemoveElement(int32_t elementId) { (void)elementId; }
    virtual bool TouchScreenPresent() { return false; }
    // The phone's live tile (the `winphone_tile_*` builtins). Where there is
    // none (the desktop) the builtins log that the platform lacks it and
    // call nothing below; else each hands the tile one value.
    virtual bool HasLiveTile() { return false; }
    virtual void SetTileText(ShellTileText field, const char* text) { (void)field, (void)text; }
    virtual void SetTileCount(int32_t count) { (void)count; }
    virtual void SetTileBackgroundColour(int32_t red, int32_t green, int32_t blue) { (void)red, (void)green, (void)blue; }
    virtual void SetTileWideContent(const char* text, int32_t value) { (void)text, (void)value; }
    // count texts (none: an empty array).
    virtual void SetTileCycleImages(const char* const* images, int32_t count) { (void)images, (void)count; }
};

// The tiles' and the app bar's model, which the runner keeps and installs
// when it registers the Windows family. A host carries out the family's
// requests on it (on the thread it gives them, at once or later), reads the
// bar it draws and which button a click reaches, and sends a clicked
// button's script back. With none installed nothing is kept and the bar is
// empty. Every operation but the script call may run on any thread.
class TilesModel {
public:
    virtual ~TilesModel() = default;
    // The requests of the service above, as the model applies them.
    virtual void ClearApplicationTile() {}
    virtual void EnableNotificationQueue(bool enable) { (void)enable; }
    virtual void ClearApplicationBadge() {}
    // A glyph (isText) or number badge on the application's tile (empty
    // tile id) or a pinned secondary tile.
    virtual void SetBadge(const std::string& tileId, bool isText, const std::string& text, int32_t value)
    {
        (void)tileId, (void)isText, (void)text, (void)value;
    }
    // texts: id, short name, display name, arguments, logo, wide logo,
    // foreground; options: the option texts.
    virtual void PinSecondaryTile(const std::vector<std::string>& texts, const std::vector<std::string>& options)
    {
        (void)texts, (void)options;
    }
    virtual void DeleteSecondaryTile(const std::string& tileId) { (void)tileId; }
    virtual void AppBarEnable(bool enable) { (void)enable; }
    // The new element's id; -1 without an app bar; -3 when the location
    // names no panel; 0 for an unknown symbol (nothing is added).
    virtual int32_t AppBarAddElement(const std::string& kind, const std::string& symbol, const std::string& label,
                                     const std::string& location, const std::string& tooltip, int32_t script)
    {
        (void)kind, (void)symbol, (void)label, (void)location, (void)tooltip, (void)script;
        return -1;
    }
    virtual void AppBarRemoveElement(int32_t elementId) { (void)elementId; }
    // A copy of the bar as it stands (what a window draws of it).
    virtual ShellAppBar AppBar() { return {}; }
    // The script of a button a player can click: one in its panel of a
    // visible bar; false for anything else.
    virtual bool AppBarClickableScript(int32_t elementId, int32_t* script)
    {
        (void)elementId, (void)script;
        return false;
    }
    // Runner thread: a clicked button's script runs in the next frame with
    // one argument: the text when it is not empty, else the number.
    virtual void AppBarScriptCall(int32_t script, int32_t number, const char* text)
    {
        (void)script, (void)number, (void)text;
    }
};

// The model in force (one that keeps nothing until the runner installs
// its own).
TilesModel& Tiles_Model();
// Puts the runner's model in force; null puts the empty one back. It must
// outlive its use.
void Tiles_InstallModel(TilesModel* model);

// The service in force (the default backend's unless a host installed
// another).
TilesService& Tiles_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void Tiles_InstallService(TilesService* service);
// The default service: defined by the default backend that the program
// links (platform_shell_headless).
TilesService& Tiles_DefaultService();
