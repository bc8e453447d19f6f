#pragma once
// One reset for the whole runner: every subsystem's state returns to that of
// a fresh process, in a fixed order (users of a subsystem before the
// subsystem, so that nothing is released into state already cleared).
// A subsystem that keeps mutable state adds its reset here.

// Everything, as in a fresh process (the tests' environment between tests):
// first the game's unload (Runner_UnloadGame, whatever state the game was
// left in), then every record.
void Runner_ResetAll();

// The last step of a game's unload (Runner_UnloadGame, after it has freed
// the game's tables in their order): the records the game owned return to their start, so that a
// game change starts the next game as the first one started. What the
// process keeps across games stays: the start-up settings (first game path,
// game-changed flag, next game), the options file in force, the state
// machine, the random generator (never re-seeded between games), the
// memory manager, the constants' and builtins' tables (emptied by the game
// end itself), the file console and the working directory.
// A restart (game-state code -200) resets no record: stopping and starting
// play return the score, the step counter and the rooms to their start, and
// the generator and the globals survive it.
void Runner_ResetGame();
