#pragma once
// The actions that the game builtins share: the Game family registers these
// bodies under its own names (place_snapped, move_snap, path_start,
// path_end, instance_change, the room_goto family, game_end, game_restart,
// game_save and game_load), and instance_destroy destroys as the kill
// action does.
//
// interim: the action family completes these bodies and registers the
// action names themselves.

#include <cstdint>

struct RValue;
class CInstance;

void F_ActionIfAligned(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionSnap(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionPath(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionPathEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionChangeObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionAnotherRoom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionPreviousRoom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionNextRoom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionCurrentRoom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionEndGame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionRestartGame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionSaveGame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ActionLoadGame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Destroys the instance with its Destroy and Clean Up events (nothing when
// its destruction has already begun), counts the change and marks it.
void Action_KillObject(CInstance* instance);
