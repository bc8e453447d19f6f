#include "runner/gamefile/game_options.h"

GameOptionsState g_Options;
IniFile* g_GameOptionsIni = nullptr;
