/*
 * Adapts the host's tile and app-bar interface to the runner's own functions. Tile, badge and
 * app-bar requests pass straight to the tile state, while a button's script call is packed into
 * one value and put on the script-call queue.
 */
#include "runner/run/tiles_model.h"

#include "platform/shell/tiles_service.h"
#include "runner/builtins/device/script_call_queue.h"
#include "runner/builtins/win8/tile_state.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace {

class RunnerTilesModel final : public TilesModel {
public:
    void ClearApplicationTile() override { Tile_ClearApplication(); }
    void EnableNotificationQueue(bool enable) override { Tile_EnableNotificationQueue(enable); }
    void ClearApplicationBadge() override { Badge_ClearApplication(); }
    void SetBadge(const std::string& tileId, bool isText, const std::string& text, int32_t value) override
    {
        // isText picks the value that counts and the other is ignored: ("a", false, "x", 5)
        // becomes Tile_SetBadgeNumber(5, "a").
        if (isText) Tile_SetBadgeGlyph(text, tileId);
        else Tile_SetBadgeNumber(value, tileId);
    }
    void PinSecondaryTile(const std::vector<std::string>& texts, const std::vector<std::string>& options) override
    {
        Tile_PinSecondary(texts, options);
    }
    void DeleteSecondaryTile(const std::string& tileId) override { Tile_DeleteSecondary(tileId); }
    void AppBarEnable(bool enable) override { AppBar_Enable(enable); }
    int32_t AppBarAddElement(const std::string& kind, const std::string& symbol, const std::string& label,
                             const std::string& location, const std::string& tooltip, int32_t script) override
    {
        return AppBar_AddElement(kind, symbol, label, location, tooltip, script);
    }
    void AppBarRemoveElement(int32_t elementId) override { AppBar_RemoveElement(elementId); }
    ShellAppBar AppBar() override { return AppBar_Copy(); }
    bool AppBarClickableScript(int32_t elementId, int32_t* script) override
    {
        return AppBar_ClickableScript(elementId, script);
    }
    void AppBarScriptCall(int32_t script, int32_t number, const char* text) override
    {
        // The script gets a single argument: number 3 with text "ok" passes "ok", but with null or
        // empty text it passes 3.
        RValue argument = RValue_Real(number);
        if (text != nullptr && text[0] != '\0') ZVCreateString(&argument, text);
        ScriptCallQueue_Push(script, &argument);
        // Must follow the push, which still reads the argument; it lets go of a string created
        // above.
        RValue_Release(&argument);
    }
};

// Holds nothing: every call reaches the families' records.
constinit RunnerTilesModel g_runnerTilesModel;

} // namespace

// Constant initialisation makes the object usable even from other files' static initialisers.
TilesModel& RunnerTiles_Model() { return g_runnerTilesModel; }
