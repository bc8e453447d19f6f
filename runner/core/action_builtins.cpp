/*
 * Carries out actions on the calling instance, the rooms and the run of the game, mostly by
 * converting arguments and passing them to a command. Ending or restarting the game only stores a
 * code in GameStateCode. That same code is read when an instance is destroyed, where it helps
 * decide whether the Destroy event runs. Most bodies that use the instance directly do nothing
 * without one, but still read their arguments first.
 */
#include "runner/core/action_builtins.h"

#include <cmath>

#include "runner/core/events.h"
#include "runner/core/game_header.h"
#include "runner/core/instance.h"
#include "runner/core/instance_commands.h"
#include "runner/core/run_state.h"
#include "runner/core/saved_game.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/network/debug_callstack.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/room.h"

namespace {

// Guards the Destroy event only. After F_ActionEndGame has stored -100, a non-persistent instance
// in a non-persistent room gets no Destroy event, yet still gets Clean Up.
bool EventsAllowed(const CInstance* instance)
{
    return GameStateCode == -1 || instance->m_bPersistent || Run_RoomPersistent;
}

// True when v lies within 0.001 of a multiple of snap (always for snap 0 or
// below).
bool Aligned(float v, float snap)
{
    if (!(snap > 0.0f)) return true;
    // Measures the distance to the nearest multiple, on either side. With snap 16, 47.9995 is
    // compared with 48 and passes at 0.0005, while 47.99 fails at 0.01.
    return std::fabs(v - std::nearbyint(v / snap) * snap) < 0.001;
}

} // namespace

void Action_KillObject(CInstance* instance)
{
    if (instance == nullptr || instance->m_bDestroyStarted) return;
    // Set before the events run, so a Destroy event that destroys its own instance again returns
    // at the test above instead of recursing.
    instance->m_bDestroyStarted = true;
    if (EventsAllowed(instance)) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_DESTROY, 0);
    // An error raised in the Destroy event suppresses Clean Up, but the instance is still counted
    // and marked below.
    if (!ErrorFlag) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_CLEANUP, 0);
    ++Room_InstanceChangeCount;
    instance->m_bMarked = true;
}

void F_ActionIfAligned(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float hsnap = Arg_GetFloat(args, 0), vsnap = Arg_GetFloat(args, 1);
    result = RValue_Real(self != nullptr && Aligned(self->m_X, hsnap) && Aligned(self->m_Y, vsnap) ? 1.0 : 0.0);
}

void F_ActionSnap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float hsnap = Arg_GetFloat(args, 0), vsnap = Arg_GetFloat(args, 1);
    if (self != nullptr) Command_MoveSnap(self, hsnap, vsnap);
}

void F_ActionPath(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t path = Arg_GetInt32(args, 0);
    const float speed = Arg_GetFloat(args, 1);
    const int32_t endAction = Arg_GetInt32(args, 2);
    Arg_GetBool(args, 3);
    if (self == nullptr) return;
    // interim: replaced by the instance's path start (scale, orientation and
    // the absolute start on the path's first point) once paths can be
    // followed; until then the path is recorded from the current position.
    self->m_PathIndex = path;
    self->m_PathSpeed = speed;
    // A negative speed travels backwards and so starts at the path's end: speed -2 gives position
    // 1, speed 0 or 4 gives 0. The previous position is set to match, so no progress appears to
    // have been made yet.
    self->m_PathPosition = self->m_PathPositionPrevious = speed < 0.0f ? 1.0f : 0.0f;
    self->m_PathScale = 1.0f;
    self->m_PathOrientation = 0.0f;
    self->m_PathEndAction = endAction;
    self->m_PathXStart = self->m_X;
    self->m_PathYStart = self->m_Y;
}

void F_ActionPathEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    // Only the index is cleared; speed, position and the other path fields keep their last values.
    if (self != nullptr) self->m_PathIndex = -1;
}

void F_ActionChangeObject(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t object = Arg_GetInt32(args, 0);
    const bool performEvents = Arg_GetBool(args, 1);
    Command_InstanceChange(self, object, performEvents);
}

void F_ActionAnotherRoom(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Command_RoomGoto(Arg_GetInt32(args, 0));
}

void F_ActionPreviousRoom(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }

void F_ActionNextRoom(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoNext(); }

// Restarting a room is a change to the room already current.
void F_ActionCurrentRoom(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGoto(CurrentRoomIndex); }

// Only records the code, so the call returns to the script and nothing is torn down here.
void F_ActionEndGame(RValue&, CInstance*, CInstance*, int, RValue*) { GameStateCode = -100; }

void F_ActionRestartGame(RValue&, CInstance*, CInstance*, int, RValue*)
{
    GameStateCode = -200;
    if (g_GameHeader.newFormat && !g_GameHeader.noDebug) Debug_AddEventTag(2, "Game restarted");
}

void F_ActionSaveGame(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    if (name != nullptr) SaveGame_ToFile(name);
}

void F_ActionLoadGame(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    if (name != nullptr) LoadGame_FromFile(name);
}
