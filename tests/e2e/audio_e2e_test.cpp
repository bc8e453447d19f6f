// The audio output as a game played through Orvane sets it up: SDL's disk
// driver writes every block the mixer produced to a file in the test's
// folder, in the format the device obtained (stereo 32-bit float at 48000
// Hz); without a driver the game falls back to the silent device and still
// ends well; "-noaudio" opens nothing; "-audiodebug" shows the source list.

#include <png.h>

#include "e2e_support.h"

namespace {

using namespace e2e;

class OrvaneAudio : public Orvane {
protected:
    // Plays the game with SDL's audio driver set to `driver`, the disk
    // driver's file in the test's folder.
    RunResult PlayWithDriver(const std::string& description, const std::string& driver,
                             std::vector<std::string> extra = {})
    {
        const std::string path = WriteDescription("game", description);
        extra.push_back("-game");
        extra.push_back(path);
        RunResult result;
        result.exitCode = console_tool::RunWithConsole(
            ORVANE_PATH, extra,
            {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(),
             "SDL_AUDIODRIVER=" + driver, "SDL_DISKAUDIOFILE=" + Written().string()},
            [&](const std::string& text) { result.console += text; });
        return result;
    }
    fs::path Written() const { return root / "audio.raw"; }

    // A game of one room at 60 frames a second that ends in the first step
    // half a second (of the runner's clock) after its instance was made.
    static std::string HalfSecondGame()
    {
        return "object o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 60\ninstance 0 0 0\nroomorder 0\n" +
               Code("create", "push.b.v self.current_time\npop.v.v self.before\n") +
               Code("step", "push.b.v self.current_time\npush.v self.before\nsub.v.v\npush.i 500\nset.i.v ge\nbf out\n" +
                                Call("game_end") + "out:\n");
    }
};

TEST_F(OrvaneAudio, HalfASecondOfPlayWritesHalfASecondOfFloatStereoSilence)
{
    const RunResult r = PlayWithDriver(HalfSecondGame(), "disk");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("Could not initialize"), std::string::npos) << r.console;
    ASSERT_TRUE(fs::exists(Written()));
    std::ifstream in(Written(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Frames of two floats at 48000 a second.
    ASSERT_EQ(bytes.size() % 8, 0u);
    const double seconds = static_cast<double>(bytes.size()) / 8.0 / 48000.0;
    // SDL's disk driver writes a block, then waits a block's time: the file
    // follows the wall clock from the game's preparation to its end, less
    // what a busy machine delays. The upper bound only tells a device that
    // writes without waiting (seconds of audio in an instant) from one that
    // keeps time; a loaded machine may take a few seconds to end the game.
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 6.0);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(OrvaneAudio, WithoutADriverTheGameFallsBackAndStillEnds)
{
    const RunResult r = PlayWithDriver(HalfSecondGame(), "no-such-driver");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Count(r.console, "Could not initialize audio output device.  Falling back to use dummy output.\n"), 1u)
        << r.console;
    EXPECT_FALSE(fs::exists(Written()));
}

TEST_F(OrvaneAudio, NoAudioOpensNoOutput)
{
    const RunResult r = PlayWithDriver(HalfSecondGame(), "disk", {"-noaudio"});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_FALSE(fs::exists(Written()));
    EXPECT_EQ(r.console.find("Could not initialize"), std::string::npos) << r.console;
}

TEST_F(OrvaneAudio, AudioDebugShowsTheSourceListUnderItsTitle)
{
    auto shot = [&](const std::vector<std::string>& extra, uint32_t* width) {
        gamedata::GameDataBuilder b;
        AddStepDrawnSnapshotGame(b, "", 200, 160);
        const std::string path = WriteGame("game", b);
        std::vector<std::string> args = extra;
        args.push_back("-game");
        args.push_back(path);
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        std::vector<uint8_t> pixels;
        for (const auto& entry : fs::recursive_directory_iterator(root / "data")) {
            if (entry.path().filename() != "shot.png") continue;
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_file(&image, entry.path().c_str())) break;
            image.format = PNG_FORMAT_RGBA;
            pixels.resize(PNG_IMAGE_SIZE(image));
            if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
            *width = image.width;
            fs::remove(entry.path());
        }
        return pixels;
    };
    auto lit = [](const std::vector<uint8_t>& rgba, uint32_t width, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
                n += (p[0] | p[1] | p[2]) != 0;
            }
        return n;
    };
    uint32_t width = 0;
    const std::vector<uint8_t> shown = shot({"-audiodebug"}, &width);
    ASSERT_FALSE(shown.empty());
    // "Audio Debug!" from (10, 100), "Active Sources" a line below; nothing
    // above them or left of them.
    EXPECT_GT(lit(shown, width, 9, 99, 100, 114), 40);
    EXPECT_GT(lit(shown, width, 9, 114, 110, 129), 40);
    EXPECT_EQ(lit(shown, width, 0, 0, 200, 97), 0);
    EXPECT_EQ(lit(shown, width, 0, 97, 8, 160), 0);
    const std::vector<uint8_t> plain = shot({}, &width);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(lit(plain, width, 0, 0, 200, 160), 0);
}

} // namespace
