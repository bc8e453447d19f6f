/*
 * Answers what lower layers ask about the running game, through one object that overrides the
 * GameHooks interface. The answers come from globals of the event, interpreter, debugger, asset
 * and file layers at the moment of the call, so they describe the state at that moment. Error
 * reports use the event, code place and call stack answers, while others turn names into indices
 * or give access to objects and files. Installation hands over a pointer to that object and then
 * runs the installers of the other layers.
 */
#include "runner/run/runner_hooks.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shell/shell_services.h"
#include "runner/builtins/device/zorv_functions.h"
#include "runner/builtins/game/global_variables.h"
#include "runner/builtins/online/xbox_live_family.h"
#include "runner/gamefile/asset_names.h"
#include "runner/gamefile/compiled_code.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/instance.h"
#include "runner/objects/object_base.h"
#include "runner/objects/object_hooks.h"
#include "runner/objects/objects.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/world/timelines.h"
#include "runner/data/load_save.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/shaders.h"
#include "runner/input/io_state.h"
#include "runner/builtins/script/install_hooks.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/extensions.h"
#include "runner/interpreter/install_hooks.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "runner/preparation/prepare.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/probes/debugger_link.h"
#include "runner/physics/physics_world.h"
#include "runner/render/install_hooks.h"
#include "runner/world/install_hooks.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/interpreter/js_functions.h"
#include "runner/objects/js_to_number.h"

namespace {

// The event types an error report names apart: a time line's step and a
// shader's compilation.
constexpr int32_t kTimelineEvent = 100000;
constexpr int32_t kShaderEvent = -1;

class RunnerHooks final : public GameHooks {
public:
    // Fills only the fields that suit the kind of event, leaving the others as the caller set
    // them; the type therefore tells which ones to read.
    void CurrentEvent(GameEventPlace* place) override
    {
        place->type = Event_CurrentType;
        place->subtype = Event_CurrentSubtype;
        // The stored action counts from zero and the reported one from one: a stored 0 is reported
        // as 1.
        place->actionNumber = Event_CurrentAction + 1;
        if (Event_CurrentType == kShaderEvent) {
            place->shaderName = Shader_CurrentName;
            place->fragmentShader = Shader_FragmentError;
        } else if (Event_CurrentType == kTimelineEvent) {
            // During a time line event Event_CurrentObject holds a time line's index, so looking
            // it up among the objects would name the wrong owner.
            place->ownerName = TimeLine_GetName(Event_CurrentObject);
        } else {
            place->eventName = Event_GetCurrentName();
            place->ownerName = Object_GetName(Event_CurrentObject);
        }
    }

    // Hands back the type it replaces so that a caller can restore it: setting -1 while type 3 is
    // current returns 3, and passing 3 later undoes the change.
    int32_t SetEventType(int32_t type) override
    {
        const int32_t replaced = Event_CurrentType;
        Event_CurrentType = type;
        return replaced;
    }

    // Returns false only with neither a running frame nor an uncaught exception. True with
    // hasLines false means that frameName is set but the line fields are not.
    bool CurrentCode(GameCodePlace* place) override
    {
        const VMExec* frame = VM_CurrentFrame;
        // An exception that no handler took is reported where it was thrown.
        const CCode* code = frame != nullptr ? frame->codeObject : nullptr;
        int32_t offset = frame != nullptr ? frame->curInstrOffset : 0;
        // Takes both variables by address, so they are first filled from the frame and must not be
        // used until this call has had its chance to replace them.
        const bool thrown = ScriptException_UncaughtPlace(&code, &offset);
        if (frame == nullptr && !thrown) return false;
        place->frameName = code != nullptr ? code->i_pName : "";
        const VMBuffer* const lineTable = code != nullptr ? code->i_pVMDebugInfo : nullptr;
        place->hasLines = lineTable != nullptr;
        if (!place->hasLines) return true;
        const VMLineEntry* entry = Code_FindLineEntry(lineTable, offset);
        // The code cannot be null here, because a line table was found only through it.
        const char* const source = code->i_pSource;
        char* scriptName = nullptr;
        // A script name comes back as a heap string that this method must free; null means there
        // is none, which free accepts.
        place->line = Code_GetLineNumber(entry, source, &scriptName);
        place->hasScriptName = scriptName != nullptr;
        if (scriptName != nullptr) place->scriptName = scriptName;
        free(scriptName);
        place->sourceLine = Code_GetSourceLine(entry, source);
        return true;
    }

    std::vector<GameCall> CallStack() override
    {
        std::vector<GameCall> calls;
        if (CallStackHead == nullptr) return calls;
        // CallStackHead points to the head pointer, hence the extra dereference; the calls are
        // listed from the head onward.
        for (const CallStackRecord* record = *CallStackHead; record != nullptr; record = record->next)
            calls.push_back(GameCall{record->name, record->line});
        return calls;
    }

    bool EndGameInPlaceOfProcess() override
    {
        // The host hears of it first: one that may not end its process
        // reports the end to its own host.
        const bool hostStays = Shell_Service().EndGameOnFatalError();
        // Either condition is enough to end the game by its state. The host was asked on a line of
        // its own because a call inside this test would be skipped whenever GameChangedFlag is
        // set.
        if (!GameChangedFlag && !hostStays) return false;
        GameStateCode = GAME_STATE_END;
        return true;
    }

    void StopRunningCode() override { VM_StopRunningCode(); }

    void AbortGame() override { GameStateCode = GAME_STATE_ABORT; }
    bool AbortOnError() override { return Option_AbortOnError; }
    bool ShowErrors() override { return !HeadlessFlag && ErrorDisplayFlag; }
    void ClearInput() override { IO_Clear(); }

    // The text is stored before the stop, so it is already pending while the debugger holds the
    // game. True tells the caller that the debugger took the error.
    bool DebuggerTakesError(const char* text) override
    {
        if (!DebuggerConnected) return false;
        Debug_SetPendingError(text);
        Debug_StopAndWait();
        return true;
    }

    void DebuggerLog(const char* text) override
    {
        if (g_pDebugLink != nullptr) Debug_AppendLogText(text);
    }

    int32_t FindAsset(const char* name) override
    {
        // The order decides between kinds that share a name: a sprite and a room of the same name
        // give the sprite's index. The lambda only fits the script lookup to the table's function
        // type.
        int (*const finds[])(const char*) = {Sprite_FindByName, Sound_Find,      Object_FindByName,   Audio_FindByName,
                                             Background_Find,   Path_Find,       Font_Find,           TimeLine_FindByName,
                                             [](const char* n) { return static_cast<int>(Script_FindByName(n)); },
                                             Room_FindByName,   Shader_Find};
        for (auto find : finds) {
            // Index 0 is a valid asset, so only a negative result moves the search on.
            if (const int index = find(name); index >= 0) return index;
        }
        return -1;
    }

    int32_t FindScript(const char* name) override { return Script_FindByName(name); }
    int32_t FindExtensionFunction(const char* name) override { return Extension_FindFunction(name); }
    bool NewFormatText() override { return g_GameHeader.newFormat; }

    // Gives the address of the field inside the object, so the pointer is good only while the
    // object lives.
    uint64_t* TextVisitStamp(ZVObjectBase* object) override { return &object->m_textVisitStamp; }

    void GetToString(ZVObjectBase* object, RValue* out) override
    {
        // The lookup lends its answer; the caller releases what it is given.
        RValue found;
        JS_GetProperty(object, &found, "toString");
        RValue_Copy(out, &found);
    }

    bool IsMethod(const ZVObjectBase* object) override { return object->m_kind == OBJECT_KIND_SCRIPTREF; }

    void CallMethod(ZVObjectBase* self, const RValue* method, RValue* result) override
    {
        JS_Call(self, result, method, 0, nullptr);
    }

    // The conversion returns 0 for success, which becomes true here.
    bool ToNumber(const RValue* value, RValue* out) override { return F_JS_ToNumber(out, value) == 0; }

    bool InstanceId(const ZVObjectBase* object, int32_t* id) override
    {
        // The kind must be checked before the cast; for other objects the id is left untouched.
        if (object->m_kind != OBJECT_KIND_INSTANCE) return false;
        *id = static_cast<const CInstance*>(object)->m_ID;
        return true;
    }

    // A null result has two meanings: size 0 says no such file exists, and size -1 says it was
    // found but is too large or could not be read. A file in the save area hides one of the same
    // name in the bundle.
    void* ReadGameFile(const char* name, int* size, int maxBytes) override
    {
        *size = 0;
        std::string path;
        if (LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(name);
        else if (LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(name);
        else return nullptr;
        struct stat st{};
        // Checking the size first keeps an oversized file from being loaded: with maxBytes 1000, a
        // file of 1000 bytes is read and one of 1001 is refused. If stat itself fails, the read
        // below decides.
        if (stat(path.c_str(), &st) == 0 && st.st_size > maxBytes) {
            *size = -1;
            return nullptr;
        }
        void* bytes = LoadSave_ReadFile(path.c_str(), size);
        if (bytes == nullptr) *size = -1;
        return bytes;
    }

    void WriteGameFile(const char* name, const void* bytes, int size) override
    {
        LoadSave_WriteFile(name, bytes, size);
    }

    // The online services' constants first, then the device family's.
    void AddPlatformConstants() override
    {
        InitOnlineConstants();
        InitZorvConstants();
    }
};

// Constant initialisation makes the object ready before any dynamic initialiser runs, and its
// static lifetime keeps the installed pointer valid.
constinit RunnerHooks g_runnerHooks;

void RegisterBuiltinVariables()
{
    Variable_RegisterInstanceBuiltIns();
    Variable_RegisterGlobalBuiltIns();
}

} // namespace

// Runner_ResetAll calls this before anything else, so the hooks are in force during the teardown
// that follows, including the game's unload.
void Runner_InstallHooks()
{
    Game_InstallHooks(&g_runnerHooks);
    g_ObjectHooks.registerBuiltinVariables = RegisterBuiltinVariables;
    Interpreter_InstallHooks();
    Preparation_InstallHooks();
    World_InstallHooks();
    Physics_InstallHooks();
    Render_InstallHooks();
    ScriptClasses_InstallHooks();
    JS_InstallFunctionCallHooks();
    DebuggerLink_InstallHooks();
}
