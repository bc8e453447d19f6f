#pragma once
// The running game of the fuzz targets that hand outside data to builtins: a
// game made by the game-data builder, started once per process by the
// runner's own state machine (as the program starts one) in a folder of its
// own, /tmp/<name>-XXXXXX:
//   bundle/game.win   the game file; bundle/ is the bundle area
//   data/             XDG_DATA_HOME, holding the save area
//   tmp/              TMPDIR
// Builtins are called as game code calls them: through the builtin registry,
// with the game's first instance as self and other.
//
// Fatal errors only raise the error flag once the game runs, so that one
// input can report many of them and the next input still finds the game.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/core/instance_commands.h"
#include "runner/core/run_state.h"
#include "runner/core/runner_state_machine.h"
#include "runner/core/startup_settings.h"
#include "runner/data/load_save.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "tools/gamedata/builder.h"

namespace fuzz_game {

struct Folders {
    std::string root;    // the run's folder
    std::string bundle;  // the game file's folder
    std::string save;    // the save area
};

// Builds the game of `description`, starts it (with the command line's
// further options `extra`) and runs its first frame. Ends the process when
// the game cannot start.
inline Folders Start(const char* name, const std::string& description, const std::string& extra = "")
{
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    Folders f;
    f.root = pattern;
    f.bundle = f.root + "/bundle";
    setenv("XDG_DATA_HOME", (f.root + "/data").c_str(), 1);
    setenv("TMPDIR", (f.root + "/tmp").c_str(), 1);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(description, &bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
    if (!File_CreatePathDirs((f.bundle + "/game.win").c_str())) abort();
    const std::string path = f.bundle + "/game.win";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) abort();
    std::fclose(file);
    CommandLine_SetText(("-game " + path + (extra.empty() ? "" : " " + extra)).c_str());
    int exitCode = 0;
    for (int step = 0; step < 4; ++step)
        if (!Runner_StateMachine(&exitCode)) abort();
    if (!g_GameRunning) abort();
    // Start-up clears the error state; from here on a fatal error only
    // raises the error flag.
    QuietErrorFlag = true;
    const std::string probe = LoadSave_SavePath("probe");
    if (probe.size() <= 6) abort();
    f.save = probe.substr(0, probe.size() - 6);
    return f;
}

// Runs `frames` frames of the game.
inline void RunFrames(int frames)
{
    int exitCode = 0;
    for (int i = 0; i < frames; ++i)
        if (!Runner_StateMachine(&exitCode)) abort();
}

// Argument values; the caller releases them (Call does for its own).
inline RValue Text(const std::string& text)
{
    RValue v = RValue_Undefined();
    ZVCreateString(&v, text.c_str());  // stops at a zero byte, as a script's text does
    return v;
}
inline RValue Real(double d) { return RValue_Real(d); }

// The result of the registered builtin `name` called with the arguments,
// which are released. The caller releases the result.
inline RValue Call(const char* name, std::initializer_list<RValue> args)
{
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) {
        std::fprintf(stderr, "no builtin %s\n", name);
        abort();
    }
    std::vector<RValue> values(args);
    CInstance* self = Command_InstanceNearest(0, 0, 0);
    RValue result = RValue_Undefined();
    Builtin_Call(id, result, self, self, static_cast<int>(values.size()), values.data());
    for (RValue& v : values) RValue_Release(&v);
    return result;
}

// As Call, dropping the result.
inline void Do(const char* name, std::initializer_list<RValue> args)
{
    RValue result = Call(name, args);
    RValue_Release(&result);
}

// As Call, for a builtin whose result is a number.
inline double CallReal(const char* name, std::initializer_list<RValue> args)
{
    RValue result = Call(name, args);
    const double d = RValue_Kind(&result) == VALUE_REAL ? result.val : -1;
    RValue_Release(&result);
    return d;
}

// As Call, for a builtin whose result is a text (empty for another kind).
inline std::string CallText(const char* name, std::initializer_list<RValue> args)
{
    RValue result = Call(name, args);
    std::string text;
    if (RValue_Kind(&result) == VALUE_STRING && result.pRefString != nullptr) text = result.pRefString->Text();
    RValue_Release(&result);
    return text;
}

} // namespace fuzz_game
