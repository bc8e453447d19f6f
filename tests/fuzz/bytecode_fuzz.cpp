// Feeds arbitrary bytecode to preparation and the interpreter: the input's
// words are the code of a small game (an object whose create and step events
// run it, one instance of it in the only room), built by the game-data
// builder, loaded by the real loader and run for a few frames under an
// instruction budget. Code that preparation refuses is reported and never
// runs; code it accepts must run without reading or writing outside what
// the runner owns.
//
// Interpreter errors end the game without ending the process (as after a
// game change), so that one input can report many of them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/gamefile/game_data.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "runner/run/loader.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr size_t kMaxWords = 2048;
constexpr int64_t kBudget = 200000;
constexpr int kFrames = 3;

void Once()
{
    // Files the game might write stay in a folder of this run.
    char folder[] = "/tmp/bytecode_fuzz_XXXXXX";
    if (mkdtemp(folder) != nullptr) {
        setenv("TMPDIR", folder, 1);
        setenv("XDG_DATA_HOME", folder, 1);
    }
    GameFile_SetFatalLoadHandler([](const char*) {});
    GameChangedFlag = true;
    HeadlessFlag = true;
}

std::vector<uint8_t> BuildGame(const uint8_t* data, size_t size)
{
    gamedata::GameDataBuilder builder;
    gamedata::CodeEntry code;
    code.name = "fuzz_code";
    code.words.resize(std::min(size / 4, kMaxWords));
    if (!code.words.empty()) memcpy(code.words.data(), data, code.words.size() * 4);
    code.locals = 4;
    builder.AddCode(code);
    builder.AddCodeLocals("fuzz_code", {"a", "b", "c", "d"});

    gamedata::ObjectInfo object;
    object.name = "obj_fuzz";
    object.events = {{0, 0, 0}, {3, 0, 0}};  // create, step
    builder.AddObject(object);

    gamedata::RoomInfo room;
    room.name = "rm_fuzz";
    room.speed = 1000;
    gamedata::RoomInstanceInfo instance;
    instance.object = 0;
    room.instances.push_back(instance);
    builder.AddRoom(room);
    builder.Header().roomOrder = {0};
    return builder.Build();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = (Once(), true);
    (void)once;

    const std::vector<uint8_t> game = BuildGame(data, size);
    GameFile_SetImageCopy(game.data(), game.size());
    LoadGameData_FirstPass();
    if (LoadGameData()) {
        Variable_InitBuiltIns();
        GameStateCode = GAME_STATE_RUNNING;
        g_InstructionBudget.left = kBudget;
        Run_Start();
        for (int frame = 0; frame < kFrames && GameStateCode == GAME_STATE_RUNNING; ++frame) Run_Frame();
        Run_StopGame();
        g_InstructionBudget.Reset();
        PersistentList_Free();
        Instance_DeleteAll();
        ObjectLists_Free();
        ObjectHash_Clear();
        Code_FreeTable();
        Variable_FreeBuiltIns();
        g_GameRunning = false;
    }
    Runner_FreeGameFile();
    // Each load registers every builtin again: the table is emptied as a
    // game's end empties it, or it grows by the whole registry per input.
    Code_Function_FreeAll();
    return 0;
}
