// The "Graphic.." family's registration: the texture, text, sprite and
// background names in their fixed order with their argument counts and
// flags, and the names that share one function.

#include <gtest/gtest.h>

#include "runner/drawing/graphic_family.h"
#include "runner/foundation/builtin_registry.h"
#include "tests/support/registration_table.h"

namespace {

// name, argument count, flag, in registration order.
constexpr const char* kTable = R"(
sprite_get_uvs 2 1  background_get_uvs 2 1  font_get_uvs 2 1  sprite_get_texture 2 1
background_get_texture 1 1  font_get_texture 1 1  texture_exists 1 1  texture_set_interpolation 1 1
texture_set_interpolation_ext 2 1  texture_set_blending 1 1  texture_set_repeat 1 1
texture_set_repeat_ext 2 1  texture_get_width 1 1  texture_get_height 1 1  texture_preload 1 1
texture_set_priority 2 1
draw_set_font 1 0  draw_set_halign 1 0  draw_set_valign 1 0  string_width 1 0  string_height 1 0
string_width_ext 3 0  string_height_ext 3 0  draw_text 3 0  draw_text_ext 5 0
draw_text_transformed 6 1  draw_text_ext_transformed 8 1  draw_text_color 8 1  draw_text_colour 8 1
draw_text_transformed_color 11 1  draw_text_transformed_colour 11 1  draw_text_ext_color 10 1
draw_text_ext_colour 10 1  draw_text_ext_transformed_color 13 1  draw_text_ext_transformed_colour 13 1
collision_shape 9 1
draw_self 0 0  draw_sprite 4 0
draw_shape 11 1  draw_shape_string 10 1  draw_sprite_ext 9 1
draw_sprite_pos 11 0  draw_sprite_stretched 6 0
draw_sprite_stretched_ext 8 1
draw_sprite_part 8 0
draw_sprite_part_ext 12 1  draw_sprite_general 16 1
draw_sprite_tiled 4 0
draw_sprite_tiled_ext 8 1
draw_background 3 0
draw_background_ext 8 1
draw_background_stretched 5 0
draw_background_stretched_ext 7 1
draw_background_part 7 0
draw_background_part_ext 11 1  draw_background_general 15 1
draw_background_tiled 3 0
draw_background_tiled_ext 7 1
)";

// Compares the registry with the table first, then checks what the table cannot hold: which names
// resolve to one function.
TEST(GraphicFamily, RegistersItsNamesInOrder)
{
    // Registration order is part of the check, so names left by an earlier test in the same
    // process must be gone first.
    Code_Function_FreeAll();
    InitGraphicFunctions();
    // 58 is the number of name, count and flag triples in the table: 16 up to
    // texture_set_priority, 19 from draw_set_font on, then 23 from collision_shape. Adding a name
    // means changing both the table and this number.
    ExpectRegisteredInOrder(kTable, 58);
    // Both spellings have equal rows in the table, which would also fit two separate functions.
    // Each pair takes five arguments more than its plain form, as 3 becomes 8 for draw_text.
    const char* twins[][2] = {
        {"draw_text_color", "draw_text_colour"},
        {"draw_text_transformed_color", "draw_text_transformed_colour"},
        {"draw_text_ext_color", "draw_text_ext_colour"},
        {"draw_text_ext_transformed_color", "draw_text_ext_transformed_colour"},
    };
    for (const auto& t : twins) {
        SCOPED_TRACE(t[0]);
        // Without this check, two unregistered names that both gave null would pass the comparison
        // below.
        EXPECT_NE(RegisteredFunction(t[0]), nullptr);
        EXPECT_EQ(RegisteredFunction(t[0]), RegisteredFunction(t[1]));
    }
    // The equalities above would also hold if the lookup gave one function for every name; this
    // rules that out.
    EXPECT_NE(RegisteredFunction("draw_text"), RegisteredFunction("draw_text_ext"));
    // Failed expectations do not leave the test body, so the registry is still emptied for the
    // next test.
    Code_Function_FreeAll();
}

} // namespace
