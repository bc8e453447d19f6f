// The output device as a game's start and end open and close it: a game
// made by the builder, through the loader and its preparation, is heard on
// the output; "-noaudio" opens nothing; the end of the run closes it.

#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"

namespace audio_startup_test {

namespace {

using namespace audio_test;

const char* const kGame = "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";

TEST(AudioStartup, PreparedGameIsHeardThroughTheOutput)
{
    UseTestOutput();
    ConsoleCapture console;
    PlayDescribedGame(kGame);
    EXPECT_EQ(console.Text().find("Could not initialize"), std::string::npos);
    ALCcontext* context = alcGetCurrentContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(Output().IsStarted());
    static const int16_t kHalf[4] = {16384, 16384, 16384, 16384};
    ALuint b = 0, s = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO16, kHalf, sizeof kHalf, 48000);
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcePlay(s);
    const std::vector<float> block = Output().PullFloats(8);
    ASSERT_EQ(block.size(), 16u);
    EXPECT_EQ(block[0], 0.5f);
    EXPECT_EQ(block[7], 0.5f);
    EXPECT_EQ(block[8], 0.0f);
    // A second preparation keeps the device and context it found.
    ASSERT_TRUE(PrepareGame());
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_EQ(Output().opens, 1);
    // The end of the run closes the device with everything in it.
    Runner_Quit();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(Output().IsOpen());
    EXPECT_FALSE(Audio_CloseDevice());
}

TEST(AudioStartup, NoAudioOpensNothing)
{
    UseTestOutput();
    g_Startup.noAudio = true;
    PlayDescribedGame(kGame);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_EQ(Output().opens, 0);
    Runner_Quit();
    EXPECT_FALSE(Audio_CloseDevice());
}

TEST(AudioStartup, WithoutAnOutputTheGameFallsBackToTheSilentDevice)
{
    ConsoleCapture console;
    PlayDescribedGame(kGame);
    EXPECT_EQ(console.Text().find("Could not initialize audio output device.  Falling back to use dummy output.\n"),
              console.Text().rfind("Could not initialize"));
    EXPECT_NE(console.Text().find("Could not initialize audio output device"), std::string::npos);
    ASSERT_NE(alcGetCurrentContext(), nullptr);
    Runner_Quit();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

} // namespace

namespace {

// Suites named ...DeathTest run first, while the process is still small.
// A process that ends while the silent device mixes (a fatal error, the
// "-headless" exit) stops the mixing on its way out instead of waiting on a
// thread nobody asked to stop.
TEST(AudioStartupDeathTest, ProcessEndingWhileTheSilentDeviceMixesEndsAtOnce)
{
    EXPECT_EXIT(
        {
            PlayDescribedGame(kGame);
            if (alcGetCurrentContext() != nullptr) std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace

} // namespace audio_startup_test
