#pragma once
// The runner's state: every record the runner keeps, in two parts.
//  - `process`: what outlives a game (start-up settings, options file, the
//    generator, dates, input, installed services, the state machine, the
//    device's records).
//  - `game`: everything a game loads or makes.
// Each part lists its records in the order they are made, what a record
// uses before it; a part ends in the reverse order, so that users go before
// what they use and nothing is released into a record already cleared.
// Ending a record frees what it holds and returns it to its start: a game
// change starts the next game as the first one started.
//
// The records keep their storage in their own folders (fixed storage, so
// the names game code uses stay valid when a part is made again); this
// record names them, and is the one place an unload or a reset walks.
#include <span>

// How far an end goes.
enum class StateEnd {
    // A game's unload: the game part ends; what the process keeps across
    // games (the working directory among the global variables) stays.
    GameChange,
    // The runner's whole reset: both parts, as in a fresh process.
    Process,
};

// One record of the runner's state.
struct StateRecordEntry {
    // The record's global; several, separated by ", ", where one call ends
    // them together.
    const char* name;
    const char* folder;  // the runner folder it lives in
    void (*end)(StateEnd how);
    // A record of the audio output, the graphics device or the debugger's
    // link, or one holding their objects or drawing state. A whole reset
    // ends these first: a host or a test may have let its device go
    // already, and the game's textures and sounds are then forgotten with it
    // rather than freed through it.
    bool device = false;
};

struct RunnerState {
    std::span<const StateRecordEntry> process;
    std::span<const StateRecordEntry> game;
};

const RunnerState& Runner_State();

// Ends every record of a part, the last made first.
void RunnerState_End(std::span<const StateRecordEntry> part, StateEnd how);
