#include "runner/builtins/device/player_host_builtins.h"

#include <string>

#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/console.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"

namespace {

// The game file: from the save area when it is there or nowhere else.
std::string MapGame(const char* name)
{
    if (LoadSave_SaveFileExists(name) || !LoadSave_BundleFileExists(name)) return LoadSave_SavePath(name);
    return LoadSave_BundlePath(name);
}

} // namespace

// The third and fourth arguments are not read. The game file is not checked
// to exist: a missing one ends the launched game at its start, and the first
// game runs again.
void F_PlayerRun(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    const char* game = Arg_GetString(args, 0);
    const char* folder = Arg_GetString(args, 1);
    const std::string gamePath = MapGame(game);
    const std::string folderPath = LoadSave_SaveFolder(folder);
    if (gamePath.empty() || folderPath.empty()) {
        DebugConsole->Output("zvk_player_run: the game or folder name is refused; no game is launched\n");
        return;
    }
    StartupSettings& s = g_Startup;
    Startup_SetText(&s.changeTarget, gamePath.c_str());
    Startup_SetText(&s.changeReturn, s.firstGame);
    Startup_SetText(&s.changeFolder, folderPath.c_str());
    Run_GameChangePending = true;
    DebugConsole->Output("Launching game from zvk_player_run..\n");
}

void F_PlayerLaunchArgs(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetText(&result, g_Startup.launchPayload);
}

