#pragma once
// The running game of the saved-game fuzzer and of its seed writer: made by
// the game-data builder (new-format data, so that saves carry layers; two
// rooms, instances with variables, globals of each kind of value) and started by the runner's own state machine, as the
// program does.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/session/saved_game.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/data/buffer.h"
#include "runner/foundation/error.h"
#include "tools/gamedata/builder.h"

inline const char* kSaveFuzzGame = R"(header major 2
object o
event 0 0 create
object p persistent
room r0 speed 1000 views
roombackground 0 x 4 speed 1 0
view 0 0 320 240 object 0
view 10 10 100 100 hidden
tile 0 16 16 depth 5
tile 0 32 16 depth 7 scale -1 1
instance 0 32 48
instance 0 64 48
instance 1 10 10
room r1 speed 1000 persistent
instance 1 5 5
roomorder 0 1
code create
push.i.e 42
pop.v.i self.hp
push.s "name"
pop.v.s self.label
push.d 2.5
pop.v.d global.score
push.s "text"
pop.v.s global.title
exit.i
end
)";

// Starts the game in a folder of its own and runs its first frame; the save
// areas are that folder's. Ends the process when the game cannot start.
inline void StartSaveFuzzGame()
{
    char root[] = "/tmp/save-fuzz-XXXXXX";
    if (mkdtemp(root) == nullptr) abort();
    const std::string dir = root;
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(kSaveFuzzGame, &bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
    const std::string path = dir + "/game.win";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    std::fclose(f);
    const std::string line = "-game " + path;
    CommandLine_SetText(line.c_str());
    int exitCode = 0;
    for (int step = 0; step < 4; ++step)
        if (!Runner_StateMachine(&exitCode)) abort();
    if (!g_GameRunning) abort();
    // A fatal error (a save of another global count: "Save game format has
    // changed") must not end the process. Start-up clears the error state,
    // so errors are made quiet only once the game runs.
    QuietErrorFlag = true;
}

// A new buffer holding the running game's save, at position 0.
inline int32_t SaveFuzzGame_Save()
{
    const int32_t index = Buffer_AllocIndex();
    Buffer_SetSlot(index, new Buffer_Standard(64, eBuffer_Grow, 1));
    if (!SaveGame_ToBuffer(index)) abort();
    Buffer_Get(index)->m_Position = 0;
    return index;
}
