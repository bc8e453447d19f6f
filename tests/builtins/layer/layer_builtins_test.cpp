// The layer builtins played in built new-format games: the family's
// registration, layers found by name and id in the running or a target room,
// layers made, moved and destroyed, instances put on layers, destroyed and
// (de)activated by layer, the forced draw depth, and what wrong counts and
// missing layers report while the game goes on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/run/builtin_families.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/world/room_table.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/builtins/layer/layer_builtins.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "tests/world/layer_game.h"
#include "tests/support/registration_table.h"

namespace layer_builtins_test {

using namespace layergame;

namespace {

// Each entry is a name and two numbers, in the order of registration. There are 153 entries, a
// count used twice in the test below: for the table itself and for the family's place in the
// start-up.
constexpr const char* kLayerFamily =
    "layer_get_id 1 1  layer_get_id_at_depth 1 1  layer_get_depth 1 1  layer_create 2 1\n"
    "layer_destroy 1 1  layer_destroy_instances 1 1  layer_add_instance 2 1  layer_has_instance 2 1\n"
    "layer_set_visible 2 1  layer_get_visible 1 1  layer_exists 1 1  layer_x 2 1  layer_y 2 1\n"
    "layer_get_x 1 1  layer_get_y 1 1  layer_hspeed 2 1  layer_vspeed 2 1  layer_get_hspeed 1 1\n"
    "layer_get_vspeed 1 1  layer_script_begin 2 1  layer_script_end 2 1  layer_shader 2 1\n"
    "layer_get_script_begin 1 1  layer_get_script_end 1 1  layer_get_shader 1 1\n"
    "layer_set_target_room 1 1  layer_get_target_room 0 1  layer_reset_target_room 0 1\n"
    "layer_get_all 0 1  layer_get_all_elements 1 1  layer_get_name 1 1  layer_depth 2 1\n"
    "layer_get_element_layer 1 1  layer_get_element_type 1 1  layer_element_move 2 1\n"
    "layer_force_draw_depth 2 1  layer_is_draw_depth_forced 0 1  layer_get_forced_depth 0 1\n"
    "layer_background_get_id 1 1  layer_background_exists 2 1  layer_background_create 2 1\n"
    "layer_background_destroy 1 1  layer_background_visible 2 1  layer_background_htiled 2 1\n"
    "layer_background_vtiled 2 1  layer_background_xscale 2 1  layer_background_yscale 2 1\n"
    "layer_background_stretch 2 1  layer_background_blend 2 1  layer_background_alpha 2 1\n"
    "layer_background_index 2 1  layer_background_speed 2 1  layer_background_sprite 2 1\n"
    "layer_background_change 2 1  layer_background_get_visible 1 1  layer_background_get_sprite 1 1\n"
    "layer_background_get_htiled 1 1  layer_background_get_vtiled 1 1  layer_background_get_xscale 1 1\n"
    "layer_background_get_yscale 1 1  layer_background_get_stretch 1 1  layer_background_get_blend 1 1\n"
    "layer_background_get_alpha 1 1  layer_background_get_index 1 1  layer_background_get_speed 1 1\n"
    "layer_sprite_get_id 2 1  layer_sprite_exists 2 1  layer_sprite_create 4 1\n"
    "layer_sprite_destroy 1 1  layer_sprite_change 2 1  layer_sprite_index 2 1  layer_sprite_speed 2 1\n"
    "layer_sprite_xscale 2 1  layer_sprite_yscale 2 1  layer_sprite_angle 2 1  layer_sprite_blend 2 1\n"
    "layer_sprite_alpha 2 1  layer_sprite_x 2 1  layer_sprite_y 2 1  layer_sprite_get_sprite 1 1\n"
    "layer_sprite_get_index 1 1  layer_sprite_get_speed 1 1  layer_sprite_get_xscale 1 1\n"
    "layer_sprite_get_yscale 1 1  layer_sprite_get_angle 1 1  layer_sprite_get_blend 1 1\n"
    "layer_sprite_get_alpha 1 1  layer_sprite_get_x 1 1  layer_sprite_get_y 1 1\n"
    "instance_activate_layer 1 1  instance_deactivate_layer 1 1  layer_tilemap_get_id 1 1\n"
    "layer_tilemap_exists 2 1  layer_tilemap_create 6 1  layer_tilemap_destroy 1 1\n"
    "tilemap_tileset 2 1  tilemap_x 2 1  tilemap_y 2 1  tilemap_set 4 1  tilemap_set_at_pixel 4 1\n"
    "tilemap_get_tileset 1 1  tilemap_get_tile_width 1 1  tilemap_get_tile_height 1 1\n"
    "tilemap_get_width 1 1  tilemap_get_height 1 1  tilemap_set_width 1 1  tilemap_set_height 1 1\n"
    "tilemap_get_x 1 1  tilemap_get_y 1 1  tilemap_get 3 1  tilemap_get_at_pixel 3 1\n"
    "tilemap_get_cell_x_at_pixel 3 1  tilemap_get_cell_y_at_pixel 3 1  tilemap_clear 2 1\n"
    "draw_tilemap 3 1  draw_tile 5 1  tilemap_set_global_mask 1 1  tilemap_get_global_mask 0 1\n"
    "tilemap_set_mask 2 1  tilemap_get_mask 1 1  tilemap_get_frame 1 1  tile_set_empty 1 1\n"
    "tile_set_index 2 1  tile_set_flip 2 1  tile_set_mirror 2 1  tile_set_rotate 2 1\n"
    "tile_get_empty 1 1  tile_get_index 1 1  tile_get_flip 1 1  tile_get_mirror 1 1\n"
    "tile_get_rotate 1 1  layer_tile_exists 2 1  layer_tile_create 8 1  layer_tile_destroy 1 1\n"
    "layer_tile_change 2 1  layer_tile_xscale 2 1  layer_tile_yscale 2 1  layer_tile_blend 2 1\n"
    "layer_tile_alpha 2 1  layer_tile_x 2 1  layer_tile_y 2 1  layer_tile_region 5 1\n"
    "layer_tile_visible 2 1  layer_tile_get_sprite 1 1  layer_tile_get_xscale 1 1\n"
    "layer_tile_get_yscale 1 1  layer_tile_get_blend 1 1  layer_tile_get_alpha 1 1\n"
    "layer_tile_get_x 1 1  layer_tile_get_y 1 1  layer_tile_get_region 1 1  layer_tile_get_visible 1 1\n"
    "layer_instance_get_instance 1 1\n";

class LayerBuiltins : public LayerGame {};

} // namespace

TEST(LayerFamily, RegistersTheNamesInOrderAsTheLastFamilyOfTheStartUp)
{
    // The shared registry is emptied so that positions are counted from this family's first name.
    Code_Function_FreeAll();
    InitLayerFunctions();
    ExpectRegisteredInOrder(kLayerFamily, 153);
    // One function under two names.
    EXPECT_EQ(RegisteredFunction("layer_background_sprite"), RegisteredFunction("layer_background_change"));

    // The second half registers the full start-up set instead of the one family, so it needs an
    // empty registry again.
    Code_Function_FreeAll();
    InitTESLFunctions();
    int32_t first = -1, last = -1;
    ASSERT_TRUE(Code_Function_Find("layer_get_id", &first));
    ASSERT_TRUE(Code_Function_Find("layer_instance_get_instance", &last));
    // The family's last name sits in the final slot and its first name 153 slots from the end.
    // Together they show that the family is registered in one run and that no other family comes
    // after it.
    EXPECT_EQ(last, Builtin_Count - 1);
    EXPECT_EQ(first, Builtin_Count - 153);
    // The registry is left empty, so the next test does not inherit the start-up's builtins.
    Code_Function_FreeAll();
}

TEST_F(LayerBuiltins, LayersAreFoundByNameIgnoringCaseLowestDepthFirstThenInsertionOrder)
{
    // The arguments checked here are the name, the id (second) and the depth (last). Three names
    // differ in case alone, two of them share depth 20, and the layer named "5" has id 13 while id
    // 5 belongs to "Plain".
    Build({Layer("Background", 10, 2, 50), Layer("BACKGROUND", 11, 2, 20), Layer("background", 12, 2, 20),
           Layer("5", 13, 2, 0), Layer("Plain", 5, 2, 30)});
    Play();
    // The ids 10, 11 and 12 all match. Depth 20 beats 50, which leaves 11 and 12, and 11 was
    // inserted first.
    EXPECT_EQ(Call("layer_get_id", {T("background")}), 11);
    EXPECT_EQ(Call("layer_get_id", {T("nothing")}), -1);
    // A text holding a digit is a name, not an id.
    EXPECT_EQ(Call("layer_get_depth", {T("5")}), 0);
    // The number 5 is an id and finds "Plain" at depth 30, whereas the text "5" above found the
    // layer of that name at depth 0.
    EXPECT_EQ(Call("layer_get_depth", {N(5)}), 30);
    // Negative ids name nothing, not the layer whose id differs in bit 31.
    EXPECT_EQ(Call("layer_get_depth", {N(5.0 - 2147483648.0)}), -1);
    EXPECT_TRUE(Said("layer_get_depth() - layer not found in current room\n"));
    EXPECT_EQ(Call("layer_exists", {N(10)}), 1);
    EXPECT_EQ(Call("layer_exists", {N(99)}), 0);
}

TEST_F(LayerBuiltins, ATargetRoomIsEditedUntilResetAndAnInvalidOneMeansTheRunningRoom)
{
    Build({Layer("Near", 1, 2, 0)});
    Play();
    struct Case {
        // The target as given, which rooms do not have to exist for: it is stored and read back
        // unchecked.
        double target;
        double storedBack;
        double nearFound;
    };
    // Room 1 exists and is edited, so "near" is not found there. Rooms 7, 2 and -1 name no room,
    // and the lookup falls back to the running one, where "near" is.
    for (const Case& c : {Case{1, 1, 0}, Case{7, 7, 1}, Case{2, 2, 1}, Case{-1, -1, 1}}) {
        SCOPED_TRACE(c.target);
        Call("layer_set_target_room", {N(c.target)});
        EXPECT_EQ(Call("layer_get_target_room"), c.storedBack);
        EXPECT_EQ(Call("layer_exists", {T("near")}), c.nearFound);
        // Exactly one of the two layers is visible at a time: "far" belongs to room 1 and "near"
        // to the running room.
        EXPECT_EQ(Call("layer_exists", {T("far")}), 1 - c.nearFound);
    }
    // The running room's own index names its definition: the running room
    // shows the change only once it starts again from it.
    Call("layer_set_target_room", {N(0)});
    // The id comes back as a double, as builtins return numbers, and is cast before the two
    // lookups: absent from the running room, present in the definition of room 0.
    const double made = Call("layer_create", {N(3), T("Made")});
    EXPECT_EQ(CurrentRoom->FindLayerById(static_cast<int32_t>(made)), nullptr);
    EXPECT_NE(Room_Get(0)->FindLayerById(static_cast<int32_t>(made)), nullptr);
    EXPECT_EQ(Call("layer_exists", {T("made")}), 1);
    // A real target is set first, so that the reset has something to undo; -1 is the value that
    // means no target.
    Call("layer_set_target_room", {N(1)});
    Call("layer_reset_target_room");
    EXPECT_EQ(Call("layer_get_target_room"), -1);
    EXPECT_EQ(g_LayerBuiltins.targetRoom, -1);
    // Without a target the lookup is back in the running room, which does not have the layer yet.
    EXPECT_EQ(Call("layer_exists", {T("made")}), 0);
    // The call merely asks for the restart; Run_Frame carries it out, and the room is then built
    // from the changed definition.
    Call("room_restart");
    Run_Frame();
    ASSERT_NE(CurrentRoom, nullptr);
    EXPECT_EQ(Call("layer_exists", {T("made")}), 1);
}

// A kept instance that a layer of the next room names goes onto that layer
// when the room starts, and takes its depth there.
TEST_F(LayerBuiltins, AKeptInstanceNamedByALayerOfTheNextRoomTakesThatLayersDepth)
{
    // The instance's create code makes it persistent, so that it survives the room change, and
    // gives it depth 7, so that the later 10 can only have come from the layer.
    Build({Layer("Near", 1, 2, 0)}, {100001},
          "push.i 1\nconv.i.v\npop.v.v self.persistent\npush.i 7\nconv.i.v\npop.v.v self.depth\n",
          {"persistent", "depth"});
    Play();
    CInstance* kept = Instance_FindById(100001);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_Depth, 7.0f);
    // With room 1 as target the call names the instance on a layer of that room's definition. The
    // instance itself stays in the running room until the room changes.
    Call("layer_set_target_room", {N(1)});
    Call("layer_add_instance", {T("far"), N(100001)});
    Call("layer_reset_target_room");
    Call("room_goto", {N(1)});
    // The room change asked for by room_goto takes place in this frame.
    Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    // The same pointer as before: the instance was carried over and not created anew, so the depth
    // below is a change to the kept one.
    ASSERT_EQ(Instance_FindById(100001), kept);
    EXPECT_EQ(kept->m_LayerID, 900);
    EXPECT_EQ(kept->m_Depth, 10.0f);
    EXPECT_EQ(Call("layer_has_instance", {T("far"), N(100001)}), 1);
}

TEST_F(LayerBuiltins, CreatedLayersTakeConsecutiveIdsAndFollowThoseOfTheirDepth)
{
    Build({Layer("A", 1, 2, 100)});
    Play();
    // The one-argument form makes a layer without a name; the second call gives one.
    const double first = Call("layer_create", {N(100)});
    const double second = Call("layer_create", {N(100), T("Named")});
    EXPECT_EQ(second, first + 1);
    std::vector<double> order;
    // The list is walked from its head. A new layer goes behind those that already have its depth,
    // so the three at depth 100 read 1, first, second.
    for (const CLayer* l = CurrentRoom->m_layers.head; l != nullptr; l = l->m_next) order.push_back(l->m_id);
    EXPECT_EQ(order, (std::vector<double>{1, first, second}));
    // Result hands over a value that may hold a counted string, so the test releases it after
    // reading.
    RValue name = Result("layer_get_name", {N(first)});
    // An unnamed layer answers an empty text, which differs from the number -1 given below for a
    // layer that does not exist.
    ASSERT_EQ(RValue_Kind(&name), VALUE_STRING);
    EXPECT_STREQ(name.pRefString->Text(), "");
    RValue_Release(&name);
    RValue named = Result("layer_get_name", {N(second)});
    EXPECT_STREQ(named.pRefString->Text(), "Named");
    RValue_Release(&named);
    EXPECT_EQ(Call("layer_get_name", {N(777)}), -1);
    EXPECT_TRUE(Said("layer_get_name() - can't find specified layer\n"));
    EXPECT_EQ(Call("layer_create", {}), -1);
    EXPECT_TRUE(Said("layer_create() - must have at least 1 argument"));
}

TEST_F(LayerBuiltins, LayerListsLeaveOutDynamicLayersAndAnEmptyDepthGivesMinusOne)
{
    Build({Layer("A", 1, 2, 100), Layer("B", 2, 2, 200)}, {100001});
    Play();
    CInstance* i = Instance_FindById(100001);
    ASSERT_NE(i, nullptr);
    // The depth is written straight into the field, so the layer code has to be told. No layer
    // stands at 300, and the instance gets a dynamic one there.
    i->m_Depth = 300;
    Layer_InstanceDepthChanged(i);
    // The dynamic layer is left out, so the answer is an array holding -1 and not an empty array.
    EXPECT_EQ(Array("layer_get_id_at_depth", {N(300)}), (std::vector<double>{-1}));
    const double c = Call("layer_create", {N(300)});
    EXPECT_EQ(Array("layer_get_id_at_depth", {N(300)}), (std::vector<double>{c}));
    // The dynamic layer at 300 still does not show among the layers; the created one at the same
    // depth does.
    EXPECT_EQ(Array("layer_get_all"), (std::vector<double>{1, 2, c}));
    // The new layer is empty: the instance at the same depth did not move over to it from its
    // dynamic layer.
    EXPECT_EQ(Array("layer_get_all_elements", {N(c)}), (std::vector<double>{}));
    EXPECT_EQ(Array("layer_get_id_at_depth", {}), (std::vector<double>{-1}));
    EXPECT_TRUE(Said("layer_get_id_at_depth() - takes a single argument"));
    // A wrong count here answers the plain number -1, while layer_get_id_at_depth wraps its -1 in
    // an array.
    EXPECT_EQ(Call("layer_get_all", {N(1)}), -1);
    EXPECT_TRUE(Said("layer_get_all() - doesn't take any arguments"));
}

TEST_F(LayerBuiltins, InstancesOnALayerAreFoundMovedDestroyedAndDeactivated)
{
    // Three instances are named by the layer; 100004 is in the room but on neither of the two
    // layers, for use further down.
    gamedata::RoomLayerInfo units = Layer("Units", 5, 2, 30);
    units.instances = {100001, 100002, 100003};
    Build({units, Layer("Other", 6, 2, 40)}, {100001, 100002, 100003, 100004});
    Play();
    CLayer* layer = CurrentRoom->FindLayerById(5);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(Call("layer_has_instance", {N(5), N(100001)}), 1);
    // A layer that does not hold it answers -1, not 0.
    EXPECT_EQ(Call("layer_has_instance", {N(6), N(100001)}), -1);
    // A small number names an object: the answer is 1 when the layer holds an instance of it.
    EXPECT_EQ(Call("layer_has_instance", {N(5), N(0)}), 1);  // the object
    EXPECT_EQ(Call("layer_has_instance", {N(6), N(0)}), -1);
    EXPECT_EQ(Call("layer_has_instance", {N(5), N(199999)}), -1);
    EXPECT_TRUE(Said("layer_has_instance() - could not find specified instance\n"));

    // Deactivating walks from the head; a second call stops at the first.
    EXPECT_EQ(Call("instance_deactivate_layer", {N(5)}), 0);
    // A deactivated instance is still found by its id; just its flag differs.
    for (int32_t id : {100001, 100002, 100003}) EXPECT_TRUE(Instance_FindById(id)->m_bDeactivated) << id;
    // The order is taken after the first call, so the comparison tests that the second one moves
    // nothing.
    const auto order = ElementIds(layer);
    Call("instance_deactivate_layer", {N(5)});
    EXPECT_EQ(ElementIds(layer), order);
    Call("instance_activate_layer", {N(5)});
    for (int32_t id : {100001, 100002, 100003}) EXPECT_FALSE(Instance_FindById(id)->m_bDeactivated) << id;

    // The same depth leaves the instances alone; another moves them along.
    Instance_FindById(100001)->m_Depth = 31.5f;
    // The layer is already at 30, so nothing is passed on and the instance keeps the 31.5 written
    // above. With 35 the depth really changes and overwrites it.
    Call("layer_depth", {N(5), N(30)});
    EXPECT_EQ(Instance_FindById(100001)->m_Depth, 31.5f);
    Call("layer_depth", {N(5), N(35)});
    EXPECT_EQ(Instance_FindById(100001)->m_Depth, 35.0f);

    // Three instance elements and a sprite: only the sprite is left.
    Call("layer_add_instance", {N(5), N(100004)});
    EXPECT_EQ(Instance_FindById(100004)->m_LayerID, 5);
    EXPECT_EQ(Call("layer_has_instance", {N(5), N(100004)}), 1);
    // The builtin moves elements, so it needs the id of the element that holds the instance and
    // not 100004 itself, hence the lookup through the room's map.
    Call("layer_element_move", {N(CurrentRoom->InstanceElementMap().Find(100004)[0]->m_id), N(6)});
    EXPECT_EQ(Instance_FindById(100004)->m_LayerID, 6);
    const double sprite = Call("layer_sprite_create", {N(5), N(0), N(0), N(0)});
    Call("layer_destroy_instances", {N(5)});
    // The instance elements leave the layer at once, while the sprite keeps its place.
    EXPECT_EQ(ElementIds(layer), (std::vector<int32_t>{static_cast<int32_t>(sprite)}));
    // The instances are marked for destruction and can still be found by id; they are not removed
    // within the call.
    for (int32_t id : {100001, 100002, 100003}) EXPECT_TRUE(Instance_FindById(id)->m_bMarked) << id;
    // 100004 was moved to layer 6 before the call, so it must not be marked.
    EXPECT_FALSE(Instance_FindById(100004)->m_bMarked);
}

TEST_F(LayerBuiltins, AnInstanceAddedToTheDynamicLayerItAloneHoldsStaysThere)
{
    Build({Layer("A", 1, 2, 100)}, {100001});
    Play();
    CInstance* i = Instance_FindById(100001);
    i->m_Depth = 77;
    // No layer stands at depth 77, so the instance ends up alone on a dynamic layer.
    Layer_InstanceDepthChanged(i);
    const int32_t dynamic = i->m_LayerID;
    // The target is the layer the instance is on. If the instance were taken off first, the
    // dynamic layer would be left empty and might go before the instance is put back.
    Call("layer_add_instance", {N(dynamic), N(100001)});
    // This must hold before the two checks below mean anything: the instance's layer id has to
    // name a living layer.
    ASSERT_NE(CurrentRoom->FindLayerById(dynamic), nullptr);
    EXPECT_EQ(i->m_LayerID, dynamic);
    EXPECT_TRUE(i->m_bOnLayer);
}

TEST_F(LayerBuiltins, FieldsScriptsShadersAndTheForcedDepthAreStoredAndRead)
{
    Build({Layer("A", 1, 2, 100)});
    Play();
    struct Case {
        const char* setter;
        const char* getter;
        double value;
        // What the getter answers for a layer that does not exist: -1 for the shader, 0 for the
        // others.
        double missing;
    };
    for (const Case& c : {Case{"layer_x", "layer_get_x", 3.5, 0}, Case{"layer_y", "layer_get_y", -2, 0},
                          Case{"layer_hspeed", "layer_get_hspeed", 1.25, 0},
                          Case{"layer_vspeed", "layer_get_vspeed", 4, 0},
                          Case{"layer_shader", "layer_get_shader", 2, -1},
                          Case{"layer_set_visible", "layer_get_visible", 0, 0}}) {
        SCOPED_TRACE(c.setter);
        // A setter answers -1 even when it succeeds, so its result says nothing about whether the
        // layer was found.
        EXPECT_EQ(Call(c.setter, {N(1), N(c.value)}), -1);
        // The value is set by id and read by name in another case, so both ways of naming a layer
        // must reach the same one.
        EXPECT_EQ(Call(c.getter, {T("a")}), c.value);
        EXPECT_EQ(Call(c.getter, {N(55)}), c.missing);
    }
    // No instance for layer scripts exists until a script is first set on a layer; it then has
    // object index -1 and id 0, so it belongs to no object.
    EXPECT_EQ(g_LayerBuiltins.layerScriptInstance, nullptr);
    Call("layer_script_begin", {N(1), N(3)});
    Call("layer_script_end", {N(1), N(4)});
    EXPECT_EQ(Call("layer_get_script_begin", {N(1)}), 3);
    EXPECT_EQ(Call("layer_get_script_end", {N(1)}), 4);
    ASSERT_NE(g_LayerBuiltins.layerScriptInstance, nullptr);
    EXPECT_EQ(g_LayerBuiltins.layerScriptInstance->m_ObjectIndex, -1);
    EXPECT_EQ(g_LayerBuiltins.layerScriptInstance->m_ID, 0);

    EXPECT_EQ(Call("layer_is_draw_depth_forced"), 0);
    // The first argument switches forcing on, the second is the depth.
    Call("layer_force_draw_depth", {N(1), N(5)});
    EXPECT_EQ(Call("layer_is_draw_depth_forced"), 1);
    EXPECT_EQ(Call("layer_get_forced_depth"), 5);
    EXPECT_TRUE(g_LayerBuiltins.drawDepthForced);
    EXPECT_EQ(g_LayerBuiltins.forcedDepth, 5);
    // With one argument the call is reported and changes nothing: forcing stays on although the
    // argument was 0.
    Call("layer_force_draw_depth", {N(0)});
    EXPECT_TRUE(Said("layer_force_draw_depth() - takes two parameters"));
    EXPECT_TRUE(g_LayerBuiltins.drawDepthForced);

    // Elements: their layer and kind, and an instance element's instance.
    const double sprite = Call("layer_sprite_create", {N(1), N(0), N(0), N(0)});
    EXPECT_EQ(Call("layer_get_element_layer", {N(sprite)}), 1);
    // 4 is the element type of a sprite.
    EXPECT_EQ(Call("layer_get_element_type", {N(sprite)}), 4);
    // The element exists but holds a sprite, so there is no instance to name and the answer is -4.
    EXPECT_EQ(Call("layer_instance_get_instance", {N(sprite)}), -4);
    // The extra -1 keeps the id negative even if the sprite's id were 0.
    EXPECT_EQ(Call("layer_get_element_type", {N(-sprite - 1)}), -1);
    EXPECT_TRUE(Said("layer_get_element_type() - can't find specified element\n"));
    Call("layer_element_move", {N(sprite), N(404)});
    EXPECT_TRUE(Said("layer_element_move() - can't find target layer\n"));
    Call("layer_destroy", {N(1)});
    EXPECT_EQ(Call("layer_exists", {N(1)}), 0);
    // Destroying the same layer twice is reported and does no harm: the second call finds nothing.
    Call("layer_destroy", {N(1)});
    EXPECT_TRUE(Said("layer_destroy() - layer not found in current room\n"));
}

// Through the interpreter: fewer and more arguments than registered, and a
// missing layer, are reported and the code goes on.
TEST_F(LayerBuiltins, WrongCountsAndMissingLayersAreReportedAndTheGameGoesOn)
{
    // The calls alternate between too few arguments, too many, and layers that are missing; the
    // code after each must still run, up to the closing "still running".
    const std::string create =
        Show(Fn("layer_get_visible", {})) + Show(Fn("layer_get_visible", {Num(1), Num(2)})) +
        Show(Fn("layer_get_visible", {Txt("nowhere")})) + Show(Fn("layer_create", {Num(40)})) +
        Show(Fn("layer_sprite_get_xscale", {Num(9999)})) + Show(Fn("layer_sprite_get_xscale", {})) +
        Show(Fn("layer_background_change", {Num(1)})) + Show(Fn("tile_get_index", {})) +
        Show(Fn("layer_tile_x", {})) + Show(Fn("tilemap_set", {Num(1)})) +
        // Registered with one argument, the resize takes two.
        Fn("layer_tilemap_create", {Num(1), Num(0), Num(0), Num(0), Num(3), Num(2)}) + "pop.v.v self.t\n" +
        Do(Fn("tilemap_set_width", {"push.v self.t\n", Num(5)})) +
        Show(Fn("tilemap_get_width", {"push.v self.t\n"})) + Show(Txt("still running"));
    Build({Layer("A", 1, 2, 100)}, {100001}, create);
    Play();
    // Shared bodies report under one name: layer_background_change is registered with the function
    // of layer_background_sprite, and that is the name in its message. The list leaves out some of
    // the lines the calls print.
    const std::vector<std::string> expected = {
        "ERROR!!! :: layer_get_visible() - wrong number of arguments\n",
        "0\n",
        "ERROR!!! :: layer_get_visible() - wrong number of arguments\n",
        "0\n",
        "layer_get_visible() - could not find specified layer in current room\n",
        "0\n",
        "ERROR!!! :: layer_background_sprite() - wrong number of arguments\n",
        "ERROR!!! :: tilemap_tile_get_index() - wrong number of arguments\n",
        "ERROR!!! :: \"layer_tile_x\"() - wrong number of arguments\n",
        "ERROR!!! :: tilemap_set() - wrong number of arguments\n\n",
        "5\n",
        "still running\n",
    };
    const std::string all = console.Text();
    // Each search starts behind the line found before, so the lines must come in this order, but
    // others may stand between them.
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = all.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << all.substr(at);
        // After a miss the position stays where it was, so one absent line does not make the
        // following ones fail too.
        if (found != std::string::npos) at = found + line.size();
    }
    // The one-argument create made a layer.
    bool made = false;
    for (const CLayer* l = CurrentRoom->m_layers.head; l != nullptr; l = l->m_next)
        made = made || (l->m_depth == 40 && !l->m_dynamic);
    EXPECT_TRUE(made);
}

} // namespace layer_builtins_test
