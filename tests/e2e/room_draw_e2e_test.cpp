// A legacy room played through the program: every frame draws the room
// (colour, backgrounds, instances and tiles by depth) into the application
// surface, which reaches the window; the screen saved by action_snapshot
// holds the same picture as the room drawn on the device in process.

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "tests/support/legacy_room_game.h"

namespace room_draw_e2e_test {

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

TEST_F(Orvane, ASnapshotOfALegacyRoomShowsTheRoomAsDrawn)
{
    // An object without a sprite saves the screen of the first frame in the
    // second and ends the game.
    const gamedata::GameDataBuilder b = legacy_room::Game([](gamedata::GameDataBuilder& g, gamedata::RoomInfo& r) {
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
    fs::path shot;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "shot.png") shot = entry.path();
    ASSERT_FALSE(shot.empty()) << r.console;
    uint32_t w = 0, h = 0, gw = 0, gh = 0;
    const std::vector<uint8_t> got = ReadPng(shot.string(), &w, &h);
    // The golden picture of the same room drawn on the device in process.
    const std::string golden = std::string(RUNNER_E2E_GOLDEN_DIR) + "/../../gpu/golden/room_legacy.png";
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

} // namespace

} // namespace room_draw_e2e_test
