#include "runner/core/runner_reset.h"

#include "platform/shell/blocking_message.h"
#include "runner/core/action_builtins.h"
#include "runner/core/events.h"
#include "runner/core/game_header.h"
#include "runner/core/game_options.h"
#include "runner/core/high_score.h"
#include "runner/core/object_base.h"
#include "runner/core/run_state.h"
#include "runner/core/score_state.h"
#include "runner/core/startup_settings.h"
#include "runner/foundation/big_number.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"
#include "runner/interpreter/builtin_variables.h"

void Runner_ResetAll()
{
    // Game state first: it holds texts and objects of the layers below.
    Error_Reset();
    g_Startup.Reset();
    Run_ScoreState.Reset();
    g_HighScore.Reset();
    g_RunState.Reset();
    Event_Reset();
    g_ActionParticles.Reset();
    g_Options.Reset();
    g_GameHeader.Reset();
    g_GlobalVariables.Reset();
    // The object model, then the foundation's allocators and generator.
    ObjectModel_Reset();
    BigNum_Reset();
    Random_Reset();
    // Start-up turns the pools on; blocks they gave out are still freed
    // through them afterwards.
    MemoryManager::PoolsEnabled = false;
    // The headless shell's queue of blocking messages.
    Shell_ClearBlockingMessages();
}
