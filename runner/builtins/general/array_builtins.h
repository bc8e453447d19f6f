/*
 * Gives script code its type tests and array operations through one shared signature: the answer
 * goes into result, inputs come from args, and the definitions ignore self and other. An element
 * is addressed by one flat index, so row 2, column 5 is 2 * 32000 + 5 = 64005, and the 2D forms
 * build that index before they join the same read and write path. Sizes and tests answer with
 * numbers, while wrong arguments to the setters are reported as errors.
 */
#pragma once
// The type tests (is_*, typeof) and the array builtins. The array writers
// write into the record that their first argument shares with every value
// holding the array: unlike an indexed assignment in script code, they never
// take a private copy first.

struct RValue;
class CInstance;

void F_is_bool(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_real(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_string(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_array(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_undefined(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_int32(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_int64(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_ptr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_vec3(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_vec4(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_is_matrix(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_typeof(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_length_1d(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_length_2d(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_height_2d(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A value that is not an array leaves result undefined, but a missing element of a real array is
// an error; F_array_get_2D quietly gives 0 for both.
void F_array_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives back the value just written, where the _post form reads the old element before it writes.
void F_array_set_pre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_set_post(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_get_2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_set_2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_set_2D_pre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_set_2D_post(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_equals(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_array_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The arguments are destination, destination index, source, source index and length; missing
// source elements are skipped, leaving their destination slots as they were.
void F_array_copy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
