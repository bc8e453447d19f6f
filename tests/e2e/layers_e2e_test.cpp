// Layers played by Orvane: a new-format game puts a sprite element and a
// tile element on a layer and writes a tilemap's cell, shows what the layer
// builtins read, saves, changes them, loads the save and reads them back as
// they were saved.

#include "e2e_support.h"

namespace {

using namespace e2e;

std::string Num(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string Txt(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Fn(const std::string& name, std::vector<std::string> args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Do(const std::string& value) { return value + "popz.v\n"; }
std::string Keep(const std::string& name, const std::string& value) { return value + "pop.v.v self." + name + "\n"; }
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
// Element n of the array in self.els.
std::string El(int n) { return "push.i.e " + std::to_string(n) + "\npush.v self.els[]\n"; }

// What the game shows of its layers: the sprite's x and x scale, the tile's
// x, the tilemap's cell (1, 1).
std::string Reads(const std::string& sprite, const std::string& tile)
{
    return Show(Fn("layer_sprite_get_x", {sprite})) + Show(Fn("layer_sprite_get_xscale", {sprite})) +
           Show(Fn("layer_tile_get_x", {tile})) +
           Show(Fn("tilemap_get", {Fn("layer_tilemap_get_id", {Txt("Ground")}), Num(1), Num(1)}));
}

} // namespace

TEST_F(Orvane, LayersComeBackFromASavedGameAsTheyWereSaved)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    gamedata::BackgroundInfo ts;
    ts.name = "ts";
    ts.tileSetFormat = 2;
    ts.tileWidth = ts.tileHeight = 16;
    ts.columns = 4;
    ts.framesPerTile = 1;
    ts.tileCount = 8;
    for (uint32_t i = 0; i < 8; ++i) ts.tileIds.push_back(i);
    b.AddBackground(ts);

    const std::string create =
        Keep("spr", Fn("layer_sprite_create", {Txt("Assets"), Num(10), Num(20), Num(0)})) +
        Keep("tile",
             Fn("layer_tile_create", {Txt("Assets"), Num(5), Num(6), Num(0), Num(0), Num(0), Num(16), Num(16)})) +
        Do(Fn("layer_sprite_xscale", {Var("spr"), Num(3)})) +
        Do(Fn("tilemap_set", {Fn("layer_tilemap_get_id", {Txt("Ground")}), Num(5), Num(1), Num(1)})) +
        Do(Fn("action_set_alarm", {Num(3), Num(1)})) + Say("saved") + Reads(Var("spr"), Var("tile")) +
        Do(Fn("game_save", {Txt("layers.sav")})) + Do(Fn("layer_sprite_x", {Var("spr"), Num(99)})) +
        Do(Fn("layer_tile_x", {Var("tile"), Num(77)})) +
        Do(Fn("tilemap_set", {Fn("layer_tilemap_get_id", {Txt("Ground")}), Num(2), Num(1), Num(1)})) +
        Say("changed") + Reads(Var("spr"), Var("tile")) + Do(Fn("action_set_alarm", {Num(1), Num(0)}));
    // The loaded layer's elements have new ids: from the head, the tile
    // group, then the sprite group.
    const std::string afterLoad = Keep("els", Fn("layer_get_all_elements", {Txt("Assets")})) + Say("loaded") +
                                  Reads(El(1), El(0)) + Show(Fn("layer_get_element_type", {El(0)})) +
                                  Do(Fn("game_end"));
    const int createCode = b.AddCode(gamedata::AssembleCode("create", create + "exit.i\n"));
    const int loadCode = b.AddCode(gamedata::AssembleCode(
        "alarm0", Do(Fn("game_load", {Txt("layers.sav")})) + "exit.i\n"));
    const int afterCode = b.AddCode(gamedata::AssembleCode("alarm1", afterLoad + "exit.i\n"));
    gamedata::ObjectInfo o;
    o.name = "o";
    o.events.push_back({0, 0, createCode});
    o.events.push_back({2, 0, loadCode});
    o.events.push_back({2, 1, afterCode});
    b.AddObject(o);

    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 1000;
    room.layerLevel = 2;
    gamedata::RoomLayerInfo ground;
    ground.name = "Ground";
    ground.id = 10;
    ground.type = 4;
    ground.depth = 100;
    ground.tileSet = 0;
    ground.width = 3;
    ground.height = 2;
    ground.cells = {1, 2, 3, 4, 0, 6};
    gamedata::RoomLayerInfo assets;
    assets.name = "Assets";
    assets.id = 11;
    assets.type = 3;
    assets.depth = 0;
    room.layers = {ground, assets};
    gamedata::RoomInstanceInfo i;
    i.object = 0;
    i.id = 100001;
    room.instances.push_back(i);
    b.AddRoom(room);
    b.Header().roomOrder = {0};

    const RunResult r = Run({"-game", WriteGame("game", b)});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("saved\n10\n3\n5\n5\nchanged\n99\n3\n77\n2\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("loaded\n10\n3\n5\n5\n7\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
}
