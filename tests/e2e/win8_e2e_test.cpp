// The Windows family end to end: a game run by the real Orvane on the
// headless host builds a live tile notification, badges its tiles and pins a
// secondary one; the tiles are in the save area's file afterwards and are
// still there after a second run, also when the game asked for them in the
// frame it ended. Screenshots shared by a game land in the save area with
// the presented frame.

#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "game_code.h"
#include "snapshot_pixels.h"

namespace win8_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

// The tiles' file of the save area; empty when there is none.
fs::path TilesFile(const fs::path& root)
{
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root / "data", ec))
        if (e.path().filename() == "shell_tiles.xml") return e.path();
    return {};
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReadTiles(const fs::path& root)
{
    const fs::path file = TilesFile(root);
    return file.empty() ? "" : ReadText(file);
}

TEST_F(Orvane, TilesAndBadgesOutliveTheRun)
{
    const std::string first =
        Do(Fn("win8_livetile_notification_begin", {Text("tileWideText03")})) +
        Do(Fn("win8_livetile_notification_text_add", {Text("one")})) +
        Do(Fn("win8_livetile_notification_text_add", {Text("two")})) +
        Do(Fn("win8_livetile_notification_text_add", {Text("three")})) + Do(Fn("win8_livetile_notification_end")) +
        Do(Fn("win8_livetile_badge_notification", {Text("alert")})) + Fn("ds_list_create") + "pop.v.v self.l\n" +
        Do(Fn("ds_list_add", {Var("l"), Text("ShowNameOnLogo")})) +
        Do(Fn("ds_list_add", {Var("l"), Text("copyondeployment")})) +
        Do(Fn("win8_secondarytile_pin", {Text("level2"), Text("L2"), Text("Level two"), Text("-level 2"), Var("l"),
                                         Text("logo.png"), Text(""), Text("LIGHT")})) +
        Do(Fn("win8_secondarytile_badge_notification", {Number(5), Text("level2")}));
    const RunResult r1 = Play(Game(first));
    ASSERT_EQ(r1.exitCode, 0) << r1.console;
    EXPECT_EQ(Count(r1.console, "Secondary tile was successfully pinned\n"), 1u) << r1.console;
    EXPECT_EQ(Count(r1.console, "ERROR"), 0u) << r1.console;
    const std::string tiles = ReadTiles(root);
    EXPECT_NE(tiles.find("&lt;text id=\"1\"&gt;one&lt;/text&gt;&lt;text id=\"2\"&gt;two&lt;/text&gt;"
                         "&lt;text id=\"3\"&gt;three&lt;/text&gt;"),
              std::string::npos)
        << tiles;
    EXPECT_NE(tiles.find("<badge kind=\"glyph\" value=\"alert\"/>"), std::string::npos) << tiles;
    EXPECT_NE(tiles.find("id=\"level2\""), std::string::npos) << tiles;
    EXPECT_NE(tiles.find("options=\"4\""), std::string::npos) << tiles;
    EXPECT_NE(tiles.find("foreground=\"light\""), std::string::npos) << tiles;
    EXPECT_NE(tiles.find("<badge kind=\"number\" value=\"5\"/>"), std::string::npos) << tiles;

    // The second run finds the tiles and changes one badge only.
    const RunResult r2 = Play(Game(Do(Fn("win8_livetile_badge_notification", {Number(7)}))));
    ASSERT_EQ(r2.exitCode, 0) << r2.console;
    const std::string after = ReadTiles(root);
    EXPECT_NE(after.find("<badge kind=\"number\" value=\"7\"/>"), std::string::npos) << after;
    EXPECT_EQ(after.find("alert"), std::string::npos) << after;
    EXPECT_NE(after.find("id=\"level2\""), std::string::npos) << after;
    EXPECT_NE(after.find("&gt;three&lt;"), std::string::npos) << after;
    EXPECT_NE(after.find("<badge kind=\"number\" value=\"5\"/>"), std::string::npos) << after;
}

// A link in the place of the tiles' file, to tiles outside the save area:
// the run neither reads them nor writes through the link, and its own tiles
// replace the link.
TEST_F(Orvane, ALinkInThePlaceOfTheTilesFileIsNotFollowed)
{
    const std::string pin =
        Fn("ds_list_create") + "pop.v.v self.l\n" +
        Do(Fn("win8_secondarytile_pin", {Text("outside"), Text("O"), Text("Outside"), Text(""), Var("l"),
                                         Text("logo.png"), Text(""), Text("LIGHT")}));
    ASSERT_EQ(Play(Game(pin)).exitCode, 0);
    const fs::path tiles = TilesFile(root);
    ASSERT_FALSE(tiles.empty());
    const fs::path outside = root / "outside.xml";
    fs::rename(tiles, outside);
    const std::string kept = ReadText(outside);
    ASSERT_NE(kept.find("id=\"outside\""), std::string::npos) << kept;
    fs::create_symlink(outside, tiles);

    const RunResult r = Play(Game(Do(Fn("win8_livetile_badge_notification", {Number(7)}))));
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(ReadText(outside), kept);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tiles)));
    const std::string after = ReadText(tiles);
    EXPECT_NE(after.find("<badge kind=\"number\" value=\"7\"/>"), std::string::npos) << after;
    EXPECT_EQ(after.find("outside"), std::string::npos) << after;
}

// Each frame draws navy with a red square at (10, 10)-(29, 29); the steps
// of frames 2 and 3, when a frame has been presented, share a screenshot
// each; frame 5 ends the game.
TEST_F(Orvane, SharedScreenshotsTakeTheNextFreeNumber)
{
    const std::string draw =
        Do(Fn("draw_clear", {"push.i 8388608\nconv.i.v\n"})) + Do(Fn("draw_set_colour", {"push.i 255\nconv.i.v\n"})) +
        Do(Fn("draw_rectangle", {Number(10), Number(10), Number(29), Number(29), Number(0)}));
    const std::string step = "push.v self.n\n" + Number(1) + "add.v.v\npop.v.v self.n\n" +
                             "push.v self.n\npush.i.e 2\nset.i.v lt\nbt done\n" +
                             "push.v self.n\npush.i.e 3\nset.i.v gt\nbt done\n" +
                             Do(Fn("win8_share_screenshot", {Text("title"), Text("text"), Number(0)})) +
                             "done:\npush.v self.n\npush.i.e 5\nset.i.v lt\nbt go\n" + Call("game_end") + "go:\n";
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    gamedata::ObjectInfo o;
    o.name = "o";
    o.events.push_back({0, 0, b.AddCode(gamedata::AssembleCode("create", "push.i 0\nconv.i.v\npop.v.v self.n\nexit.i\n"))});
    o.events.push_back({3, 0, b.AddCode(gamedata::AssembleCode("step", step + "exit.i\n"))});
    o.events.push_back({8, 0, b.AddCode(gamedata::AssembleCode("draw", draw + "exit.i\n"))});
    b.AddObject(o);
    gamedata::RoomInfo r;
    r.name = "r0";
    r.width = 80;
    r.height = 60;
    r.speed = 1000;
    r.instances.push_back({});
    b.AddRoom(r);
    b.Header().roomOrder = {0};
    b.Header().width = 80;
    b.Header().height = 60;
    const RunResult r1 = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r1.exitCode, 0) << r1.console;
    EXPECT_EQ(Count(r1.console, "ERROR"), 0u) << r1.console;
    for (const char* name : {"tempShareScreenShot0.png", "tempShareScreenShot1.png"}) {
        SCOPED_TRACE(name);
        const SnapshotPixels shot = SnapshotPixels::Find(root / "data", name);
        ASSERT_EQ(shot.width, 80u) << r1.console;
        ASSERT_EQ(shot.height, 60u);
        EXPECT_EQ(shot.At(20, 20), 0xFF0000u);
        EXPECT_EQ(shot.At(5, 50), 0x000080u);
    }
    EXPECT_TRUE(SnapshotPixels::Find(root / "data", "tempShareScreenShot2.png").rgb.empty());
}

// What a game asks of the page in the frame it ends is carried out before
// the process ends: a badge and a pinned tile asked for in the Step that
// calls game_end are in the file. Several runs, as the exit races the UI
// thread's frame.
TEST_F(Orvane, WhatTheLastFrameAskedOfThePageIsCarriedOutBeforeTheProcessEnds)
{
    for (int value : {42, 43, 44}) {
        SCOPED_TRACE(value);
        const std::string step =
            Do(Fn("win8_livetile_badge_notification", {Number(value)})) + Fn("ds_list_create") + "pop.v.v self.l\n" +
            Do(Fn("win8_secondarytile_pin", {Text("t" + std::to_string(value)), Text("T"), Text("Tile"), Text(""),
                                             Var("l"), Text("logo.png"), Text(""), Text("DARK")})) +
            Call("game_end");
        const RunResult r = Play("object o\nevent 3 0 step\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                                 Code("step", step));
        ASSERT_EQ(r.exitCode, 0) << r.console;
        const std::string tiles = ReadTiles(root);
        EXPECT_NE(tiles.find("<badge kind=\"number\" value=\"" + std::to_string(value) + "\"/>"), std::string::npos)
            << tiles;
        EXPECT_NE(tiles.find("id=\"t" + std::to_string(value) + "\""), std::string::npos) << tiles;
    }
}

} // namespace

} // namespace win8_e2e_test
