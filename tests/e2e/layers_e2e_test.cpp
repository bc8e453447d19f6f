// Layered rooms as a player sees them through Orvane: a new-format room of
// layers read from the game data (a background layer of one colour, a
// tilemap on a tile set, an asset layer with a sprite, an instance layer)
// is drawn layer by layer, deepest first, into the frame the game saves; a
// game that makes its own layer of sprite and tile elements and a tilemap
// at run time shows them too, and after game_save, a change and game_load it
// shows them as saved.

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace layers_e2e_test {

namespace {

using namespace e2e;
using gamedata::GameDataBuilder;

constexpr uint32_t kGrey = 0x404040, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Apply(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args = {}) { return Apply(name, args) + "popz.v\n"; }

// Texture page 0: 64 x 16, tiles of 16 pixels: blank, red, green, then a
// blue square for the sprite. Tile set 0 uses the first three; sprite 0 is
// the blue square.
void AddArt(GameDataBuilder& b)
{
    std::vector<uint8_t> page(64 * 16 * 4, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 64; ++x) {
            uint8_t* p = &page[(size_t(y) * 64 + size_t(x)) * 4];
            p[0] = x < 32 ? 0xFF : 0;
            p[1] = x >= 32 && x < 48 ? 0xFF : 0;
            p[2] = x >= 48 ? 0xFF : 0;
            p[3] = 0xFF;
        }
    b.AddTexture(GameDataBuilder::RawImage(64, 16, page));
    gamedata::TexturePageEntryInfo tiles;
    tiles.width = tiles.cropWidth = tiles.fullWidth = 48;
    tiles.height = tiles.cropHeight = tiles.fullHeight = 16;
    gamedata::BackgroundInfo set;
    set.name = "ts";
    set.pageEntry = b.AddTexturePageEntry(tiles);
    set.tileSetFormat = 2;
    set.tileWidth = set.tileHeight = 16;
    set.columns = 3;
    set.tileCount = 3;
    set.framesPerTile = 1;
    set.frameTime = 1000000;
    set.tileIds = {0, 1, 2};
    b.AddBackground(set);
    gamedata::TexturePageEntryInfo square;
    square.x = 48;
    square.width = square.cropWidth = square.fullWidth = 16;
    square.height = square.cropHeight = square.fullHeight = 16;
    gamedata::SpriteInfo sprite;
    sprite.name = "spr";
    sprite.width = sprite.height = 16;
    sprite.frames = {b.AddTexturePageEntry(square)};
    b.AddSprite(sprite);
}

// One object whose create event runs `create` and sets alarm 0, whose alarm
// saves the presented frame as "shot.png" and ends the game; its Draw event
// draws nothing, so that the room's own drawing shows.
void AddSnapshotObject(GameDataBuilder& b, const std::string& create)
{
    const int createCode = b.AddCode(gamedata::AssembleCode(
        "create", create + "push.i 0\nconv.i.v\npush.i 2\nconv.i.v\ncall.i action_set_alarm, 2\npopz.v\nexit.i\n"));
    const int alarmCode = b.AddCode(gamedata::AssembleCode(
        "alarm", Do("action_snapshot", {Str("shot.png")}) + Do("game_end") + "exit.i\n"));
    const int drawCode = b.AddCode(gamedata::AssembleCode("draw", "exit.i\n"));
    gamedata::ObjectInfo o;
    o.name = "o";
    o.events.push_back({0, 0, createCode});
    o.events.push_back({2, 0, alarmCode});
    o.events.push_back({8, 0, drawCode});
    b.AddObject(o);
}

gamedata::RoomLayerInfo Layer(const char* name, int32_t id, int32_t type, int32_t depth)
{
    gamedata::RoomLayerInfo l;
    l.name = name;
    l.id = id;
    l.type = type;
    l.depth = depth;
    return l;
}

void AddLayeredRoom(GameDataBuilder& b, std::vector<gamedata::RoomLayerInfo> extra)
{
    gamedata::RoomInfo r;
    r.name = "r0";
    r.width = r.height = 128;
    r.speed = 1000;
    r.layerLevel = 2;
    r.showColour = false;
    gamedata::RoomInstanceInfo i;
    i.id = 100001;
    r.instances.push_back(i);
    gamedata::RoomLayerInfo back = Layer("Background", 1, 1, 300);
    back.sprite = -1;
    back.colour = 0xFF000000u | kGrey;  // blue-green-red, the grey is the same either way
    r.layers.push_back(back);
    for (gamedata::RoomLayerInfo& l : extra) r.layers.push_back(std::move(l));
    gamedata::RoomLayerInfo instances = Layer("Instances", 4, 2, 0);
    instances.instances = {100001};
    r.layers.push_back(instances);
    b.AddRoom(r);
    b.Header().major = 2;
    b.Header().roomOrder = {0};
    b.Header().width = b.Header().height = 128;
}

using Layers = Orvane;

TEST_F(Layers, ALayeredRoomFromTheGameDataIsDrawnLayerByLayer)
{
    GameDataBuilder b;
    AddArt(b);
    AddSnapshotObject(b, "");
    gamedata::RoomLayerInfo map = Layer("Tiles", 2, 4, 200);
    map.tileSet = 0;
    map.width = 4;
    map.height = 2;
    map.cells = {1, 2, 0, 1, 2, 1, 1, 0};
    gamedata::RoomLayerInfo assets = Layer("Assets", 3, 3, 100);
    gamedata::RoomLayerSpriteInfo s;
    s.name = "s";
    s.sprite = 0;
    s.x = 40;
    s.y = 40;
    assets.sprites.push_back(s);
    AddLayeredRoom(b, {map, assets});
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 128u * 128u) << r.console;
    struct Point {
        uint32_t x, y, rgb;
    };
    for (const Point& p : {Point{8, 8, kRed}, Point{24, 8, kGreen}, Point{40, 8, kGrey}, Point{56, 8, kRed},
                           Point{8, 24, kGreen}, Point{56, 24, kGrey}, Point{44, 44, kBlue}, Point{100, 100, kGrey},
                           Point{60, 60, kGrey}})
        EXPECT_EQ(shot.At(p.x, p.y), p.rgb) << p.x << "," << p.y << ": " << std::hex << shot.At(p.x, p.y);
}

// The game's create event makes a layer with a sprite element, a tilemap of
// two cells and a tile element, saves the game, destroys the sprite element
// and loads the save: the frame shows all three as saved.
TEST_F(Layers, LayersMadeByAGameShowAndComeBackFromASave)
{
    GameDataBuilder b;
    AddArt(b);
    const std::string l = "push.v self.l\n", t = "push.v self.t\n";
    const std::string create =
        Apply("layer_create", {Int(150), Str("made")}) + "pop.v.v self.l\n" +
        Apply("layer_sprite_create", {l, Int(80), Int(80), Int(0)}) + "pop.v.v self.sp\n" +
        Apply("layer_tilemap_create", {l, Int(0), Int(64), Int(0), Int(2), Int(1)}) + "pop.v.v self.t\n" +
        Do("tilemap_set", {t, Int(1), Int(0), Int(0)}) + Do("tilemap_set", {t, Int(2), Int(1), Int(0)}) +
        Do("layer_tile_create", {l, Int(100), Int(10), Int(0), Int(0), Int(0), Int(16), Int(16)}) +
        "push.i 0\nconv.i.v\npush.i 2\nconv.i.v\ncall.i action_set_alarm, 2\npopz.v\n" +
        Do("game_save", {Str("layers.sav")}) + Do("layer_sprite_destroy", {"push.v self.sp\n"}) +
        Do("game_load", {Str("layers.sav")});
    AddSnapshotObject(b, create);
    AddLayeredRoom(b, {});
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 128u * 128u) << r.console;
    struct Point {
        uint32_t x, y, rgb;
    };
    for (const Point& p : {Point{88, 88, kBlue}, Point{8, 72, kRed}, Point{24, 72, kGreen}, Point{40, 72, kGrey},
                           Point{108, 18, kBlue}, Point{60, 30, kGrey}})
        EXPECT_EQ(shot.At(p.x, p.y), p.rgb) << p.x << "," << p.y << ": " << std::hex << shot.At(p.x, p.y);
}

} // namespace

} // namespace layers_e2e_test
