#pragma once
// What the object model asks of the layers above it: of the rooms (a room's
// size and instance lists, an instance leaving its layer and the room's
// record of destroyed instances as it is deleted) and of the interpreter
// (the code table's entry of an event's code, the running code's name and
// the script that encloses a function, for naming locals in errors; a
// TypeError or RangeError thrown to the running script, and whether one is
// pending), and of the game builtins (the built-in variables' registration). The world and the interpreter
// install the answers with the runner's other hooks (World_InstallHooks,
// Interpreter_InstallHooks, Runner_InstallHooks); until they have, a room
// has no size or lists, an event has no code, nothing is thrown and no
// built-in variable is registered.

#include <cstdint>

class CInstance;
class CRoom;
struct CCode;
struct CInstanceList;

struct ObjectHooks {
    // The room's active and deactivated instance lists.
    CInstanceList* (*activeList)(CRoom* room) = nullptr;
    CInstanceList* (*deactivatedList)(CRoom* room) = nullptr;
    // The room's size in pixels.
    int32_t (*roomWidth)(const CRoom* room) = nullptr;
    int32_t (*roomHeight)(const CRoom* room) = nullptr;
    // An instance being deleted leaves the room's layer element and the
    // room's record of destroyed instances.
    void (*leaveLayer)(CRoom* room, CInstance* instance) = nullptr;
    void (*forgetDestroyed)(CInstance* instance) = nullptr;
    // The code of game code entry `index`, added to the code table (null
    // when there is none).
    CCode* (*eventCode)(int32_t index) = nullptr;
    // The name of the code running now, null when none runs.
    const char* (*runningCodeName)() = nullptr;
    // The name of the top-level script whose code holds the named function,
    // or null.
    const char* (*enclosingScriptName)(const char* function) = nullptr;
    // Throws a TypeError with the message to the running script, and
    // whether a thrown script exception is pending.
    void (*throwTypeError)(const char* message) = nullptr;
    // Throws a RangeError with the message to the running script.
    void (*throwRangeError)(const char* message) = nullptr;
    bool (*exceptionPending)() = nullptr;
    // Registers the instance and then the global built-in variables into the
    // emptied table (Variable_InitBuiltIns; the builtins' game family defines
    // them).
    void (*registerBuiltinVariables)() = nullptr;
};
extern ObjectHooks g_ObjectHooks;
