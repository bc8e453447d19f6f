#pragma once
// What the foundation needs to know of a running game, asked of the layers
// above it: the foundation includes nothing of them. The game core installs
// its implementation (Runner_InstallGameHooks) before a game starts and at
// every runner reset; until then each hook answers as a process without a
// game does: no event, no code running, no assets, no game files.
// The shape is that of every installable service: a class whose virtual
// operations the installer overrides, one instance in force, and an install
// call (null puts the defaults back).

#include <cstdint>
#include <string>
#include <vector>

class ZVObjectBase;
struct RValue;

// The event being run, as an error report names it.
struct GameEventPlace {
    int32_t type = 0;
    int32_t subtype = 0;
    // One-based.
    int32_t actionNumber = 0;
    const char* eventName = "";
    // The event's object, or its time line for a time line's step.
    const char* ownerName = "";
    // The shader whose compilation failed (event type -1).
    const char* shaderName = nullptr;
    bool fragmentShader = false;
};

// The code being run, as an error report names it.
struct GameCodePlace {
    const char* frameName = "";
    // False when the code has no line table: only its name is known.
    bool hasLines = false;
    int32_t line = -1;
    // The section named by the nearest "#line " marker; empty when none.
    std::string scriptName;
    bool hasScriptName = false;
    std::string sourceLine;
};

// One call of compiled game code; line is negative when the record has none.
struct GameCall {
    const char* name;
    int32_t line;
};

class GameHooks {
public:
    virtual ~GameHooks() = default;

    // --- error reporting ---------------------------------------------------
    virtual void CurrentEvent(GameEventPlace* place) { (void)place; }
    // Makes type the current event's (-1 while a shader's compile error is
    // reported) and returns the type it replaced.
    virtual int32_t SetEventType(int32_t type)
    {
        (void)type;
        return 0;
    }
    // False when no code is running.
    virtual bool CurrentCode(GameCodePlace* place)
    {
        (void)place;
        return false;
    }
    // The compiled code's call chain, innermost first.
    virtual std::vector<GameCall> CallStack() { return {}; }
    // A fatal error ends only the game where the process must go on: a game
    // started by a game change, or any game of a host that may not end its
    // process. True when the hook ended it (the process goes on).
    virtual bool EndGameInPlaceOfProcess() { return false; }
    // After a fatal error that ended only the game: the code that runs stops
    // at once.
    virtual void StopRunningCode() {}
    // An aborting error ends the running game.
    virtual void AbortGame() {}
    // The game's option to abort on every error.
    virtual bool AbortOnError() { return false; }
    // True when errors are shown in a dialog (not headless, display on).
    virtual bool ShowErrors() { return false; }
    // Forgets the input state, as a shown error does.
    virtual void ClearInput() {}
    // Hands an error box to a connected debugger and waits for it; false when
    // no debugger is connected.
    virtual bool DebuggerTakesError(const char* text)
    {
        (void)text;
        return false;
    }
    // Passes a debug console line to the debugger's log when it asked for it.
    virtual void DebuggerLog(const char* text) { (void)text; }

    // --- names and values ----------------------------------------------------
    // An asset's index by name (sprites, sounds, objects, ... in the constant
    // lookup's order), or -1.
    virtual int32_t FindAsset(const char* name)
    {
        (void)name;
        return -1;
    }
    // A script's or an extension function's index by name, or -1.
    virtual int32_t FindScript(const char* name)
    {
        (void)name;
        return -1;
    }
    virtual int32_t FindExtensionFunction(const char* name)
    {
        (void)name;
        return -1;
    }
    // True when the game's texts are of the new format (UTF-8, no '#' line
    // breaks).
    virtual bool NewFormatText() { return false; }
    // The object's text-conversion visit stamp (the guard against printing a
    // value inside itself); null when objects cannot be printed.
    virtual uint64_t* TextVisitStamp(ZVObjectBase* object)
    {
        (void)object;
        return nullptr;
    }
    // The object's "toString" property (its own, else its prototype's); out
    // stays unset when it has none.
    virtual void GetToString(ZVObjectBase* object, RValue* out)
    {
        (void)object;
        (void)out;
    }
    // True when the object is a method (a script reference).
    virtual bool IsMethod(const ZVObjectBase* object)
    {
        (void)object;
        return false;
    }
    // Calls the method with self and no arguments.
    virtual void CallMethod(ZVObjectBase* self, const RValue* method, RValue* result)
    {
        (void)self;
        (void)method;
        (void)result;
    }
    // A string or object as a number (into out); false when it cannot be
    // converted.
    virtual bool ToNumber(const RValue* value, RValue* out);
    // The id of the game instance an object is (a game with script objects
    // hands its instances out as object values); false for any other object.
    virtual bool InstanceId(const ZVObjectBase* object, int32_t* id)
    {
        (void)object;
        (void)id;
        return false;
    }

    // --- game files ------------------------------------------------------------
    // The game file of that name, the save area first, then the bundle: its
    // bytes in a memory-manager block (the caller frees it, a zero byte
    // follows them) and their count; null when it is in neither or cannot
    // be read. A file that is there but longer than maxBytes, or too large
    // for memory, is not read: null, and *size is -1.
    virtual void* ReadGameFile(const char* name, int* size, int maxBytes)
    {
        (void)name;
        (void)maxBytes;
        *size = 0;
        return nullptr;
    }
    // Writes the game file of that name into the save area.
    virtual void WriteGameFile(const char* name, const void* bytes, int size)
    {
        (void)name;
        (void)bytes;
        (void)size;
    }

    // --- the platform's families -------------------------------------------------
    // Adds the platform's own constants at the end of the built-in ones (the
    // device family's, which first adds the online services').
    virtual void AddPlatformConstants() {}
};

// The hooks in force (the defaults unless the game core installed its own).
GameHooks& Game_Hooks();
// Puts hooks in force; null puts the defaults back. They must outlive their
// use.
void Game_InstallHooks(GameHooks* hooks);
