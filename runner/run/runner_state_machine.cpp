#include "runner/run/runner_state_machine.h"

#include "platform/shell/blocking_message.h"
#include "platform/shell/shell_services.h"
#include "platform/shell/stop_request.h"
#include "runner/gamefile/run_state.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/run/runner_hooks.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/console.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/assets/image_tables.h"
#include "runner/world/room.h"

RunnerStateMachineState g_RunnerStateMachine;

bool Runner_StateMachineStep(int* exitCode)
{
    switch (g_RunnerState) {
    case RUNNER_STATE_FIRST:
        // Before anything reads a game file or reports an error.
        Runner_InstallHooks();
        // The render-state cache starts in step, before any graphics code.
        Graphics_ResetRenderStates();
        // However the process ends, a game's images are freed before the
        // texture table they name.
        Graphics_FreeImageTablesAtExit();
        g_RunnerState = RUNNER_STATE_START;
        break;
    case RUNNER_STATE_START:
        CommandLine_Parse();
        // The debugger's transport outlives the game: made once, by the
        // first command line that asks for it.
        Debug_OpenTransportFromSettings();
        if (g_Startup.gameFile == nullptr) Startup_SetText(&g_Startup.gameFile, "game.win");
        GR_D3D_RecreateResources();
        Runner_InitGlobals();
        Runner_Start();
        g_RunnerState = RUNNER_STATE_RUN;
        break;
    case RUNNER_STATE_RUN:
        // A start that failed left no game running.
        if (g_GameRunning) Run_Frame();
        if (!g_GameRunning) {
            g_RunnerStateMachine.lastEndCode = GameStateCode == GAME_STATE_END ? GAME_STATE_END : GAME_STATE_ABORT;
            Run_StopGame();
            g_RunnerState = RUNNER_STATE_SHUTDOWN;
            g_RunnerStateMachine.gameEnded = false;
        }
        break;
    case RUNNER_STATE_SHUTDOWN:
    default: {
        // The game ends once: the steps that wait for a shown message to be
        // read do not end it again (nor print its frame-rate summary again).
        if (!g_RunnerStateMachine.gameEnded) {
            Runner_Quit();
            Runner_EndGame();
            FileConsole_Poll(true);
            g_RunnerStateMachine.gameEnded = true;
        }
        StartupSettings& s = g_Startup;
        if (s.changeTarget == nullptr && s.returnGame != nullptr) {
            Startup_SetText(&s.changeTarget, s.returnGame);
            Startup_SetText(&s.returnGame, nullptr);
        }
        // A process asked to stop does not go on to another game.
        const int32_t stopSignal = StopRequest_Signal();
        if (stopSignal == 0 && s.changeTarget != nullptr && Runner_PrepareGameChange()) {
            Startup_SetText(&s.gameFile, nullptr);
            g_RunnerState = RUNNER_STATE_START;
            break;
        }
        // The user reads the message before the application goes.
        if (BlockingMessageFlag) break;
        *exitCode = stopSignal != 0 ? 128 + stopSignal : (g_RunnerStateMachine.lastEndCode == GAME_STATE_END ? 0 : 1);
        return false;
    }
    }
    return true;
}

int32_t Runner_PresentInterval()
{
    const FrameTiming& t = g_FrameTiming;
    return t.timingMethod == 1 ? t.presentInterval : (t.verticalSync ? 1 : 0);
}

bool Runner_StateMachine(int* exitCode)
{
    FileConsole_Poll(false);
    const bool running = Runner_StateMachineStep(exitCode);
    Shell_Service().Present(Runner_PresentInterval());
    Shell_DismissBlockingMessage();
    return running;
}
