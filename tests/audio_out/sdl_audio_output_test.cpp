// The audio library over SDL2's audio output: with SDL's disk driver the
// blocks the mixer wrote land in a file, read back here in the format SDL
// obtained; with no driver the library falls back to its silent device;
// closing stops SDL's callback before anything it reads is freed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/audio_out/sdl/sdl_audio_output.h"
#include "runner/audio/library/al_internal.h"
#include "runner/foundation/console.h"

namespace {

namespace fs = std::filesystem;

class SdlAudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("audio_out_" + std::to_string(getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        AudioOutput_InstallService(&AudioOutput_Sdl());
        Console_SetSink(&SdlAudioOutputTest::Sink, this);
    }
    void TearDown() override
    {
        Console_SetSink(nullptr, nullptr);
        AL_ResetState();
        AudioOutput_InstallService(nullptr);
        fs::remove_all(folder);
    }
    static void Sink(const char* text, void* self) { static_cast<SdlAudioOutputTest*>(self)->console += text; }

    // Opens the device and makes its context current.
    ALCdevice* Open()
    {
        ALCdevice* device = AL_OpenDevice();
        alcMakeContextCurrent(alcCreateContext(device, nullptr));
        return device;
    }
    // Waits until the file holds at least that many bytes (SDL's disk driver
    // writes a block about as fast as it would play).
    bool WaitForFile(uintmax_t bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            if (fs::file_size(file, error) >= bytes && !error) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::vector<float> ReadFloats() const
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> floats(bytes.size() / sizeof(float));
        std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
        return floats;
    }

    fs::path folder, file;
    std::string console;
};

TEST_F(SdlAudioOutputTest, DiskFileHoldsTheBlocksAToneWasMixedInto)
{
    ALCdevice* device = Open();
    EXPECT_EQ(console, "");
    // Asked for and obtained: stereo 32-bit float at 48000 Hz.
    EXPECT_EQ(device->format, AL_FORMAT_STEREO_FLOAT32);
    EXPECT_EQ(device->frequency, 48000);
    // A 48-frame tone of no zero sample, heard alike on both speakers.
    std::vector<int16_t> tone(48);
    for (int i = 0; i < 48; ++i) tone[size_t(i)] = static_cast<int16_t>(1000 + 600 * i);
    ALuint b = 0, s = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO16, tone.data(), 96, 48000);
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_LOOPING, 1);
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcePlay(s);
    // A tenth of a second of the tone at least: the blocks written from now
    // on, less the two SDL may have mixed or held before the play.
    const std::uintmax_t start = fs::exists(file) ? fs::file_size(file) : 0;
    ASSERT_TRUE(WaitForFile(start + (4800 + 2 * 1024) * 8));
    EXPECT_TRUE(Audio_CloseDevice());
    const std::vector<float> samples = ReadFloats();
    ASSERT_EQ(samples.size() % 2, 0u);
    const size_t frames = samples.size() / 2;
    size_t first = 0;
    while (first < frames && samples[2 * first] == 0.0f) ++first;
    ASSERT_LT(first, frames);
    // From its first frame, the tone over and over, then the silence of the
    // closing blocks.
    size_t heard = 0;
    for (size_t f = first; f < frames; ++f) {
        const float expected = static_cast<float>(tone[(f - first) % 48]) / 32768.0f;
        if (samples[2 * f] == 0.0f && heard > 0) {
            for (size_t g = f; g < frames; ++g) ASSERT_EQ(samples[2 * g], 0.0f) << g;
            break;
        }
        ASSERT_EQ(samples[2 * f], expected) << f;
        ASSERT_EQ(samples[2 * f + 1], expected) << f;
        ++heard;
    }
    EXPECT_GE(heard, 4800u);
}

TEST_F(SdlAudioOutputTest, NoDriverFallsBackToTheSilentDevice)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ALCdevice* device = Open();
    EXPECT_EQ(console, "Could not initialize audio output device.  Falling back to use dummy output.\n");
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(Audio_CloseDevice());
}

// Closing while SDL's thread mixes: its callback has stopped before the
// device, the context and the sources are freed (the sanitizers watch).
TEST_F(SdlAudioOutputTest, ClosingWhileMixingStopsTheCallbackFirst)
{
    std::vector<int16_t> noise(4800);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int16_t>(i * 37);
    for (int round = 0; round < 4; ++round) {
        Open();
        ALuint b = 0, sources[8];
        alGenBuffers(1, &b);
        alBufferData(b, AL_FORMAT_MONO16, noise.data(), static_cast<ALsizei>(noise.size() * 2), 44100);
        alGenSources(8, sources);
        for (int i = 0; i < 8; ++i) {
            alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(b));
            alSourcei(sources[i], AL_LOOPING, 1);
            alSource3f(sources[i], AL_POSITION, static_cast<float>(i - 4), 0.0f, -1.0f);
            alSourcePlay(sources[i]);
        }
        // Calls from this thread meet the mixer under the context lock.
        for (int i = 0; i < 200; ++i) {
            alSourcef(sources[i % 8], AL_GAIN, static_cast<float>(i % 10) / 10.0f);
            ALint offset = 0;
            alGetSourcei(sources[i % 8], AL_SAMPLE_OFFSET, &offset);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
        EXPECT_TRUE(Audio_CloseDevice());
    }
    EXPECT_FALSE(Audio_CloseDevice());
}

} // namespace
