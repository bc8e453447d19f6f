// The "Math.." family's registration: every name in its fixed order with
// its argument count and flag, the shared functions, and the calls that read
// more arguments than their names are registered with.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runner/foundation/builtin_registry.h"
#include "runner/builtins/general/math_family.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/registration_table.h"

namespace math_family_test {

namespace {

using namespace general;

// name, argument count, flag, in registration order.
constexpr const char* kTable = R"(
is_bool 1 0  is_real 1 0  is_string 1 0  is_array 1 0  is_undefined 1 0  is_int32 1 0  is_int64 1 0
is_ptr 1 0  is_vec3 1 0  is_vec4 1 0  is_matrix 1 0  typeof 1 0  array_length_1d 1 0
array_length_2d 2 0  array_height_2d 1 0  array_get 2 0  array_set 3 0  array_set_pre 3 0
array_set_post 3 0  array_get_2D 2 0  array_set_2D 3 0  array_set_2D_pre 3 0  array_set_2D_post 3 0
array_equals 2 0  array_create -1 0  array_copy 5 0  random 1 0  random_range 2 0  irandom 1 0
irandom_range 2 0  random_use_old_version 1 0  random_set_seed 1 0  random_get_seed 0 0
randomize 0 0  randomise 0 0  abs 1 0  round 1 0  floor 1 0  ceil 1 0  sign 1 0  frac 1 0
sqrt 1 0  sqr 1 0  exp 1 0  ln 1 0  log2 1 0  log10 1 0  sin 1 0  cos 1 0  tan 1 0
arcsin 1 0  arccos 1 0  arctan 1 0  arctan2 2 0  dsin 1 0  dcos 1 0  dtan 1 0  darcsin 1 0
darccos 1 0  darctan 1 0  darctan2 2 0  degtorad 1 0  radtodeg 1 0  power 2 0  logn 2 0
min -1 0  max -1 0  min3 3 0  max3 3 0  mean -1 0  median -1 0  choose -1 0  clamp 3 1
lerp 3 1  real 1 0  bool 1 0  string 1 0  int64 1 0  ptr 1 0  string_format 3 0  chr 1 0
ansi_char 1 0  ord 1 0  string_length 1 0  string_pos 2 0  string_copy 3 0  string_char_at 2 0
string_ord_at 2 0  string_byte_length 1 0  string_byte_at 2 0  string_set_byte_at 3 0
string_delete 3 0  string_insert 3 0  string_lower 1 0  string_upper 1 0  string_repeat 2 0
string_letters 1 0  string_digits 1 0  string_lettersdigits 1 0  string_replace 3 0
string_replace_all 3 0  string_count 2 0  string_hash_to_newline 1 0  point_distance 4 0
point_direction 4 0  lengthdir_x 2 0  lengthdir_y 2 0  point_distance_3d 6 0  dot_product 4 0
dot_product_normalised 4 0  dot_product_normalized 4 0  dot_product_3d 6 0
dot_product_3d_normalised 6 0  dot_product_3d_normalized 6 0  math_set_epsilon 1 0
math_get_epsilon 0 0  angle_difference 1 0
)";

// An entry's place in the table is part of what is checked, so a name added, dropped or moved in
// the family has to change kTable in the same way.
TEST(MathFamily, RegistersItsNamesInOrder)
{
    // Registrations pile up in one shared table, so it is emptied first; names left there by an
    // earlier test would shift the entries compared with kTable.
    Code_Function_FreeAll();
    InitMathFunctions();
    // 117 is the number of name, count and flag triples in kTable, so both have to change
    // together.
    ExpectRegisteredInOrder(kTable, 117);
    EXPECT_EQ(RegisteredFunction("randomize"), RegisteredFunction("randomise"));
    EXPECT_EQ(RegisteredFunction("dot_product_normalised"), RegisteredFunction("dot_product_normalized"));
    EXPECT_EQ(RegisteredFunction("dot_product_3d_normalised"), RegisteredFunction("dot_product_3d_normalized"));
    // One function serves both names although min is registered with -1 and min3 with 3, so it has
    // to handle three arguments the same way under either name. The same holds for max and max3.
    EXPECT_EQ(RegisteredFunction("min"), RegisteredFunction("min3"));
    EXPECT_EQ(RegisteredFunction("max"), RegisteredFunction("max3"));
    Code_Function_FreeAll();
}

using MathFamilyCalls = GeneralBuiltinsTest;

// The two-dimensional array builtins and angle_difference are called with
// one argument more than they are registered with, as they read.
TEST_F(MathFamilyCalls, CallsWithTheCountsTheBuiltinsRead)
{
    // array_create(2, 4) makes two elements holding 4, so reading row 0, column 1 gives 4. The
    // second body writes 8 to that same place and reads it back as plain element 1, which shows
    // that row 0 is the one-dimensional array.
    std::vector<std::string> bodies = {
        Call("array_create", {Num(2), Num(4)}) + SetLocal("a") + Call("array_get_2D", {Local("a"), Num(0), Num(1)}),
        Call("array_create", {Num(2), Num(4)}) + SetLocal("a") +
            Do("array_set_2D", {Local("a"), Num(0), Num(1), Num(8)}) + Element("a", 1),
    };
    // The angle is dropped with popz.v and a 1 is pushed instead, so this body shows only that the
    // two-argument call runs and leaves the stack usable, not what angle comes out.
    bodies.push_back(Call("angle_difference", {Num(10), Num(350)}) + "popz.v\n" + Num(1));
    const std::vector<RValue>& v = Eval(bodies);
    EXPECT_EQ(ValueText(v[0]), "4");
    EXPECT_EQ(ValueText(v[1]), "8");
    EXPECT_EQ(ValueText(v[2]), "1");
    // A call could report an error and still leave a plausible value, so the console text is
    // checked as well.
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

} // namespace

} // namespace math_family_test
