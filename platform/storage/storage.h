#pragma once
// The game's three folders and the one mapper that every file name coming
// from a game goes through.
//
// - The bundle area: the folder of the game file (read-only game data).
// - The save area: a per-game folder under $XDG_DATA_HOME (default
//   ~/.local/share), where the game's files are written.
// - The temporary folder: a per-game folder under $TMPDIR (default /tmp).
//
// The areas follow the environment at the time of each call, so that tests
// can point them at folders of their own.

#include <string>

enum class StorageArea { Bundle, Save, Temp };

// Start-up names the game file. Its folder becomes the bundle area and its
// name without the extension names the per-game folders. Until this is
// called the game file is "game.win" in the current directory.
void Storage_SetGameFile(const char* path);

// The absolute path of the game file, and the per-game folder name.
std::string Storage_GameFile();
std::string Storage_GameName();

// The absolute folder of an area, without a trailing '/'.
std::string Storage_AreaPath(StorageArea area);

// Creates the folder of the save area or the temporary folder with its
// parents (private to the user); the bundle area is never created. True when
// the folder exists afterwards.
bool Storage_CreateArea(StorageArea area);

// Resolves a name from the game into an area. Both '/' and '\' separate
// folders. A relative name is taken inside the area; an absolute name is
// accepted only when it already lies inside the area. Refused (empty result):
// a null or empty name, any ".." segment, a drive ("C:"), an absolute path
// outside the area, and a name whose existing part leads out of the area
// through a symbolic link (a dangling link included). The result is the
// absolute path to open.
std::string Storage_MapName(StorageArea area, const char* name);

// True when the path names an existing regular file (links followed).
bool Storage_IsFile(const std::string& path);
