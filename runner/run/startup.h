#pragma once
// Start-up and shutdown of a game: the runner's globals, the start-up
// sequence from the options file to the first room, the end of a run and the
// command line of the next game.

#include <cstdint>

class IniFile;

bool Runner_InitGlobals();
void Runner_Start();
// False when the game file could not be read (the process has ended unless
// the game was started by a game change).
bool RunnerLoadGame();
bool Runner_LoadGame();
bool PrepareGame();
bool Runner_InitGraphics();
void Runner_Quit();
// The end of a run: Runner_SaveGameEndFiles, then Runner_UnloadGame.
void Runner_EndGame();
// The files the end of a run writes: the achievement cache, and
// "hiscore.dat" in the save area when the table changed.
void Runner_SaveGameEndFiles();
// Frees everything a game loaded or made, so that the process can start
// another game as it started the first: every record of the game part of the
// runner's state (Runner_State) ends, the last made first. It frees only: no
// file is written and no game code runs. Safe with no game loaded and when
// called again. The runner's reset (Runner_ResetAll) starts with it.
void Runner_UnloadGame();
// Builds the command line of the next game from the game-change target and
// return path; false (and no game change) when a path holds a double quote
// or the line would not fit its buffer.
bool Runner_PrepareGameChange();
void Options_ReadRovURI(IniFile* options);

// The size of the next game's command line buffer.
constexpr int32_t kGameChangeCommandLineSize = 4096;

// The options in force, g_GameOptionsIni: runner/gamefile/game_options.h.
// The orientations the game allows, g_OrientationMask:
// runner/graphics/d3d/d3d_display.h.
