// The "Resource.." family's registration: every name in its fixed order with
// its argument count and flag, for both header generations, the shared
// functions and the placeholders.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/builtins/general/resource_family.h"
#include "tests/builtins/general/registry_builtins_fixture.h"
#include "tests/support/registration_table.h"

namespace resource_family_test {

using namespace registry_fixture;

namespace {

// name, argument count, flag, generation (A always, N newer header only, O
// older header only), in registration order.
constexpr const char* kTable = R"(
sprite_name 1 0 A  sprite_exists 1 0 A  sprite_get_name 1 0 A  sprite_get_number 1 0 A
sprite_get_width 1 0 A  sprite_get_height 1 0 A  sprite_get_transparent 1 0 A  sprite_get_smooth 1 0 A
sprite_get_preload 1 0 A  sprite_get_xoffset 1 0 A  sprite_get_yoffset 1 0 A  sprite_get_bbox_mode 1 0 A
sprite_get_bbox_left 1 0 A  sprite_get_bbox_right 1 0 A  sprite_get_bbox_top 1 0 A
sprite_get_bbox_bottom 1 0 A  sprite_get_precise 1 0 A  sprite_collision_mask 9 0 A
sprite_set_cache_size 2 0 A  sprite_set_cache_size_ext 3 0 A  font_set_cache_size 2 0 A
sprite_get_tpe 2 0 A  sprite_set_offset 3 1 A  sprite_set_bbox_mode 2 1 A  sprite_set_bbox 5 1 A
sprite_set_precise 2 1 A  sprite_set_alpha_from_sprite 2 1 A  sprite_add 6 1 A
sprite_create_from_screen 8 1 A  sprite_add_from_screen 7 1 A  sprite_create_from_surface 9 1 A
sprite_add_from_surface 8 1 A  sprite_replace 7 1 A  sprite_add_alpha 6 1 A  sprite_replace_alpha 7 1 A
sprite_add_sprite 1 1 A  sprite_replace_sprite 2 1 A
sprite_save_strip 2 1 A  sprite_delete 1 1 A  sprite_duplicate 1 1 A  sprite_assign 2 1 A
sprite_merge 2 1 A  sprite_save 3 1 A  sprite_prefetch 1 1 A  sprite_prefetch_multi 1 1 A
sprite_flush 1 1 A  sprite_flush_multi 1 1 A  sprite_set_speed 3 1 N  sprite_get_speed_type 1 1 N
sprite_get_speed 1 1 N  background_name 1 0 A  background_exists 1 0 A  background_get_name 1 0 A
background_get_width 1 0 A  background_get_height 1 0 A  background_get_transparent 1 0 A
background_get_smooth 1 0 A  background_get_preload 1 0 A  background_set_alpha_from_background 2 1 A
background_create_color 3 1 A  background_create_colour 3 1 A  background_replace 4 1 A
background_create_from_screen 6 1 A  background_create_from_surface 7 1 A  background_create_gradient 5 1 A
background_add 3 1 A  background_add_alpha 2 1 A  background_replace_alpha 3 1 A
background_add_background 1 1 A  background_replace_background 2 1 A
background_delete 1 1 A  background_duplicate 1 1 A  background_assign 2 1 A  background_save 2 1 A
background_prefetch 1 1 A  background_prefetch_multi 1 1 A  background_flush 1 1 A
background_flush_multi 1 1 A  sound_name 1 0 A  sound_exists 1 0 A  sound_get_name 1 0 A
sound_get_kind 1 0 A  sound_get_preload 1 0 A  sound_discard 1 0 A  sound_restore 1 0 A  sound_add 3 1 A
sound_replace 4 1 A  sound_delete 1 1 A  audio_delete 1 1 A  font_name 1 0 A  font_exists 1 0 A
font_get_name 1 0 A  font_get_fontname 1 0 A  font_get_size 1 0 A  font_get_bold 1 0 A
font_get_italic 1 0 A  font_get_first 1 0 A  font_get_last 1 0 A  font_add_enable_aa 1 1 A
font_add_get_enable_aa 0 1 A  font_add 6 1 A  font_add_sprite 4 1 A  font_add_sprite_ext 4 1 A
font_replace_sprite 5 1 A  font_replace_sprite_ext 5 1 A  font_delete 1 1 A
font_set_dynamic_texture_size 1 1 A  font_get_dynamic_texture_size 0 1 A  script_exists 1 0 A
script_get_name 1 0 A  script_get_text 1 0 A  script_execute -1 0 A  path_name 1 0 A  path_exists 1 0 A
path_get_name 1 0 A  path_get_length 1 0 A  path_get_time 2 0 A  path_get_kind 1 0 A  path_get_closed 1 0 A
path_get_precision 1 0 A  path_get_number 1 0 A  path_get_point_x 2 0 A  path_get_point_y 2 0 A
path_get_point_speed 2 0 A  path_get_x 2 0 A  path_get_y 2 0 A  path_get_speed 2 0 A  path_set_kind 2 1 A
path_set_closed 2 1 A  path_set_precision 2 1 A  path_add 0 1 A  path_duplicate 1 1 A  path_assign 2 1 A
path_append 2 1 A  path_delete 1 1 A  path_add_point 4 1 A  path_insert_point 5 1 A  path_change_point 5 1 A
path_delete_point 2 1 A  path_clear_points 1 1 A  path_reverse 1 1 A  path_mirror 1 1 A  path_flip 1 1 A
path_rotate 2 1 A  path_rescale 3 1 A  path_shift 3 1 A  timeline_name 1 0 A  timeline_exists 1 0 A
timeline_get_name 1 0 A  timeline_add 0 1 A  timeline_delete 1 1 A  timeline_moment_clear 2 1 A
timeline_clear 1 1 A  timeline_moment_add 3 1 A  timeline_moment_add_script 3 1 A  timeline_size 1 1 A
timeline_max_moment 1 1 A  object_name 1 0 A  object_exists 1 0 A  object_get_name 1 0 A
object_get_sprite 1 0 A  object_get_solid 1 0 A  object_get_visible 1 0 A  object_get_depth 1 0 O
object_set_depth 2 1 O  object_get_persistent 1 0 A  object_get_mask 1 0 A  object_get_parent 1 0 A
object_get_physics 1 0 A  object_is_ancestor 2 0 A  object_set_sprite 2 1 A  object_set_solid 2 1 A
object_set_visible 2 1 A  object_set_persistent 2 1 A  object_set_mask 2 1 A  object_set_parent 2 1 A
object_set_collisions 2 1 A  object_add 0 1 A  object_delete 1 1 A  object_event_clear 3 1 A
object_event_add 4 1 A  room_name 1 0 A  room_exists 1 0 A  room_get_name 1 0 A  room_set_width 2 1 A
room_set_height 2 1 A  room_set_caption 2 1 A  room_set_persistent 2 1 A  room_set_code 2 1 A
room_set_background_color 3 1 A  room_set_background_colour 3 1 A  room_set_background 12 1 A
room_set_view 16 1 O  room_set_viewport 7 1 N  room_get_viewport 2 1 N  room_set_view_enabled 2 1 A
room_add 0 1 A  room_duplicate 1 1 A  room_assign 2 1 A  room_instance_add 4 1 A  room_instance_clear 1 1 A
room_tile_add 9 1 A  room_tile_add_ext 12 1 A  room_tile_clear 1 1 A  room_get_camera 2 1 N
room_set_camera 3 1 N  asset_get_index 1 1 A  asset_get_type 1 1 A
)";

// The rows of one generation as "name count flag".
std::string RowsOf(bool newer)
{
    // Extraction with >> skips runs of spaces and newlines alike, so the table may be wrapped
    // anywhere and the raw string's leading line break does no harm.
    std::istringstream in(kTable);
    std::string name, generation, rows;
    int count = 0, flag = 0;
    // Four fields make one entry. The loop ends at the first group that does not parse, so a count
    // that is not a number would also drop the entries after it; the row total given by the caller
    // is there to notice that. A count of -1, as script_execute has, reads as an ordinary int.
    while (in >> name >> count >> flag >> generation) {
        // Letter A passes for both headers, N is dropped for the older one and O for the newer
        // one. For example, room_set_view 16 1 O yields a row just when newer is false.
        if ((generation == "N" && !newer) || (generation == "O" && newer)) continue;
        // Rows keep the table's order, since the registration order is part of what is compared. A
        // sample row is "script_execute -1 0".
        rows += name + " " + std::to_string(count) + " " + std::to_string(flag) + "\n";
    }
    return rows;
}

// Registers the family once per header generation and compares names, counts, flags and order with
// the table. The checks after the loop then look at which names share one function.
TEST(ResourceFamily, RegistersTheNamesOfEachHeaderGeneration)
{
    // The table has 198 entries marked A, 7 marked N and 3 marked O, so the newer header gives 198
    // + 7 = 205 rows and the older one 198 + 3 = 201. A name added to the table must raise the
    // total of each generation it belongs to.
    for (auto [newer, rows] : {std::pair{true, 205}, std::pair{false, 201}}) {
        SCOPED_TRACE(newer ? "newer header" : "older header");
        // Emptying the registry first keeps the rounds apart: sprite_set_speed, registered in the
        // newer round, must be absent in the older one.
        Code_Function_FreeAll();
        // The flag has to be set before the registration call, which chooses the generation's
        // names by it.
        g_GameHeader.newFormat = newer;
        InitResourceFunctions();
        ExpectRegisteredInOrder(RowsOf(newer).c_str(), rows);
        // Looks up names of one generation directly. The two marked O must be found under the
        // older header alone, the two marked N under the newer one alone.
        EXPECT_EQ(RegisteredFunction("object_get_depth") != nullptr, !newer);
        EXPECT_EQ(RegisteredFunction("room_set_view") != nullptr, !newer);
        EXPECT_EQ(RegisteredFunction("sprite_set_speed") != nullptr, newer);
        EXPECT_EQ(RegisteredFunction("room_get_camera") != nullptr, newer);
    }
    // The registry still holds the last round, that of the older header. The names paired here are
    // all marked A, so the pairs do not depend on which round came last. Equal pointers mean one
    // function behind both names, even where the argument counts differ: font_set_cache_size takes
    // 2 and sprite_set_cache_size_ext takes 3.
    for (auto [a, b] : {std::pair{"path_name", "path_get_name"}, std::pair{"timeline_name", "timeline_get_name"},
                        std::pair{"object_name", "object_get_name"}, std::pair{"room_name", "room_get_name"},
                        std::pair{"room_set_background_color", "room_set_background_colour"},
                        std::pair{"sprite_set_cache_size", "sprite_get_tpe"},
                        std::pair{"font_set_cache_size", "sprite_set_cache_size_ext"}})
        EXPECT_EQ(RegisteredFunction(a), RegisteredFunction(b)) << a;
    // Together with the pair above, this also ties sprite_set_cache_size to the shared function
    // that returns zero.
    EXPECT_EQ(RegisteredFunction("sprite_get_tpe"), &Builtin_ReturnZero);
    // The registry and the header are global, so both are put back before later tests in the same
    // process use them.
    Code_Function_FreeAll();
    g_GameHeader.Reset();
}

using ResourcePlaceholders = RegistryBuiltinsTest;

// Calls placeholders by their registered names, where the test above compares function pointers.
// This covers room_instance_clear too, which has no pointer check there.
TEST_F(ResourcePlaceholders, GiveZero)
{
    // The names called below are marked A, so either generation would offer them; the flag is set
    // just to make the registration definite.
    g_GameHeader.newFormat = true;
    InitResourceFunctions();
    // The argument lists match the counts in the table: 2, 3 and 1. The arguments are nonzero, so
    // a result of 0 cannot be one of them handed back.
    EXPECT_EQ(Number("sprite_get_tpe", {Num(1), Num(2)}), 0.0);
    EXPECT_EQ(Number("sprite_set_cache_size_ext", {Num(1), Num(2), Num(3)}), 0.0);
    EXPECT_EQ(Number("room_instance_clear", {Num(1)}), 0.0);
    // Restores the global header, whose flag would otherwise carry over into later tests.
    g_GameHeader.Reset();
}

} // namespace

} // namespace resource_family_test
