/*
 * Supplies the Math functions as script builtins and gathers them, with the constants, into one
 * object that JS_Math_Init puts on the global object. Each routine that takes arguments converts
 * them through ArgNumber and stops with the result untouched when that raises an error; otherwise
 * it computes on plain doubles and stores one number. Power, Extreme and JS_MathRound handle their
 * own edge cases, since script results for NaN, infinities and signed zeros differ from the C
 * library's or need a fixed order of tests.
 */
#include "runner/builtins/script/js_math.h"

#include <cmath>
#include <cstdint>

#include "runner/foundation/random.h"
#include "runner/builtins/script/js_number_support.h"
#include "runner/objects/js_to_number.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"

namespace {

// Converts argument i into *out; false (with the TypeError raised) when it
// does not convert.
bool ArgNumber(RValue* args, int i, double* out)
{
    RValue number = RValue_Real(0.0);
    if (F_JS_ToNumber(&number, &args[i]) != 0) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    *out = REAL_RValue_Ex(&number);
    return true;
}

// F is a template argument because a builtin routine receives no context of its own: each
// instantiation is a separate function with the builtin signature, so the table in JS_Math_Init
// can point straight at it. A call without arguments gives NaN; arguments after the first are not
// converted.
template <double (*F)(double)>
void Unary(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JS_SetNumberResult(result, JS_NaN());
        return;
    }
    double x;
    if (!ArgNumber(args, 0, &x)) return;
    JS_SetNumberResult(result, F(x));
}

// The standard functions are overloaded for several types; these wrappers give Unary one plain
// double-to-double function for each.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

void Atan2(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        JS_SetNumberResult(result, JS_NaN());
        return;
    }
    double y, x;
    // The vertical coordinate comes first, so (1, -1) gives about 2.356, three quarters of pi. A
    // failed first conversion skips the second.
    if (!ArgNumber(args, 0, &y) || !ArgNumber(args, 1, &x)) return;
    JS_SetNumberResult(result, std::atan2(y, x));
}

// Max and min: an argument that is NaN, or beyond the current result in the
// direction asked, becomes the result; equal values keep the earlier one.
template <bool Max>
void Extreme(RValue& result, int argc, RValue* args)
{
    // The starting value is also the answer without arguments: -Infinity for max, +Infinity for
    // min.
    double best = Max ? -INFINITY : INFINITY;
    for (int i = 0; i < argc; ++i) {
        double x;
        if (!ArgNumber(args, i, &x)) return;
        // Once NaN, the result stays NaN, but the loop goes on so that later arguments are still
        // converted and can still raise their TypeError.
        if (std::isnan(best)) {
            continue;
        }
        // NaN needs its own test because each comparison with it is false: max of 3, NaN, 7 goes
        // from 3 to NaN and stays there.
        if (std::isnan(x) || (Max ? x > best : x < best)) best = x;
    }
    JS_SetNumberResult(result, best);
}

bool IsOddInteger(double y)
{
    // The range test must come before the cast, which is undefined for a double that does not fit.
    if (!std::isfinite(y) || std::fabs(y) > 2147483647.0) return false;
    const auto i = static_cast<int32_t>(y);
    return static_cast<double>(i) == y && (i & 1) != 0;
}

// Differs from its truncation to a 32-bit integer.
bool NotInt32(double y)
{
    // Written as a negated comparison so that NaN, for which <= is false, also returns true and
    // never reaches the cast.
    if (!(std::fabs(y) <= 2147483647.0)) return true;
    return static_cast<double>(static_cast<int32_t>(y)) != y;
}

// The order of the tests decides the result. A NaN exponent comes first, so 1 to the NaN is NaN
// where std::pow gives 1; a zero exponent comes before the NaN base, so NaN to the 0 is 1.
double Power(double x, double y)
{
    if (std::isnan(y)) return JS_NaN();
    if (y == 0) return 1.0;
    if (std::isnan(x)) return JS_NaN();
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        if (ax > 1) return y > 0 ? INFINITY : 0.0;
        // std::pow gives 1 for a base of 1 or -1 with an infinite exponent; here the result is
        // NaN.
        if (ax == 1) return JS_NaN();
        return y > 0 ? 0.0 : INFINITY;
    }
    if (x == INFINITY) return y > 0 ? INFINITY : 0.0;
    if (x == -INFINITY) {
        // An odd exponent keeps the sign of the base: -Infinity to the 3 is -Infinity, to the 2 is
        // +Infinity, and to the -3 is -0.
        if (y > 0) return IsOddInteger(y) ? -INFINITY : INFINITY;
        return IsOddInteger(y) ? -0.0 : 0.0;
    }
    // -0 == 0 is true, so only the sign bit separates the two zeros; a negative zero falls through
    // to the next test.
    if (x == 0 && !std::signbit(x)) return y > 0 ? 0.0 : INFINITY;
    if (x == 0) {
        if (y > 0) return IsOddInteger(y) ? -0.0 : 0.0;
        return IsOddInteger(y) ? -INFINITY : INFINITY;
    }
    if (x < 0 && NotInt32(y)) return JS_NaN();
    return std::pow(x, y);
}

} // namespace

void JS_Math_abs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Unary<Abs>(result, self, other, argc, args);
}

void JS_Math_max(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Extreme<true>(result, argc, args);
}

void JS_Math_min(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Extreme<false>(result, argc, args);
}

void JS_Math_pow(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        JS_SetNumberResult(result, JS_NaN());
        return;
    }
    double x, y;
    if (!ArgNumber(args, 1, &y) || !ArgNumber(args, 0, &x)) return;
    JS_SetNumberResult(result, Power(x, y));
}

void JS_Math_random(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    JS_SetNumberResult(result, static_cast<double>(Random_Next()) * 0x1p-32);
}

double JS_MathRound(double value)
{
    if (!std::isfinite(value)) return value;
    // Beyond the 32-bit range the value stays a double throughout. In the default rounding mode
    // 2.5 gives 2 and 3.5 gives 4.
    if (value < -2147483648.5 || value > 2147483647.5) return std::nearbyint(value);
    return static_cast<double>(std::lrint(value));
}

void JS_Math_round(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JS_SetNumberResult(result, JS_NaN());
        return;
    }
    double x;
    if (!ArgNumber(args, 0, &x)) return;
    JS_SetNumberResult(result, JS_MathRound(x));
}

void JS_Math_Init()
{
    RValue made = RValue_Undefined();
    JS_NewPlainObject(&made);
    ZVObjectBase* math = made.pObj;
    math->m_className = "Math";
    constexpr struct {
        const char* name;
        double value;
    } kConstants[] = {
        {"E", 2.718281828459045},    {"LN10", 2.302585092994046},    {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    for (const auto& c : kConstants) math->AddReal(c.name, c.value);
    constexpr struct {
        const char* name;
        JS_BuiltinRoutine routine;
    } kFunctions[] = {
        {"abs", JS_Math_abs},     {"acos", Unary<Acos>}, {"asin", Unary<Asin>},   {"atan", Unary<Atan>},
        {"atan2", Atan2},         {"ceil", Unary<Ceil>}, {"cos", Unary<Cos>},     {"exp", Unary<Exp>},
        {"floor", Unary<Floor>},  {"log", Unary<Log>},   {"max", JS_Math_max},    {"min", JS_Math_min},
        {"pow", JS_Math_pow},     {"random", JS_Math_random}, {"round", JS_Math_round}, {"sin", Unary<Sin>},
        {"sqrt", Unary<Sqrt>},    {"tan", Unary<Tan>},
    };
    for (const auto& f : kFunctions) math->AddObject(f.name, JS_NewBuiltinFunction(f.routine, 0), 0);
    // Without a global object Math is still built but is not reachable by name.
    if (g_pGlobal != nullptr) g_pGlobal->AddObject("Math", math, 0);
}
