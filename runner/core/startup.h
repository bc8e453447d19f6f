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
void Runner_EndGame();
// Builds the command line of the next game from the game-change target and
// return path; false (and no game change) when a path holds a double quote
// or the line would not fit its buffer.
bool Runner_PrepareGameChange();
void Options_ReadRovURI(IniFile* options);

// The size of the next game's command line buffer.
constexpr int32_t kGameChangeCommandLineSize = 4096;

// The options in force (null: none read).
extern IniFile* g_GameOptionsIni;
// The orientations the game allows: bit 0 landscape flipped, bit 1
// landscape, bit 2 portrait, bit 3 portrait flipped.
extern int32_t g_OrientationMask;
