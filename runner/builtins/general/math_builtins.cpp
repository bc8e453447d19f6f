/*
 * Implements the script math builtins and, under C linkage, the ZVTESL_ functions that take plain
 * numbers or arrays of value pointers. An F_ function reads its arguments through Arg_GetReal or
 * Arg_GetFloat, computes, and writes result; several share their arithmetic with a ZVTESL_
 * function or a local helper, so a change there reaches both callers. Precision is part of the
 * behaviour: trigonometry, distances and directions run in float, the general arithmetic in
 * double. The one state changed directly here is the comparison epsilon, which is also handed to
 * compiled game code.
 */
#include "runner/builtins/general/math_builtins.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/gamefile/compiled_code.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/random.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/interpreter/numeric_compare.h"
#include "runner/interpreter/vm_call.h"

using builtin::SetReal;

namespace {

using Args = RValue*;

// Trigonometric results this close to 0 are 0, so that sin(pi) and dcos(90)
// come out exact.
constexpr float kTrigSnap = 1e-5f;
// lengthdir results this close above a whole number in magnitude are whole.
constexpr float kLengthSnap = 1e-4f;
// The single-precision pi widened to double, not the double pi: the two part at the eighth digit,
// so converting the double pi to degrees gives about 179.999995 and not 180.
constexpr double kDoublePiSingle = static_cast<double>(kSinglePi);

// Widening keeps the float's rounding, so a float 0.1 reaches the script as about 0.1000000015.
void SetFloat(RValue& result, float f) { result = RValue_Real(static_cast<double>(f)); }

// True small results are flattened too: the sine of 0.000005 becomes 0. A NaN fails the comparison
// and passes through.
float Snap(float r) { return std::fabs(r) < kTrigSnap ? 0.0f : r; }

// Degrees to radians and back, in float with the single-precision pi.
float Radians(float degrees) { return degrees * kSinglePi / 180.0f; }
float Degrees(float radians) { return radians * 180.0f / kSinglePi; }

// Nearest integer, ties to even, formed as a signed 64-bit integer (so -0.5
// gives a positive 0). NaN stays NaN and a value beyond the int64 range is
// given back as it is: every double that large is already whole, and no
// integer conversion means anything there.
double Round(double x)
{
    // Written as a negated range test so that NaN also leaves here. The upper bound is excluded
    // because 2^63 itself does not fit an int64.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return x;
    // nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5
    // gives 4.
    return static_cast<double>(static_cast<int64_t>(std::nearbyint(x)));
}

// The first argument with the least (wantMax: greatest) number, copied with
// its kind. A later argument replaces it only when strictly smaller
// (greater): ties keep the earlier one and a NaN never takes part.
template <class Read, class At>
void Select(RValue& result, int count, Read read, At at, bool wantMax)
{
    // With no arguments result keeps what it held. The read and at callables hide how the
    // arguments are stored, so one body serves both an array of values and an array of pointers.
    if (count <= 0) return;
    RValue_Assign(&result, at(0));
    double m = read(0);
    for (int i = 1; i < count; ++i) {
        const double v = read(i);
        // For the minimum of 3, 1, 1 the second argument replaces the first, and the third, being
        // equal, does not replace the second.
        if (wantMax ? m < v : m > v) {
            RValue_Assign(&result, at(i));
            m = v;
        }
    }
}

// Index of the argument that choose picks among count (count > 0).
int ChooseIndex(int count)
{
    // The drawn number passes through float, which cannot hold every integer above 2^24 and may
    // round up. The cap at count - 1 keeps the index inside the arguments even then.
    const uint32_t r = Random_Int(count);
    const float picked = std::floor(static_cast<float>(r));
    return picked >= static_cast<float>(count - 1) ? count - 1 : static_cast<int>(picked);
}

// The ascending order of median with NaN after every number: a plain
// less-than is no order once NaN takes part, and a sort given no order may
// read outside its range.
bool NumberBefore(double a, double b)
{
    // Two NaNs compare as equivalent, since neither comes before the other, which keeps this a
    // valid order for std::sort.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// A float whose fraction lies within kLengthSnap of 0 becomes its whole part.
float SnapWhole(float v)
{
    float whole = 0.0f;
    // modf cuts towards zero and gives the fraction the sign of v, hence the fabs. 3.00005 becomes
    // 3 and -3.00005 becomes -3, but 2.99995 has a fraction near 1 and stays.
    const float fraction = std::modf(v, &whole);
    return std::fabs(fraction) < kLengthSnap ? whole : v;
}

} // namespace

void F_abs(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, std::fabs(Arg_GetReal(args, 0))); }
void F_round(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, Round(Arg_GetReal(args, 0))); }
void F_floor(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, std::floor(Arg_GetReal(args, 0))); }
void F_ceil(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, std::ceil(Arg_GetReal(args, 0))); }
void F_sign(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, ZVTESL_sign(Arg_GetReal(args, 0))); }

void F_frac(RValue& result, CInstance*, CInstance*, int, Args args)
{
    double whole = 0.0;
    // The fraction keeps the sign of the argument: -1.25 gives -0.25.
    SetReal(&result, std::modf(Arg_GetReal(args, 0), &whole));
}

void F_sqrt(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double x = Arg_GetReal(args, 0);
    // The negated test turns away NaN as well as negative numbers. After the report result is left
    // as it was.
    if (!(x >= 0.0)) {
        Error_Report("Cannot apply sqrt to negative number.", false);
        return;
    }
    SetReal(&result, std::sqrt(x));
}

void F_sqr(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double x = Arg_GetReal(args, 0);
    SetReal(&result, x * x);
}

void F_exp(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, std::exp(Arg_GetReal(args, 0))); }
// No range check, unlike the square root: 0 gives minus infinity and a negative number NaN, as
// std::log defines them.
void F_ln(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, std::log(Arg_GetReal(args, 0))); }
void F_log2(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // A quotient of two rounded logarithms, so a power of two may come out a last digit away from
    // its whole exponent.
    SetReal(&result, std::log(Arg_GetReal(args, 0)) / std::log(2.0));
}
void F_log10(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, std::log10(Arg_GetReal(args, 0))); }

void F_logn(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double base = Arg_GetReal(args, 0);
    const double x = Arg_GetReal(args, 1);
    // The base is the first argument: base 2 and number 8 give 3, up to rounding. A base of 1
    // makes the divisor 0.
    SetReal(&result, std::log(x) / std::log(base));
}

void F_power(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double x = Arg_GetReal(args, 0);
    const double n = Arg_GetReal(args, 1);
    // A negative base with a fractional exponent gives NaN.
    SetReal(&result, std::pow(x, n));
}

// The argument is in radians. In float the sine of pi is about -8.7e-8, which Snap turns into 0.
void F_sin(RValue& result, CInstance*, CInstance*, int, Args args) { SetFloat(result, Snap(std::sin(Arg_GetFloat(args, 0)))); }
void F_cos(RValue& result, CInstance*, CInstance*, int, Args args) { SetFloat(result, Snap(std::cos(Arg_GetFloat(args, 0)))); }
void F_tan(RValue& result, CInstance*, CInstance*, int, Args args) { SetFloat(result, Snap(std::tan(Arg_GetFloat(args, 0)))); }

void F_arcsin(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0);
    // NaN fails both comparisons and is reported like a value outside -1 to 1; result is then not
    // written.
    if (!(x >= -1.0f && x <= 1.0f)) {
        Error_Report("Error in function arcsin().", false);
        return;
    }
    SetFloat(result, Snap(std::asin(x)));
}

void F_arccos(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0);
    if (!(x >= -1.0f && x <= 1.0f)) {
        Error_Report("Error in function arccos().", false);
        return;
    }
    SetFloat(result, Snap(std::acos(x)));
}

void F_arctan(RValue& result, CInstance*, CInstance*, int, Args args) { SetFloat(result, Snap(std::atan(Arg_GetFloat(args, 0)))); }

void F_arctan2(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float y = Arg_GetFloat(args, 0);
    const float x = Arg_GetFloat(args, 1);
    // y comes first, as in std::atan2, and the angle lies between -pi and pi. The signs of both
    // arguments choose the quadrant, which a plain arctangent of y / x cannot do.
    SetFloat(result, Snap(std::atan2(y, x)));
}

void F_dsin(RValue& result, CInstance*, CInstance*, int, Args args) { SetFloat(result, Snap(std::sin(Radians(Arg_GetFloat(args, 0))))); }
void F_dcos(RValue& result, CInstance*, CInstance*, int, Args args) { SetFloat(result, Snap(std::cos(Radians(Arg_GetFloat(args, 0))))); }
void F_dtan(RValue& result, CInstance*, CInstance*, int, Args args) { SetFloat(result, Snap(std::tan(Radians(Arg_GetFloat(args, 0))))); }

void F_darcsin(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0);
    if (!(x >= -1.0f && x <= 1.0f)) {
        Error_Report("Error in function arcsin().", false);
        return;
    }
    // Snapping comes after the conversion, so the threshold is 1e-5 degrees here, not radians.
    SetFloat(result, Snap(Degrees(std::asin(x))));
}

void F_darccos(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0);
    if (!(x >= -1.0f && x <= 1.0f)) {
        Error_Report("Error in function arccos().", false);
        return;
    }
    SetFloat(result, Snap(Degrees(std::acos(x))));
}

void F_darctan(RValue& result, CInstance*, CInstance*, int, Args args)
{
    SetFloat(result, Snap(Degrees(std::atan(Arg_GetFloat(args, 0)))));
}

void F_darctan2(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float y = Arg_GetFloat(args, 0);
    const float x = Arg_GetFloat(args, 1);
    SetFloat(result, Snap(Degrees(std::atan2(y, x))));
}

void F_degtorad(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(&result, ZVTESL_degtorad(Arg_GetReal(args, 0))); }
void F_radtodeg(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // Uses the same widened pi as ZVTESL_degtorad, so that converting there and back returns the
    // starting value up to rounding.
    SetReal(&result, Arg_GetReal(args, 0) * 180.0 / kDoublePiSingle);
}

void F_min(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    // The comparison uses the numeric reading of each argument, but the argument itself is copied,
    // so the result keeps its kind.
    Select(result, argc, [args](int i) { return Arg_GetReal(args, i); }, [args](int i) { return &args[i]; }, false);
}

void F_max(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    Select(result, argc, [args](int i) { return Arg_GetReal(args, i); }, [args](int i) { return &args[i]; }, true);
}

void F_mean(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    if (argc <= 0) return;
    double sum = 0.0;
    for (int i = 0; i < argc; ++i) sum += Arg_GetReal(args, i);
    // The divisor is at least 1 because of the early return. A single NaN makes the whole mean
    // NaN.
    SetReal(&result, sum / argc);
}

void F_median(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    if (argc <= 0) return;
    std::vector<double> values(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) values[static_cast<size_t>(i)] = Arg_GetReal(args, i);
    std::sort(values.begin(), values.end(), NumberBefore);
    // For an even count this is the upper of the two middle values, not their average: 1, 2, 3, 4
    // gives index 2, the value 3. NaNs sort last but still count towards argc.
    SetReal(&result, values[static_cast<size_t>(argc / 2)]);
}

void F_choose(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    // ChooseIndex needs a positive count, so an empty call returns here with result untouched.
    if (argc <= 0) return;
    RValue_Assign(&result, &args[ChooseIndex(argc)]);
}

void F_clamp(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double x = Arg_GetReal(args, 0);
    const double lo = Arg_GetReal(args, 1);
    const double hi = Arg_GetReal(args, 2);
    const double m = lo > x ? lo : x;
    // The upper bound is applied last and wins when the bounds are crossed: 5 between 10 and 3
    // gives first 10, then 3. A NaN x passes through both steps.
    SetReal(&result, hi < m ? hi : m);
}

void F_lerp(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double a = Arg_GetReal(args, 0);
    const double b = Arg_GetReal(args, 1);
    const double t = Arg_GetReal(args, 2);
    // t is not limited to 0 to 1, so it also extrapolates: from 10 to 20 with t 1.5 gives 25.
    SetReal(&result, t * (b - a) + a);
}

void F_point_distance(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float x1 = Arg_GetFloat(args, 0);
    const float y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2);
    const float y2 = Arg_GetFloat(args, 3);
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Coordinates are already floats here, so beyond 2^24 neighbouring whole positions can
    // coincide and their distance be 0.
    SetFloat(result, std::sqrt(dy * dy + dx * dx));
}

void F_point_distance_3d(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float x1 = Arg_GetFloat(args, 0);
    const float y1 = Arg_GetFloat(args, 1);
    const float z1 = Arg_GetFloat(args, 2);
    const float x2 = Arg_GetFloat(args, 3);
    const float y2 = Arg_GetFloat(args, 4);
    const float z2 = Arg_GetFloat(args, 5);
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float dz = z2 - z1;
    SetFloat(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

void F_dot_product(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double x1 = Arg_GetReal(args, 0);
    const double y1 = Arg_GetReal(args, 1);
    const double x2 = Arg_GetReal(args, 2);
    const double y2 = Arg_GetReal(args, 3);
    // Computed in double, while the normalised form below works in float; the two can differ in
    // their last digits for unit vectors.
    SetReal(&result, x1 * x2 + y1 * y2);
}

void F_dot_product_3d(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double x1 = Arg_GetReal(args, 0);
    const double y1 = Arg_GetReal(args, 1);
    const double z1 = Arg_GetReal(args, 2);
    const double x2 = Arg_GetReal(args, 3);
    const double y2 = Arg_GetReal(args, 4);
    const double z2 = Arg_GetReal(args, 5);
    SetReal(&result, x1 * x2 + y1 * y2 + z1 * z2);
}

// A zero vector divides by zero: the result is then NaN or infinite, as the
// floating-point division gives it.
void F_dot_product_normalised(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float x1 = Arg_GetFloat(args, 0);
    const float y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2);
    const float y2 = Arg_GetFloat(args, 3);
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (3, 4) and (4,
    // 3) give 24 / 25 = 0.96.
    const float lengths = std::sqrt(x2 * x2 + y2 * y2) * std::sqrt(x1 * x1 + y1 * y1);
    SetFloat(result, (x1 * x2 + y1 * y2) / lengths);
}

void F_dot_product_3d_normalised(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float x1 = Arg_GetFloat(args, 0);
    const float y1 = Arg_GetFloat(args, 1);
    const float z1 = Arg_GetFloat(args, 2);
    const float x2 = Arg_GetFloat(args, 3);
    const float y2 = Arg_GetFloat(args, 4);
    const float z2 = Arg_GetFloat(args, 5);
    const float lengths = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2) * std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    SetFloat(result, (x1 * x2 + y1 * y2 + z1 * z2) / lengths);
}

void F_point_direction(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float x1 = Arg_GetFloat(args, 0);
    const float y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2);
    const float y2 = Arg_GetFloat(args, 3);
    SetFloat(result, ZVTESL_point_direction(x1, y1, x2, y2));
}

void F_lengthdir_x(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float length = Arg_GetFloat(args, 0);
    const float direction = Arg_GetFloat(args, 1);
    SetFloat(result, ZVTESL_lengthdir_x(length, direction));
}

void F_lengthdir_y(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const float length = Arg_GetFloat(args, 0);
    const float direction = Arg_GetFloat(args, 1);
    SetFloat(result, ZVTESL_lengthdir_y(length, direction));
}

// Registered with one argument, reads two.
void F_angle_difference(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    // Since a call may arrive with a single argument, the count is checked before args[1] is read.
    if (VM_ShortCall(argc, 2)) return;
    const float a = Arg_GetFloat(args, 0);
    const float b = Arg_GetFloat(args, 1);
    // The inner fmod lies between -360 and 360, so adding 540 makes it positive and the outer one
    // falls in 0 to below 360. The result runs from -180 up to but not including 180: 10 and 350
    // give -340, 200, then 20, and a difference of exactly 180 gives -180.
    SetFloat(result, std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f);
}

void F_math_set_epsilon(RValue&, CInstance*, CInstance*, int, Args args)
{
    double epsilon = Arg_GetReal(args, 0);
    // A value outside this range, or NaN, is ignored and the old epsilon stays in force.
    if (!(epsilon >= 0.0 && epsilon < 1.0)) return;
    // An epsilon of 0 would make equality exact; the smallest kept is 1e-11.
    if (epsilon == 0.0) epsilon = 1e-11;
    NumericCompareEpsilon = epsilon;
    // Compiled game code compares with its own copy.
    RValue value = RValue_Real(epsilon);
    // Passed on after the zero has been replaced, so that both copies hold the same number.
    CompiledCode_SetVar(1, &value);
}

// After a set with 0 this returns 1e-11, not 0.
void F_math_get_epsilon(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(&result, NumericCompareEpsilon); }

extern "C" {

double ZVTESL_sign(double x)
{
    if (x < 0.0) return -1.0;
    // Both zeros give a positive 0. NaN fails both comparisons and gives 1.
    return x == 0.0 ? 0.0 : 1.0;
}

// Takes radians and works in double, unlike F_cos, but snaps with the same threshold.
double ZVTESL_cos(double x)
{
    const double r = std::cos(x);
    return std::fabs(r) < static_cast<double>(kTrigSnap) ? 0.0 : r;
}

double ZVTESL_degtorad(double x) { return x * kDoublePiSingle / 180.0; }

RValue* ZVTESL_min(RValue* result, int count, RValue** values)
{
    // Each pointer leads to a single value, hence index 0 in the read. With a count of 0 result is
    // handed back unchanged.
    Select(*result, count, [values](int i) { return Arg_GetReal(values[i], 0); }, [values](int i) { return values[i]; }, false);
    return result;
}

RValue* ZVTESL_max(RValue* result, int count, RValue** values)
{
    Select(*result, count, [values](int i) { return Arg_GetReal(values[i], 0); }, [values](int i) { return values[i]; }, true);
    return result;
}

RValue* ZVTESL_choose(RValue* result, int count, RValue** values)
{
    if (count <= 0) {
        // Unlike the minimum and maximum, an empty choice yields a definite 0. What result held is
        // released before it is overwritten.
        RValue_Release(result);
        *result = RValue_Real(0.0);
        return result;
    }
    RValue_Assign(result, values[ChooseIndex(count)]);
    return result;
}

float ZVTESL_point_direction(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical lines are answered without atan2, so they give exactly 270 or 90; two equal points
    // give 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        return dy < 0.0f ? 90.0f : 0.0f;
    }
    // Counter-clockwise on a screen whose y axis points down.
    const float a = Degrees(std::atan2(dy, dx));
    // atan2 turns clockwise on such a screen, so the angle is negated and brought into 0 to 360: a
    // step of (1, -1), up and right, has a = -45 and gives 45, while (1, 1) has a = 45 and gives
    // 315.
    return a <= 0.0f ? -a : 360.0f - a;
}

float ZVTESL_lengthdir_x(float length, float direction)
{
    // Snapping follows the multiplication, so the tolerance is in units of length: the tiny cosine
    // left at 90 degrees vanishes for ordinary lengths but can survive a very large one.
    return SnapWhole(std::cos(Radians(direction)) * length);
}

float ZVTESL_lengthdir_y(float length, float direction)
{
    // Negated because y grows downwards: length 10 at direction 90 gives about -10, which is up.
    // This matches the angles of ZVTESL_point_direction.
    return SnapWhole(-(std::sin(Radians(direction)) * length));
}

} // extern "C"
