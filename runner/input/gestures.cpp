/*
 * Holds the recogniser's single shared state and gives scripts a setter and a getter for each of
 * its settings. The functions go through one reference to the settings, so a stored value is what
 * the detection code finds the next time it reads them. Times are seconds on the script side and
 * whole microseconds inside; distances, speed and angles are narrowed to float.
 * InitGestureFunctions ties the functions to their script names and must run before a script can
 * call them.
 */
#include "runner/input/gestures.h"

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"

GestureState g_Gestures;


namespace {

using Args = RValue*;

constexpr double kMicroseconds = 1000000.0;

// Returns a writable reference, so the setters change the shared state directly.
GestureSettings& Settings() { return g_Gestures.settings; }

// Seconds to whole microseconds, truncated.
int64_t Microseconds(double seconds) { return static_cast<int64_t>(seconds * kMicroseconds); }

void F_GestureDragTime(RValue&, CInstance*, CInstance*, int, Args args)
{
    // 0.16 seconds is stored as 160000; a part smaller than a microsecond is dropped. Like the
    // other setters, this one leaves the result untouched.
    Settings().dragTime = Microseconds(Arg_GetReal(args, 0));
}
void F_GestureGetDragTime(RValue& result, CInstance*, CInstance*, int, Args)
{
    // Divides as double, so that 160000 comes back as 0.16 and not as an integer 0.
    result = RValue_Real(static_cast<double>(Settings().dragTime) / kMicroseconds);
}
void F_GestureDragDistance(RValue&, CInstance*, CInstance*, int, Args args)
{
    Settings().dragDistance = static_cast<float>(Arg_GetReal(args, 0));
}
void F_GestureGetDragDistance(RValue& result, CInstance*, CInstance*, int, Args)
{
    // The stored value is a float, so 0.1 reads back as about 0.1000000015; scripts should not
    // compare it for equality.
    result = RValue_Real(Settings().dragDistance);
}
void F_GestureFlickSpeed(RValue&, CInstance*, CInstance*, int, Args args)
{
    Settings().flickSpeed = static_cast<float>(Arg_GetReal(args, 0));
}
void F_GestureGetFlickSpeed(RValue& result, CInstance*, CInstance*, int, Args)
{
    result = RValue_Real(Settings().flickSpeed);
}
void F_GestureDoubleTapTime(RValue&, CInstance*, CInstance*, int, Args args)
{
    Settings().doubleTapTime = Microseconds(Arg_GetReal(args, 0));
}
void F_GestureGetDoubleTapTime(RValue& result, CInstance*, CInstance*, int, Args)
{
    result = RValue_Real(static_cast<double>(Settings().doubleTapTime) / kMicroseconds);
}
void F_GestureDoubleTapDistance(RValue&, CInstance*, CInstance*, int, Args args)
{
    Settings().doubleTapDistance = static_cast<float>(Arg_GetReal(args, 0));
}
void F_GestureGetDoubleTapDistance(RValue& result, CInstance*, CInstance*, int, Args)
{
    result = RValue_Real(Settings().doubleTapDistance);
}
void F_GesturePinchDistance(RValue&, CInstance*, CInstance*, int, Args args)
{
    // In inches. Pinch detection compares squares, so the sign of the value has no effect there.
    Settings().pinchDistance = static_cast<float>(Arg_GetReal(args, 0));
}
void F_GestureGetPinchDistance(RValue& result, CInstance*, CInstance*, int, Args)
{
    result = RValue_Real(Settings().pinchDistance);
}
void F_GesturePinchAngleTowards(RValue&, CInstance*, CInstance*, int, Args args)
{
    // In degrees either side of the line between the fingers; a larger angle, up to 180, accepts
    // more slanted travel.
    Settings().pinchAngleTowards = static_cast<float>(Arg_GetReal(args, 0));
}
void F_GestureGetPinchAngleTowards(RValue& result, CInstance*, CInstance*, int, Args)
{
    result = RValue_Real(Settings().pinchAngleTowards);
}
void F_GesturePinchAngleAway(RValue&, CInstance*, CInstance*, int, Args args)
{
    Settings().pinchAngleAway = static_cast<float>(Arg_GetReal(args, 0));
}
void F_GestureGetPinchAngleAway(RValue& result, CInstance*, CInstance*, int, Args)
{
    result = RValue_Real(Settings().pinchAngleAway);
}
void F_GestureRotateTime(RValue&, CInstance*, CInstance*, int, Args args)
{
    // The length of history a rotation is judged over: both a longer hold and a turn kept in one
    // direction are asked for when it grows.
    Settings().rotateTime = Microseconds(Arg_GetReal(args, 0));
}
void F_GestureGetRotateTime(RValue& result, CInstance*, CInstance*, int, Args)
{
    result = RValue_Real(static_cast<double>(Settings().rotateTime) / kMicroseconds);
}
void F_GestureRotateAngle(RValue&, CInstance*, CInstance*, int, Args args)
{
    // In degrees. The turn must exceed this, in either direction, before a rotation starts.
    Settings().rotateAngle = static_cast<float>(Arg_GetReal(args, 0));
}
void F_GestureGetRotateAngle(RValue& result, CInstance*, CInstance*, int, Args)
{
    result = RValue_Real(Settings().rotateAngle);
}
void F_GestureTapCount(RValue&, CInstance*, CInstance*, int, Args args)
{
    // Stored as 0 or 1 whatever number the script passes, so this is a switch and not a count.
    Settings().tapCount = Arg_GetBool(args, 0) ? 1 : 0;
}
void F_GestureGetTapCount(RValue& result, CInstance*, CInstance*, int, Args)
{
    result = RValue_Real(Settings().tapCount != 0 ? 1.0 : 0.0);
}

} // namespace

void InitGestureFunctions()
{
    // The number in each row is the argument count: 1 for a setter, 0 for a getter. The setters
    // read their first argument without looking at the count they are passed, so a row has to stay
    // in step with its function.
    static constexpr BuiltinRow kRows[] = {
        {"gesture_drag_time", F_GestureDragTime, 1, false},
        {"gesture_get_drag_time", F_GestureGetDragTime, 0, false},
        {"gesture_drag_distance", F_GestureDragDistance, 1, false},
        {"gesture_get_drag_distance", F_GestureGetDragDistance, 0, false},
        {"gesture_flick_speed", F_GestureFlickSpeed, 1, false},
        {"gesture_get_flick_speed", F_GestureGetFlickSpeed, 0, false},
        {"gesture_double_tap_time", F_GestureDoubleTapTime, 1, false},
        {"gesture_get_double_tap_time", F_GestureGetDoubleTapTime, 0, false},
        {"gesture_double_tap_distance", F_GestureDoubleTapDistance, 1, false},
        {"gesture_get_double_tap_distance", F_GestureGetDoubleTapDistance, 0, false},
        {"gesture_pinch_distance", F_GesturePinchDistance, 1, false},
        {"gesture_get_pinch_distance", F_GestureGetPinchDistance, 0, false},
        {"gesture_pinch_angle_towards", F_GesturePinchAngleTowards, 1, false},
        {"gesture_get_pinch_angle_towards", F_GestureGetPinchAngleTowards, 0, false},
        {"gesture_pinch_angle_away", F_GesturePinchAngleAway, 1, false},
        {"gesture_get_pinch_angle_away", F_GestureGetPinchAngleAway, 0, false},
        {"gesture_rotate_time", F_GestureRotateTime, 1, false},
        {"gesture_get_rotate_time", F_GestureGetRotateTime, 0, false},
        {"gesture_rotate_angle", F_GestureRotateAngle, 1, false},
        {"gesture_get_rotate_angle", F_GestureGetRotateAngle, 0, false},
        {"gesture_tap_count", F_GestureTapCount, 1, false},
        {"gesture_get_tap_count", F_GestureGetTapCount, 0, false},
    };
    Code_Function_AddRows(kRows);
}
