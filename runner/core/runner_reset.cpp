#include "runner/core/runner_reset.h"

#include "platform/shell/blocking_message.h"
#include "runner/core/events.h"
#include "runner/core/game_header.h"
#include "runner/core/game_options.h"
#include "runner/core/object_base.h"
#include "runner/core/score_state.h"
#include "runner/data/async_requests.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_tables.h"
#include "runner/data/load_save.h"
#include "runner/foundation/big_number.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"
#include "runner/general/date_builtins.h"
#include "runner/general/random_builtins.h"
#include "runner/graphics/surface_pixels.h"

void Runner_ResetAll()
{
    // Game state first: it holds texts and objects of the layers below.
    Error_Reset();
    Run_ScoreState.Reset();
    Event_Reset();
    g_Options.Reset();
    g_GameHeader.Reset();
    g_DateState.Reset();
    // The file layer's search list and the surfaces' pixels.
    g_LoadSave.Reset();
    g_SurfaceTable.Reset();
    g_AsyncRequests.Reset();
    g_DsTables.Reset();
    Buffer_ResetTable();
    // The object model, then the foundation's allocators and generator.
    ObjectModel_Reset();
    BigNum_Reset();
    Random_Reset();
    g_RandomSeed.Reset();
    // Start-up turns the pools on; blocks they gave out are still freed
    // through them afterwards.
    MemoryManager::PoolsEnabled = false;
    // The headless shell's queue of blocking messages.
    Shell_ClearBlockingMessages();
}
