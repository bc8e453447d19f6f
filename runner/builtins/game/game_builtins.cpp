// The game builtins' registrar and the builtins of their own: the room
// order queries, saved games in buffers, sleep and the point-in-shape tests.

#include "runner/builtins/game/game_builtins.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runner/builtins/game/action_builtins.h"
#include "runner/world/room_table.h"
#include "runner/session/saved_game.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/geometry.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/timing.h"

namespace {

// -1 for a room index that names no room or is not in the room order.
void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The room counts as found only if its index is in range, its table entry is non-null and the
    // order is not empty. The range check comes first so that Room_Get is never asked for an index
    // outside the table.
    const int32_t room = Arg_GetInt32(args, 0);
    double answer = -1.0;
    if (room >= 0 && room < Room_Count() && Room_Get(room) != nullptr && RoomOrder_Count() > 0 &&
        RoomOrder_Get(0) != room) {
        // The first room in the order has already been ruled out and keeps -1, so the scan can
        // start at 1 and i - 1 is always a valid position. With the order 4, 7, 2, asking for 2
        // stops at i = 2 and answers 7.
        for (int i = 1; i < RoomOrder_Count(); ++i) {
            if (RoomOrder_Get(i) == room) {
                answer = RoomOrder_Get(i - 1);
                break;
            }
        }
    }
    result = RValue_Real(answer);
}

// The mirror of F_RoomPrevious: the last room in the order answers -1, as does a room that is
// missing or unlisted.
void F_RoomNext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t room = Arg_GetInt32(args, 0);
    const int count = RoomOrder_Count();
    double answer = -1.0;
    if (room >= 0 && room < Room_Count() && Room_Get(room) != nullptr && count > 0 &&
        RoomOrder_Get(count - 1) != room) {
        // Starting at count - 2 keeps i + 1 within the order. The scan runs backwards, so a room
        // listed twice would be matched at its later place, whereas F_RoomPrevious matches the
        // earlier one.
        for (int i = count - 2; i >= 0; --i) {
            if (RoomOrder_Get(i) == room) {
                answer = RoomOrder_Get(i + 1);
                break;
            }
        }
    }
    result = RValue_Real(answer);
}

// The result is left as the caller passed it; the same holds for F_GameLoadBuffer and F_Sleep.
void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SaveGame_ToBuffer(Arg_GetInt32(args, 0));
}

void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    LoadGame_QueueBuffer(Arg_GetInt32(args, 0));
}

void F_Sleep(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The product is a 32-bit integer: it wraps rather than overflow.
    const int64_t product = static_cast<int64_t>(Arg_GetInt32(args, 0)) * 1000;
    // Going through uint32_t keeps the low 32 bits. An argument of 3000000 gives 3000000000, which
    // reaches Timing_Sleep as -1294967296.
    Timing_Sleep(static_cast<int32_t>(static_cast<uint32_t>(product)));
}

// Reads arguments 0 to count - 1 in order. Neither the argument count nor the size of out is
// checked here, so each caller's array must hold count floats.
void ReadFloats(RValue* args, float* out, int count)
{
    for (int i = 0; i < count; ++i) out[i] = Arg_GetFloat(args, i);
}

struct Box {
    float x1, y1, x2, y2;
    // All four edges are inclusive. A box with x1 > x2 or y1 > y2 holds no point, which is why
    // RectangleInRectangle sorts its corners first.
    bool Holds(float x, float y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

Box Normalised(float x1, float y1, float x2, float y2)
{
    return Box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The point is in v[0] and v[1], the corners in v[2] to v[5]. Since they are not sorted, the
    // point 5, 5 against corners 10, 10, 0, 0 answers 0.
    float v[6];
    ReadFloats(args, v, 6);
    // The corners are taken as given.
    result = RValue_Real(Box{v[2], v[3], v[4], v[5]}.Holds(v[0], v[1]) ? 1.0 : 0.0);
}

// Answers 1 when the first rectangle lies wholly within the second, 2 when they overlap or touch
// in any other way, and 0 when they are apart. The order matters: a first rectangle that surrounds
// the second gives 2.
int RectangleInRectangle(const float* v)
{
    const Box s = Normalised(v[0], v[1], v[2], v[3]), d = Normalised(v[4], v[5], v[6], v[7]);
    // Each test adds 0 or 1, so the sum is the number of corners of s inside d.
    const int inside = d.Holds(s.x1, s.y1) + d.Holds(s.x2, s.y1) + d.Holds(s.x2, s.y2) + d.Holds(s.x1, s.y2);
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    if (s.Holds(d.x1, d.y1) || s.Holds(d.x2, d.y1) || s.Holds(d.x2, d.y2) || s.Holds(d.x1, d.y2)) return 2;
    const auto both = [&](float x, float y) { return s.Holds(x, y) && d.Holds(x, y); };
    // Two rectangles can cross like a plus sign with no corner of either inside the other. With s
    // from 0, 4 to 10, 6 and d from 4, 0 to 6, 10, the point d.x1, s.y1 is 4, 4 and lies in both,
    // so the answer is 2. The next line covers the case where s is the tall one.
    if (both(d.x1, s.y1) || both(d.x2, s.y1) || both(d.x2, s.y2) || both(d.x1, s.y2)) return 2;
    if (both(s.x1, d.y1) || both(s.x2, d.y1) || both(s.x2, d.y2) || both(s.x1, d.y2)) return 2;
    return 0;
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[8];
    ReadFloats(args, v, 8);
    result = RValue_Real(RectangleInRectangle(v));
}


void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[8];
    ReadFloats(args, v, 8);
    // v + 2 hands over the remaining six floats, the triangle's three corners.
    result = RValue_Real(Point_InTriangle(v[0], v[1], v + 2) ? 1.0 : 0.0);
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[10];
    ReadFloats(args, v, 10);
    // Only the rectangle's four corners are tested, against the triangle that starts at v[4]: 1
    // means all are inside, 2 some and 0 none.
    const int inside = Point_InTriangle(v[0], v[1], v + 4) + Point_InTriangle(v[2], v[1], v + 4) +
                       Point_InTriangle(v[2], v[3], v + 4) + Point_InTriangle(v[0], v[3], v + 4);
    result = RValue_Real(inside == 4 ? 1.0 : inside == 0 ? 0.0 : 2.0);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[5];
    ReadFloats(args, v, 5);
    // Widening before subtracting keeps the arithmetic in double. Squared distances avoid a root
    // and make the rim inclusive: offsets 3 and 4 with radius 5 compare 25 with 25 and answer 1.
    const double dx = static_cast<double>(v[0]) - v[2], dy = static_cast<double>(v[1]) - v[3];
    result = RValue_Real(dx * dx + dy * dy <= static_cast<double>(v[4]) * v[4] ? 1.0 : 0.0);
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[7];
    ReadFloats(args, v, 7);
    const float sx1 = v[0], sy1 = v[1], sx2 = v[2], sy2 = v[3], cx = v[4], cy = v[5], r = v[6];
    const auto within = [&](float x, float y) {
        const float dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= r * r;
    };
    // Clamping the centre to the rectangle gives the rectangle's nearest point to it, provided sx1
    // <= sx2 and sy1 <= sy2. If that point is outside the circle, nothing overlaps and the answer
    // stays 0.
    const float nx = std::min(sx2, std::max(sx1, cx)), ny = std::min(sy2, std::max(sy1, cy));
    int answer = 0;
    // A circle is convex, so four corners within it mean the whole rectangle is. For a rectangle
    // from 0, 0 to 10, 10 and a circle at 15, 5 of radius 6, the nearest point 10, 5 is within but
    // corner 10, 0 is not (50 > 36), giving 2.
    if (within(nx, ny))
        answer = within(sx1, sy1) && within(sx2, sy1) && within(sx2, sy2) && within(sx1, sy2) ? 1 : 2;
    result = RValue_Real(answer);
}

} // namespace

// Ignores its arguments and always answers -1; both transition builtins are bound to it.
void F_NotSupported(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(-1.0); }

namespace {

// Every builtin whose answer may come from the collision index: the
// queries, the place and position tests, the moves that test places and the
// motion planners' steps, and the actions built on them.
constexpr const char* kAskingCollisionIndex[] = {
    "collision_point", "collision_point_list", "collision_rectangle", "collision_rectangle_list",
    "collision_circle", "collision_circle_list", "collision_ellipse", "collision_ellipse_list", "collision_line",
    "collision_line_list", "instance_position", "instance_position_list", "instance_place", "instance_place_list",
    "position_empty", "position_meeting", "position_destroy", "position_change", "move_random", "place_free",
    "place_empty", "place_meeting", "move_contact", "move_contact_solid", "move_contact_all", "move_outside_solid",
    "move_outside_all", "move_bounce", "move_bounce_solid", "move_bounce_all", "mp_linear_step", "mp_linear_path",
    "mp_linear_step_object", "mp_linear_path_object", "mp_potential_step", "mp_potential_path",
    "mp_potential_step_object", "mp_potential_path_object", "action_move_random", "action_move_contact",
    "action_bounce", "action_linear_step", "action_potential_step", "action_kill_position", "action_if_empty",
    "action_if_collision", "action_if_object"};

} // namespace

// The span views a static array, so it stays valid for the whole run and the caller owns nothing.
std::span<const char* const> GameFunctions_CollisionIndexAskers() { return kAskingCollisionIndex; }

// A linear, case-sensitive search for the exact name, which must be a non-null, terminated string.
// A new builtin that consults the collision index has to be added to the table to be recognised
// here.
bool GameFunctions_AsksCollisionIndex(const char* name)
{
    for (const char* asking : kAskingCollisionIndex)
        if (std::strcmp(name, asking) == 0) return true;
    return false;
}

// For the handlers in this file that read arguments, the number after the handler matches how many
// they read, and they do not check it themselves. Keep the two in step when changing either:
// rectangle_in_triangle, for example, reads arguments 0 to 9 and is registered with 10.
void InitGameFunctions()
{
    GameFunctions_RegisterMotion();
    GameFunctions_RegisterInstances();
    Code_Function_Add("room_goto", F_ActionAnotherRoom, 1, false);
    Code_Function_Add("room_goto_previous", F_ActionPreviousRoom, 0, false);
    Code_Function_Add("room_goto_next", F_ActionNextRoom, 0, false);
    Code_Function_Add("room_previous", F_RoomPrevious, 1, false);
    Code_Function_Add("room_next", F_RoomNext, 1, false);
    Code_Function_Add("room_restart", F_ActionCurrentRoom, 0, false);
    Code_Function_Add("game_end", F_ActionEndGame, 0, false);
    Code_Function_Add("game_restart", F_ActionRestartGame, 0, false);
    Code_Function_Add("game_load", F_ActionLoadGame, 1, false);
    Code_Function_Add("game_save", F_ActionSaveGame, 1, false);
    Code_Function_Add("game_save_buffer", F_GameSaveBuffer, 1, false);
    Code_Function_Add("game_load_buffer", F_GameLoadBuffer, 1, false);
    Code_Function_Add("transition_define", F_NotSupported, 2, true);
    Code_Function_Add("transition_exists", F_NotSupported, 1, true);
    Code_Function_Add("sleep", F_Sleep, 1, false);
    Code_Function_Add("point_in_rectangle", F_PointInRectangle, 6, true);
    Code_Function_Add("point_in_triangle", F_PointInTriangle, 8, true);
    Code_Function_Add("point_in_circle", F_PointInCircle, 5, true);
    Code_Function_Add("rectangle_in_rectangle", F_RectangleInRectangle, 8, true);
    Code_Function_Add("rectangle_in_triangle", F_RectangleInTriangle, 10, true);
    Code_Function_Add("rectangle_in_circle", F_RectangleInCircle, 7, true);
}
