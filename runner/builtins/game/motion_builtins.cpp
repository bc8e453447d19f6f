// The motion and motion-planning builtins: moving the calling instance,
// testing places for it, measuring distances, and the planners with their
// grids and paths.

#include <cmath>
#include <cstdint>

#include "runner/builtins/game/action_builtins.h"
#include "runner/builtins/game/game_builtins.h"
#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/objects/instance_list.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/random.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"
#include "runner/world/motion_planning.h"
#include "runner/world/mp_grid.h"
#include "runner/assets/path.h"
#include "runner/objects/current_room.h"
#include "runner/assets/sprite.h"

namespace {

// The distance that distance_to_object starts its search from. It is the answer when nothing is
// found and also a ceiling: an instance 2000000 away is reported as 1000000.
constexpr double kFar = 1000000.0;
// How many places move_random tries before it gives up and leaves the instance where it was.
// Without a bound, a crowded room could hold the game in the loop.
constexpr int kMoveRandomTries = 100;
// The number of steps of length 1 that the legacy contact move may take, so it covers about 1000
// pixels at most. The bound also ends the loop when there is nothing in the way.
constexpr int kContactSteps = 1000;
// Pi is given to seven decimals here, so right angles are not quite exact: the cosine for
// direction 90 comes out near -0.00000002. At ordinary room positions that is lost when the sum is
// cast to float, and the instance moves straight up.
constexpr double kDegToRad = 3.1415927 / 180.0;

// Gives scripts their truth values as the reals 1 and 0.
void SetBool(RValue& result, bool b) { result = RValue_Real(b ? 1.0 : 0.0); }

// In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
// The value is then held within the 32-bit range, where a plain cast of a larger one would be
// undefined.
int32_t RoundToInt(double v) { return SaturateToInt32(std::nearbyint(v)); }

// One coordinate of a random place: low + (r modulo the range's width),
// snapped down to a multiple of snap. False for an empty range, which
// leaves the instance where it is rather than divide by zero.
bool RandomCoordinate(int32_t low, int32_t high, int32_t snap, int32_t* out)
{
    // The difference is taken in 64 bits because two 32-bit bounds can lie further apart than a
    // signed 32-bit value holds. The width is a count of values, so high itself is not drawn: 0
    // and 640 give 0 to 639.
    const uint32_t width = high >= low ? static_cast<uint32_t>(static_cast<int64_t>(high) - low)
                                       : static_cast<uint32_t>(static_cast<int64_t>(low) - high);
    if (width == 0) return false;
    // With low 16, high 624 and a random number of 1000, the width is 608, the remainder 392 and
    // the value 408.
    int64_t v = static_cast<int64_t>(low) + Random_Next() % width;
    // Flooring rather than integer division makes negative values snap downwards too: -5 with a
    // snap of 4 becomes -8, where truncation would give -4. The 408 from above with a snap of 32
    // becomes 12 times 32, or 384. A snap of zero or less leaves the value alone, which also
    // avoids dividing by zero.
    if (snap > 0) v = snap * static_cast<int64_t>(std::floor(static_cast<double>(v) / snap));
    *out = static_cast<int32_t>(v);
    return true;
}

// Moves the instance to a random free place in the room. The bounds are worked out once, then
// places are drawn until Command_IsFree accepts one or the tries run out.
void MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap)
{
    // With neither a sprite nor a mask there is no box to keep inside the room, so the position
    // itself may fall anywhere from the left and top edges up to the right and bottom ones.
    int32_t xLow = 0, xHigh = Room_CurrentWidth(), yLow = 0, yHigh = Room_CurrentHeight();
    if (Sprite_Data(self->m_SpriteIndex) != nullptr || Sprite_Data(self->m_MaskIndex) != nullptr) {
        // Must come before the four reads below, which take the box fields directly and would
        // otherwise use edges from before the last change.
        self->BringBoxUpToDate();
        // The bounds are shifted so that the whole box stays in the room, wherever the origin lies
        // in it. At x 100 with a box from 84 to 115 in a room 640 wide, xLow is 16 and xHigh is
        // 625. The largest x drawn is then 624, which puts the right edge at 639.
        xLow = RoundToInt(self->m_X - static_cast<double>(self->m_BBoxLeft));
        xHigh = RoundToInt(static_cast<double>(Room_CurrentWidth()) + self->m_X - self->m_BBoxRight);
        yLow = RoundToInt(self->m_Y - static_cast<double>(self->m_BBoxTop));
        yHigh = RoundToInt(static_cast<double>(Room_CurrentHeight()) + self->m_Y - self->m_BBoxBottom);
    }
    for (int attempt = 0; attempt < kMoveRandomTries; ++attempt) {
        int32_t x = 0, y = 0;
        // The bounds don't change between tries, so an empty range on either axis ends the call at
        // once. Each full try draws two random numbers, x before y; changing that order would
        // change where a seeded game places things.
        if (!RandomCoordinate(xLow, xHigh, hsnap, &x) || !RandomCoordinate(yLow, yHigh, vsnap, &y)) return;
        if (Command_IsFree(self, static_cast<float>(x), static_cast<float>(y))) {
            self->SetPosition(static_cast<float>(x), static_cast<float>(y));
            return;
        }
    }
}

// As in the other builtins here, the arguments are read before self is tested, so they are
// converted the same way with or without a calling instance.
void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t hsnap = Arg_GetInt32(args, 0), vsnap = Arg_GetInt32(args, 1);
    if (self != nullptr) MoveRandom(self, hsnap, vsnap);
}

// Without a calling instance the answer is 0, not an untouched result.
void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    SetBool(result, self != nullptr && Command_IsFree(self, x, y));
}

// Differs from place_free only in the test it asks for, Command_IsEmpty in place of
// Command_IsFree.
void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    SetBool(result, self != nullptr && Command_IsEmpty(self, x, y));
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    int32_t obj = Arg_GetTarget(args, 2);
    // Here -1 stands for the calling instance and -2 for the other one, and both are replaced by
    // that instance's id. If the instance is missing, -4 marks that there is nothing to meet.
    // Other targets pass through unchanged.
    if (obj == -1) obj = self != nullptr ? self->m_ID : -4;
    else if (obj == -2) obj = other != nullptr ? other->m_ID : -4;
    // The tests on obj and self come first so that no search runs without a target or a caller.
    // The instance found is reduced to a yes or no.
    SetBool(result, obj != -4 && self != nullptr && Command_InstancePlace(self, x, y, obj, nullptr) != nullptr);
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), speed = Arg_GetFloat(args, 2);
    if (self != nullptr) Command_MoveTowardsPoint(self, x, y, speed);
}

// The legacy contact move: from a free place, on while the next point is
// free; from a place that is not free, on until the place reached is free.
void F_MoveContact(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float direction = Arg_GetFloat(args, 0);
    if (self == nullptr) return;
    // Room y grows downwards, so the sine is negated: direction 90 gives a dy of -1, which is up.
    const double dx = std::cos(direction * kDegToRad), dy = -std::sin(direction * kDegToRad);
    // Taken once, before the first step, because it picks the rule for the whole move. Testing it
    // again in the loop would switch rules as soon as the instance came free.
    const bool startFree = Command_IsFree(self, self->m_X, self->m_Y);
    for (int i = 0; i < kContactSteps; ++i) {
        // The position is read again in each round, so every step starts from the place that the
        // last SetPosition left.
        const float x = static_cast<float>(self->m_X + dx), y = static_cast<float>(self->m_Y + dy);
        if (startFree) {
            // Tested before moving, so the instance stops at the last free place and never enters
            // the blocked one.
            if (!Command_IsFree(self, x, y)) return;
            self->SetPosition(x, y);
        } else {
            // Moved before testing, so the instance stops at the first free place. If none turns
            // up, it stays where the last step took it.
            self->SetPosition(x, y);
            if (Command_IsFree(self, x, y)) return;
        }
    }
}

// Shared by the two builtins below, which differ only in the flag: false for the solid form, true
// for the all form. The distance goes on as given, so the meaning of zero or a negative one is up
// to Command_MoveContact.
void MoveContact(CInstance* self, RValue* args, bool all)
{
    const float direction = Arg_GetFloat(args, 0), maxDistance = Arg_GetFloat(args, 1);
    if (self != nullptr) Command_MoveContact(self, direction, maxDistance, all);
}
void F_MoveContactSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) { MoveContact(self, args, false); }
void F_MoveContactAll(RValue&, CInstance* self, CInstance*, int, RValue* args) { MoveContact(self, args, true); }

// The same arrangement as MoveContact, with Command_MoveOutside doing the work.
void MoveOutside(CInstance* self, RValue* args, bool all)
{
    const float direction = Arg_GetFloat(args, 0), maxDistance = Arg_GetFloat(args, 1);
    if (self != nullptr) Command_MoveOutside(self, direction, maxDistance, all);
}
void F_MoveOutsideSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) { MoveOutside(self, args, false); }
void F_MoveOutsideAll(RValue&, CInstance* self, CInstance*, int, RValue* args) { MoveOutside(self, args, true); }

// Registered under two names, move_bounce and move_bounce_solid, so a change here alters both.
void F_MoveBounce(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const bool advanced = Arg_GetBool(args, 0);
    if (self != nullptr) Command_MoveBounce(self, advanced, false);
}

void F_MoveBounceAll(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const bool advanced = Arg_GetBool(args, 0);
    if (self != nullptr) Command_MoveBounce(self, advanced, true);
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const bool horizontal = Arg_GetBool(args, 0), vertical = Arg_GetBool(args, 1);
    const float margin = Arg_GetFloat(args, 2);
    if (self == nullptr) return;
    // The margin lets an instance leave the room fully before it comes back on the far side. In a
    // room 640 wide with a margin of 10, -15 becomes 645 and 655 becomes -5, while -8 stays. One
    // call shifts by one room width plus two margins at most, so -700 becomes -40 and is still
    // outside.
    const auto wrap = [margin](float v, float size) {
        if (v < -margin) v = size + v + 2.0f * margin;
        if (v > size + margin) v = v - size - 2.0f * margin;
        return v;
    };
    float x = self->m_X, y = self->m_Y;
    if (horizontal) x = wrap(x, static_cast<float>(Room_CurrentWidth()));
    if (vertical) y = wrap(y, static_cast<float>(Room_CurrentHeight()));
    // Called even when neither axis wrapped, then with the position the instance already has.
    self->SetPosition(x, y);
}

// Shared by motion_set and ZVTESL_motion_set, so both give the same motion.
void MotionSet(CInstance* self, float direction, float speed)
{
    // SetDirection brings the direction into 0..360 and recomputes hspeed
    // and vspeed.
    self->SetDirection(direction);
    // SetDirection has just worked out hspeed and vspeed from the old speed, so a new speed needs
    // a second update. With an equal speed they are already right and the update is skipped.
    if (speed != self->m_Speed) {
        self->m_Speed = speed;
        self->UpdateHVSpeed();
    }
}

void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float direction = Arg_GetFloat(args, 0), speed = Arg_GetFloat(args, 1);
    if (self != nullptr) MotionSet(self, direction, speed);
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float direction = Arg_GetFloat(args, 0), speed = Arg_GetFloat(args, 1);
    if (self != nullptr) self->AddMotion(direction, speed);
}

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0), y = Arg_GetReal(args, 1);
    // Without a calling instance the result is left as it was, unlike in distance_to_object.
    if (self == nullptr) return;
    self->BringBoxUpToDate();
    // The gap on each axis runs to the nearest edge and is 0 between the edges, so a point inside
    // the box is at distance 0. For a box from 10 to 20 both ways, the point (26, 2) gives gaps of
    // 6 and -8 and a distance of 10. The signs vanish in the squares.
    const double dx = x < self->m_BBoxLeft ? x - self->m_BBoxLeft : x > self->m_BBoxRight ? x - self->m_BBoxRight : 0.0;
    const double dy = y < self->m_BBoxTop ? y - self->m_BBoxTop : y > self->m_BBoxBottom ? y - self->m_BBoxBottom : 0.0;
    result = RValue_Real(std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t obj = Arg_GetTarget(args, 0);
    double best = kFar;
    if (self != nullptr) {
        self->BringBoxUpToDate();
        CInstanceIterator it;
        // The iterator gets self and other along with the target, so targets that depend on the
        // caller can be resolved. The loop ends at the first null from Current.
        for (it.Start(obj, self, other); CInstance* i = it.Current(); it.Advance()) {
            // Marked and deactivated instances don't count, and the caller is left out because its
            // distance to itself would be 0 and always win.
            if (i->m_bMarked || i->m_bDeactivated || i == self) continue;
            i->BringBoxUpToDate();
            int64_t dx = 0, dy = 0;
            // This measures from box to box, not between origins, and overlapping spans leave 0 on
            // that axis. If the caller's right edge is 20 and the other's left is 23, dx is 3; if
            // the other's bottom is 6 and the caller's top is 10, dy is -4, and the distance is 5.
            // The subtraction is done in 64 bits so that far apart edges can't overflow it.
            if (i->m_BBoxLeft > self->m_BBoxRight) dx = int64_t{i->m_BBoxLeft} - self->m_BBoxRight;
            else if (i->m_BBoxRight < self->m_BBoxLeft) dx = int64_t{i->m_BBoxRight} - self->m_BBoxLeft;
            if (i->m_BBoxTop > self->m_BBoxBottom) dy = int64_t{i->m_BBoxTop} - self->m_BBoxBottom;
            else if (i->m_BBoxBottom < self->m_BBoxTop) dy = int64_t{i->m_BBoxBottom} - self->m_BBoxTop;
            best = std::fmin(best, std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        }
    }
    // Written in every case: with no calling instance or no match the script gets 1000000, which
    // it can test for.
    result = RValue_Real(best);
}

// ---------------------------------------------------------------------------
// Motion planning

void F_MpLinearStep(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), step = Arg_GetFloat(args, 2);
    const bool checkAll = Arg_GetBool(args, 3);
    // The fixed -3 fills the place of the target that the _object form reads from its fourth
    // argument. This form passes the script's flag along, while the _object form always passes
    // false.
    SetBool(result, self != nullptr && Motion_LinearStep(self, x, y, step, -3, checkAll));
}

void F_MpLinearStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), step = Arg_GetFloat(args, 2);
    const int32_t obj = Arg_GetTarget(args, 3);
    SetBool(result, self != nullptr && Motion_LinearStep(self, x, y, step, obj, false));
}

void F_MpPotentialStep(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), step = Arg_GetFloat(args, 2);
    const bool checkAll = Arg_GetBool(args, 3);
    // Takes its target and flag in the same way as the linear step.
    SetBool(result, self != nullptr && Motion_PotentialStep(self, x, y, step, -3, checkAll));
}

void F_MpPotentialStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), step = Arg_GetFloat(args, 2);
    const int32_t obj = Arg_GetTarget(args, 3);
    SetBool(result, self != nullptr && Motion_PotentialStep(self, x, y, step, obj, false));
}

// These settings are globals shared by the whole runner, not kept for each instance, so a call
// made for one instance holds for the others too until the next call.
void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float maxRot = Arg_GetFloat(args, 0), rotStep = Arg_GetFloat(args, 1), ahead = Arg_GetFloat(args, 2);
    MP_PotentialOnSpot = Arg_GetBool(args, 3);
    // The three measures are raised to at least 1: a rotation step of 0.5 is stored as 1, and 30
    // stays 30.
    MP_PotentialMaxRot = maxRot < 1.0f ? 1.0f : maxRot;
    MP_PotentialRotStep = rotStep < 1.0f ? 1.0f : rotStep;
    MP_PotentialAhead = ahead < 1.0f ? 1.0f : ahead;
}

// The path a planning builtin writes into; reports a bad index.
CPath* PathArgument(RValue* args)
{
    // Reads argument 0, so it only fits builtins that take the path first. A null return has
    // already been reported; callers go on to read their other arguments, then leave without
    // writing a result.
    CPath* path = Path_Get(Arg_GetInt32(args, 0));
    if (path == nullptr) Error_Report("Trying to assign to a non-existing path.", false);
    return path;
}

void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = PathArgument(args);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), step = Arg_GetFloat(args, 3);
    const bool checkAll = Arg_GetBool(args, 4);
    // Only a call that reaches the planner writes a result. Without a path or a calling instance
    // the script's result stays as it was, so it isn't the same as a false.
    if (path == nullptr || self == nullptr) return;
    SetBool(result, Motion_LinearPath(self, path, x, y, step, -3, checkAll));
}

void F_MpLinearPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = PathArgument(args);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), step = Arg_GetFloat(args, 3);
    const int32_t obj = Arg_GetTarget(args, 4);
    if (path == nullptr || self == nullptr) return;
    SetBool(result, Motion_LinearPath(self, path, x, y, step, obj, false));
}

void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = PathArgument(args);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), step = Arg_GetFloat(args, 3);
    const float factor = Arg_GetFloat(args, 4);
    const bool checkAll = Arg_GetBool(args, 5);
    if (path == nullptr || self == nullptr) return;
    // The factor sits between the step and the target in the planner's parameters, as it does in
    // the script's arguments. The _object form keeps that place and swaps the flag for a target.
    SetBool(result, Motion_PotentialPath(self, path, x, y, step, factor, -3, checkAll));
}

void F_MpPotentialPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = PathArgument(args);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), step = Arg_GetFloat(args, 3);
    const float factor = Arg_GetFloat(args, 4);
    const int32_t obj = Arg_GetTarget(args, 5);
    if (path == nullptr || self == nullptr) return;
    SetBool(result, Motion_PotentialPath(self, path, x, y, step, factor, obj, false));
}

void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Position and cell size may be fractional in the script, so they are read as floats and then
    // brought into the 32-bit range. Columns and rows are counts and are read as integers
    // directly.
    const int32_t left = SaturateToInt32(Arg_GetFloat(args, 0)), top = SaturateToInt32(Arg_GetFloat(args, 1));
    const int32_t columns = Arg_GetInt32(args, 2), rows = Arg_GetInt32(args, 3);
    const int32_t width = SaturateToInt32(Arg_GetFloat(args, 4));
    const int32_t height = SaturateToInt32(Arg_GetFloat(args, 5));
    // The script keeps this number and hands it back as the first argument of most other mp_grid
    // builtins.
    result = RValue_Real(MPGrid_Create(left, top, columns, rows, width, height));
}

void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_Destroy(Arg_GetInt32(args, 0)); }

void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // An index without a grid is passed over silently, as in the other grid builtins that write
    // nothing back.
    if (CGrid* grid = MPGrid_Get(Arg_GetInt32(args, 0))) grid->ClearAll();
}

// Writes one cell for the two builtins below: 0 when a cell is cleared, -1 when it is added as
// blocked.
void SetCell(RValue* args, int32_t value)
{
    CGrid* grid = MPGrid_Get(Arg_GetInt32(args, 0));
    const int32_t h = Arg_GetInt32(args, 1), v = Arg_GetInt32(args, 2);
    // Contains has to come before Cell, which gives direct access to the stored value; a position
    // outside the grid is ignored.
    if (grid != nullptr && grid->Contains(h, v)) grid->Cell(h, v) = value;
}
void F_MpGridClearCell(RValue&, CInstance*, CInstance*, int, RValue* args) { SetCell(args, 0); }
void F_MpGridAddCell(RValue&, CInstance*, CInstance*, int, RValue* args) { SetCell(args, -1); }

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGrid* grid = MPGrid_Get(Arg_GetInt32(args, 0));
    const int32_t h = Arg_GetInt32(args, 1), v = Arg_GetInt32(args, 2);
    // A missing grid or a position outside it also reads as -1, the value of a blocked cell, so a
    // script that only asks whether a cell is open needs no bounds check of its own.
    result = RValue_Real(grid != nullptr && grid->Contains(h, v) ? grid->Cell(h, v) : -1);
}

// Serves the clearing and the adding builtin. The corners go to the grid as given, with no
// ordering or range check here.
void Rectangle(RValue* args, bool add)
{
    CGrid* grid = MPGrid_Get(Arg_GetInt32(args, 0));
    const int32_t x1 = Arg_GetInt32(args, 1), y1 = Arg_GetInt32(args, 2);
    const int32_t x2 = Arg_GetInt32(args, 3), y2 = Arg_GetInt32(args, 4);
    if (grid == nullptr) return;
    if (add) grid->AddRectangle(x1, y1, x2, y2);
    else grid->ClearRectangle(x1, y1, x2, y2);
}
void F_MpGridClearRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) { Rectangle(args, false); }
void F_MpGridAddRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) { Rectangle(args, true); }

void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    CGrid* grid = MPGrid_Get(Arg_GetInt32(args, 0));
    const int32_t obj = Arg_GetTarget(args, 1);
    const bool precise = Arg_GetBool(args, 2);
    if (grid == nullptr) return;
    CInstanceIterator it;
    // Skips the same marked and deactivated instances as distance_to_object, but not the caller:
    // an instance that matches its own target is added to the grid too.
    for (it.Start(obj, self, other); CInstance* i = it.Current(); it.Advance())
        if (!i->m_bMarked && !i->m_bDeactivated) grid->AddInstance(i, precise);
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t gridIndex = Arg_GetInt32(args, 0);
    // The path is argument 1 here, after the grid, so PathArgument can't be used and its check is
    // repeated below.
    CPath* path = Path_Get(Arg_GetInt32(args, 1));
    const float xs = Arg_GetFloat(args, 2), ys = Arg_GetFloat(args, 3);
    const float xg = Arg_GetFloat(args, 4), yg = Arg_GetFloat(args, 5);
    const bool diagonal = Arg_GetBool(args, 6);
    if (path == nullptr) {
        Error_Report("Trying to assign to a non-existing path.", false);
        return;
    }
    CGrid* grid = MPGrid_Get(gridIndex);
    // A missing grid gives 0, as does a ComputePath that returns false, while a missing path has
    // already left the result unwritten.
    SetBool(result, grid != nullptr && grid->ComputePath(path, xs, ys, xg, yg, diagonal));
}

void F_MpGridDraw(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CGrid* grid = MPGrid_Get(Arg_GetInt32(args, 0))) grid->Draw();
}

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t source = Arg_GetInt32(args, 0), destination = Arg_GetInt32(args, 1);
    MPGrid_ToDSGrid(source, destination);
}

} // namespace

// Adds each builtin under its script name with its number of arguments. That number must cover the
// highest index the function reads: mp_grid_path reads arguments 0 to 6 and is registered with 7.
void GameFunctions_RegisterMotion()
{
    Code_Function_Add("move_random", F_MoveRandom, 2, false);
    Code_Function_Add("place_free", F_PlaceFree, 2, false);
    Code_Function_Add("place_empty", F_PlaceEmpty, 2, false);
    Code_Function_Add("place_meeting", F_PlaceMeeting, 3, false);
    // The snapping and path-following names here go to functions declared outside this source
    // file, the F_Action ones, so changing one of those also changes what these script names do.
    Code_Function_Add("place_snapped", F_ActionIfAligned, 2, false);
    Code_Function_Add("move_snap", F_ActionSnap, 2, false);
    Code_Function_Add("move_towards_point", F_MoveTowardsPoint, 3, false);
    Code_Function_Add("move_contact", F_MoveContact, 1, false);
    Code_Function_Add("move_contact_solid", F_MoveContactSolid, 2, false);
    Code_Function_Add("move_contact_all", F_MoveContactAll, 2, false);
    Code_Function_Add("move_outside_solid", F_MoveOutsideSolid, 2, false);
    Code_Function_Add("move_outside_all", F_MoveOutsideAll, 2, false);
    Code_Function_Add("move_bounce", F_MoveBounce, 1, false);
    // The same function as the line above, on purpose under a second name; only move_bounce_all
    // passes the other flag.
    Code_Function_Add("move_bounce_solid", F_MoveBounce, 1, false);
    Code_Function_Add("move_bounce_all", F_MoveBounceAll, 1, false);
    Code_Function_Add("move_wrap", F_MoveWrap, 3, false);
    Code_Function_Add("motion_set", F_MotionSet, 2, false);
    Code_Function_Add("motion_add", F_MotionAdd, 2, false);
    Code_Function_Add("distance_to_point", F_DistanceToPoint, 2, false);
    Code_Function_Add("distance_to_object", F_DistanceToObject, 1, false);
    Code_Function_Add("path_start", F_ActionPath, 4, false);
    Code_Function_Add("path_end", F_ActionPathEnd, 0, false);
    Code_Function_Add("mp_linear_step", F_MpLinearStep, 4, false);
    Code_Function_Add("mp_linear_path", F_MpLinearPath, 5, true);
    Code_Function_Add("mp_linear_step_object", F_MpLinearStepObject, 4, false);
    Code_Function_Add("mp_linear_path_object", F_MpLinearPathObject, 5, true);
    Code_Function_Add("mp_potential_settings", F_MpPotentialSettings, 4, false);
    Code_Function_Add("mp_potential_step", F_MpPotentialStep, 4, false);
    Code_Function_Add("mp_potential_path", F_MpPotentialPath, 6, true);
    Code_Function_Add("mp_potential_step_object", F_MpPotentialStepObject, 4, false);
    Code_Function_Add("mp_potential_path_object", F_MpPotentialPathObject, 6, true);
    Code_Function_Add("mp_grid_create", F_MpGridCreate, 6, true);
    Code_Function_Add("mp_grid_destroy", F_MpGridDestroy, 1, true);
    Code_Function_Add("mp_grid_clear_all", F_MpGridClearAll, 1, true);
    Code_Function_Add("mp_grid_clear_cell", F_MpGridClearCell, 3, true);
    Code_Function_Add("mp_grid_clear_rectangle", F_MpGridClearRectangle, 5, true);
    Code_Function_Add("mp_grid_add_cell", F_MpGridAddCell, 3, true);
    Code_Function_Add("mp_grid_get_cell", F_MpGridGetCell, 3, true);
    Code_Function_Add("mp_grid_add_rectangle", F_MpGridAddRectangle, 5, true);
    Code_Function_Add("mp_grid_add_instances", F_MpGridAddInstances, 3, true);
    Code_Function_Add("mp_grid_path", F_MpGridPath, 7, true);
    Code_Function_Add("mp_grid_draw", F_MpGridDraw, 1, true);
    Code_Function_Add("mp_grid_to_ds_grid", F_MpGridToDsGrid, 2, true);
}

extern "C" {

// The functions in this block have C linkage, so their names are exported unmangled and can't be
// overloaded. They take plain typed arguments instead of RValues and accept a null instance, which
// here gives false.
bool ZVTESL_place_free(CInstance* instance, float x, float y)
{
    return instance != nullptr && Command_IsFree(instance, x, y);
}

void ZVTESL_move_snap(CInstance* instance, float hsnap, float vsnap)
{
    if (instance != nullptr) Command_MoveSnap(instance, hsnap, vsnap);
}

// Goes through the same MotionSet as the script builtin, so the order of direction first and speed
// second holds here as well.
void ZVTESL_motion_set(CInstance* instance, float direction, float speed)
{
    if (instance != nullptr) MotionSet(instance, direction, speed);
}

} // extern "C"
