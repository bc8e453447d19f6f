// The background and sprite element builtins played in built new-format
// games: created elements read back with their defaults, getters of missing
// elements answer their own defaults, setters of one kind leave the other
// alone, destroying removes any kind and drops emptied dynamic layers, and
// elements made in a room that is not running start with that room.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/world/room_table.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "tests/world/layer_game.h"

namespace layer_element_builtins_test {

using namespace layergame;

namespace {

class ElementBuiltins : public LayerGame {};

} // namespace

TEST_F(ElementBuiltins, ASpriteElementStartsWithItsPositionAndThePoolDefaults)
{
    Build({Layer("Assets", 3, 3, 0)});
    Play();
    const double e = Call("layer_sprite_create", {N(3), N(10), N(20), N(0)});
    EXPECT_GE(e, 0);
    struct Case {
        const char* getter;
        double value;
    };
    for (const Case& c : {Case{"layer_sprite_get_x", 10}, Case{"layer_sprite_get_y", 20},
                          Case{"layer_sprite_get_xscale", 1}, Case{"layer_sprite_get_yscale", 1},
                          Case{"layer_sprite_get_blend", -1}, Case{"layer_sprite_get_alpha", 1},
                          Case{"layer_sprite_get_sprite", 0}, Case{"layer_sprite_get_index", 0},
                          Case{"layer_sprite_get_speed", 1}, Case{"layer_sprite_get_angle", 0}}) {
        SCOPED_TRACE(c.getter);
        EXPECT_EQ(Call(c.getter, {N(e)}), c.value);
    }
    EXPECT_EQ(Call("layer_sprite_exists", {N(3), N(e)}), 1);
    // The id that differs in bit 31 names nothing.
    EXPECT_EQ(Call("layer_sprite_get_x", {N(e - 2147483648.0)}), 0);
    EXPECT_EQ(Call("layer_get_element_type", {N(e - 2147483648.0)}), -1);
    EXPECT_TRUE(CurrentRoom->FindElementById(static_cast<int32_t>(e))->m_started);
    Call("layer_sprite_create", {N(99), N(0), N(0), N(0)});
    EXPECT_TRUE(Said("layer_sprite_create() - could not find specified layer in current room\n"));
}

TEST_F(ElementBuiltins, GettersOfMissingElementsAnswerTheirDefaultsAndWrongCountsMinusOne)
{
    Build({Layer("Assets", 3, 3, 0)});
    Play();
    struct Case {
        const char* getter;
        double missing;
    };
    for (const Case& c :
         {Case{"layer_sprite_get_xscale", 1}, Case{"layer_sprite_get_x", 0}, Case{"layer_sprite_get_index", -1},
          Case{"layer_sprite_get_sprite", -1}, Case{"layer_background_get_visible", 1},
          Case{"layer_background_get_sprite", -1}, Case{"layer_background_get_xscale", 1},
          Case{"layer_background_get_index", -1}, Case{"layer_background_get_blend", 0},
          Case{"layer_background_get_htiled", 0}}) {
        SCOPED_TRACE(c.getter);
        EXPECT_EQ(Call(c.getter, {N(4242)}), c.missing);
        EXPECT_EQ(Call(c.getter, {N(4242), N(1)}), -1);
        EXPECT_TRUE(Said(std::string(c.getter) + "() - wrong number of arguments"));
    }
}

TEST_F(ElementBuiltins, BackgroundElementsAreMadeFirstInTheListAndChangedFieldByField)
{
    gamedata::RoomLayerInfo back = Layer("Back", 1, 1, 100);
    back.sprite = 0;
    back.colour = 0x80112233;
    Build({back, Layer("Other", 2, 3, 0)});
    Play();
    // The data's background carries its layer's name.
    const double data = Call("layer_background_get_id", {T("back")});
    ASSERT_GE(data, 0);
    EXPECT_EQ(Call("layer_background_get_blend", {N(data)}), 0x112233);
    const double a = Call("layer_background_create", {N(1), N(0)});
    const double b2 = Call("layer_background_create", {N(1), N(0)});
    EXPECT_EQ(ElementIds(CurrentRoom->FindLayerById(1)).front(), b2);
    EXPECT_EQ(Call("layer_background_exists", {N(1), N(a)}), 1);
    EXPECT_EQ(Call("layer_background_exists", {N(2), N(a)}), 0);
    EXPECT_EQ(Call("layer_background_get_blend", {N(a)}), -1);
    EXPECT_EQ(Call("layer_background_get_speed", {N(a)}), 1);
    struct Case {
        const char* setter;
        const char* getter;
        double value;
    };
    for (const Case& c : {Case{"layer_background_visible", "layer_background_get_visible", 0},
                          Case{"layer_background_htiled", "layer_background_get_htiled", 1},
                          Case{"layer_background_vtiled", "layer_background_get_vtiled", 1},
                          Case{"layer_background_xscale", "layer_background_get_xscale", 2.5},
                          Case{"layer_background_yscale", "layer_background_get_yscale", 0.5},
                          Case{"layer_background_stretch", "layer_background_get_stretch", 1},
                          Case{"layer_background_blend", "layer_background_get_blend", 0xFF00},
                          Case{"layer_background_alpha", "layer_background_get_alpha", 0.25},
                          Case{"layer_background_index", "layer_background_get_index", 3},
                          Case{"layer_background_speed", "layer_background_get_speed", 2},
                          Case{"layer_background_sprite", "layer_background_get_sprite", 7},
                          Case{"layer_background_change", "layer_background_get_sprite", 8}}) {
        SCOPED_TRACE(c.setter);
        EXPECT_EQ(Call(c.setter, {N(a), N(c.value)}), -1);
        EXPECT_EQ(Call(c.getter, {N(a)}), c.value);
    }
    // A sprite setter leaves a background alone; a sprite destroy removes it.
    Call("layer_sprite_angle", {N(a), N(45)});
    Call("layer_sprite_x", {N(a), N(45)});
    EXPECT_EQ(Call("layer_background_get_xscale", {N(a)}), 2.5);
    Call("layer_sprite_destroy", {N(a)});
    EXPECT_EQ(Call("layer_background_exists", {N(1), N(a)}), 0);
    Call("layer_background_create", {N(404), N(0)});
    EXPECT_TRUE(Said("layer_background_create() - could not find specified layer in current room"));
}

TEST_F(ElementBuiltins, SpritesAreFoundByNameAndDestroyingTheLastElementDropsOnlyADynamicLayer)
{
    gamedata::RoomLayerInfo assets = Layer("Assets", 3, 3, 0);
    gamedata::RoomLayerSpriteInfo tree;
    tree.name = "tree";
    assets.sprites.push_back(tree);
    Build({assets}, {100001});
    Play();
    const double tree_id = Call("layer_sprite_get_id", {N(3), T("TREE")});
    EXPECT_GE(tree_id, 0);
    EXPECT_EQ(Call("layer_sprite_get_id", {N(3), T("bush")}), -1);

    CInstance* i = Instance_FindById(100001);
    i->m_Depth = 55;
    Layer_InstanceDepthChanged(i);
    const int32_t dynamic = i->m_LayerID;
    const double s = Call("layer_sprite_create", {N(dynamic), N(0), N(0), N(0)});
    Layer_RemoveInstance(CurrentRoom, i);
    ASSERT_NE(CurrentRoom->FindLayerById(dynamic), nullptr);
    Call("layer_sprite_destroy", {N(s)});
    EXPECT_EQ(CurrentRoom->FindLayerById(dynamic), nullptr);

    const double made = Call("layer_create", {N(5)});
    const double t = Call("layer_sprite_create", {N(made), N(0), N(0), N(0)});
    Call("layer_background_destroy", {N(t)});
    EXPECT_NE(CurrentRoom->FindLayerById(static_cast<int32_t>(made)), nullptr);
}

TEST_F(ElementBuiltins, ElementsMadeInARoomThatIsNotRunningStartWithIt)
{
    Build({Layer("Near", 1, 2, 0)});
    Play();
    Call("layer_set_target_room", {N(1)});
    const double e = Call("layer_sprite_create", {T("far"), N(4), N(5), N(0)});
    ASSERT_GE(e, 0);
    const CLayerElementBase* made = Room_Get(1)->FindElementById(static_cast<int32_t>(e));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->m_started);
    EXPECT_EQ(Call("layer_sprite_get_x", {N(e)}), 4);
    // The target stays across a room change; the running room copies it.
    Call("room_goto", {N(1)});
    Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    const CLayerElementBase* running = CurrentRoom->FindElementById(static_cast<int32_t>(e));
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->m_started);
    EXPECT_EQ(Call("layer_get_target_room"), 1);
}

TEST_F(ElementBuiltins, TheLayerScriptInstanceIsMadeOnDemandAndGoesAtRoomEnd)
{
    Build({Layer("Near", 1, 2, 0)});
    Play();
    Call("layer_script_end", {T("near"), N(-1)});
    EXPECT_EQ(g_LayerBuiltins.layerScriptInstance, nullptr);
    Call("layer_script_end", {T("near"), N(0)});
    ASSERT_NE(g_LayerBuiltins.layerScriptInstance, nullptr);
    Call("room_goto", {N(1)});
    Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(g_LayerBuiltins.layerScriptInstance, nullptr);
    // A room copied from a definition whose layer has a script makes it.
    Call("layer_set_target_room", {N(0)});
    Call("layer_script_begin", {T("near"), N(0)});
    Call("layer_reset_target_room");
    Call("room_goto", {N(0)});
    Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 0);
    EXPECT_NE(g_LayerBuiltins.layerScriptInstance, nullptr);
}

// The Pre-Draw pass visits each visible layer from the deepest, its begin
// script, its instances that have the event, then its end script. When no
// object has the event the instances are not visited, and the scripts still
// run in the same order as when one does.
class PreDrawLayers : public LayerGame {
protected:
    // Layers "Near" (depth 0) and "Deep" (depth 10), the scripts' code
    // saying its event number; with `preDraw`, an instance of an object
    // whose Pre-Draw says "pre" on the deep layer.
    void Make(bool preDraw)
    {
        Build({Layer("Near", 1, 2, 0), Layer("Deep", 2, 2, 10)}, {100001});
        b.Room(0).layers[0].instances = {100001};
        // The instances sit at the origin, where the instance that runs the
        // layer scripts is: it is in no room and meets nothing.
        const int code = b.AddCode(gamedata::AssembleCode("say", Show("push.b.v self.event_number\n") + "exit.i\n"));
        b.AddScript("say", code);
        if (preDraw) {
            gamedata::ObjectInfo o;
            o.name = "p";
            o.events.push_back({8, 76, b.AddCode(gamedata::AssembleCode("pre", Show(Txt("pre")) + "exit.i\n"))});
            b.AddObject(o);
            b.Room(0).instances.push_back({0, 0, 1, 100002});
            b.Room(0).layers[1].instances = {100002};
        }
        Play();
        Call("layer_script_begin", {T("near"), N(0)});
        Call("layer_script_end", {T("deep"), N(0)});
    }
    std::string FirstFrame()
    {
        const size_t before = console.Text().size();
        Run_Frame();
        return console.Text().substr(before);
    }
};

TEST_F(PreDrawLayers, ScriptsRunWhenNoObjectHasTheEvent)
{
    Make(false);
    const std::string frame = FirstFrame();
    EXPECT_EQ(frame.substr(0, 6), "76\n76\n") << frame;
}

TEST_F(PreDrawLayers, InstancesThatHaveTheEventRunItBetweenTheScripts)
{
    Make(true);
    const std::string frame = FirstFrame();
    EXPECT_EQ(frame.substr(0, 10), "pre\n76\n76\n") << frame;
}

} // namespace layer_element_builtins_test
