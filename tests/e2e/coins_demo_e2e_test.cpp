// The coins demo end to end, the game written in the builder's JavaScript
// form: Orvane plays it twice on the headless host with SDL's disk audio
// driver. The first run takes three coins (each heard as a tone), draws its
// score, saves it and a snapshot in its save area and ends by itself; the
// second run starts by showing the saved score.

#include "e2e_support.h"
#include "snapshot_pixels.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace coins_demo_e2e_test {

namespace {

using namespace e2e;

class CoinsDemo : public Orvane {
protected:
    fs::path Audio() const { return root / "audio.raw"; }
    RunResult PlayDemo()
    {
        std::ifstream in(fs::path(RUNNER_DEMOS_DIR) / "coins.txt");
        std::stringstream description;
        description << in.rdbuf();
        const std::string path = WriteDescription("coins", description.str());
        RunResult result;
        result.exitCode = console_tool::RunWithConsole(
            ORVANE_PATH, {"-game", path},
            {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(),
             "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Audio().string()},
            [&](const std::string& text) { result.console += text; });
        return result;
    }
    // The loudest float sample the audio driver received.
    float Peak() const
    {
        std::ifstream in(Audio(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        float peak = 0.0f;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            float sample;
            std::memcpy(&sample, &bytes[i], 4);
            peak = std::max(peak, std::fabs(sample));
        }
        return peak;
    }
};

TEST_F(CoinsDemo, TakesThreeCoinsWithATonePerCoinDrawsTheScoreAndKeepsItForTheNextRun)
{
    const RunResult first = PlayDemo();
    EXPECT_EQ(first.exitCode, 0) << first.console;
    // The game's lines in this order, the runner's own between them.
    size_t at = 0;
    for (const char* line : {"coins: best so far 0; Up and Down steer, Escape ends\n", "coins: took coin 1\n",
                             "coins: took coin 2\n", "coins: took coin 3\n",
                             "coins: three coins, saved coins.ini and coins.png\n"}) {
        at = first.console.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << first.console;
    }
    EXPECT_EQ(Count(first.console, "coins: took coin"), 3u) << first.console;
    EXPECT_EQ(first.console.find("Error"), std::string::npos) << first.console;
    // Each coin's tone is half of full scale.
    EXPECT_GT(Peak(), 0.2f);

    // The snapshot: the orange player, the yellow coin, and the score's
    // white text in the top left corner (the room is drawn at twice its
    // size in the 640 x 480 window).
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "coins.png");
    ASSERT_FALSE(shot.rgb.empty()) << first.console;
    size_t player = 0, coin = 0, textInCorner = 0, textElsewhere = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const uint32_t rgb = shot.At(x, y);
            player += rgb == 0xFF8000;
            coin += rgb == 0xFFFF00;
            if (rgb == 0xFFFFFF) ++(x < 240 && y < 80 ? textInCorner : textElsewhere);
        }
    EXPECT_EQ(player, 64u * 64u);
    EXPECT_EQ(coin, 32u * 32u);
    EXPECT_GT(textInCorner, 40u);
    EXPECT_EQ(textElsewhere, 0u);

    const RunResult second = PlayDemo();
    EXPECT_EQ(second.exitCode, 0) << second.console;
    EXPECT_NE(second.console.find("coins: best so far 3;"), std::string::npos) << second.console;
}

} // namespace

} // namespace coins_demo_e2e_test
