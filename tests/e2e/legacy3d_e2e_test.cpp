// The fixed-function 3D builtins and the light builtins as games meet them
// through Orvane: a legacy game (header major version 1) whose Draw event
// draws a lit, fogged 3D scene, with a model it builds, saves to a file in
// its save area and loads again, saves its screen, which shows the same
// picture as the game drawn on the device in process; a newer game defines
// and enables a light and prints what it reads back.

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "game_code.h"
#include "tests/support/lit_scene_game.h"

namespace legacy3d_e2e_test {

namespace {

using namespace e2e;

// RGBA rows of a PNG file; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path, uint32_t* w, uint32_t* h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *w = image.width;
    *h = image.height;
    return pixels;
}

// Every file of the folder (and below) with the name.
std::vector<fs::path> FilesNamed(const fs::path& folder, const std::string& name)
{
    std::vector<fs::path> found;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() == name) found.push_back(entry.path());
    return found;
}

using Legacy3D = Orvane;

TEST_F(Legacy3D, ALegacyGameDrawsALitFoggedSceneWithASavedAndLoadedModelAsTheDeviceDoesInProcess)
{
    // A second object saves the screen of the first frame in the second and
    // ends the game.
    const gamedata::GameDataBuilder b = lit_scene::Game([](gamedata::GameDataBuilder& g, gamedata::RoomInfo& r) {
        const int createCode = g.AddCode(gamedata::AssembleCode(
            "create", "push.i 0\nconv.i.v\npush.i 2\nconv.i.v\ncall.i action_set_alarm, 2\npopz.v\nexit.i\n"));
        const int alarmCode = g.AddCode(gamedata::AssembleCode(
            "alarm", "push.s \"shot.png\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\ncall.i game_end, 0\npopz.v\n"
                     "exit.i\n"));
        gamedata::ObjectInfo shooter;
        shooter.name = "o_shot";
        shooter.events.push_back({0, 0, createCode});
        shooter.events.push_back({2, 0, alarmCode});
        const int object = g.AddObject(shooter);
        r.instances.push_back({0, 0, object});
    });
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("unable to find file"), std::string::npos) << r.console;

    // The model file: in the save area's "models" folder beside the screen
    // shot, and nowhere else; one cone, written once.
    const std::vector<fs::path> saved = FilesNamed(root / "data", "cone.d3d");
    ASSERT_EQ(saved.size(), 1u) << r.console;
    EXPECT_EQ(saved[0].parent_path().filename(), "models");
    std::ifstream in(saved[0], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.substr(0, 10), "100\r\n1\r\n12");
    EXPECT_TRUE(FilesNamed(root / "bundle", "cone.d3d").empty());

    const std::vector<fs::path> shots = FilesNamed(root / "data", "shot.png");
    ASSERT_EQ(shots.size(), 1u) << r.console;
    EXPECT_EQ(shots[0].parent_path(), saved[0].parent_path().parent_path());
    uint32_t w = 0, h = 0, gw = 0, gh = 0;
    const std::vector<uint8_t> got = ReadPng(shots[0].string(), &w, &h);
    // The golden picture of the same game drawn on the device in process.
    const std::string golden = std::string(RUNNER_E2E_GOLDEN_DIR) + "/../../gpu/golden/legacy3d_lit_scene.png";
    const std::vector<uint8_t> want = ReadPng(golden, &gw, &gh);
    ASSERT_FALSE(want.empty()) << "no golden file " << golden;
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = int(got[i]) - int(want[i]);
        ASSERT_LE(std::abs(d), 1) << "pixel " << (i / 4) % w << "," << (i / 4) / w << " channel " << i % 4;
    }
}

TEST_F(Legacy3D, ANewerGameDefinesEnablesAndReadsBackALight)
{
    using namespace e2e::code;
    const std::string create =
        Do(Fn("draw_light_define_direction", {Number(3), Number(0), Number(0), Number(2), Number(16777215)})) +
        Do(Fn("draw_light_enable", {Number(3), Number(1)})) + Show(Fn("draw_light_get", {Number(3)})) +
        Do(Fn("draw_light_define_ambient", {Number(16711680)})) + Show(Fn("draw_light_get_ambient")) +
        Do(Fn("draw_set_lighting", {Number(1)})) + Show(Fn("draw_get_lighting"));
    const RunResult r = Play(Game(create));
    ASSERT_EQ(r.exitCode, 0) << r.console;
    // Enabled, directional, shining down z: the direction kept negated, the
    // colour opaque; the ambient colour as given; lighting on.
    EXPECT_NE(r.console.find("{ { 1,0,0,0,-1,1,4294967295 },  }\n16711680\n1\n"), std::string::npos) << r.console;
}

} // namespace

} // namespace legacy3d_e2e_test
