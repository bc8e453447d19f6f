/*
 * Defines the shared option and table records and the options-file pointer.
 */
#include "runner/gamefile/game_options.h"

GameOptionsState g_Options;
GameTablesState g_GameTables;
IniFile* g_GameOptionsIni = nullptr;
