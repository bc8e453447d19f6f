// On-screen buttons as a player sees them through Orvane: a game adds a
// button with virtual_key_add and shows it, and the frame presented after
// that step holds the button as a plain white rectangle at its place over
// whatever the room drew; a hidden button is not drawn.

#include <png.h>

#include "e2e_support.h"

namespace {

using namespace e2e;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }

// virtual_key_add(x, y, w, h, key), then virtual_key_show or _hide of the
// handle it returned (arguments are pushed last first).
std::string AddButton(int x, int y, int w, int h, bool show)
{
    return Int('A') + Int(h) + Int(w) + Int(y) + Int(x) + "call.i virtual_key_add, 5\n" +
           (show ? "call.i virtual_key_show, 1\n" : "call.i virtual_key_hide, 1\n") + "popz.v\n";
}

class OrvaneVirtualButtons : public Orvane {
protected:
    // The snapshot's pixels as 0xRRGGBB, row by row.
    std::vector<uint32_t> Shot(uint32_t* width)
    {
        fs::path shot;
        for (const auto& e : fs::recursive_directory_iterator(root / "data"))
            if (e.path().filename() == "shot.png") shot = e.path();
        if (shot.empty()) return {};
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&png, shot.c_str())) return {};
        png.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
        const bool read = png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) != 0;
        *width = png.width;
        png_image_free(&png);
        if (!read) return {};
        std::vector<uint32_t> out(rgb.size() / 3);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        return out;
    }
};

TEST_F(OrvaneVirtualButtons, AShownButtonIsDrawnOverTheFrameAndAHiddenOneIsNot)
{
    gamedata::GameDataBuilder b;
    // The step adds a shown button at (20, 30) of 40 x 20 and a hidden one
    // at (100, 30); the room draws nothing of its own.
    AddStepDrawnSnapshotGame(b, AddButton(20, 30, 40, 20, true) + AddButton(100, 30, 40, 20, false), 160, 120);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    uint32_t width = 0;
    const std::vector<uint32_t> shot = Shot(&width);
    ASSERT_EQ(shot.size(), 160u * 120u) << r.console;
    auto at = [&](uint32_t x, uint32_t y) { return shot[size_t(y) * width + x]; };
    struct Point {
        uint32_t x, y, rgb;
    };
    for (const Point& p : {Point{20, 30, 0xFFFFFF}, Point{59, 49, 0xFFFFFF}, Point{40, 40, 0xFFFFFF},
                           Point{19, 40, 0x000000}, Point{60, 40, 0x000000}, Point{40, 29, 0x000000},
                           Point{40, 50, 0x000000}, Point{120, 40, 0x000000}})
        EXPECT_EQ(at(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

} // namespace
