// The debug overlay as a game shows it through Orvane: run with "-debug",
// the saved screen holds the timing bars and the frame-rate line over what
// the game drew; without it the screen is the game's alone. Every game
// prints the frame-rate summary when it ends; a game shorter than the 101
// frames the statistics wait for prints 30 for all three figures.

#include <png.h>

#include <filesystem>

#include "e2e_support.h"

namespace debug_overlay_e2e_test {

namespace {

using namespace e2e;
using gamedata::GameDataBuilder;

class OrvaneOverlay : public Orvane {
protected:
    // Plays the game that draws nothing, with the extra arguments; the
    // saved screen as RGBA rows.
    std::vector<uint8_t> Shot(const std::vector<std::string>& extra, std::string* console)
    {
        GameDataBuilder b;
        AddStepDrawnSnapshotGame(b, "", 160, 120);
        // "-debug" counts only before the game file is named.
        std::vector<std::string> args = extra;
        args.push_back("-game");
        args.push_back(WriteGame("game", b));
        const RunResult r = Run(args);
        *console = r.console;
        EXPECT_EQ(r.exitCode, 0) << r.console;
        fs::path shot;
        for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
            if (entry.path().filename() == "shot.png") shot = entry.path();
        if (shot.empty()) return {};
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, shot.c_str())) return {};
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
        width = image.width;
        return pixels;
    }
    // Pixels of the rectangle that are not black.
    int Lit(const std::vector<uint8_t>& rgba, int x0, int y0, int x1, int y1) const
    {
        int lit = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
                if (p[0] != 0 || p[1] != 0 || p[2] != 0) ++lit;
            }
        return lit;
    }
    uint32_t width = 0;
};

TEST_F(OrvaneOverlay, DebugShowsTheBarsAndTheFrameRateLine)
{
    std::string console;
    const std::vector<uint8_t> plain = Shot({}, &console);
    ASSERT_FALSE(plain.empty()) << console;
    EXPECT_EQ(Lit(plain, 0, 0, 160, 120), 0);
    EXPECT_NE(console.find(kShortGameFrameRates), std::string::npos) << console;

    const std::vector<uint8_t> debug = Shot({"-debug"}, &console);
    ASSERT_FALSE(debug.empty()) << console;
    // The frame-rate line's white text in the top rows at the left, the
    // bars from the left edge across rows 10 to 19 (their lengths are the
    // real times of the frame's phases), and the white tick marks a quarter
    // of the width apart, down to row 20.
    EXPECT_GT(Lit(debug, 0, 0, 60, 10), 20);
    EXPECT_GT(Lit(debug, 0, 12, 2, 18), 0);
    int white = 0;
    for (int y = 16; y < 20; ++y)
        for (int x = 78; x <= 82; ++x) {
            const uint8_t* p = &debug[(size_t(y) * width + size_t(x)) * 4];
            white += (p[0] & p[1] & p[2]) == 0xFF;
        }
    EXPECT_GE(white, 3);
    // Nothing below the overlay.
    EXPECT_EQ(Lit(debug, 0, 30, 160, 120), 0);
    EXPECT_NE(console.find(kShortGameFrameRates), std::string::npos) << console;
}

// fps_real reads the rate the last drawn frame's own time gives: 0 in the
// first frame's step, before any frame was drawn, above 0 in the next.
TEST_F(OrvaneOverlay, FpsRealReadsTheLastFramesRate)
{
    const RunResult r = Play("object o\nevent 0 0 c\nevent 3 0 s\nevent 2 0 a\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("c", Call("action_set_alarm", {3, 0})) +
                             Code("s", Say("rate") + "push.b.v self.fps_real\ncall.i show_debug_message, 1\npopz.v\n") +
                             Code("a", Call("game_end")));
    ASSERT_EQ(r.exitCode, 0) << r.console;
    std::vector<double> rates;
    for (size_t at = r.console.find("rate\n"); at != std::string::npos; at = r.console.find("rate\n", at + 5))
        rates.push_back(std::atof(r.console.c_str() + at + 5));
    ASSERT_GE(rates.size(), 2u) << r.console;
    EXPECT_EQ(rates[0], 0.0) << r.console;
    EXPECT_GT(rates[1], 0.0) << r.console;
}

} // namespace

} // namespace debug_overlay_e2e_test
