#pragma once
// The player-host builtins of the device family: a game that hosts other
// games starts one with `zvk_player_run` and reads the payload of its own
// launch with `zvk_player_launch_args`.
//
// zvk_player_run(game, folder, a, b) asks for a game change at the end of
// the frame: the game's name is mapped into the save area when the file is
// there or is not in the bundle, else into the bundle; the folder's name is
// mapped into the save area and becomes the launched game's save area. The
// first game of the process is the game to return to, in its own save area,
// once the launched one ends. A later call in the same frame replaces the
// request; a name the file layer refuses asks for nothing.

struct RValue;
class CInstance;

void F_PlayerRun(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PlayerLaunchArgs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
