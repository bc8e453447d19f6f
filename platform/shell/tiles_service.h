#pragma once
// The tiles and the app bar: the desktop's tiles, badges, secondary tiles
// and bottom app bar that the Windows family asks for, and the phone's live
// tile. An installable service; the headless host's is the default.
#include <cstddef>
#include <cstdint>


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

// The service in force (the default backend's unless a host installed
// another).
TilesService& Tiles_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void Tiles_InstallService(TilesService* service);
// The default service: defined by the default backend that the program
// links (platform_shell_headless).
TilesService& Tiles_DefaultService();
