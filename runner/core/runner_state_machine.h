#pragma once
// The runner's state machine, stepped once per tick by the host: 0 first
// tick, 1 start a game, 3 run one frame per tick, 2 shut down (then another
// game, or the application's exit).

#include <cstdint>

enum RunnerState : int32_t {
    RUNNER_STATE_FIRST = 0,
    RUNNER_STATE_START = 1,
    RUNNER_STATE_SHUTDOWN = 2,
    RUNNER_STATE_RUN = 3,
};

struct RunnerStateMachineState {
    int32_t state = RUNNER_STATE_FIRST;
    // How the last game ended (-100 or -400), for the exit code.
    int32_t lastEndCode = -100;

    void Reset() { *this = RunnerStateMachineState{}; }
};
extern RunnerStateMachineState g_RunnerStateMachine;
inline int32_t& g_RunnerState = g_RunnerStateMachine.state;

// One tick; false once the application should exit, with the exit code in
// *exitCode: 0 for a game that ended, 1 for one that aborted.
bool Runner_StateMachine(int* exitCode);
