// Opening and closing the output device: the output's block format chosen
// by the mix-format table, the fallback to the silent device when no output
// opens (driven here by a clock the test moves), and the close that frees
// what the context held.

#include <chrono>
#include <thread>

#include "runner/foundation/memory_manager.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/console_capture.h"

namespace audio_devices_test {

namespace {

using namespace audio_test;

const char* const kFallback = "Could not initialize audio output device.  Falling back to use dummy output.\n";

TEST(AudioMixFormat, OutputBlockFormatsMapToDeviceFormats)
{
    struct Case {
        bool isFloat;
        int32_t bits, channels;
        ALenum format;
    };
    const Case cases[] = {
        {true, 32, 2, AL_FORMAT_STEREO_FLOAT32}, {false, 16, 2, AL_FORMAT_STEREO16},
        {false, 8, 2, AL_FORMAT_STEREO8},        {true, 32, 4, AL_FORMAT_QUAD32},
        {false, 16, 4, AL_FORMAT_QUAD16},        {false, 8, 4, AL_FORMAT_QUAD8},
        {true, 32, 6, AL_FORMAT_51CHN32},        {false, 16, 6, AL_FORMAT_51CHN16},
        {false, 8, 6, AL_FORMAT_51CHN8},         {true, 32, 7, AL_FORMAT_61CHN32},
        {false, 16, 7, AL_FORMAT_61CHN16},       {false, 8, 7, AL_FORMAT_61CHN8},
        {true, 32, 8, AL_FORMAT_71CHN32},        {false, 16, 8, AL_FORMAT_71CHN16},
        {false, 8, 8, AL_FORMAT_71CHN8},         {true, 32, 1, AL_FORMAT_MONO_FLOAT32},
        {false, 16, 3, AL_FORMAT_MONO16},        {false, 8, 5, AL_FORMAT_MONO8},
        // Integer samples of another width are mixed as floats.
        {false, 24, 2, AL_FORMAT_STEREO_FLOAT32}, {false, 32, 6, AL_FORMAT_51CHN32},
        {true, 64, 2, AL_FORMAT_STEREO_FLOAT32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AL_MixFormatToOutputFormat(c.isFloat, c.bits, c.channels), c.format)
            << c.isFloat << " " << c.bits << " bits " << c.channels << " channels";
}

class AudioDeviceTest : public ::testing::Test {};

TEST_F(AudioDeviceTest, OutputOpensAskingForStereoFloatAndTakesWhatItObtained)
{
    UseTestOutput(AudioOutputFormat{2, 44100, 16, false});
    ConsoleCapture console;
    ALCdevice* device = AL_OpenDevice();
    EXPECT_EQ(console.Text(), "");
    const AudioOutputFormat& asked = Output().wanted;
    EXPECT_EQ(asked.channels, 2);
    EXPECT_EQ(asked.frequency, 48000);
    EXPECT_EQ(asked.bitsPerSample, 32);
    EXPECT_TRUE(asked.isFloat);
    EXPECT_EQ(device->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(device->frequency, 44100);
    EXPECT_TRUE(Output().IsStarted());
    // One device at a time.
    EXPECT_EQ(AL_OpenDevice(), device);
    EXPECT_EQ(Output().opens, 1);
}

TEST_F(AudioDeviceTest, OutputThatFailsFallsBackToTheSilentDevice)
{
    struct Case {
        const char* what;
        bool failOpen, failStart;
        int32_t frequency;
    };
    const Case cases[] = {
        {"no output opens", true, false, 48000},
        {"the output does not start", false, true, 48000},
        {"the output has no rate", false, false, 0},
    };
    for (const Case& c : cases) {
        UseTestOutput(AudioOutputFormat{2, c.frequency, 32, true});
        Output().failOpen = c.failOpen;
        Output().failStart = c.failStart;
        const int32_t closes = Output().closes;
        alListenerf(AL_GAIN, -1.0f);  // no context: nothing recorded
        ConsoleCapture console;
        ALCdevice* device = AL_OpenDevice();
        EXPECT_EQ(console.Text(), kFallback) << c.what;
        EXPECT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr) << c.what;
        EXPECT_EQ(device->format, AL_FORMAT_STEREO16) << c.what;
        EXPECT_EQ(device->frequency, 48000) << c.what;
        EXPECT_FALSE(Output().IsOpen()) << c.what;
        // An output that opened was closed again.
        EXPECT_EQ(Output().closes, closes + (c.failOpen ? 0 : 1)) << c.what;
        // The failures were the opener's own: none is left for the caller.
        EXPECT_EQ(alGetError(), AL_NO_ERROR) << c.what;
        EXPECT_TRUE(Audio_CloseDevice()) << c.what;
    }
}

TEST_F(AudioDeviceTest, ACodeLeftBeforeTheOpenStaysForTheCaller)
{
    UseTestOutput();
    AL_OpenDevice();
    alcMakeContextCurrent(alcCreateContext(AL_OpenDevice(), nullptr));
    ALint value = 0;
    alGetBufferi(12, AL_SIZE, &value);
    Audio_CloseDevice();
    ConsoleCapture console;
    AL_OpenDevice();
    // The device over the output opened: the pending code did not pass for
    // a failure, and it is still there.
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

// The silent device mixes 1600-frame blocks as the clock makes them due:
// 30 a second at 48000 Hz.
TEST_F(AudioDeviceTest, SilentDeviceMixesOnTheClock)
{
    UseTestOutput();
    AudioOutput_InstallService(nullptr);
    SetTime(1000);
    TestClock& clock = Clock();
    const int64_t waitsBefore = clock.waits.load();
    ConsoleCapture console;
    ALCdevice* device = AL_OpenDevice();
    alcMakeContextCurrent(alcCreateContext(device, nullptr));
    EXPECT_EQ(console.Text(), kFallback);
    EXPECT_EQ(device->updateSize, 1600);
    // A one-second sound, and a two-second loop that counts the frames mixed.
    std::vector<int16_t> second(48000, 1000), loop(96000, 1000);
    ALuint buffers[2], sources[2];
    alGenBuffers(2, buffers);
    alBufferData(buffers[0], AL_FORMAT_MONO16, second.data(), 96000, 48000);
    alBufferData(buffers[1], AL_FORMAT_MONO16, loop.data(), 192000, 48000);
    alGenSources(2, sources);
    alSourcei(sources[0], AL_BUFFER, static_cast<ALint>(buffers[0]));
    alSourcei(sources[1], AL_BUFFER, static_cast<ALint>(buffers[1]));
    alSourcei(sources[1], AL_LOOPING, 1);
    const ALuint both[] = {sources[0], sources[1]};
    // The loop has taken its start time once it has waited.
    auto waitedTwice = [&](int64_t from) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (clock.waits.load() < from + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return clock.waits.load() >= from + 2;
    };
    ASSERT_TRUE(waitedTwice(waitsBefore));
    for (ALuint s : both) alSourcePlay(s);
    auto at = [&](int64_t microseconds) {
        const int64_t from = clock.waits.load();
        SetTime(1000 + microseconds);
        EXPECT_TRUE(waitedTwice(from));
    };
    auto state = [&](ALuint s, ALenum param) {
        ALint value = 0;
        alGetSourcei(s, param, &value);
        return value;
    };
    at(500'000);
    EXPECT_EQ(state(sources[1], AL_SAMPLE_OFFSET), 15 * 1600);
    at(999'000);
    EXPECT_EQ(state(sources[0], AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(state(sources[0], AL_SAMPLE_OFFSET), 29 * 1600);
    at(1'000'000);
    EXPECT_EQ(state(sources[0], AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(state(sources[1], AL_SAMPLE_OFFSET), 30 * 1600);
    EXPECT_TRUE(Audio_CloseDevice());
    EXPECT_EQ(console.Lines().size(), 1u);
}

TEST_F(AudioDeviceTest, CloseAnswersOnceAndFreesWhatTheContextHeld)
{
    UseTestOutput();
    const int64_t before = MemoryManager::TotalBytes();
    EXPECT_FALSE(Audio_CloseDevice());
    ALCdevice* device = AL_OpenDevice();
    ALCcontext* context = alcCreateContext(device, nullptr);
    EXPECT_EQ(alcCreateContext(device, nullptr), nullptr);
    alcMakeContextCurrent(context);
    ALuint buffers[3], sources[3];
    alGenBuffers(3, buffers);
    alGenSources(3, sources);
    // A buffer that owns its samples, labelled, queued on a deleted source.
    auto* owned = static_cast<int16_t*>(MemoryManager::Alloc(64, true));
    alBufferData(buffers[0], AL_FORMAT_MONO16, owned, 64, 48000);
    alBufferOwnsData(buffers[0]);
    alBufferLabel(buffers[0], "a long label for the overlay");
    alSourceQueueBuffers(sources[1], 1, &buffers[0]);
    alSourcePlay(sources[1]);
    alDeleteSources(1, &sources[1]);
    Output().Pull(64);
    EXPECT_GT(MemoryManager::TotalBytes(), before);
    EXPECT_TRUE(Audio_CloseDevice());
    EXPECT_FALSE(Audio_CloseDevice());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(Output().IsOpen());
    // The mixer's scratch stays for the next device; the rest is gone.
    AL_ResetState();
    EXPECT_EQ(MemoryManager::TotalBytes(), before);
}

} // namespace

} // namespace audio_devices_test
