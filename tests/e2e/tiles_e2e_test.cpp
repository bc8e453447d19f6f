// The legacy tile builtins as an older game uses them through Orvane: the
// room's own tiles from the game data and a tile the game adds are read,
// changed a depth at a time, found by position and deleted; what the game
// prints is checked, and the frame shows the tiles where they were moved.

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace tiles_e2e_test {

namespace {

using namespace e2e;
using gamedata::GameDataBuilder;

std::string Num(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string Apply(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args = {}) { return Apply(name, args) + "popz.v\n"; }
std::string Show(const std::string& name, const std::vector<std::string>& args = {})
{
    return Apply(name, args) + "call.i show_debug_message, 1\npopz.v\n";
}

using Tiles = Orvane;

TEST_F(Tiles, AnOlderGameReadsChangesAddsAndDeletesItsTiles)
{
    GameDataBuilder b;
    b.Header().major = 1;
    // Background 0: a 16 x 16 red square.
    std::vector<uint8_t> red(16 * 16 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 0xFF;
    b.AddTexture(GameDataBuilder::RawImage(16, 16, red));
    gamedata::TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = 16;
    e.height = e.cropHeight = e.fullHeight = 16;
    gamedata::BackgroundInfo back;
    back.name = "bg_red";
    back.pageEntry = b.AddTexturePageEntry(e);
    b.AddBackground(back);
    const std::string id = "push.v self.t\n";
    // The room's two tiles have ids 1 and 2 at depth 100; the game adds one
    // at depth 50 (its id follows the header's last tile id) and works on
    // them.
    const std::string create =
        Show("tile_get_count") + Show("tile_get_x", {Num(2)}) +
        Apply("tile_add", {Num(0), Num(0), Num(0), Num(16), Num(16), Num(60), Num(10), Num(50)}) + "pop.v.v self.t\n" +
        Show("tile_get_count") + Apply("tile_get_count") + Num(1) + "sub.v.v\n" + "call.i tile_get_id, 1\n" + id +
        "sub.v.v\ncall.i show_debug_message, 1\npopz.v\n" +  // the last index holds the new tile: 0
        Do("tile_set_alpha", {id, Num(2)}) + Show("tile_get_alpha", {id}) +
        Do("tile_layer_hide", {Num(50)}) + Show("tile_get_visible", {id}) + Show("tile_get_visible", {Num(1)}) +
        Do("tile_layer_shift", {Num(100), Num(10), Num(0)}) + Show("tile_layer_find", {Num(100), Num(25), Num(5)}) +
        Do("tile_delete", {id}) + Show("tile_exists", {id}) + Show("tile_get_count") +
        "push.i 0\nconv.i.v\npush.i 2\nconv.i.v\ncall.i action_set_alarm, 2\npopz.v\n";
    const int createCode = b.AddCode(gamedata::AssembleCode("create", create + "exit.i\n"));
    const int alarmCode = b.AddCode(gamedata::AssembleCode(
        "alarm", "push.s \"shot.png\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\ncall.i game_end, 0\npopz.v\nexit.i\n"));
    gamedata::ObjectInfo o;
    o.name = "o";
    o.visible = false;
    o.events.push_back({0, 0, createCode});
    o.events.push_back({2, 0, alarmCode});
    b.AddObject(o);
    gamedata::RoomInfo r;
    r.name = "r0";
    r.width = 96;
    r.height = 32;
    r.speed = 1000;
    r.colour = 0x000000;
    r.instances.push_back({});
    for (int32_t i = 0; i < 2; ++i) {
        gamedata::RoomTileInfo t;
        t.x = 16 * i;
        t.depth = 100;
        t.id = 1 + i;
        r.tiles.push_back(t);
    }
    b.AddRoom(r);
    b.Header().roomOrder = {0};
    b.Header().width = 96;
    b.Header().height = 32;
    const RunResult run = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(run.exitCode, 0) << run.console;
    // Count 2, the second tile's x 16; count 3, the new one last; alpha 2
    // kept; the new one hidden, the room's shown; after the shift the first
    // tile (x 10 to 26) holds (25, 5); deleted: no tile, count 2.
    EXPECT_NE(run.console.find("2\n16\n3\n0\n2\n0\n1\n1\n0\n2\n"), std::string::npos) << run.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 96u * 32u) << run.console;
    EXPECT_EQ(shot.At(12, 8), 0xFF0000u);  // the first tile, moved to x 10
    EXPECT_EQ(shot.At(5, 8), 0x000000u);   // where it was
    EXPECT_EQ(shot.At(62, 8), 0x000000u);  // the added tile, deleted
}

} // namespace

} // namespace tiles_e2e_test
