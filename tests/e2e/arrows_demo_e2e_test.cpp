// The arrows demo end to end: Orvane plays it on the headless host from a
// recorded input file that holds the right arrow for ten frames, then
// presses F12 (a snapshot) and Escape (the game's end).

#include "e2e_support.h"

#include <png.h>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace arrows_demo_e2e_test {

namespace {

using namespace e2e;

constexpr size_t kBlock = 3034;
constexpr size_t kKeyHeld = 2060, kKeyPressed = 2572;

std::vector<uint8_t> Recording()
{
    std::vector<uint8_t> file;
    auto frame = [&](int held, int pressed) {
        std::vector<uint8_t> block(kBlock, 0);
        if (held >= 0) block[kKeyHeld + held] = 1;
        if (pressed >= 0) block[kKeyPressed + pressed] = 1, block[kKeyHeld + pressed] = 1;
        file.insert(file.end(), block.begin(), block.end());
    };
    frame(39, 39);
    for (int i = 1; i < 10; ++i) frame(39, -1);
    frame(-1, 123);  // F12
    frame(-1, 27);   // Escape
    return file;
}

TEST_F(Orvane, TheArrowsDemoMovesItsSquareByARecordedRightArrowAndSavesItsSnapshot)
{
    std::ifstream in(fs::path(RUNNER_DEMOS_DIR) / "arrows.txt");
    std::stringstream description;
    description << in.rdbuf();
    const fs::path recording = root / "tmp" / "arrows.rec";
    const std::vector<uint8_t> bytes = Recording();
    std::ofstream(recording, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const RunResult r = Play(description.str(), {"-playback", recording.string()});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("arrows: saved arrows.png"), std::string::npos) << r.console;
    fs::path shot;
    for (const auto& e : fs::recursive_directory_iterator(root / "data"))
        if (e.path().filename() == "arrows.png") shot = e.path();
    ASSERT_FALSE(shot.empty()) << r.console;

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, shot.c_str()));
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
    const uint32_t width = png.width;
    png_image_free(&png);
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    // The red square started at (64, 224) and moved 4 pixels in each of the
    // ten frames; the others stand where the room put them; the room's
    // colour is around them.
    struct Point {
        uint32_t x, y, rgb;
    };
    for (const Point& p : {Point{104, 224, 0xFF0000}, Point{135, 255, 0xFF0000}, Point{103, 240, 0x303030},
                           Point{136, 240, 0x303030}, Point{64, 224, 0x303030}, Point{200, 100, 0x00FF00},
                           Point{431, 331, 0x0000FF}, Point{500, 100, 0xFFFF00}, Point{10, 10, 0x303030}})
        EXPECT_EQ(at(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

} // namespace

} // namespace arrows_demo_e2e_test
