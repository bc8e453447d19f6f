#pragma once
// Which format the loaded game data file has.

// True when the game data header gives a major version above 1: such games
// keep '#' in texts as an ordinary character, among other differences.
// interim: set by the game data loader's first pass once it exists.
extern bool Run_NewFormatData;
