#include <cstring>

#include "runner/run/builtin_families.h"
#include "runner/builtins/script/js_classes.h"
#include "runner/gamefile/code_entries.h"
#include "runner/builtins/script/js_boolean_error.h"
#include "runner/interpreter/js_functions.h"
#include "runner/builtins/script/js_global.h"
#include "runner/builtins/script/js_json.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/world/room_table.h"
#include "runner/render/view_coords.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/builtins/script/js_date.h"
#include "runner/builtins/script/js_math.h"
#include "runner/builtins/script/js_number.h"
#include "runner/builtins/script/js_regexp.h"
#include "runner/builtins/script/js_string.h"
#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"
#include "platform/shell/shell_services.h"


namespace {

// The fields before the room order that this version's header holds.
bool HasField(int version, uint32_t pos, uint32_t bytes) { return pos + bytes <= Header_RoomOrderStart(version) - 4; }

bool CopyString(const ChunkBody& body, uint32_t pos, std::string* out)
{
    const char* text;
    if (!body.String(pos, &text)) return false;
    out->assign(text != nullptr ? text : "");
    return true;
}

bool Damaged(const char* what)
{
    GameFile_Damaged("GEN8", what);
    return false;
}

// The full-screen bit of the info flags as the command line leaves it.
void ApplyFullScreenRules(uint32_t* infoFlags)
{
    // A phone's device family plays every game in full screen.
    if (std::strcmp(Shell_Services().DeviceFamily(), "Windows.Mobile") == 0) *infoFlags |= kInfoFullScreen;
    // "-inawindow" keeps the game out of full screen.
    if (g_Startup.inAWindow) *infoFlags &= ~kInfoFullScreen;
}

} // namespace

bool Header_FirstPass(const ChunkBody& body)
{
    GameHeaderState& h = g_GameHeader;
    if (body.length < 2) return Damaged("header too short");
    const int version = body.data[1];
    if (!body.Has(0, Header_RoomOrderStart(version))) return Damaged("header too short");
    h.present = true;
    h.body = body.data;
    h.noDebug = body.data[0] != 0;
    h.bytecodeVersion = version;
    if (!body.String(4, &h.fileName) || !CopyString(body, 8, &h.configName) || !CopyString(body, 40, &h.gameName))
        return Damaged("header text");
    body.I32(20, &h.gameId);
    // Below version 8 the room order starts where the version numbers would
    // be: such files are of the old format.
    if (HasField(version, 44, 16)) {
        body.I32(44, &h.major);
        body.I32(48, &h.minor);
        body.I32(52, &h.release);
        body.I32(56, &h.build);
    }
    if (version >= 8) {
        body.I32(60, &h.width);
        body.I32(64, &h.height);
        body.U32(68, &h.infoFlags);
    }
    ApplyFullScreenRules(&h.infoFlags);
    h.externalFunctionsOff = (h.infoFlags & kInfoNoExternalFunctions) != 0;
    g_ScriptObjectsEnabled = (h.infoFlags & kInfoScriptObjects) != 0;
    if (version >= 10 && !CopyString(body, 100, &h.displayName)) return Damaged("display name");
    h.featureMask = ~0ull;
    if (version >= 12) body.U64(112, &h.featureMask);
    h.version15 = version >= 15;
    h.formatNumber = 800;
    h.newFormat = h.major >= 2;
    LoadLogConsole->Output("InitTESLFunctions\n");
    InitTESLFunctions();
    return true;
}

bool Header_Load(const ChunkBody& body)
{
    GameHeaderState& h = g_GameHeader;
    if (body.length < 2 || !body.Has(0, Header_RoomOrderStart(body.data[1]))) return Damaged("header too short");
    // The first pass laid the variables and code out by its version.
    if (!h.present || body.data[1] != h.bytecodeVersion) return Damaged("bytecode version");
    const int version = h.bytecodeVersion;
    body.I32(20, &h.gameId);
    std::memcpy(h.guid, body.data + 24, 16);
    body.I32(12, &h.lastInstanceId);
    g_LastInstanceId = h.lastInstanceId;
    body.I32(16, &h.lastTileId);
    h.body = body.data;
    // The window's caption starts as the game's display name.
    Graphics_SetWindowCaption(h.displayName.c_str());
    if (version >= 8) {
        body.I32(60, &h.width);
        body.I32(64, &h.height);
        body.U32(68, &h.infoFlags);
        ApplyFullScreenRules(&h.infoFlags);
        std::memcpy(h.identifier, body.data + 76, 16);
    }
    uint32_t roomCount = 0;
    if (!RoomOrder_Load(body, &roomCount)) return Damaged("room order");
    if ((h.infoFlags & kInfoScriptObjects) != 0) {
        // The script object runtime's standard objects, in this order (each
        // class reads what the ones before it made).
        JS_Function_Init();
        JS_GlobalObject_Init();
        JS_Object_Init();
        JS_Array_Init();
        JS_String_Init();
        JS_Math_Init();
        JS_Boolean_Init();
        JS_Error_Init();
        JS_Number_Init();
        JS_Date_Init();
        JS_RegExp_Init();
        JS_JSON_Init();
    }
    h.gameSpeed = 0.0f;
    if (h.newFormat && version >= 14) {
        const uint64_t speedPos = Header_RoomOrderStart(version) + 4ull * roomCount + 40;
        if (speedPos > body.length || !body.F32(static_cast<uint32_t>(speedPos), &h.gameSpeed))
            return Damaged("game speed");
    }
    // A positive game speed starts the frame clock at the current time;
    // otherwise the clock is zero, also for files without a game speed, so
    // that no speed is left over from the game played before a game change.
    Timing_SetSpeed(h.gameSpeed > 0.0f ? h.gameSpeed : 0.0);
    return true;
}
