// The "Graphic.." family's registration: the colour, blend, shape,
// primitive, texture, text, sprite and background names in their fixed order
// with their argument counts and flags, and the names that share one
// function.

#include <gtest/gtest.h>

#include <string>

#include "runner/builtins/graphic/colour_shape_routines.h"
#include "runner/builtins/graphic/graphic_family.h"
#include "runner/foundation/builtin_registry.h"
#include "tests/support/registration_table.h"

namespace graphic_family_test {

namespace {

// name, argument count, flag, in registration order: the display, window,
// screen and pixel names open the family and the vector anti-aliasing
// settings close it.
constexpr const char* kDisplayRows = R"(
display_get_width 0 0  display_get_height 0 0  display_get_colordepth 0 0  display_get_frequency 0 0
display_get_orientation 0 0
display_set_size 2 1  display_set_colordepth 1 1  display_set_frequency 1 1  display_set_all 4 1
display_test_all 4 1  display_reset 1 1
display_mouse_get_x 0 0  display_mouse_get_y 0 0  display_mouse_set 2 0  draw_enable_drawevent 1 0
display_get_windows_vertex_buffer_method 0 0  display_get_windows_alternate_sync 0 0
display_set_windows_vertex_buffer_method 1 0  display_set_windows_alternate_sync 1 0
display_set_ui_visibility 1 0  display_set_timing_method 1 0  display_get_timing_method 0 0
display_set_sleep_margin 1 0  display_get_sleep_margin 0 0  window_set_visible 1 0  window_get_visible 0 0
window_set_fullscreen 1 0  window_get_fullscreen 0 0  window_set_showborder 1 0  window_get_showborder 0 0
window_set_showicons 1 0  window_get_showicons 0 0  window_set_stayontop 1 0  window_get_stayontop 0 0
window_set_sizeable 1 0  window_get_sizeable 0 0  window_set_caption 1 0  window_get_caption 0 0
window_set_cursor 1 0  window_get_cursor 0 0  window_set_color 1 0  window_set_colour 1 0
window_get_color 0 0  window_get_colour 0 0  window_set_min_width 1 0  window_set_max_width 1 0
window_set_min_height 1 0  window_set_max_height 1 0  window_set_position 2 0  window_set_size 2 0
window_set_rectangle 4 0  window_center 0 0  window_default 0 0  window_get_x 0 0  window_get_y 0 0
window_get_width 0 0  window_get_height 0 0
window_get_visible_rects 4 0  window_mouse_get_x 0 0  window_mouse_get_y 0 0  window_mouse_set 2 0
window_view_mouse_get_x 1 0  window_view_mouse_get_y 1 0  window_view_mouse_set 3 0
window_views_mouse_get_x 0 0  window_views_mouse_get_y 0 0  window_views_mouse_set 2 0  screen_save 1 0
screen_save_part 5 0  draw_getpixel 2 0  draw_getpixel_ext 2 0
)";
// Kept apart from the main table because these rows come last in registration order. The text
// starts and ends with a line break, so joining it to the table before it can't run two names or
// numbers together. All three rows carry flag 1, and the getter is the one with no arguments.
constexpr const char* kClosingRows = R"(
draw_enable_swf_aa 1 1  draw_set_swf_aa_level 1 1  draw_get_swf_aa_level 0 1
)";
// The middle of the family, in the same triples of name, argument count and flag. Each spelling of
// a colour name has a row of its own, so both must be registered. A call and its variants often
// differ in flag as well as count: draw_sprite is "4 0" while draw_sprite_ext is "9 1". A new
// builtin goes at the exact place where it is registered, not at the end, because the comparison
// is by position.
constexpr const char* kTable = R"(
draw_set_color 1 0  draw_set_colour 1 0  draw_set_alpha 1 0  draw_get_color 0 0  draw_get_colour 0 0
draw_get_alpha 0 0  make_color 3 0  make_colour 3 0  make_color_rgb 3 0  make_colour_rgb 3 0
make_color_hsv 3 0  make_colour_hsv 3 0  color_get_red 1 0  colour_get_red 1 0  color_get_green 1 0
colour_get_green 1 0  color_get_blue 1 0  colour_get_blue 1 0  color_get_hue 1 0  colour_get_hue 1 0
color_get_saturation 1 0  colour_get_saturation 1 0  color_get_value 1 0  colour_get_value 1 0
merge_color 3 0  merge_colour 3 0
draw_set_blend_mode 1 1  draw_set_blend_mode_ext 2 1  draw_set_color_write_enable 4 1
draw_set_colour_write_enable 4 1
draw_set_alpha_test 1 0  draw_set_alpha_test_ref_value 1 0  draw_get_alpha_test 0 0
draw_get_alpha_test_ref_value 0 0  draw_clear 1 0  draw_clear_alpha 2 0  draw_point 2 0  draw_line 4 0
draw_line_width 5 0  draw_rectangle 5 0  draw_roundrect 5 0  draw_roundrect_ext 5 0  draw_triangle 7 0
draw_circle 4 0  draw_ellipse 5 0  draw_arrow 5 0  draw_button 5 0  draw_healthbar 11 0  draw_path 4 0
draw_point_color 3 1  draw_point_colour 3 1  draw_line_color 6 1  draw_line_colour 6 1
draw_line_width_color 7 1  draw_line_width_colour 7 1  draw_rectangle_color 9 1  draw_rectangle_colour 9 1
draw_roundrect_color 7 1  draw_roundrect_colour 7 1  draw_roundrect_color_ext 7 1
draw_roundrect_colour_ext 7 1  draw_triangle_color 10 1  draw_triangle_colour 10 1  draw_circle_color 6 1
draw_circle_colour 6 1  draw_ellipse_color 7 1  draw_ellipse_colour 7 1  draw_set_circle_precision 1 1
draw_primitive_begin 1 1  draw_primitive_begin_texture 2 1  draw_primitive_end 0 1  draw_vertex 2 1
draw_vertex_color 4 1  draw_vertex_colour 4 1  draw_vertex_texture 4 1  draw_vertex_texture_color 6 1
draw_vertex_texture_colour 6 1
sprite_get_uvs 2 1  background_get_uvs 2 1  font_get_uvs 2 1  sprite_get_texture 2 1
background_get_texture 1 1  font_get_texture 1 1  texture_exists 1 1  texture_set_interpolation 1 1
texture_set_interpolation_ext 2 1  texture_set_blending 1 1  texture_set_repeat 1 1
texture_set_repeat_ext 2 1  texture_get_width 1 1  texture_get_height 1 1  texture_preload 1 1
texture_set_priority 2 1  texture_global_scale 1 1  texture_get_uvs 1 1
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
draw_background_tiled_ext 7 1  shader_enable_corner_id 1 1
tile_get_x 1 0  tile_get_y 1 0  tile_get_left 1 0  tile_get_top 1 0  tile_get_width 1 0  tile_get_height 1 0
tile_get_depth 1 0  tile_get_visible 1 0  tile_get_xscale 1 0  tile_get_yscale 1 0  tile_get_blend 1 0
tile_get_alpha 1 0  tile_get_background 1 0  tile_set_visible 2 0  tile_set_background 2 0  tile_set_region 5 0
tile_set_position 3 0  tile_set_depth 2 0  tile_set_scale 3 0
tile_set_blend 2 1
tile_set_alpha 2 0  tile_get_count 0 0  tile_get_id 1 0  tile_get_ids 0 0  tile_get_ids_at_depth 1 0  tile_add 8 0
tile_exists 1 0  tile_delete 1 0  tile_layer_hide 1 0  tile_layer_show 1 0  tile_layer_delete 1 0
tile_layer_shift 3 0  tile_layer_find 3 0  tile_layer_delete_at 3 0  tile_layer_depth 2 0
surface_create 2 1  surface_create_ext 3 1  surface_create_special 3 1  surface_resize 3 1  surface_free 1 1
surface_exists 1 1  surface_get_width 1 1  surface_get_height 1 1  surface_get_texture 1 1
surface_set_target 1 1  surface_set_target_ext 2 1  surface_reset_target 0 1  surface_depth_disable 1 1
surface_get_depth_disable 0 1  draw_surface 3 1  draw_surface_ext 8 1  draw_surface_stretched 5 1
draw_surface_stretched_ext 7 1  draw_surface_part 7 1  draw_surface_part_ext 11 1  draw_surface_general 15 1
draw_surface_tiled 3 1  draw_surface_tiled_ext 7 1  surface_save 2 1  surface_save_part 6 1
surface_getpixel 3 1  surface_getpixel_ext 3 1  surface_copy 4 1  surface_copy_part 8 1
skeleton_animation_set 1 1  skeleton_animation_get 0 1  skeleton_animation_mix 3 1  skeleton_animation_set_ext 2 1
skeleton_animation_get_ext 1 1  skeleton_animation_get_duration 1 1  skeleton_animation_get_frames 1 1
skeleton_animation_clear 1 1  skeleton_skin_set 1 1  skeleton_skin_get 0 1  skeleton_attachment_set 2 1
skeleton_attachment_get 1 1  skeleton_attachment_create 1 1  skeleton_collision_draw_set 1 1
skeleton_bone_data_get 2 1  skeleton_bone_data_set 2 1  skeleton_bone_state_get 2 1  skeleton_bone_state_set 2 1
draw_skeleton 11 1  draw_skeleton_time 11 1  draw_skeleton_instance 4 1  draw_skeleton_collision 9 1
skeleton_animation_list 2 1  skeleton_skin_list 2 1  skeleton_slot_data 2 1  skeleton_animation_get_frame 1 1
skeleton_animation_set_frame 2 1  skeleton_get_minmax 0 1  skeleton_get_num_bounds 0 1  skeleton_get_bounds 1 1
)";

// Registers the family into an emptied registry, compares the whole result with the three tables
// joined in order, then looks names up one by one to see which of them lead to the same function.
// The tables can't show that sharing, since they hold only names, counts and flags.
TEST(GraphicFamily, RegistersItsNamesInOrder)
{
    // The registry is global, so entries left by an earlier registration would shift the positions
    // and the total that the ordered comparison relies on. Emptying it first makes this family's
    // first name the first entry.
    Code_Function_FreeAll();
    // The one registration call under test. The lookups below read what it put in the registry, so
    // it has to come after the clearing above and before any of the expectations.
    InitGraphicFunctions();
    // The total is the sum of the parts: 71 display, window and pixel names, 232 in the main table
    // and 3 closing ones make 306. Adding or removing a builtin means changing both a row and this
    // number. The joined string is a temporary that lives until the call returns, so passing its
    // characters is fine here but keeping the pointer would not be.
    ExpectRegisteredInOrder((std::string(kDisplayRows) + kTable + kClosingRows).c_str(), 306);
    // A sample of the pairs, not every one. Most differ only in spelling, but make_color and
    // make_colour_rgb differ in suffix too, which ties the short and the long names together. The
    // skeleton pair shares a function although its names are registered with 0 and 1 arguments, so
    // that one function serves both counts.
    const char* twins[][2] = {
        {"draw_set_color", "draw_set_colour"},
        {"make_color", "make_colour_rgb"},
        {"merge_color", "merge_colour"},
        {"color_get_hue", "colour_get_hue"},
        {"draw_set_color_write_enable", "draw_set_colour_write_enable"},
        {"draw_roundrect_color_ext", "draw_roundrect_colour_ext"},
        {"draw_vertex_color", "draw_vertex_colour"},
        {"draw_text_color", "draw_text_colour"},
        {"draw_text_transformed_color", "draw_text_transformed_colour"},
        {"draw_text_ext_color", "draw_text_ext_colour"},
        {"draw_text_ext_transformed_color", "draw_text_ext_transformed_colour"},
        {"skeleton_animation_get", "skeleton_animation_get_ext"},
    };
    // The pairs are taken by reference as two-element arrays, so t[0] and t[1] are the two names
    // of one pair and nothing is copied.
    for (const auto& t : twins) {
        // Names the pair in any failure below, since the expectations themselves read the same on
        // each turn of the loop.
        SCOPED_TRACE(t[0]);
        // Two null results would compare equal, so the equality below proves sharing only once the
        // first lookup is known to have found a function. With that equality, the second name is
        // shown to have one too.
        EXPECT_NE(RegisteredFunction(t[0]), nullptr);
        EXPECT_EQ(RegisteredFunction(t[0]), RegisteredFunction(t[1]));
    }
    // The counterpart of the pairs: two related names that must stay separate, with 3 and 5
    // arguments. It also shows that the lookup tells names apart, as one that gave the same
    // function for every name would pass all the equalities above.
    EXPECT_NE(RegisteredFunction("draw_text"), RegisteredFunction("draw_text_ext"));
    // The draw-colour setter is the family's own.
    EXPECT_EQ(RegisteredFunction("draw_set_colour"), &F_DrawSetColour);
    // Leaves the global registry empty again, so a test that runs later in the same process
    // doesn't start with this family's names in it.
    Code_Function_FreeAll();
}

} // namespace

} // namespace graphic_family_test
