#pragma once
// One reset for the whole runner (the tests' environment between tests):
// every record of the runner's state (Runner_State) ends, the game part
// first (whatever state the game was left in: played, loaded, or only
// partly made), then the process part, so that every subsystem returns to
// that of a fresh process.
// A subsystem that keeps mutable state adds its record to its part there.
//
// A game's unload (Runner_UnloadGame) ends only the game part: what the
// process keeps across games stays (the start-up settings, the options file
// in force, the state machine, the random generator, never re-seeded
// between games, the memory manager, the file console and the working
// directory). A restart (game-state code -200) ends no record: stopping and
// starting play return the score, the step counter and the rooms to their
// start, and the generator and the globals survive it.
void Runner_ResetAll();
