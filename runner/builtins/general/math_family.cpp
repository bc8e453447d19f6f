#include "runner/builtins/general/math_family.h"

#include <span>

#include "runner/foundation/builtin_registry.h"
#include "runner/builtins/general/array_builtins.h"
#include "runner/builtins/general/conversion_builtins.h"
#include "runner/builtins/general/math_builtins.h"
#include "runner/builtins/general/random_builtins.h"
#include "runner/builtins/general/string_builtins.h"

namespace {

struct FamilyRow {
    const char* name;
    TRoutine function;
    int32_t argumentCount;
    bool flag;
};

// Registered in this order: the type tests and arrays, the random and
// numeric builtins, the conversions and strings, then the geometry and
// epsilon builtins. The two-dimensional array builtins and angle_difference
// are registered with fewer arguments than they read: each tests the count
// it was handed before it reads past the registered one.

constexpr FamilyRow kTypeAndArrayRows[] = {
    {"is_bool", F_is_bool, 1, false},
    {"is_real", F_is_real, 1, false},
    {"is_string", F_is_string, 1, false},
    {"is_array", F_is_array, 1, false},
    {"is_undefined", F_is_undefined, 1, false},
    {"is_int32", F_is_int32, 1, false},
    {"is_int64", F_is_int64, 1, false},
    {"is_ptr", F_is_ptr, 1, false},
    {"is_vec3", F_is_vec3, 1, false},
    {"is_vec4", F_is_vec4, 1, false},
    {"is_matrix", F_is_matrix, 1, false},
    {"typeof", F_typeof, 1, false},
    {"array_length_1d", F_array_length_1d, 1, false},
    {"array_length_2d", F_array_length_2d, 2, false},
    {"array_height_2d", F_array_height_2d, 1, false},
    {"array_get", F_array_get, 2, false},
    {"array_set", F_array_set, 3, false},
    {"array_set_pre", F_array_set_pre, 3, false},
    {"array_set_post", F_array_set_post, 3, false},
    {"array_get_2D", F_array_get_2D, 2, false},
    {"array_set_2D", F_array_set_2D, 3, false},
    {"array_set_2D_pre", F_array_set_2D_pre, 3, false},
    {"array_set_2D_post", F_array_set_2D_post, 3, false},
    {"array_equals", F_array_equals, 2, false},
    {"array_create", F_array_create, -1, false},
    {"array_copy", F_array_copy, 5, false},
};

constexpr FamilyRow kConversionAndStringRows[] = {
    {"real", F_real, 1, false},
    {"bool", F_bool, 1, false},
    {"string", F_string, 1, false},
    {"int64", F_int64, 1, false},
    {"ptr", F_ptr, 1, false},
    {"string_format", F_string_format, 3, false},
    {"chr", F_chr, 1, false},
    {"ansi_char", F_ansi_char, 1, false},
    {"ord", F_ord, 1, false},
    {"string_length", F_string_length, 1, false},
    {"string_pos", F_string_pos, 2, false},
    {"string_copy", F_string_copy, 3, false},
    {"string_char_at", F_string_char_at, 2, false},
    {"string_ord_at", F_string_ord_at, 2, false},
    {"string_byte_length", F_string_byte_length, 1, false},
    {"string_byte_at", F_string_byte_at, 2, false},
    {"string_set_byte_at", F_string_set_byte_at, 3, false},
    {"string_delete", F_string_delete, 3, false},
    {"string_insert", F_string_insert, 3, false},
    {"string_lower", F_string_lower, 1, false},
    {"string_upper", F_string_upper, 1, false},
    {"string_repeat", F_string_repeat, 2, false},
    {"string_letters", F_string_letters, 1, false},
    {"string_digits", F_string_digits, 1, false},
    {"string_lettersdigits", F_string_lettersdigits, 1, false},
    {"string_replace", F_string_replace, 3, false},
    {"string_replace_all", F_string_replace_all, 3, false},
    {"string_count", F_string_count, 2, false},
    {"string_hash_to_newline", F_string_hash_to_newline, 1, false},
};

} // namespace

namespace {

constexpr FamilyRow kRandomAndNumericRowsTable[] = {
    {"random", F_random, 1, false},
    {"random_range", F_random_range, 2, false},
    {"irandom", F_irandom, 1, false},
    {"irandom_range", F_irandom_range, 2, false},
    {"random_use_old_version", F_random_use_old_version, 1, false},
    {"random_set_seed", F_random_set_seed, 1, false},
    {"random_get_seed", F_random_get_seed, 0, false},
    {"randomize", F_randomize, 0, false},
    {"randomise", F_randomize, 0, false},
    {"abs", F_abs, 1, false},
    {"round", F_round, 1, false},
    {"floor", F_floor, 1, false},
    {"ceil", F_ceil, 1, false},
    {"sign", F_sign, 1, false},
    {"frac", F_frac, 1, false},
    {"sqrt", F_sqrt, 1, false},
    {"sqr", F_sqr, 1, false},
    {"exp", F_exp, 1, false},
    {"ln", F_ln, 1, false},
    {"log2", F_log2, 1, false},
    {"log10", F_log10, 1, false},
    {"sin", F_sin, 1, false},
    {"cos", F_cos, 1, false},
    {"tan", F_tan, 1, false},
    {"arcsin", F_arcsin, 1, false},
    {"arccos", F_arccos, 1, false},
    {"arctan", F_arctan, 1, false},
    {"arctan2", F_arctan2, 2, false},
    {"dsin", F_dsin, 1, false},
    {"dcos", F_dcos, 1, false},
    {"dtan", F_dtan, 1, false},
    {"darcsin", F_darcsin, 1, false},
    {"darccos", F_darccos, 1, false},
    {"darctan", F_darctan, 1, false},
    {"darctan2", F_darctan2, 2, false},
    {"degtorad", F_degtorad, 1, false},
    {"radtodeg", F_radtodeg, 1, false},
    {"power", F_power, 2, false},
    {"logn", F_logn, 2, false},
    {"min", F_min, -1, false},
    {"max", F_max, -1, false},
    {"min3", F_min, 3, false},
    {"max3", F_max, 3, false},
    {"mean", F_mean, -1, false},
    {"median", F_median, -1, false},
    {"choose", F_choose, -1, false},
    {"clamp", F_clamp, 3, true},
    {"lerp", F_lerp, 3, true},
};

constexpr FamilyRow kGeometryRowsTable[] = {
    {"point_distance", F_point_distance, 4, false},
    {"point_direction", F_point_direction, 4, false},
    {"lengthdir_x", F_lengthdir_x, 2, false},
    {"lengthdir_y", F_lengthdir_y, 2, false},
    {"point_distance_3d", F_point_distance_3d, 6, false},
    {"dot_product", F_dot_product, 4, false},
    {"dot_product_normalised", F_dot_product_normalised, 4, false},
    {"dot_product_normalized", F_dot_product_normalised, 4, false},
    {"dot_product_3d", F_dot_product_3d, 6, false},
    {"dot_product_3d_normalised", F_dot_product_3d_normalised, 6, false},
    {"dot_product_3d_normalized", F_dot_product_3d_normalised, 6, false},
    {"math_set_epsilon", F_math_set_epsilon, 1, false},
    {"math_get_epsilon", F_math_get_epsilon, 0, false},
    {"angle_difference", F_angle_difference, 1, false},
};

constexpr std::span<const FamilyRow> kRandomAndNumericRows{kRandomAndNumericRowsTable};
constexpr std::span<const FamilyRow> kGeometryRows{kGeometryRowsTable};

} // namespace

namespace {

void Register(std::span<const FamilyRow> rows)
{
    for (const FamilyRow& row : rows) Code_Function_Add(row.name, row.function, row.argumentCount, row.flag);
}

} // namespace

void InitMathFunctions()
{
    Register(kTypeAndArrayRows);
    Register(kRandomAndNumericRows);
    Register(kConversionAndStringRows);
    Register(kGeometryRows);
}
