// Orvane end to end: a game's code makes a background, saves it as a PNG
// file, which lands in the game's save area, loads the file back as a new
// background, and asks the font and sound builtins about what it made;
// images that keep their own alpha are added and replaced from files; a
// game-data background drawn once and tiled shows in the presented frame.

#include <array>
#include <cstdlib>
#include <utility>

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace backgrounds_e2e_test {

namespace {

using namespace e2e;

// Shows the result of a call whose arguments are given as assembly pushes
// (in the call's order).
std::string ShowCall(const std::string& name, const std::vector<std::string>& pushes)
{
    std::string text;
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(pushes.size()) +
           "\ncall.i show_debug_message, 1\npopz.v\n";
}
std::string Int(int i) { return "push.i " + std::to_string(i) + "\nconv.i.v\n"; }
std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

using Backgrounds = Orvane;

TEST_F(Backgrounds, SavedBackgroundLandsInTheSaveAreaAndLoadsBack)
{
    const std::string create =
        ShowCall("background_create_gradient", {Int(6), Int(4), Int(0), Int(0xFFFFFF), Int(0)}) +
        Text("shots/grad.png") + Int(0) + "call.i background_save, 2\npopz.v\n" +
        ShowCall("background_add", {Text("shots/grad.png"), Int(0), Int(0)}) +
        ShowCall("background_get_width", {Int(1)}) + ShowCall("background_get_height", {Int(1)}) +
        ShowCall("background_get_name", {Int(1)}) + ShowCall("font_get_dynamic_texture_size", {}) +
        ShowCall("sound_delete", {Int(0)}) + Call("game_end");
    const RunResult r = Play("object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("c", create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("0\n1\n6\n4\n__newbackground1\n1024\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Trying to delete non-existing sound."), std::string::npos) << r.console;
    bool saved = false;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "grad.png" && entry.path().parent_path().filename() == "shots") saved = true;
    EXPECT_TRUE(saved) << "the PNG file is in the save area";
    EXPECT_FALSE(fs::exists(root / "bundle" / "shots" / "grad.png"));
}

// Images that keep their own alpha, made from files of the bundle while the
// game runs (an older game, whose backgrounds are not sprites), drawn over
// blue: a strip of half-transparent white with an opaque green corner at
// its bottom left. sprite_add_alpha cuts it into two frames that keep every
// pixel; background_add_alpha takes it whole and makes its bottom-left
// colour transparent as well. A sprite and a background replaced by an
// opaque red file with a black bottom-left corner (sprite_replace_alpha,
// background_replace_alpha) draw red, the sprite's corner black and the
// background's none. Missing files and indices give -1 or 0, the
// background's with its report.
TEST_F(Backgrounds, ImagesWithTheirOwnAlphaAreAddedAndReplacedFromFiles)
{
    const std::vector<uint8_t> half = {0xFF, 0xFF, 0xFF, 0x80}, green = {0x00, 0xFF, 0x00, 0xFF};
    const std::vector<uint8_t> red = {0xFF, 0x00, 0x00, 0xFF}, black = {0x00, 0x00, 0x00, 0xFF};
    std::vector<uint8_t> ghost, solid;
    for (int i = 0; i < 8; ++i) ghost.insert(ghost.end(), (i == 4 ? green : half).begin(), (i == 4 ? green : half).end());
    for (int i = 0; i < 4; ++i) solid.insert(solid.end(), (i == 2 ? black : red).begin(), (i == 2 ? black : red).end());
    auto write = [this](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(root / "bundle" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("ghost.png", gamedata::GameDataBuilder::PngImage(4, 2, ghost));
    write("solid.png", gamedata::GameDataBuilder::PngImage(2, 2, solid));
    auto keep = [](const std::string& call, const char* name) { return call + "pop.v.v global." + name + "\n"; };
    auto global = [](const char* name) { return "push.v global." + std::string(name) + "\n"; };
    const std::string make =
        keep(Int(0) + Int(0) + Int(0) + Int(0) + Int(2) + Text("ghost.png") + "call.i sprite_add_alpha, 6\n", "s1") +
        keep(Int(0) + Int(0) + Int(0) + Int(0) + Int(1) + Text("ghost.png") + "call.i sprite_add_alpha, 6\n", "s2") +
        keep(Int(0) + Text("ghost.png") + "call.i background_add_alpha, 2\n", "b1") +
        keep(Int(0) + Text("ghost.png") + "call.i background_add_alpha, 2\n", "b2") +
        ShowCall("sprite_get_width", {global("s1")}) + ShowCall("sprite_get_number", {global("s1")}) +
        ShowCall("background_get_width", {global("b1")}) + ShowCall("background_get_height", {global("b1")}) +
        ShowCall("sprite_replace_alpha", {global("s2"), Text("solid.png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
        ShowCall("background_replace_alpha", {global("b2"), Text("solid.png"), Int(0)}) +
        ShowCall("sprite_replace_alpha", {Int(99), Text("solid.png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
        ShowCall("background_replace_alpha", {Int(77), Text("solid.png"), Int(0)}) +
        ShowCall("sprite_add_alpha", {Text("missing.png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
        ShowCall("background_add_alpha", {Text("missing.png"), Int(0)});
    auto sprite = [&](const char* name, int frame, int x, int y) {
        return Int(y) + Int(x) + Int(frame) + global(name) + "call.i draw_sprite, 4\npopz.v\n";
    };
    auto background = [&](const char* name, int x, int y) {
        return Int(y) + Int(x) + global(name) + "call.i draw_background, 3\npopz.v\n";
    };
    const std::string draw = Int(0xFF0000) + "call.i draw_clear, 1\npopz.v\n" + background("b1", 0, 0) +
                             sprite("s1", 0, 10, 10) + sprite("s1", 1, 14, 10) + sprite("s2", 0, 30, 10) +
                             background("b2", 30, 20);
    gamedata::GameDataBuilder b;
    b.Header().major = 1;
    AddStepDrawnSnapshotGame(b, draw, 40, 30, make);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("2\n2\n4\n2\n1\n1\n-1\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Trying to replace non-existing background.\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("\n0\n-1\n-1\n"), std::string::npos) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 40u * 30u) << r.console;
    // Half-transparent white over blue, within a step of rounding.
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 2)
                return false;
        return true;
    };
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 0}, {3, 1}, {10, 10}, {11, 11}, {14, 10}, {15, 11}})
        EXPECT_TRUE(near(shot.At(x, y), 0x8080FF)) << x << "," << y << ": " << std::hex << shot.At(x, y);
    const std::vector<std::array<uint32_t, 3>> exact = {
        {0, 1, 0x0000FF},  {10, 11, 0x00FF00}, {12, 10, 0x0000FF}, {4, 0, 0x0000FF},  {31, 10, 0xFF0000},
        {30, 11, 0x000000}, {31, 20, 0xFF0000}, {31, 21, 0xFF0000}, {30, 21, 0x0000FF}};
    for (const auto& p : exact) EXPECT_EQ(shot.At(p[0], p[1]), p[2]) << p[0] << "," << p[1];
}

} // namespace

// A game-data background drawn by a game through Orvane: once at a place,
// and tiled over the room from that place. Its 2 x 2 picture (red, green /
// blue, white) sits on a page beside other pixels, which must not show.
TEST_F(Backgrounds, AGameDataBackgroundIsDrawnOnceAndTiledInThePresentedFrame)
{
    struct Case {
        int tiled;
        std::vector<std::array<uint32_t, 3>> points;  // x, y, 0xRRGGBB
    };
    const Case cases[] = {
        {0, {{10, 20, 0xFF0000}, {11, 20, 0x00FF00}, {10, 21, 0x0000FF}, {11, 21, 0xFFFFFF},
             {9, 20, 0x000000}, {12, 21, 0x000000}, {10, 22, 0x000000}, {0, 0, 0x000000}}},
        // Tiled from (10, 20): every even column and row from there is red.
        {1, {{10, 20, 0xFF0000}, {11, 21, 0xFFFFFF}, {0, 0, 0xFF0000}, {1, 0, 0x00FF00},
             {0, 1, 0x0000FF}, {39, 29, 0xFFFFFF}, {24, 12, 0xFF0000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tiled);
        gamedata::GameDataBuilder b;
        // An 4 x 2 page: two grey columns, then the background's 2 x 2.
        const uint8_t grey[4] = {0x80, 0x80, 0x80, 0xFF};
        const uint8_t red[4] = {0xFF, 0, 0, 0xFF}, green[4] = {0, 0xFF, 0, 0xFF};
        const uint8_t blue[4] = {0, 0, 0xFF, 0xFF}, white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        std::vector<uint8_t> page;
        for (const uint8_t* p : {grey, grey, red, green, grey, grey, blue, white}) page.insert(page.end(), p, p + 4);
        b.AddTexture(gamedata::GameDataBuilder::RawImage(4, 2, page));
        gamedata::TexturePageEntryInfo e;
        e.x = 2;
        e.width = e.cropWidth = e.fullWidth = 2;
        e.height = e.cropHeight = e.fullHeight = 2;
        gamedata::BackgroundInfo back;
        back.name = "bg_checks";
        back.pageEntry = b.AddTexturePageEntry(e);
        b.AddBackground(back);
        AddStepDrawnSnapshotGame(b, Int(c.tiled) + Int(20) + Int(10) + Int(0) +
                                        "call.i action_draw_background, 4\npopz.v\n",
                                 40, 30);
        const RunResult r = Run({"-game", WriteGame("game" + std::to_string(c.tiled), b)});
        ASSERT_EQ(r.exitCode, 0) << r.console;
        const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
        ASSERT_EQ(shot.rgb.size(), 40u * 30u) << r.console;
        for (const auto& p : c.points) EXPECT_EQ(shot.At(p[0], p[1]), p[2]) << p[0] << "," << p[1];
        fs::remove_all(root / "data");
    }
}

} // namespace backgrounds_e2e_test
