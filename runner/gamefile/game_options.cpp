#include "runner/gamefile/game_options.h"

GameOptionsState g_Options;
