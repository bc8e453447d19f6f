#pragma once
// The game builtins ("Game.."): motion and motion planning, collisions,
// instances and their activation, rooms, saved games, sleep and the
// point-in-shape tests, with the typed entries that compiled game code
// calls.

#include <cstdint>
#include <span>

class CInstance;
struct RValue;

// Registers the family in its fixed order. instance_create is left out for
// data files whose header major version is 2 or more.
void InitGameFunctions();

// The registrar's blocks, in the order it calls them: the motion block
// (move_random .. mp_grid_to_ds_grid) and the instance block
// (collision_point .. instance_deactivate_region_special).
void GameFunctions_RegisterMotion();
void GameFunctions_RegisterInstances();

// The builtins whose answers may come from the collision index (of this
// family and the action builtins), and whether a name is one of them: a
// game whose code names none leaves the index's entries waiting until
// something asks (runner/objects/collision_tree.h).
std::span<const char* const> GameFunctions_CollisionIndexAskers();
bool GameFunctions_AsksCollisionIndex(const char* name);

// Point_InTriangle, which the point queries use, is the foundation's
// (runner/foundation/geometry.h).

// The shared stub of names the runner does not support: the result is the
// real -1 and nothing else happens.
void F_NotSupported(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

extern "C" {
bool ZVTESL_place_free(CInstance* instance, float x, float y);
void ZVTESL_move_snap(CInstance* instance, float hsnap, float vsnap);
void ZVTESL_motion_set(CInstance* instance, float direction, float speed);
bool ZVTESL_instance_exists(CInstance* self, CInstance* other, int obj);
int ZVTESL_instance_number(CInstance* self, CInstance* other, int obj);
int ZVTESL_instance_create(float x, float y, int obj);
void ZVTESL_instance_destroy(CInstance* self, CInstance* other, int argc, RValue* args);
bool ZVTESL_position_meeting(CInstance* self, CInstance* other, float x, float y, int obj);
}
