#pragma once
// The action builtins ("Action.."): the drag-and-drop actions of games built
// without code, each a call of its builtin. They honour the relative flag
// (coordinates relative to the calling instance, value setters adding).
// Thirteen of them also serve the Game family under its own names
// (place_snapped, move_snap, path_start, path_end, instance_change,
// room_goto, room_goto_previous, room_goto_next, room_restart, game_end,
// game_restart, game_load, game_save), and instance_destroy destroys as the
// kill action does.

#include <cstdint>

#include "runner/particles/action_particles.h"

struct RValue;
class CInstance;

// Registers the family in its fixed order.
void InitActionFunctions();

// The bodies that the Game family registers under its own names.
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

// Action_KillObject, which instance_destroy shares, is the world's
// (runner/world/instance_commands.h).

// The typed entries of compiled game code: the same effects as the builtins.
extern "C" {
void ZVTESL_action_move(CInstance* instance, const char* directions, float speed);
void ZVTESL_action_set_gravity(CInstance* instance, float direction, float gravity);
void ZVTESL_action_move_point(CInstance* instance, float x, float y, float speed);
void ZVTESL_action_reverse_xdir(CInstance* instance);
void ZVTESL_action_reverse_ydir(CInstance* instance);
void ZVTESL_action_path(CInstance* instance, int32_t path, float speed, int32_t endAction, bool absolute);
void ZVTESL_action_linear_step(CInstance* instance, float x, float y, float stepSize, bool checkAll);
void ZVTESL_action_create_object(CInstance* instance, int32_t object, float x, float y);
void ZVTESL_action_create_object_motion(CInstance* instance, int32_t object, float x, float y, float speed,
                                        float direction);
void ZVTESL_action_change_object(CInstance* instance, int32_t object, bool performEvents);
void ZVTESL_instance_change(CInstance* instance, int32_t object, bool performEvents);
void ZVTESL_action_kill_object(CInstance* instance);
void ZVTESL_action_sound(int32_t sound, bool loop);
void ZVTESL_action_end_sound(int32_t sound);
void ZVTESL_action_next_room();
void ZVTESL_room_goto_next();
void ZVTESL_room_restart();
void ZVTESL_action_set_alarm(CInstance* instance, int32_t steps, int32_t alarm);
void ZVTESL_action_end_game();
void ZVTESL_game_end();
void ZVTESL_action_restart_game();
void ZVTESL_game_restart();
bool ZVTESL_action_if_number(int32_t object, int32_t number, int32_t operation);
bool ZVTESL_action_if_variable(const RValue* a, const RValue* b, int32_t operation);
void ZVTESL_action_fullscreen(int32_t choice);
void ZVTESL_action_set_relative(bool relative);
}
