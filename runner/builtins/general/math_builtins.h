#pragma once
// The math builtins: rounding, powers and logarithms, trigonometry in
// radians and degrees (single precision, as games expect), the selections
// over any number of arguments, plane and space geometry, and the runner's
// comparison epsilon.

#include <cstdint>

struct RValue;
class CInstance;

// pi rounded to single precision; the degree conversions use it.
constexpr float kSinglePi = 3.14159265358979323846f;

void F_abs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_round(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_floor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ceil(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_sign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_frac(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_sqrt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_sqr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_exp(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ln(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_log2(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_log10(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_logn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_power(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

void F_sin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_cos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_tan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_arcsin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_arccos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_arctan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_arctan2(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_dsin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_dcos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_dtan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_darcsin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_darccos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_darctan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_darctan2(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_degtorad(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_radtodeg(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// min and max also serve min3 and max3.
void F_min(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_max(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_mean(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_median(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_choose(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_clamp(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_lerp(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

void F_point_distance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_point_distance_3d(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_dot_product(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_dot_product_3d(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Also registered as dot_product_normalized.
void F_dot_product_normalised(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Also registered as dot_product_3d_normalized.
void F_dot_product_3d_normalised(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_point_direction(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_lengthdir_x(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_lengthdir_y(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_angle_difference(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

void F_math_set_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_math_get_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The typed entries of compiled game code. The selections take the result
// value (a valid value, released before it is set) and an array of count
// value pointers, and give the result back.
extern "C" {
double ZVTESL_sign(double x);
double ZVTESL_cos(double x);
double ZVTESL_degtorad(double x);
RValue* ZVTESL_min(RValue* result, int count, RValue** values);
RValue* ZVTESL_max(RValue* result, int count, RValue** values);
RValue* ZVTESL_choose(RValue* result, int count, RValue** values);
float ZVTESL_point_direction(float x1, float y1, float x2, float y2);
float ZVTESL_lengthdir_x(float length, float direction);
float ZVTESL_lengthdir_y(float length, float direction);
}
